/*
 * Runs ScanDriveLayout over disk images that stand in for physical drives and checks the records,
 * the log lines and the error boxes that come out. The images are written first, then a scoped
 * device table maps them to drive numbers, and the recorders are set up before the scan so that
 * they catch its output. Drives are taken in order, and a failure ends the scan while keeping what
 * earlier drives gave.
 */
#include "DiskImages.h"
#include "discovery/PartitionList.h"
#include "platform/DeviceTable.h"
#include "support/Recorders.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {
const std::string Drive0 = "\\\\.\\PHYSICALDRIVE0";
const std::string Drive1 = "\\\\.\\PHYSICALDRIVE1";
} // namespace

TEST(DriveLayoutScan, LogsEveryEntryAndKeepsTheLinuxOnes)
{
  TTempDir dir;
  const std::string disk = dir / "disk";
  SizeImage(disk, 16 << 20);
  // Sector 63 is byte 63 * 512 = 32256, and 4033 sectors are 2064896 bytes; the log below must
  // show the same two figures.
  Sfdisk(disk, "label: dos\nstart=63, size=4033, type=83, bootable\n");
  TScopedDeviceTable table;
  table->SetPhysicalDrives({disk});
  TLogRecorder log(dlMedium);
  TPartitionList list;
  list.ScanDriveLayout(0x83);
  ASSERT_EQ(list.Count(), 1);
  const TPartition& p = list.Partitions(0);
  EXPECT_EQ(p.DevicePath, Drive0);
  EXPECT_EQ(p.DriveIndex, 0);
  EXPECT_EQ(p.PartitionNumber, 1);
  EXPECT_EQ(p.StartingOffset, 32256);
  EXPECT_EQ(p.PartitionLength, 4033 * 512);
  EXPECT_EQ(p.HiddenSectors, 63u);
  EXPECT_TRUE(p.BootIndicator);
  EXPECT_TRUE(p.RecognizedPartition);
  EXPECT_EQ(p.BytesPerSector, 512u);
  EXPECT_EQ(p.MediaType, 12u);
  // The whole log is compared, so order and spacing count. One partition is reported although a
  // master record has four slots: the empty ones leave no line. The type is logged in decimal, 131
  // for 0x83.
  const std::vector<std::string> expected = {"Buffer length is 3620", "There seems to be 1 partitions",
                                             "Partition 0", "is type 131", "Starting offset 32256",
                                             "Length          2064896"};
  EXPECT_EQ(log.Lines, expected);
}

// Records come in drive order and, within a drive, in table order. The logical partition is number
// 5 although the extended one before it is number 2.
TEST(DriveLayoutScan, FindsLinuxPartitionsOnGptAndMbrDisksInDriveOrder)
{
  TTempDir dir;
  const std::string gpt = dir / "gpt", mbr = dir / "mbr";
  SizeImage(gpt, 32 << 20);
  Sfdisk(gpt, "label: gpt\n"
              "start=2048, size=4096, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
              "start=6144, size=8192, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"
              "start=14336, size=8192, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n");
  SizeImage(mbr, 32 << 20);
  Sfdisk(mbr, "label: dos\n"
              "start=2048, size=4096, type=83\n"
              "start=6144, size=40960, type=5\n"
              "start=8192, size=4096, type=83\n");
  TScopedDeviceTable table;
  table->SetPhysicalDrives({gpt, mbr});
  TLogRecorder log(dlMedium);
  TPartitionList list;
  list.ScanDriveLayout(0x83);
  const struct
  {
    std::string Path;
    int32_t Number;
    int64_t Start;
  } expected[] = {{Drive0, 2, 6144}, {Drive0, 3, 14336}, {Drive1, 1, 2048}, {Drive1, 5, 8192}};
  ASSERT_EQ(list.Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list.Partitions(i).DevicePath, expected[i].Path) << i;
    EXPECT_EQ(list.Partitions(i).DriveIndex, expected[i].Path == Drive0 ? 0 : 1) << i;
    EXPECT_EQ(list.Partitions(i).PartitionNumber, expected[i].Number) << i;
    EXPECT_EQ(list.Partitions(i).StartingOffset, expected[i].Start * 512) << i;
    // The GPT partitions report 0x83 too, so callers can compare one type number on both kinds of
    // table.
    EXPECT_EQ(list.Partitions(i).PartitionType, 0x83u) << i;
  }
  EXPECT_TRUE(log.Contains("is type 239")); // the EFI system partition, logged only
  EXPECT_TRUE(log.Contains("is type 5"));
  EXPECT_TRUE(log.Contains("Starting offset " + std::to_string(6144 * 512)));
  // One line for each disk: the GPT disk has three entries, and the other counts its primary, its
  // extended and its logical partition.
  EXPECT_EQ(log.Count("There seems to be 3 partitions"), 2u);
}

// Errors that end the scan show one box, while running out of drives shows none. In most cases a
// good disk follows the failing one, and Found shows that it was not reached.
TEST(DriveLayoutScan, FailuresEndTheScanWithTheirBox)
{
  TTempDir dir;
  const std::string disk = dir / "disk", empty = dir / "empty", crowded = dir / "crowded";
  SizeImage(disk, 8 << 20);
  Sfdisk(disk, "label: dos\nstart=2048, size=4096, type=83\n");
  WriteHostFile(empty, {});
  // One more than the 112 partitions that fit, which is the smallest count that must fail.
  SfdiskManyPartitions(crowded, 113);
  const struct
  {
    const char* Name;
    std::vector<std::string> Drives;
    // The error code that opening drive 0 is made to give; 0 injects nothing.
    uint32_t Drive0Failure;
    int32_t Found;
    std::vector<std::string> Errors;
  } cases[] = {
      {"no rights", {disk, disk}, 5, 0, {"This program requires Administrator privileges to run"}},
      {"held open elsewhere", {disk, disk}, 32, 0, {"Unknown error scanning \\\\.\\PHYSICALDRIVE0 errorcode = 32"}},
      {"no second drive", {disk}, 0, 1, {}},
      {"no medium", {empty, disk}, 0, 0, {"Error reading drive geometry. errorcode = 21"}},
      {"more than 112 partitions", {crowded, disk}, 0, 0, {"Error reading drive layout. errorcode = 122"}},
      {"a later drive fails", {disk, crowded, disk}, 0, 1, {"Error reading drive layout. errorcode = 122"}},
  };
  for (const auto& c : cases) {
    TScopedDeviceTable table;
    table->SetPhysicalDrives(c.Drives);
    if (c.Drive0Failure)
      table->InjectFailure(Drive0, c.Drive0Failure);
    TMessageRecorder messages;
    // Counted once the table and the recorder exist, so that a difference afterwards comes from
    // the scan.
    const int descriptors = OpenDescriptorCount();
    TPartitionList list;
    list.ScanDriveLayout(0x83);
    EXPECT_EQ(list.Count(), c.Found) << c.Name;
    EXPECT_EQ(messages.Errors, c.Errors) << c.Name;
    EXPECT_EQ(OpenDescriptorCount(), descriptors) << c.Name;
  }
}
