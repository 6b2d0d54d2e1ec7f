/*
 * Checks a scan that looks for Linux partitions on physical drives and drive letters, using disk
 * images in a temporary directory instead of real devices. A test writes its images first,
 * registers their paths in a scoped device table, calls ScanForPartitions with a scan type and
 * options, and compares the volumes appended to the list with the layout it laid down. The table
 * stays in scope while volumes are scanned and opened. The last test goes on from a found volume
 * to its root directory, so the place the scan reports is used for real reads.
 */
#include "DiskImages.h"
#include "discovery/ScanForPartitions.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "platform/DeviceTable.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

const std::string Drive0 = "\\\\.\\PHYSICALDRIVE0";
const std::string Drive1 = "\\\\.\\PHYSICALDRIVE1";
const std::string LetterA = "\\\\.\\A:";

// Drive 0: Linux, LVM and an extended partition with a Linux logical one;
// drive 1: a Linux partition in slot 2 and a logical one; A: a floppy
// holding ext2 whole.
class TDisks
{
public:
  TDisks()
  {
    SizeImage(Dir / "disk0", 16 << 20);
    // The fourth partition starts inside the extended one (sectors 10240 to 26623), so it becomes
    // logical partition 5, not primary partition 4.
    Sfdisk(Dir / "disk0", "label: dos\n"
                          "start=2048, size=4096, type=83\n"
                          "start=6144, size=4096, type=8e\n"
                          "start=10240, size=16384, type=5\n"
                          "start=12288, size=4096, type=83\n");
    SizeImage(Dir / "disk1", 4 << 20);
    // Slots count from 0 here: slot 1 becomes partition 2 (hdb2), and slot 2 is the extended
    // partition at sector 4096.
    WriteRecord(Dir / "disk1", 0, TBootRecord().Entry(1, 0x83, 2048, 2048).Entry(2, 0x05, 4096, 4096));
    // A logical entry's start is relative to the record holding it: 4096 + 2048 gives sector 6144,
    // the start expected for hdb5.
    WriteRecord(Dir / "disk1", 4096, TBootRecord().Entry(0, 0x83, 2048, 2048));
    MakeExt2(Dir / "floppy", "1440", {"-t", "ext2"});
    Table->SetPhysicalDrives({Dir / "disk0", Dir / "disk1"});
    Table->SetDriveLetters({Dir / "floppy"});
  }
  // Declared before Table, so the directory is built first and removed last, after the table that
  // refers to its images.
  TTempDir Dir;
  TScopedDeviceTable Table;
};

std::vector<std::string> Names(const TVolumeList& volumes)
{
  std::vector<std::string> names;
  for (const auto& v : volumes)
    names.push_back(v->DisplayName());
  return names;
}

TScanOptions Options(int scanType, int nonStandard, bool floppy, const std::string& prefix)
{
  TScanOptions options;
  options.ScanType = scanType;
  options.NonStandard = nonStandard;
  options.Floppy = floppy;
  options.Prefix = prefix;
  return options;
}

// Turns a reported error into an exception at the point of the report, so that a scan is left in
// the middle of its work. The text is not recorded as well, since the override does not call the
// base.
class TThrowingMessages : public TMessageRecorder
{
public:
  void Error(const std::string& text) override { throw EEngineError(text); }
};

} // namespace

TEST(ScanForPartitions, RunsTheChosenScanAndAppendsUnopenedVolumesInScanOrder)
{
  // A non-standard type replaces 83 instead of adding to it: with 0x8E, drive 0 gives hda2 alone,
  // while the floppy, found without a partition table, stays in the list. Scan type 1 ignores that
  // value, logs no line for it and leaves out the floppy even when Floppy is set.
  const struct
  {
    const char* Name;
    TScanOptions Options;
    std::vector<std::string> Volumes;
    bool NonStandardLine;
  } cases[] = {
      {"partition tables", Options(0, 0, true, "hd"), {"hda1", "hda5", "hdb2", "hdb5", "fda0"}, false},
      {"no drive letters", Options(0, 0, false, "hd"), {"hda1", "hda5", "hdb2", "hdb5"}, false},
      {"non-standard type", Options(0, 0x8E, true, "hd"), {"hda2", "fda0"}, true},
      {"drive layout", Options(1, 0x8E, true, "sd"), {"sda1", "sda5", "sdb2", "sdb5"}, false},
      {"other prefix", Options(0, 0, true, "sd"), {"sda1", "sda5", "sdb2", "sdb5", "fda0"}, false},
  };
  TDisks disks;
  for (const auto& c : cases) {
    TLogRecorder log(dlOff);
    TVolumeList volumes;
    EXPECT_EQ(ScanForPartitions(c.Options, volumes), static_cast<int32_t>(c.Volumes.size())) << c.Name;
    EXPECT_EQ(Names(volumes), c.Volumes) << c.Name;
    EXPECT_EQ(log.Lines.size(), c.NonStandardLine ? 1u : 0u) << c.Name;
    for (const auto& v : volumes) {
      EXPECT_FALSE(v->IsOpen());
      EXPECT_EQ(v->Device().NamePrefix(), c.Options.Prefix);
    }
  }
}

TEST(ScanForPartitions, VolumesGetTheRecordsPlaceAndGeometry)
{
  TDisks disks;
  TVolumeList volumes;
  // Another count ends the test here, because the loop below pairs volumes with expected rows by
  // position.
  ASSERT_EQ(ScanForPartitions({}, volumes), 5);
  // Places are in bytes, sectors times 512: hdb5 starts at 6144 * 512 = 3145728. The floppy has no
  // partition, so its number and start are 0 and its length is the whole image, 1440 * 1024 =
  // 1474560.
  const struct
  {
    std::string Path;
    int Drive, Number;
    int64_t Start, Length;
  } expected[] = {
      {Drive0, 0, 1, 2048 * 512, 4096 * 512},
      {Drive0, 0, 5, 12288 * 512, 4096 * 512},
      {Drive1, 1, 2, 2048 * 512, 2048 * 512},
      {Drive1, 1, 5, 6144 * 512, 2048 * 512},
      {LetterA, 0, 0, 0, 1474560},
  };
  for (size_t i = 0; i < volumes.size(); ++i) {
    EXPECT_EQ(volumes[i]->Device().DevicePath(), expected[i].Path) << i;
    EXPECT_EQ(volumes[i]->Device().DriveIndex(), expected[i].Drive) << i;
    EXPECT_EQ(volumes[i]->Device().PartitionNumber(), expected[i].Number) << i;
    EXPECT_EQ(volumes[i]->Device().StartOffset(), expected[i].Start) << i;
    EXPECT_EQ(volumes[i]->Device().PartitionLength(), expected[i].Length) << i;
    EXPECT_EQ(volumes[i]->Device().SectorSize(), 512) << i;
  }
}

TEST(ScanForPartitions, LogsTheSearchAndANonStandardTypeInHex)
{
  TTempDir dir;
  TScopedDeviceTable table;
  table->SetPhysicalDrives({});
  table->SetDriveLetters({});
  {
    TLogRecorder log(dlLow);
    TVolumeList volumes;
    EXPECT_EQ(ScanForPartitions({}, volumes), 0);
    EXPECT_TRUE(volumes.empty());
    const std::vector<std::string> expected = {"Looking for Linux Partitions", "Found 0 Linux partitions"};
    EXPECT_EQ(log.Lines, expected);
  }
  // The type is padded to two upper-case digits but not cut to a byte, so 0x1FF keeps all three.
  // The line appears even at dlOff, where the two search lines above do not.
  for (auto [type, digits] : {std::pair{0x07, "07"}, {0x8E, "8E"}, {0x1FF, "1FF"}}) {
    TLogRecorder log(dlOff);
    TVolumeList volumes;
    ScanForPartitions({0, type, true, "hd"}, volumes);
    EXPECT_EQ(log.Lines, std::vector<std::string>{std::string("Using non-standard partition type 0x") + digits});
  }
}

TEST(ScanForPartitions, ARescanGivesTheSameVolumesAfterThoseInTheList)
{
  TDisks disks;
  TVolumeList volumes;
  volumes.push_back(std::make_unique<TLinuxPartition>("image.qdv"));
  ScanForPartitions({}, volumes);
  const auto first = Names(volumes);
  // Drops what the first scan found and keeps the image entry, so the second scan has to append
  // the same names after it.
  volumes.resize(1);
  ScanForPartitions({}, volumes);
  EXPECT_EQ(Names(volumes), first);
  EXPECT_EQ(first.front(), "image.qdv");
}

TEST(ScanForPartitions, AnErrorFromAScanPassesOutWithEveryDeviceClosed)
{
  TDisks disks;
  disks.Table->InjectFailure(Drive1, 32);
  TThrowingMessages messages;
  TVolumeList volumes;
  volumes.push_back(std::make_unique<TLinuxPartition>("image.qdv"));
  // Counted once the fixture and the list are set up, so a difference at the end can only come
  // from the scans.
  const int descriptors = OpenDescriptorCount();
  for (int scanType : {0, 1})
    EXPECT_THROW(ScanForPartitions({scanType, 0, true, "hd"}, volumes), EEngineError);
  // Drive 0 has Linux partitions of its own, yet the list still holds just the image: a scan that
  // throws adds nothing.
  EXPECT_EQ(volumes.size(), 1u);
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// Each scan finds a volume on a disk image that then opens and lists its root.
TEST(ScanForPartitions, FoundVolumesOpenAndListTheirRoot)
{
  TTempDir dir;
  WriteHostFile(dir.Path() / "tree" / "hello.txt", "hello\n");
  MakeExt2(dir / "fs", "4096", {"-t", "ext2"}, dir / "tree");
  MakeExt2(dir / "floppy", "1440", {"-t", "ext2"}, dir / "tree");
  SizeImage(dir / "mbr", 32 << 20);
  Sfdisk(dir / "mbr", "label: dos\nstart=2048, size=8192, type=83\nstart=10240, size=20480, type=5\n"
                      "start=12288, size=8192, type=83\n");
  // The file system takes 4096 KiB, exactly the 8192 sectors of the logical partition. The primary
  // partition at sector 2048 gets none, but that does not matter, as hda1 is not opened.
  PlaceFilesystem(dir / "mbr", 12288 * 512, dir / "fs");
  SizeImage(dir / "gpt", 16 << 20);
  Sfdisk(dir / "gpt", "label: gpt\nstart=2048, size=2048, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
                      "start=4096, size=8192, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n");
  PlaceFilesystem(dir / "gpt", 4096 * 512, dir / "fs");
  TScopedDeviceTable table;
  table->SetPhysicalDrives({dir / "mbr", dir / "gpt"});
  table->SetDriveLetters({dir / "floppy"});

  const struct
  {
    int ScanType;
    std::string Volume;
  } cases[] = {{0, "hda5"}, {0, "fda0"}, {1, "hdb2"}};
  for (const auto& c : cases) {
    TVolumeList volumes;
    ScanForPartitions({c.ScanType, 0, true, "hd"}, volumes);
    const auto names = Names(volumes);
    const auto found = std::find(names.begin(), names.end(), c.Volume);
    ASSERT_NE(found, names.end()) << c.Volume;
    // Names keeps the order of the list, so the position of the name is also that of the volume.
    TLinuxPartition& volume = *volumes[static_cast<size_t>(found - names.begin())];
    volume.Open();
    TEntryList entries;
    {
      // Inode 2 is the root directory in ext2. The inner scope lets go of the inode once the
      // entries are read.
      TINode root(volume, TINodeNo(2));
      TDirectory(volume, root).ReadEntries(entries);
    }
    std::vector<std::string> listed;
    for (const auto& e : entries)
      listed.push_back(e.Name);
    // Directory order is up to the tool that built the file system, so the names are sorted before
    // comparing. It also creates lost+found, which is not in the host tree.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{".", "..", "hello.txt", "lost+found"})) << c.Volume;
  }
}
