/*
 * Runs ScanPartitionTables over images with hand-written or sfdisk-made boot records and checks
 * which partitions it collects, how it numbers them and what it logs. Physical drives are scanned
 * first and drive letters after them, the letters when ScanFloppies is set. From the master record
 * the scan follows the extended chain down to a fixed depth, and it trims or drops entries that do
 * not fit the disk. A test writes its image, sets up the device table and the recorders, and then
 * scans, since both must be in place while the scan runs.
 */
#include "DiskImages.h"
#include "discovery/PartitionList.h"
#include "platform/DeviceTable.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

const std::string Drive0 = "\\\\.\\PHYSICALDRIVE0";
const std::string Drive1 = "\\\\.\\PHYSICALDRIVE1";
const std::string LetterA = "\\\\.\\A:";
const std::string LetterB = "\\\\.\\B:";
// Logged for the depth of the chain, not for a count of partitions: the record with four links to
// itself holds no partition and still brings it up.
const std::string TooDeep = "More than 32 partitions detected! This is most likely a bug!";

// Start and Length are both in sectors; ExpectRecords turns them into the bytes that the records
// hold.
struct TExpected
{
  int32_t Number;
  int64_t Start; // in 512-byte sectors
  int64_t Length;
};

void ExpectRecords(const TPartitionList& list, const std::vector<TExpected>& expected)
{
  // The count is asserted first because expected is indexed by the list's positions. A failed
  // assertion leaves this helper, not the calling test.
  ASSERT_EQ(list.Count(), static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list.Partitions(i).PartitionNumber, expected[i].Number) << i;
    EXPECT_EQ(list.Partitions(i).StartingOffset, expected[i].Start * 512) << i;
    EXPECT_EQ(list.Partitions(i).PartitionLength, expected[i].Length * 512) << i;
  }
}

std::vector<std::string> Paths(const TPartitionList& list)
{
  std::vector<std::string> paths;
  for (int32_t i = 0; i < list.Count(); ++i)
    paths.push_back(list.Partitions(i).DevicePath);
  return paths;
}

// Scans the given images as physical drives 0, 1, ...
TPartitionList ScanDisks(const std::vector<std::string>& disks, uint32_t wantedType = 0x83)
{
  // The table is gone when the list is returned. A log recorder has to be created by the caller
  // beforehand to see this scan.
  TScopedDeviceTable table;
  table->SetPhysicalDrives(disks);
  TPartitionList list;
  list.ScanPartitionTables(wantedType);
  return list;
}

// Counts the boot records the scan went to, the master record included, by the log line for each.
// The recorder must run at a level that keeps these lines, such as dlMedium.
size_t TablesRead(const TLogRecorder& log)
{
  return static_cast<size_t>(std::count_if(log.Lines.begin(), log.Lines.end(), [](const std::string& line) {
    return line.rfind("Looking for table at sector ", 0) == 0;
  }));
}

} // namespace

TEST(PartitionTableScan, PrimaryEntriesKeepTheirSlotsNumber)
{
  TTempDir dir;
  const std::string disk = dir / "disk";
  SizeImage(disk, 1 << 20);
  // Slot 1 counts from 0, so this is partition 2, and the empty slot before it must not pull the
  // number down to 1. The 0x80 is the boot flag checked below.
  WriteRecord(disk, 0, TBootRecord().Entry(1, 0x83, 63, 1000, 0x80));
  TLogRecorder log(dlMedium);
  TPartitionList list = ScanDisks({disk});
  ExpectRecords(list, {{2, 63, 1000}});
  const TPartition& p = list.Partitions(0);
  EXPECT_EQ(p.DriveIndex, 0);
  EXPECT_EQ(p.DevicePath, Drive0);
  EXPECT_EQ(p.StartingOffset, 32256);
  EXPECT_EQ(p.PartitionType, 0x83u);
  EXPECT_TRUE(p.BootIndicator);
  EXPECT_TRUE(p.RecognizedPartition);
  EXPECT_FALSE(p.RewritePartition);
  // This scan leaves the field at 0 for a partition at sector 63, where ScanDriveLayout reports
  // 63.
  EXPECT_EQ(p.HiddenSectors, 0u);
  EXPECT_EQ(p.MediaType, 12u);
  EXPECT_EQ(p.TracksPerCylinder, 255u);
  EXPECT_EQ(p.SectorsPerTrack, 63u);
  EXPECT_EQ(p.BytesPerSector, 512u);

  // "Processing partitions" appears once for each of the four slots, empty or not, so two lines
  // come before the details of partition 2 and two after. The last line is the attempt at drive 1,
  // which does not exist and ends the pass.
  const std::vector<std::string> expectedLog = {
      Drive0, "Fixed hard disk media", "Looking for table at sector 0", "Signature is AA55",
      "Processing partitions", "Processing partitions", "Partition           2 /dev/hdx2",
      " partition type      83", "Linux", " starting sector     63", " number of sectors   1000", "",
      "Processing partitions", "Processing partitions", "\\\\.\\PHYSICALDRIVE1"};
  EXPECT_EQ(log.Lines, expectedLog);
}

// The kernel's numbers (those of /dev/sdXN and of the command line's
// --partition): a primary keeps its slot's number, logical partitions count
// from 5. The log's partition lines name them so, and "PartNo = " is the
// number a further partition would take.
TEST(PartitionTableScan, PartitionsTakeTheKernelsNumbers)
{
  const struct
  {
    const char* Name;
    // Boot records with the sector each is written to. An empty list means no table at all: the
    // image is then a bare ext2 filesystem, taken whole as number 0.
    std::vector<std::pair<int64_t, TBootRecord>> Records;
    std::vector<int32_t> Numbers;
    // The first number in such a line is the place within its own record, the one after hdx is the
    // kernel's: the first logical partition is "1 /dev/hdx5".
    std::vector<std::string> Lines;
    int32_t PartNo;
  } cases[] = {
    {"a Linux partition in slot 2",
     {{0, TBootRecord().Entry(1, 0x83, 2048, 2048)}},
     {2},
     {"Partition           2 /dev/hdx2"},
     3},
    {"slots [empty, Linux, empty, extended] with one logical",
     {{0, TBootRecord().Entry(1, 0x83, 2048, 2048).Entry(3, 0x05, 8192, 8192)},
      {8192, TBootRecord().Entry(0, 0x83, 2048, 2048)}},
     {2, 5},
     {"Partition           2 /dev/hdx2", "Partition           4 /dev/hdx4", "Partition           1 /dev/hdx5"},
     6},
    {"[Linux, extended] with two logicals",
     {{0, TBootRecord().Entry(0, 0x83, 2048, 2048).Entry(1, 0x05, 8192, 16384)},
      {8192, TBootRecord().Entry(0, 0x83, 2048, 2048).Entry(1, 0x05, 4096, 4096)},
      {12288, TBootRecord().Entry(0, 0x83, 2048, 1024)}},
     {1, 5, 6},
     {"Partition           2 /dev/hdx2", "Partition           1 /dev/hdx5", "Partition           1 /dev/hdx6"},
     7},
    {"no table", {}, {0}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const std::string disk = dir / "disk";
    if (c.Records.empty())
      MakeExt2(disk, "2048", {"-t", "ext2"});
    else
      SizeImage(disk, 16 << 20);
    for (const auto& [sector, record] : c.Records)
      WriteRecord(disk, sector, record);
    TScopedDeviceTable table;
    table->SetPhysicalDrives({});
    // The disk is offered as a drive letter because the "PartNo = " line is logged there; the
    // exact log of a physical drive in the test above has none.
    table->SetDriveLetters({disk});
    TLogRecorder log(dlMedium);
    TPartitionList list;
    list.ScanFloppies = true;
    list.ScanPartitionTables(0x83);
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < list.Count(); ++i)
      numbers.push_back(list.Partitions(i).PartitionNumber);
    EXPECT_EQ(numbers, c.Numbers);
    for (const std::string& line : c.Lines)
      EXPECT_TRUE(log.Contains(line)) << line;
    EXPECT_TRUE(log.Contains("PartNo = " + std::to_string(c.PartNo)));
  }
}

TEST(PartitionTableScan, LogicalPartitionsFollowTheExtendedChain)
{
  TTempDir dir;
  const std::string disk = dir / "disk";
  SizeImage(disk, 16 << 20);
  // The extended partition at 8192 is the base for the links further down the chain.
  WriteRecord(disk, 0, TBootRecord().Entry(0, 0x83, 2048, 2048).Entry(1, 0x05, 8192, 16384));
  // Data entries count from their own record, links from the first one.
  WriteRecord(disk, 8192, TBootRecord().Entry(0, 0x83, 2048, 2048).Entry(1, 0x05, 4096, 4096));
  // The data entry is at 12288 + 2048 = 14336, but the link leads to 8192 + 8192 = 16384. Counted
  // from its own record it would lead to 20480, where nothing is written, and partition 7 would be
  // lost.
  WriteRecord(disk, 12288, TBootRecord().Entry(0, 0x83, 2048, 1024).Entry(1, 0x05, 8192, 4096));
  WriteRecord(disk, 16384, TBootRecord().Entry(0, 0x83, 2048, 1024));
  TLogRecorder log(dlMedium);
  TPartitionList list = ScanDisks({disk});
  ExpectRecords(list, {{1, 2048, 2048}, {5, 8192 + 2048, 2048}, {6, 12288 + 2048, 1024}, {7, 16384 + 2048, 1024}});
  EXPECT_TRUE(log.Contains("Partition           2 /dev/hdx2")); // the extended entry's number, on no record
  EXPECT_EQ(log.Count("Partition           1 /dev/hdx6"), 1u);
  // The number 6 shows up on a data line and on a link line, and the next logical partition is
  // still 7.
  EXPECT_EQ(log.Count("Partition           2 /dev/hdx6"), 1u); // a link takes no number
  EXPECT_EQ(log.Count("Processing extended partition...."), 3u);
  EXPECT_FALSE(log.Contains("Did not seem to be a valid extended partition"));
}

// Two independent paths, the boot records read here and the system's drive layout, must give the
// same numbers and places for one disk.
TEST(PartitionTableScan, AgreesWithTheSystemsListOnAnSfdiskDisk)
{
  TTempDir dir;
  const std::string disk = dir / "disk";
  SizeImage(disk, 64 << 20);
  Sfdisk(disk, "label: dos\n"
               "start=2048, size=8192, type=83\n"
               "start=10240, size=4096, type=82\n"
               "start=14336, size=81920, type=5\n"
               "start=16384, size=8192, type=83\n"
               "start=26624, size=4096, type=82\n"
               "start=32768, size=8192, type=83\n");
  TPartitionList tables = ScanDisks({disk});
  // The type 82 partitions 2 and 6 are not collected but keep their numbers, so the last logical
  // partition is 7 and not 6. The extended partition is number 3.
  ExpectRecords(tables, {{1, 2048, 8192}, {5, 16384, 8192}, {7, 32768, 8192}});
  TScopedDeviceTable table;
  table->SetPhysicalDrives({disk});
  TPartitionList layout;
  layout.ScanDriveLayout(0x83);
  ASSERT_EQ(layout.Count(), tables.Count());
  for (int32_t i = 0; i < tables.Count(); ++i) {
    EXPECT_EQ(layout.Partitions(i).PartitionNumber, tables.Partitions(i).PartitionNumber);
    EXPECT_EQ(layout.Partitions(i).StartingOffset, tables.Partitions(i).StartingOffset);
    EXPECT_EQ(layout.Partitions(i).PartitionLength, tables.Partitions(i).PartitionLength);
  }
}

// The chain has 40 records, 10 sectors apart from sector 100, more than the scan will follow. What
// was collected before the limit stays on the list.
TEST(PartitionTableScan, AChainEndsAt32ExtendedRecords)
{
  TTempDir dir;
  const std::string disk = dir / "disk";
  SizeImage(disk, 1 << 20);
  WriteRecord(disk, 0, TBootRecord().Entry(0, 0x05, 100, 500));
  for (uint32_t k = 0; k < 40; ++k)
    WriteRecord(disk, 100 + 10 * k, TBootRecord().Entry(0, 0x83, 1, 5).Entry(1, 0x05, 10 * (k + 1), 10));
  TLogRecorder log(dlMedium);
  TPartitionList list = ScanDisks({disk});
  // The master record and the 32 extended records at sectors 100 to 410; the remaining 8 are not
  // read.
  EXPECT_EQ(TablesRead(log), 33u);
  EXPECT_EQ(log.Count(TooDeep), 1u);
  ASSERT_EQ(list.Count(), 32);
  EXPECT_EQ(list.Partitions(0).PartitionNumber, 5);
  EXPECT_EQ(list.Partitions(31).PartitionNumber, 36);
  // The record with k = 31 is at sector 100 + 310 = 410 and its data entry one sector later, at
  // 411.
  EXPECT_EQ(list.Partitions(31).StartingOffset, (100 + 10 * 31 + 1) * 512);
}

// A link counts from the first extended record, so a link of 0 leads back to that record. Nothing
// in such a chain marks its end, and the depth limit is what stops the scan.
TEST(PartitionTableScan, LoopingChainsEndAtTheDepthLimit)
{
  const struct
  {
    const char* Name;
    std::vector<std::pair<int64_t, TBootRecord>> Records;
  } cases[] = {
      {"record linking to itself",
       {{0, TBootRecord().Entry(0, 0x05, 100, 50)}, {100, TBootRecord().Entry(0, 0x83, 1, 5).Entry(1, 0x05, 0, 10)}}},
      {"record linking to an earlier one",
       {{0, TBootRecord().Entry(0, 0x05, 100, 50)},
        {100, TBootRecord().Entry(0, 0x83, 1, 5).Entry(1, 0x05, 10, 10)},
        {110, TBootRecord().Entry(0, 0x83, 1, 5).Entry(1, 0x05, 0, 10)}}},
      {"master record as its own extended record",
       {{0, TBootRecord().Entry(0, 0x83, 2048, 8).Entry(1, 0x05, 0, 10)}}},
      {"record with four links to itself",
       {{0, TBootRecord().Entry(0, 0x05, 100, 50)},
        {100, TBootRecord().Entry(0, 0x05, 0, 1).Entry(1, 0x05, 0, 1).Entry(2, 0x05, 0, 1).Entry(3, 0x05, 0, 1)}}},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    const std::string disk = dir / "disk";
    SizeImage(disk, 1 << 20);
    for (const auto& [sector, record] : c.Records)
      WriteRecord(disk, sector, record);
    TLogRecorder log(dlMedium);
    TPartitionList list = ScanDisks({disk});
    EXPECT_TRUE(log.Contains(TooDeep)) << c.Name;
    EXPECT_GE(TablesRead(log), 33u) << c.Name;
    // The limit is the master record plus four slots for each of 32 levels: 1 + 4 * 32 = 129.
    // Following all four links afresh at each level would multiply the reads by four every time,
    // so a depth limit per branch alone would not keep within it.
    EXPECT_LE(TablesRead(log), 129u) << c.Name;
  }
}

// The wanted type replaces 0x83 rather than adding to it: the Linux partition in slot 0 is left
// out, and the one found keeps number 2.
TEST(PartitionTableScan, ANonStandardTypeIsCollectedInsteadOfLinux)
{
  TTempDir dir;
  const std::string disk = dir / "disk";
  SizeImage(disk, 4 << 20);
  WriteRecord(disk, 0, TBootRecord().Entry(0, 0x83, 2048, 2048).Entry(1, 0x8E, 4096, 2048));
  TLogRecorder log(dlMedium);
  TPartitionList list = ScanDisks({disk}, 0x8E);
  ExpectRecords(list, {{2, 4096, 2048}});
  EXPECT_EQ(list.Partitions(0).PartitionType, 0x8Eu);
  const auto type = std::find(log.Lines.begin(), log.Lines.end(), " partition type      8E");
  // Guards the next line, which reads the entry after this one; the type's name is logged straight
  // after its number.
  ASSERT_NE(type, log.Lines.end());
  EXPECT_EQ(*(type + 1), "Unknown");
}

TEST(PartitionTableScan, PartitionsPastTheEndAreLeftOutAndThoseOverItCut)
{
  TTempDir dir;
  const std::string disk = dir / "disk";
  SizeImage(disk, 2 << 20);
  // The disk has 4096 sectors. Partition 1 starts at 2048, so 2048 sectors, or 1048576 bytes, are
  // left of its huge count. In 32 bits its end, 2048 + 0xFFFFFFFF, would wrap to 2047 and seem to
  // fit, so the sum needs more bits. Partition 4 starts past the end and has nothing left to keep.
  WriteRecord(disk, 0,
              TBootRecord()
                  .Entry(0, 0x83, 2048, 0xFFFFFFFF)
                  .Entry(1, 0x05, 0xFFFFFFFF, 8) // far past the end: no signature there
                  .Entry(2, 0x05, 100000, 8)
                  .Entry(3, 0x83, 0xFFFFFF00, 16));
  TLogRecorder log(dlLow);
  TPartitionList list = ScanDisks({disk});
  ExpectRecords(list, {{1, 2048, 2048}});
  EXPECT_TRUE(log.Contains("Partition 1 runs past the end of the disk: cut to 1048576 bytes"));
  EXPECT_TRUE(log.Contains("Partition 4 starts past the end of the disk"));
  // Extended entries that point past the end must not show up as failed seeks either.
  EXPECT_FALSE(log.Contains("Seek error 87"));
}

// A disk without a table becomes one record with number 0 that spans all of it, here 1440 KiB or
// 2880 sectors. A disk with a table is judged by its entries, even when none of them is wanted.
TEST(PartitionTableScan, ADriveLetterWithoutTableIsTakenWhole)
{
  TTempDir dir;
  MakeExt2(dir / "plain", "1440", {"-t", "ext2"});
  // The same 1474560 bytes as the floppy in A:, so that the table and not the size makes the
  // difference.
  SizeImage(dir / "other", 1474560);
  WriteRecord(dir / "other", 0, TBootRecord().Entry(0, 0x06, 1, 2000));
  TScopedDeviceTable table;
  table->SetPhysicalDrives({});
  table->SetDriveLetters({dir / "plain", dir / "other"});
  TLogRecorder log(dlMedium);
  TPartitionList list;
  list.ScanFloppies = true;
  list.ScanPartitionTables(0x83);
  ExpectRecords(list, {{0, 0, 2880}});
  const TPartition& p = list.Partitions(0);
  EXPECT_EQ(p.DevicePath, LetterA);
  EXPECT_EQ(p.DriveIndex, 0);
  EXPECT_EQ(p.PartitionType, 0x83u);
  EXPECT_EQ(p.MediaType, 2u);
  // 80 cylinders of 2 heads and 18 sectors make the 2880 sectors of the record.
  EXPECT_EQ(p.Cylinders, 80);
  EXPECT_TRUE(log.Contains("3.5,  1.44MB, 512 bytes/sector"));
  EXPECT_TRUE(log.Contains("PartNo = 1"));
  EXPECT_TRUE(log.Contains("PartNo = 2")); // B: has a table of other types: nothing
  // The letter after the last one is tried as well, which is how the pass finds its end.
  EXPECT_TRUE(log.Contains("\\\\.\\C:"));

  // The letters are still in the device table, but without ScanFloppies they are not scanned.
  TPartitionList withoutLetters;
  withoutLetters.ScanPartitionTables(0x83);
  EXPECT_EQ(withoutLetters.Count(), 0);
}

// Physical drives and letters are separate passes: a failure that ends the first leaves the second
// to run. A missing medium does not end the drive pass, so drive 1 is still found, but it does end
// the letter pass, so B: is not reached after A:.
TEST(PartitionTableScan, DriveFailuresEndTheirPassAndCloseEveryDevice)
{
  TTempDir dir;
  const std::string disk0 = dir / "disk0", disk1 = dir / "disk1", empty = dir / "empty";
  for (const auto& disk : {disk0, disk1}) {
    SizeImage(disk, 1 << 20);
    WriteRecord(disk, 0, TBootRecord().Entry(0, 0x83, 64, 64));
  }
  WriteHostFile(empty, {});
  MakeExt2(dir / "floppyA", "1440", {"-t", "ext2"});
  MakeExt2(dir / "floppyB", "1440", {"-t", "ext2"});
  const std::string admin = "This program requires Administrator privileges to run";
  const struct
  {
    const char* Name;
    // Runs after the default drives and letters are set, so a case states only what it changes.
    std::function<void(TDeviceTable&)> Setup;
    std::vector<std::string> Found;
    std::vector<std::string> Errors;
    // The one line expected even with logging off; empty means that no line may appear.
    std::string LevelZeroLine;
  } cases[] = {
      {"no rights on drive 0", [](TDeviceTable& t) { t.InjectFailure(Drive0, 5); }, {LetterA, LetterB}, {admin}, ""},
      {"no drive 1", [](TDeviceTable& t) { t.InjectFailure(Drive1, 2); }, {Drive0, LetterA, LetterB}, {}, ""},
      {"drive 0 held open", [](TDeviceTable& t) { t.InjectFailure(Drive0, 32); }, {LetterA, LetterB},
       {"Unknown error scanning \\\\.\\PHYSICALDRIVE0 errorcode = 32"}, ""},
      {"drive 0 refused for want of a medium", [](TDeviceTable& t) { t.InjectFailure(Drive0, 21); },
       {Drive1, LetterA, LetterB}, {}, "Media not present"},
      {"drive 0 without a medium",
       [&](TDeviceTable& t) { t.SetPhysicalDrives({empty, disk1}); }, {Drive1, LetterA, LetterB}, {},
       "Media not present"},
      {"A: not ready", [](TDeviceTable& t) { t.InjectFailure(LetterA, 21); }, {Drive0, Drive1}, {}, ""},
      {"no rights on B:", [](TDeviceTable& t) { t.InjectFailure(LetterB, 5); }, {Drive0, Drive1, LetterA}, {admin},
       ""},
      {"empty floppy drive in A:", [&](TDeviceTable& t) { t.SetDriveLetters({empty, dir / "floppyB"}); },
       {Drive0, Drive1}, {}, ""},
  };
  for (const auto& c : cases) {
    TScopedDeviceTable table;
    table->SetPhysicalDrives({disk0, disk1});
    table->SetDriveLetters({dir / "floppyA", dir / "floppyB"});
    c.Setup(*table);
    // At dlOff the recorder keeps only what is logged at level zero, so the comparison below also
    // proves that the other failures log nothing there.
    TLogRecorder log(dlOff);
    TMessageRecorder messages;
    // Taken before the scan and compared while the list still exists, so the list may not keep a
    // device open either.
    const int descriptors = OpenDescriptorCount();
    TPartitionList list;
    list.ScanFloppies = true;
    list.ScanPartitionTables(0x83);
    EXPECT_EQ(Paths(list), c.Found) << c.Name;
    EXPECT_EQ(messages.Errors, c.Errors) << c.Name;
    EXPECT_EQ(OpenDescriptorCount(), descriptors) << c.Name;
    // An empty LevelZeroLine must become an empty list, not a list with one empty line.
    const std::vector<std::string> levelZero =
        c.LevelZeroLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.LevelZeroLine};
    EXPECT_EQ(log.Lines, levelZero) << c.Name;
  }
}
