/*
 * Tests Windows-style device calls that are answered from Linux image files. A test builds an
 * image, enters it in a TScopedDeviceTable, opens it under a name such as \\.\PHYSICALDRIVE0 and
 * sends control codes through DeviceIoControl or helpers such as GetDriveGeometry. The table has
 * to be filled before the open, because the name leads to the image through it. A failed call
 * leaves its reason in GetLastError, which is read right after the call. The last tests cover a
 * real block device and the choice of drives from a sysfs tree.
 */
#include "DiskImages.h"
#include "discovery/DriveDevice.h"
#include "platform/DeviceControl.h"
#include "platform/DeviceTable.h"
#include "platform/ErrorCodes.h"
#include "platform/FileHandle.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

const std::string Drive0 = "\\\\.\\PHYSICALDRIVE0";
const std::string LetterA = "\\\\.\\A:";

// EXPECT_TRUE and not ASSERT_TRUE, because the latter needs a function that returns void; after a
// failed open the test goes on with the handle it gets.
TFileHandle OpenDrive(const std::string& name)
{
  TFileHandle device;
  EXPECT_TRUE(device.Open(name, TAccess::Read, TShare::Read, TDisposition::OpenExisting)) << name;
  return device;
}

// An empty result has two meanings, a disk without partitions or a failed call. error is written
// in the second case only, so callers set it to 0 first.
std::vector<TPartitionInformation> Layout(const std::string& image, uint32_t* error = nullptr)
{
  TScopedDeviceTable table;
  table->SetPhysicalDrives({image});
  TFileHandle device = OpenDrive(Drive0);
  // The header takes 8 bytes and an entry 32: 112 entries need 3592 bytes and fit, 113 need 3624
  // and do not.
  alignas(8) uint8_t buffer[3620];
  uint32_t returned = 0;
  if (!DeviceIoControl(device, IOCTL_DISK_GET_DRIVE_LAYOUT, buffer, sizeof buffer, &returned)) {
    *error = GetLastError();
    return {};
  }
  TDriveLayoutHeader header;
  std::memcpy(&header, buffer, sizeof header);
  EXPECT_EQ(returned, 8 + 32 * header.PartitionCount);
  std::vector<TPartitionInformation> entries(header.PartitionCount);
  // data() of an empty vector may be null, which memcpy must not get even for zero bytes.
  if (!entries.empty())
    std::memcpy(entries.data(), buffer + 8, 32 * entries.size());
  return entries;
}

} // namespace

TEST(DeviceControl, ControlCodesAreFormedLikeThePlatforms)
{
  EXPECT_EQ(IOCTL_DISK_GET_DRIVE_GEOMETRY, 0x00070000u);
  // A code is device type << 16 | access << 14 | function << 2 | method: device 7, access 1,
  // function 3 and method 0 give 0x0007400C.
  EXPECT_EQ(IOCTL_DISK_GET_DRIVE_LAYOUT, 0x0007400Cu);
  EXPECT_EQ(IOCTL_STORAGE_CHECK_VERIFY, 0x002D4800u);
  EXPECT_EQ(FSCTL_LOCK_VOLUME, 0x00090018u);
  EXPECT_EQ(FSCTL_UNLOCK_VOLUME, 0x0009001Cu);
}

TEST(DeviceControl, StandInGeometryFollowsTheImageSize)
{
  // Sizes of known floppy formats give that format's geometry: 80 * 2 * 18 * 512 is 1474560. Other
  // sizes get 255 heads and 63 sectors, which is 8225280 bytes a cylinder, and the count is
  // rounded down: 100 MiB gives 12. For these the name decides between fixed and removable.
  struct TCase
  {
    int64_t Size;
    bool Letter;
    TDiskGeometry Expected;
  } cases[] = {
      {1474560, true, {80, MEDIA_F3_1PT44_512, 2, 18, 512}},
      {1228800, false, {80, MEDIA_F5_1PT2_512, 2, 15, 512}},
      {737280, true, {80, MEDIA_F3_720_512, 2, 9, 512}},
      {368640, true, {40, MEDIA_F5_360_512, 2, 9, 512}},
      {100 << 20, false, {12, MEDIA_FIXED, 255, 63, 512}},
      {100 << 20, true, {12, MEDIA_REMOVABLE, 255, 63, 512}},
      {int64_t(3) << 40, false, {401024, MEDIA_FIXED, 255, 63, 512}},
  };
  TTempDir dir;
  for (const auto& c : cases) {
    SizeImage(dir / "drive", c.Size);
    TScopedDeviceTable table;
    table->SetPhysicalDrives({dir / "drive"});
    table->SetDriveLetters({dir / "drive"});
    TFileHandle device = OpenDrive(c.Letter ? LetterA : Drive0);
    const auto geometry = GetDriveGeometry(device);
    ASSERT_TRUE(geometry) << c.Size;
    EXPECT_EQ(geometry->Cylinders, c.Expected.Cylinders) << c.Size;
    EXPECT_EQ(geometry->MediaType, c.Expected.MediaType) << c.Size;
    EXPECT_EQ(geometry->TracksPerCylinder, c.Expected.TracksPerCylinder) << c.Size;
    EXPECT_EQ(geometry->SectorsPerTrack, c.Expected.SectorsPerTrack) << c.Size;
    EXPECT_EQ(geometry->BytesPerSector, c.Expected.BytesPerSector) << c.Size;
  }
}

TEST(DeviceControl, AnEmptyDriveHasNoMedium)
{
  TTempDir dir;
  // A file of length 0 plays a drive without a medium: it can be opened, and just the queries
  // fail.
  WriteHostFile(dir / "empty", {});
  WriteHostFile(dir / "disk", std::string(4096, 'x'));
  TScopedDeviceTable table;
  table->SetPhysicalDrives({dir / "empty", dir / "disk"});
  TFileHandle empty = OpenDrive(Drive0);
  EXPECT_FALSE(CheckMedia(empty));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  EXPECT_FALSE(GetDriveGeometry(empty));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);

  TFileHandle disk = OpenDrive("\\\\.\\PHYSICALDRIVE1");
  EXPECT_TRUE(CheckMedia(disk));
  EXPECT_TRUE(LockVolume(disk));
  EXPECT_TRUE(UnlockVolume(disk));
  uint32_t returned = 0;
  TDiskGeometry geometry;
  // The geometry structure takes 24 bytes, 8 for the cylinders and 4 for each of the other four
  // fields, so a buffer of 20 is refused.
  EXPECT_FALSE(DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY, &geometry, 20, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(DeviceIoControl(disk, ControlCode(7, 99, 0, 0), nullptr, 0, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  disk.Close();
  EXPECT_FALSE(CheckMedia(disk));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(DeviceControl, LayoutOfAnMbrDiskListsPrimaryExtendedAndLogical)
{
  TTempDir dir;
  const std::string disk = dir / "mbr.img";
  SizeImage(disk, 64 << 20);
  Sfdisk(disk, "label: dos\n"
               "start=2048, size=8192, type=83, bootable\n"
               "start=10240, size=20480, type=5\n"
               "start=12288, size=4096, type=82\n"
               "start=18432, size=4096, type=83\n");
  uint32_t error = 0;
  const auto entries = Layout(disk, &error);
  ASSERT_EQ(entries.size(), 4u) << error;
  // Logical partitions count from 5 whatever the number of primary slots in use, so 3 and 4 are
  // absent. Their offsets are from the start of the disk, although the tables on disk store them
  // as relative values. The extended partition, type 5, is listed but not as recognized.
  const struct
  {
    uint32_t Number;
    uint8_t Type;
    int64_t Start, Length;
    bool Boot, Recognized;
  } expected[] = {
      {1, 0x83, 2048 * 512, 8192 * 512, true, true},
      {2, 0x05, 10240 * 512, 20480 * 512, false, false},
      {5, 0x82, 12288 * 512, 4096 * 512, false, true},
      {6, 0x83, 18432 * 512, 4096 * 512, false, true},
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].PartitionNumber, expected[i].Number) << i;
    EXPECT_EQ(entries[i].PartitionType, expected[i].Type) << i;
    EXPECT_EQ(entries[i].StartingOffset, expected[i].Start) << i;
    EXPECT_EQ(entries[i].PartitionLength, expected[i].Length) << i;
    EXPECT_EQ(entries[i].BootIndicator != 0, expected[i].Boot) << i;
    EXPECT_EQ(entries[i].RecognizedPartition != 0, expected[i].Recognized) << i;
    EXPECT_EQ(entries[i].RewritePartition, 0) << i;
  }
  EXPECT_EQ(entries[0].HiddenSectors, 2048u);
}

TEST(DeviceControl, GptLinuxFilesystemsCountAsType83)
{
  TTempDir dir;
  const std::string disk = dir / "gpt.img";
  SizeImage(disk, 64 << 20);
  Sfdisk(disk, "label: gpt\n"
               "start=2048, size=4096, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
               "start=6144, size=8192, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"
               "start=14336, size=4096, type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F\n"
               "start=18432, size=4096, type=21686148-6449-6E6F-744E-656564454649\n");
  uint32_t error = 0;
  const auto entries = Layout(disk, &error);
  ASSERT_EQ(entries.size(), 4u) << error;
  // GPT marks types by GUID, so they are translated to MBR type bytes; the second entry, a Linux
  // filesystem, must come out as 0x83.
  const uint8_t types[] = {0xEF, 0x83, 0x82, 0xEE};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].PartitionNumber, i + 1);
    EXPECT_EQ(entries[i].PartitionType, types[i]) << i;
  }
  EXPECT_EQ(entries[1].StartingOffset, 6144 * 512);
  EXPECT_EQ(entries[1].PartitionLength, 8192 * 512);
}

TEST(DeviceControl, LayoutBeyond112EntriesDoesNotFit)
{
  TTempDir dir;
  const std::string disk = dir / "many.img";
  SfdiskManyPartitions(disk, 113);
  uint32_t error = 0;
  EXPECT_TRUE(Layout(disk, &error).empty());
  EXPECT_EQ(error, ERROR_INSUFFICIENT_BUFFER);
}

TEST(DeviceControl, DiskWithoutTableHasAnEmptyLayout)
{
  TTempDir dir;
  SizeImage(dir / "blank", 1 << 20);
  uint32_t error = 0;
  // A disk without a partition table is no error: the call succeeds with a count of 0.
  EXPECT_TRUE(Layout(dir / "blank", &error).empty());
  EXPECT_EQ(error, 0u);
}

TEST(DriveDevice, MediaTypeTextsAndOffsets)
{
  EXPECT_EQ(MediaTypeText(0), "Unknown");
  EXPECT_EQ(MediaTypeText(2), "3.5,  1.44MB, 512 bytes/sector");
  EXPECT_EQ(MediaTypeText(8), "5.25, 320KB,  1024 bytes/sector");
  EXPECT_EQ(MediaTypeText(12), "Fixed hard disk media");
  EXPECT_EQ(MediaTypeText(13), "Unknown");
  EXPECT_EQ(FormatOffset(0), "0");
  EXPECT_EQ(FormatOffset(int64_t(1) << 40), "1099511627776");
  EXPECT_EQ(FormatOffset(-512), "-512");
  EXPECT_EQ(FormatOffset(INT64_MAX), "9223372036854775807");
}

// The block-device path: a loop device over an sfdisk image, where the
// machine lets us attach one.
TEST(DeviceControl, BlockDevicesAnswerFromTheKernel)
{
  TTempDir dir;
  const std::string image = dir / "disk";
  SizeImage(image, 64 << 20);
  Sfdisk(image, "label: dos\nstart=2048, size=8192, type=83\n");
  TRunResult attach = ::Run({"losetup", "--find", "--show", "--read-only", image});
  if (attach.ExitCode != 0)
    GTEST_SKIP() << "no loop device: " << attach.Output;
  const std::string loop = attach.Output.substr(0, attach.Output.find('\n'));
  // Locals are destroyed in reverse order: the device handle closes, then the loop device is
  // detached, then the folder with the image goes. This holds also when an ASSERT leaves the test
  // early.
  struct TDetach
  {
    std::string Device;
    ~TDetach() { ::Run({"losetup", "--detach", Device}); }
  } detach{loop};

  TScopedDeviceTable table;
  table->SetPhysicalDrives({loop});
  TFileHandle device = OpenDrive(Drive0);
  ASSERT_TRUE(device.IsBlockDevice());
  const auto geometry = GetDriveGeometry(device);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->BytesPerSector, 512u);
  EXPECT_EQ(geometry->MediaType, MEDIA_FIXED);
  // Heads and sectors are not fixed here, so the cylinder count is worked out from the reported
  // ones; 255 by 63 would give 8.
  const int64_t cylinderBytes = int64_t(geometry->TracksPerCylinder) * geometry->SectorsPerTrack * 512;
  EXPECT_EQ(geometry->Cylinders, (int64_t(64) << 20) / cylinderBytes);
  EXPECT_TRUE(CheckMedia(device));
  uint32_t error = 0;
  const auto entries = Layout(loop, &error);
  ASSERT_EQ(entries.size(), 1u) << error;
  EXPECT_EQ(entries[0].StartingOffset, 2048 * 512);
  EXPECT_EQ(entries[0].PartitionType, 0x83);
}

TEST(DeviceControl, DriveLettersAreFloppiesThenRemovableDisksWithAMedium)
{
  TTempDir sys;
  const struct
  {
    const char* Name;
    const char* Removable;
    const char* Size;
  } devices[] = {{"fd0", "1", "2880"}, {"sda", "0", "100"}, {"sdb", "1", "0"}, {"sdc", "1", "100"}, {"sr0", "1", "100"}};
  for (const auto& d : devices) {
    WriteHostFile(sys.Path() / d.Name / "removable", std::string(d.Removable) + "\n");
    WriteHostFile(sys.Path() / d.Name / "size", std::string(d.Size) + "\n");
  }
  // fd0 comes first as a floppy, then sdc as removable with a size above 0. sda is not removable,
  // sdb has size 0, that is no medium, and sr0 is left out in spite of both values.
  EXPECT_EQ(TDeviceTable::SystemDriveLetters(sys.Path().string()), (std::vector<std::string>{"/dev/fd0", "/dev/sdc"}));
  // sdb counts here, since a disk drive without a medium is still a drive; fd0 and sr0 do not.
  EXPECT_EQ(TDeviceTable::SystemWholeDisks(sys.Path().string()),
            (std::vector<std::string>{"/dev/sda", "/dev/sdb", "/dev/sdc"}));
}
