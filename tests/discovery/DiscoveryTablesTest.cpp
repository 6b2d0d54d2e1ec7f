// The partition-table scan against what util-linux reads from the same
// disks: partition numbers and places as sfdisk -J gives them (the kernel's
// numbering), filesystems as blkid -p finds them.
#include "DiskImages.h"
#include "discovery/PartitionList.h"
#include "platform/DeviceTable.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

// With 0x83 wanted, the type filter takes the Linux and home GUIDs and passes over the swap and
// basic data ones, as FoundByType of the first case shows.
const char* const LinuxGuid = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
const char* const HomeGuid = "933AC7E1-2EB4-4F13-B844-0E14E2AEF915";
const char* const SwapGuid = "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F";
const char* const BasicDataGuid = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

// One partition as sfdisk reports it. Type is sfdisk's own text: bare hex digits for a master
// record, a GUID for a GPT disk.
struct TListed
{
  int32_t Number;
  int64_t Start, Size; // sectors
  std::string Type;
};

// sfdisk -J: the partitions with the number their node ends in.
std::vector<TListed> SfdiskList(const std::string& disk)
{
  const TRunResult r = Run({"sfdisk", "-J", disk});
  // An empty list stands for a failed run. The comparing test asserts that it is not empty,
  // because a loop over no partitions would pass without checking a thing.
  if (r.ExitCode != 0)
    return {};
  const QJsonObject table =
    QJsonDocument::fromJson(QByteArray::fromStdString(r.Output)).object().value("partitiontable").toObject();
  std::vector<TListed> listed;
  for (const QJsonValue& value : table.value("partitions").toArray()) {
    const QJsonObject p = value.toObject();
    const std::string node = p.value("node").toString().toStdString();
    // What follows the disk's path is the number: gpt.img4 gives 4. sfdisk puts a "p" in between
    // when the path ends in a digit, and stoi would throw on that, so the image names here end in
    // a letter. toInteger keeps the 64 bits that starts past 2^31 sectors need.
    listed.push_back({std::stoi(node.substr(disk.size())), p.value("start").toInteger(),
                      p.value("size").toInteger(), p.value("type").toString().toStdString()});
  }
  return listed;
}

// blkid -p at a place of the disk: TYPE, or empty.
std::string BlkidType(const std::string& disk, int64_t offset, int64_t size)
{
  const TRunResult r = Run({"blkid", "-p", "-O", std::to_string(offset), "-S", std::to_string(size), "-o", "value",
                            "-s", "TYPE", disk});
  // A non-zero exit, as when blkid recognises nothing, counts as no filesystem.
  std::string type = r.ExitCode == 0 ? r.Output : "";
  while (!type.empty() && type.back() == '\n')
    type.pop_back();
  return type;
}

// Extended partitions, in hex without a prefix as sfdisk writes it. They hold boot records rather
// than a filesystem, so the test skips blkid for them and expects no kind.
bool IsContainer(const std::string& type) { return type == "5" || type == "f" || type == "85"; }

std::string Ext(const TTempDir& dir, const std::string& name, const std::string& kind, const char* kib)
{
  const std::string image = dir / name;
  MakeExt2(image, kib, {"-t", kind});
  return image;
}

// FoundByType leaves out partitions that are recognised by their contents alone, so the two lists
// differ where type and contents disagree.
struct TCase
{
  const char* Name;
  std::function<std::string(const TTempDir&)> Make; // returns the disk
  std::vector<int32_t> Found;                       // numbers, looking inside every partition
  std::vector<int32_t> FoundByType;                 // numbers, by the type filter alone
};

const TCase Cases[] = {
    {"GPT only, a gap in the table",
     [](const TTempDir& dir) {
       const std::string disk = dir / "gpt.img";
       SizeImage(disk, 24 << 20);
       // The node names in the script fix the numbers, so 3 stays unused. Partition 1 is empty and
       // found by its type, 4 by type and contents, 5 by its ext2 alone, and the swap partition 2
       // by neither.
       Sfdisk(disk, "label: gpt\n" + disk + "1 : start=2048, size=4096, type=" + LinuxGuid + "\n" + disk +
                      "2 : start=6144, size=2048, type=" + SwapGuid + "\n" + disk +
                      "4 : start=8192, size=8192, type=" + HomeGuid + "\n" + disk +
                      "5 : start=16384, size=8192, type=" + BasicDataGuid + "\n");
       PlaceFilesystem(disk, 8192 * 512, Ext(dir, "home.img", "ext4", "4096"));
       PlaceFilesystem(disk, 16384 * 512, Ext(dir, "data.img", "ext2", "4096"));
       return disk;
     },
     {1, 4, 5}, {1, 4}},
    {"hybrid master record",
     [](const TTempDir& dir) {
       const std::string disk = dir / "hybrid.img";
       SizeImage(disk, 16 << 20);
       Sfdisk(disk, std::string("label: gpt\n") + "start=2048, size=4096, type=" + LinuxGuid + "\n" +
                      "start=6144, size=4096, type=" + SwapGuid + "\n" + "start=10240, size=4096, type=" +
                      LinuxGuid + "\n");
       // Slot 1 mirrors GPT partition 3; the kernel still calls it sdX3.
       WriteRecord(disk, 0, TBootRecord().Entry(0, 0x83, 10240, 4096).Entry(1, 0xEE, 1, 2047));
       PlaceFilesystem(disk, 10240 * 512, Ext(dir, "p3.img", "ext4", "2048"));
       return disk;
     },
     {1, 3}, {1, 3}},
    {"master record with empty slots 1 and 3",
     [](const TTempDir& dir) {
       const std::string disk = dir / "gaps.img";
       SizeImage(disk, 16 << 20);
       // Entry counts slots from 0, so these are partitions 2 and 4. The extended one at 8192
       // holds partition 5 at 8192 + 2048 = 10240 and links to 8192 + 8192 = 16384, whose entry is
       // partition 6 at 18432. Type 7 hides 6 from the type filter; its ext3 shows it when looking
       // inside.
       WriteRecord(disk, 0, TBootRecord().Entry(1, 0x83, 2048, 4096).Entry(3, 0x05, 8192, 16384));
       WriteRecord(disk, 8192, TBootRecord().Entry(0, 0x83, 2048, 4096).Entry(1, 0x05, 8192, 8192));
       WriteRecord(disk, 16384, TBootRecord().Entry(0, 0x07, 2048, 4096));
       PlaceFilesystem(disk, (16384 + 2048) * 512, Ext(dir, "p6.img", "ext3", "2048"));
       return disk;
     },
     {2, 5, 6}, {2, 5}},
    {"ext4 in an NTFS-typed partition",
     [](const TTempDir& dir) {
       const std::string disk = dir / "ntfs.img";
       SizeImage(disk, 16 << 20);
       // Partitions 1 and 3 share a type, but only 1 gets a filesystem: looking inside must add 1
       // and still leave 3 out.
       Sfdisk(disk, "label: dos\nstart=2048, size=8192, type=7\nstart=10240, size=4096, type=83\n"
                    "start=14336, size=4096, type=7\n");
       PlaceFilesystem(disk, 2048 * 512, Ext(dir, "p1.img", "ext4", "4096"));
       return disk;
     },
     {1, 2}, {2}},
};

TPartitionList Scan(const std::string& disk, bool lookInside)
{
  // The table stands in for the machine's drives until it goes out of scope, so it has to outlive
  // the scan; the returned list is read after it is gone.
  TScopedDeviceTable table;
  table->SetPhysicalDrives({disk});
  TPartitionList list;
  list.LookInside = lookInside;
  list.ScanPartitionTables(0x83);
  return list;
}

std::vector<int32_t> Numbers(const TPartitionList& list)
{
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < list.Count(); ++i)
    numbers.push_back(list.Partitions(i).PartitionNumber);
  return numbers;
}

} // namespace

// Checks the scan's numbers against the fixed lists first, then compares place and filesystem of
// the partitions it found with what the two tools report for the same number.
TEST(DiscoveryTables, NumbersPlacesAndContentsAgreeWithSfdiskAndBlkid)
{
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const std::string disk = c.Make(dir);
    const std::vector<TListed> listed = SfdiskList(disk);
    ASSERT_FALSE(listed.empty());
    const TPartitionList list = Scan(disk, true);
    EXPECT_EQ(Numbers(list), c.Found);
    EXPECT_EQ(Numbers(Scan(disk, false)), c.FoundByType);

    for (const TListed& p : listed) {
      SCOPED_TRACE("sfdisk partition " + std::to_string(p.Number));
      const TPartition* found = nullptr;
      for (int32_t i = 0; i < list.Count(); ++i)
        if (list.Partitions(i).PartitionNumber == p.Number)
          found = &list.Partitions(i);
      const std::string kind = IsContainer(p.Type) ? "" : BlkidType(disk, p.Start * 512, p.Size * 512);
      const bool ext = kind == "ext2" || kind == "ext3" || kind == "ext4";
      if (ext) {
        // An ext filesystem that blkid sees must be on the list. Other partitions, such as swap or
        // an extended one, may be missing and are then skipped.
        ASSERT_NE(found, nullptr) << kind;
      }
      if (!found)
        continue;
      EXPECT_EQ(found->StartingOffset, p.Start * 512);
      EXPECT_EQ(found->PartitionLength, p.Size * 512);
      // A partition listed for its type alone has an empty kind, like the unformatted GPT
      // partition 1.
      EXPECT_EQ(found->FilesystemType, ext ? kind : "");
    }
  }
}

// A disk reachable under two names must give one record, and the physical drive's name is the one
// kept.
TEST(DiscoveryTables, ARemovableDiskAppearsOnceWithItsRealLength)
{
  TTempDir dir;
  const std::string bare = Ext(dir, "bare.img", "ext4", "3000"); // no table; no floppy's size either
  const std::string tabled = dir / "tabled.img";
  SizeImage(tabled, 8 << 20);
  Sfdisk(tabled, "label: dos\nstart=2048, size=8192, type=83\n");
  const struct
  {
    // Number 0 marks a disk taken whole, with its start at 0 and its length that of the image:
    // 3000 KiB is 3072000 bytes.
    const char* Name;
    std::string Disk;
    int32_t Number;
    int64_t Start, Length;
    std::string Kind;
  } cases[] = {
      {"without a table", bare, 0, 0, 3000 * 1024, "ext4"},
      {"with a table", tabled, 1, 2048 * 512, 8192 * 512, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TScopedDeviceTable table;
    // The same disk as a physical drive and as a drive letter, as a USB stick is.
    table->SetPhysicalDrives({c.Disk});
    table->SetDriveLetters({c.Disk});
    TPartitionList list;
    list.ScanFloppies = true;
    list.LookInside = true;
    list.ScanPartitionTables(0x83);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Partitions(0).PartitionNumber, c.Number);
    EXPECT_EQ(list.Partitions(0).StartingOffset, c.Start);
    EXPECT_EQ(list.Partitions(0).PartitionLength, c.Length);
    EXPECT_EQ(list.Partitions(0).FilesystemType, c.Kind);
    EXPECT_EQ(list.Partitions(0).DevicePath, "\\\\.\\PHYSICALDRIVE0");

    // Only as a drive letter, the disk is taken whole all the same.
    table->SetPhysicalDrives({});
    // A new list, so that the record of the first scan cannot satisfy the count.
    TPartitionList letters;
    letters.ScanFloppies = true;
    letters.ScanPartitionTables(0x83);
    ASSERT_EQ(letters.Count(), 1);
    EXPECT_EQ(letters.Partitions(0).PartitionLength, c.Length);
  }
}

// Partition 3 starts at sector 3221225472, past the signed 32-bit range, and at byte
// 1649267441664, past the unsigned one.
TEST(DiscoveryTables, MasterRecordsOverOneTebibyteUse64BitSectors)
{
  TTempDir dir;
  const std::string disk = dir / "big.img";
  SizeImage(disk, int64_t(7) << 38); // 1.75 TiB, sparse
  const uint32_t start = 0xC0000000u; // 1.5 TiB in: negative as a signed 32-bit sector
  WriteRecord(disk, 0, TBootRecord().Entry(0, 0x07, 2048, 4096).Entry(2, 0x83, start, 8192));
  // The cast has to come before the multiplication: in 32 bits, 0xC0000000 * 512 wraps to 0 and
  // the filesystem would land on the master record.
  PlaceFilesystem(disk, int64_t(start) * 512, Ext(dir, "far.img", "ext2", "4096"));
  const TPartitionList list = Scan(disk, true);
  // The type 7 entry in slot 0 is empty, so neither type nor contents put it on the list; sfdisk
  // below still reports both entries.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Partitions(0).PartitionNumber, 3);
  EXPECT_EQ(list.Partitions(0).StartingOffset, int64_t(start) * 512);
  EXPECT_EQ(list.Partitions(0).FilesystemType, "ext2");
  const std::vector<TListed> listed = SfdiskList(disk);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].Number, 3);
  EXPECT_EQ(listed[1].Start, int64_t(start));
}
