/*
 * Checks how Windows device names lead to ordinary files that stand in for drives. A test fills a
 * scoped table with image paths, then opens names through TFileHandle and reads the outcome from
 * the handle or from GetLastError. The name parsers are also tried on their own.
 */
#include "platform/DeviceTable.h"
#include "platform/ErrorCodes.h"
#include "platform/FileHandle.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

TEST(DeviceTable, DriveNamesResolveToStandInImages)
{
  TTempDir dir;
  WriteHostFile(dir / "disk0", "first");
  WriteHostFile(dir / "floppy", "second");
  TScopedDeviceTable table;
  // The position in the list is the drive number, so one image defines drive 0 and leaves drive 1
  // missing.
  table->SetPhysicalDrives({dir / "disk0"});
  // The first image answers to A:, and the lower-case name below must find it too. B: has no image
  // and must fail.
  table->SetDriveLetters({dir / "floppy"});

  TFileHandle h;
  ASSERT_TRUE(h.Open("\\\\.\\PHYSICALDRIVE0", TAccess::Read, TShare::Read, TDisposition::OpenExisting));
  EXPECT_TRUE(h.IsStandIn());
  ASSERT_TRUE(h.Open("\\\\.\\a:", TAccess::Read, TShare::Read, TDisposition::OpenExisting));
  EXPECT_EQ(h.HostPath(), dir / "floppy");

  EXPECT_FALSE(h.Open("\\\\.\\PHYSICALDRIVE1", TAccess::Read, TShare::Read, TDisposition::OpenExisting));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(h.Open("\\\\.\\B:", TAccess::Read, TShare::Read, TDisposition::OpenExisting));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(DeviceTable, InjectedFailures)
{
  TTempDir dir;
  WriteHostFile(dir / "disk0", "x");
  TScopedDeviceTable table;
  table->SetPhysicalDrives({dir / "disk0"});
  // Windows codes for file not found, access denied, not ready and sharing violation. The image
  // exists, so the failure can come only from the injection, and the code must arrive unchanged.
  for (uint32_t code : {2u, 5u, 21u, 32u}) {
    table->InjectFailure("\\\\.\\PHYSICALDRIVE0", code);
    TFileHandle h;
    EXPECT_FALSE(h.Open("\\\\.\\PHYSICALDRIVE0", TAccess::Read, TShare::Read, TDisposition::OpenExisting));
    EXPECT_EQ(GetLastError(), code);
  }
}

TEST(DeviceTable, NameForms)
{
  // Starts at a value that no drive has, so the check for 12 shows that the number was really
  // written.
  int n = -1;
  char letter = 0;
  EXPECT_TRUE(TDeviceTable::IsPhysicalDriveName("\\\\.\\PHYSICALDRIVE12", &n));
  EXPECT_EQ(n, 12);
  EXPECT_FALSE(TDeviceTable::IsPhysicalDriveName("\\\\.\\PHYSICALDRIVE"));
  EXPECT_FALSE(TDeviceTable::IsPhysicalDriveName("\\\\.\\PHYSICALDRIVEx"));
  EXPECT_TRUE(TDeviceTable::IsDriveLetterName("\\\\.\\c:", &letter));
  // The letter comes back in upper case although the name had it in lower case.
  EXPECT_EQ(letter, 'C');
  EXPECT_FALSE(TDeviceTable::IsDriveLetterName("\\\\.\\1:"));
  EXPECT_FALSE(TDeviceTable::IsDriveLetterName("/tmp/a:"));
}
