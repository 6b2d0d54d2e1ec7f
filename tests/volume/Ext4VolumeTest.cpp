// ext4 volumes as the volume reads them: checksums of the superblock,
// descriptors and bitmaps (a mismatch named, the data still read), groups and
// inode tables never initialised, journals not replayed, the superblock dump
// against dumpe2fs. Volumes here keep block maps (no extents) so that what is
// tested is the volume's part alone.
#include "volume/BlockGroup.h"
#include "volume/Checksum.h"
#include "volume/EngineError.h"
#include "volume/Features.h"
#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "support/Ext4Variants.h"
#include "support/Pattern.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

// The variant with block maps: extents off, and with them 64bit.
TExt4Variant BlockMapped(const std::string& name)
{
  TExt4Variant v = Ext4Variant(name);
  v.Options.insert(v.Options.end(), {"-O", "^extent,^64bit"});
  return v;
}

void XorByte(const std::string& path, int64_t offset, uint8_t mask)
{
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(offset);
  char c = 0;
  f.get(c);
  f.seekp(offset);
  f.put(static_cast<char>(c ^ mask));
}

void FillBytes(const std::string& path, int64_t offset, size_t count, char value)
{
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(offset);
  f << std::string(count, value);
}

std::vector<std::string> RootNames(TLinuxPartition& volume)
{
  TEntryList entries;
  TINode root(volume, TINodeNo(2));
  TDirectory(volume, root).ReadEntries(entries);
  std::vector<std::string> names;
  for (const auto& e : entries)
    names.push_back(e.Name);
  return names;
}

class Ext4Volume : public testing::Test
{
public:
  // A volume of the variant holding a few files, and its layout.
  void Make(const TExt4Variant& variant, const std::string& sizeKiB = "65536")
  {
    WriteHostFile(Dir.Path() / "tree" / "a", Pattern(5000, 1));
    WriteHostFile(Dir.Path() / "tree" / "sub" / "b", "b\n");
    MakeExt4(Image, variant, sizeKiB, (Dir.Path() / "tree").string());
    Super = SuperblockOf(Image);
    std::string error;
    Layout = TGroupLayout::FromSuperblock(Super, &error);
    ASSERT_EQ(error, "");
  }
  // Byte offset of group g's descriptor (primary table), or of its field.
  int64_t DescriptorAt(uint32_t g, int field = 0) const
  {
    return static_cast<int64_t>(Layout.DescriptorBlock(0).Value()) * Layout.BlockSize + (g - 1) * Layout.DescriptorSize + field;
  }
  uint64_t DescriptorField32(uint32_t g, int field) const
  {
    return Get32(ReadHostBytes(Image, DescriptorAt(g, field), 4).data());
  }

  TTempDir Dir;
  std::string Image = Dir / "v.img";
  TSuperblock Super;
  TGroupLayout Layout;
};

// Every descriptor read from where its layout puts it (the checksums say
// so), every bitmap as its group's flags say.
TEST_F(Ext4Volume, SoundChecksumsAllHoldAndSaySo)
{
  for (const char* name : {"ext4_1k", "gdt_csum", "meta_bg", "sparse_super2", "no_flex_bg"}) {
    SCOPED_TRACE(name);
    // meta_bg: more than one meta group of 32 groups.
    Make(BlockMapped(name), std::string(name) == "meta_bg" ? "307200" : "65536");
    TLogRecorder log(dlOff);
    TLinuxPartition volume(Image);
    volume.Open();
    volume.Checks().CheckBitmaps();
    EXPECT_EQ(log.Lines, std::vector<std::string>{});
    const TChecksumReport& r = volume.Checks().Checksums();
    const bool crc32 = Super.HasMetadataChecksums();
    EXPECT_EQ(r.Superblock, crc32 ? TChecksumState::Holds : TChecksumState::Absent);
    EXPECT_TRUE(r.DescriptorsChecked);
    EXPECT_EQ(r.DescriptorsRead, Layout.GroupCount);
    EXPECT_TRUE(r.BadDescriptors.empty());
    EXPECT_EQ(r.BitmapsChecked, crc32);
    EXPECT_TRUE(r.BadBitmaps.empty());
    if (crc32) {
      EXPECT_GT(r.BitmapsRead, 0u);
    }
  }
}

// One flipped byte in a copy: its own line, and the volume still lists as before.
TEST_F(Ext4Volume, AFlippedByteIsNamedAndTheRestStillReads)
{
  struct {
    const char* Variant;
    const char* What;
    int64_t (*Offset)(const Ext4Volume&);
    std::string Line;
    // Bitmaps are read only to allocate or free, or for the checksum report.
    bool CheckBitmaps = false;
  } cases[] = {
    {"ext4_1k", "descriptor", [](const Ext4Volume& t) { return t.DescriptorAt(2, 0x0E); },
     "Checksum mismatch in group 2 descriptor"},
    {"gdt_csum", "crc16 descriptor", [](const Ext4Volume& t) { return t.DescriptorAt(3, 0x10); },
     "Checksum mismatch in group 3 descriptor"},
    {"ext4_1k", "block bitmap",
     [](const Ext4Volume& t) { return static_cast<int64_t>(t.DescriptorField32(1, 0)) * t.Layout.BlockSize + 700; },
     "Checksum mismatch in group 1 block bitmap", true},
    {"ext4_1k", "inode bitmap",
     [](const Ext4Volume& t) { return static_cast<int64_t>(t.DescriptorField32(1, 4)) * t.Layout.BlockSize + 100; },
     "Checksum mismatch in group 1 inode bitmap", true},
    {"ext4_1k", "superblock", [](const Ext4Volume&) { return int64_t{1024 + 44}; }, "Checksum mismatch in the superblock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Make(BlockMapped(c.Variant));
    std::vector<std::string> pristine;
    {
      TLinuxPartition volume(Image);
      volume.Open();
      pristine = RootNames(volume);
    }
    XorByte(Image, c.Offset(*this), 0x40);
    TLogRecorder log(dlOff);
    TLinuxPartition volume(Image);
    volume.Open();
    EXPECT_EQ(RootNames(volume), pristine);
    if (c.CheckBitmaps) {
      EXPECT_TRUE(log.Lines.empty());
      volume.Checks().CheckBitmaps();
    }
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0].rfind(c.Line, 0), 0u) << log.Lines[0];
  }
}

TEST_F(Ext4Volume, NeverInitialisedInodesAreNotRead)
{
  // Three groups at least: group 1 holds the files, the others nothing.
  Make(BlockMapped("ext4_1k"), "40960");
  ASSERT_GE(Layout.GroupCount, 3u);
  auto descriptor = [&](uint32_t g) { return ReadHostBytes(Image, DescriptorAt(g), Layout.DescriptorSize); };
  auto d1 = descriptor(1), d3 = descriptor(3);
  const TGroupDescriptor g1(d1.data(), static_cast<int>(Layout.DescriptorSize));
  const TGroupDescriptor g3(d3.data(), static_cast<int>(Layout.DescriptorSize));
  ASSERT_GT(g1.bg_itable_unused(), 0u);
  ASSERT_TRUE(g3.HasFlag(EXT4_BG_INODE_UNINIT));
  // Stale bytes where no live inode lies: the tail of group 1's table and
  // the whole of group 3's, as a lazily initialised volume may hold them.
  const int inodeSize = Super.s_inode_size();
  const uint32_t used = Layout.InodesPerGroup - g1.bg_itable_unused();
  const int64_t tail = static_cast<int64_t>(g1.bg_inode_table()) * Layout.BlockSize + int64_t{used} * inodeSize;
  FillBytes(Image, tail, static_cast<size_t>(g1.bg_itable_unused()) * inodeSize, '\xAB');
  FillBytes(Image, static_cast<int64_t>(g3.bg_inode_table()) * Layout.BlockSize,
            static_cast<size_t>(Layout.InodesPerGroup) * inodeSize, '\xAB');
  {
    TLogRecorder log(dlOff);
    TLinuxPartition volume(Image);
    volume.Open();
    TBlockGroup& group1 = volume.Groups().LockBlockGroup(TGroupNo(1));
    TMetadataPin pin;
    EXPECT_EQ(group1.InodesRead(), static_cast<int>(used));
    EXPECT_EQ(group1.INodeRecord(static_cast<int>(used), pin)[0], 0);
    EXPECT_EQ(group1.INodeRecord(static_cast<int>(Layout.InodesPerGroup) - 1, pin)[5], 0);
    volume.Groups().UnLockBlockGroup(TGroupNo(1));
    TBlockGroup& group3 = volume.Groups().LockBlockGroup(TGroupNo(3));
    EXPECT_EQ(group3.InodesRead(), 0);
    EXPECT_EQ(group3.INodeRecord(0, pin)[0], 0);
    EXPECT_EQ(group3.InodeBitmap()[0], 0);
    volume.Groups().UnLockBlockGroup(TGroupNo(3));
    EXPECT_EQ(log.Lines, std::vector<std::string>{});
  }
  // With its descriptor damaged, group 3's flags are not believed: all is read.
  XorByte(Image, DescriptorAt(3, 0x0C), 1);
  TLogRecorder log(dlOff);
  TLinuxPartition volume(Image);
  volume.Open();
  TBlockGroup& group3 = volume.Groups().LockBlockGroup(TGroupNo(3));
  TMetadataPin pin;
  EXPECT_EQ(group3.InodesRead(), static_cast<int>(Layout.InodesPerGroup));
  EXPECT_EQ(group3.INodeRecord(0, pin)[0], 0xAB);
  volume.Groups().UnLockBlockGroup(TGroupNo(3));
  EXPECT_TRUE(log.Contains("Checksum mismatch in group 3 descriptor"));
}

TEST_F(Ext4Volume, ABlockBitmapNeverWrittenIsComputed)
{
  Make(BlockMapped("ext4_1k"), "40960");
  auto d2 = ReadHostBytes(Image, DescriptorAt(2), Layout.DescriptorSize);
  ASSERT_TRUE(TGroupDescriptor(d2.data(), static_cast<int>(Layout.DescriptorSize)).HasFlag(EXT4_BG_BLOCK_UNINIT));
  // What lies on the device there is not what the group holds.
  const int64_t at = static_cast<int64_t>(DescriptorField32(2, 0)) * Layout.BlockSize;
  FillBytes(Image, at, Layout.BlockSize, '\xFF');
  TLinuxPartition volume(Image);
  volume.Open();
  TBlockGroup& group = volume.Groups().LockBlockGroup(TGroupNo(2));
  // Group 2 (the first backup) starts with the superblock copy and the table.
  const uint32_t overhead = 1 + Layout.ClassicTableBlocks() + Layout.ReservedGdtBlocks;
  for (uint32_t bit = 0; bit < Layout.ClustersPerGroup; ++bit)
    ASSERT_EQ((group.BlockBitmap()[bit / 8] >> (bit % 8)) & 1, bit < overhead ? 1 : 0) << bit;
  volume.Groups().UnLockBlockGroup(TGroupNo(2));
}

TEST_F(Ext4Volume, AJournalNotReplayedKeepsTheVolumeReadOnly)
{
  struct {
    const char* What;
    std::vector<std::string> Commands;
    std::string Line;
  } cases[] = {
    {"needs recovery", {"feature needs_recovery"}, "The journal of " + Image + " has not been replayed: its newest changes may be missing"},
    {"external journal", {"ssv journal_inum 0", "ssv journal_uuid 0b3b4f1e-7d1c-4a6e-9c1a-2f6a2e1f5b01"},
     Image + " has its journal on another device, which is not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Make(Ext4Variant("ext3"));
    std::vector<std::string> pristine;
    {
      TLinuxPartition volume(Image);
      volume.Open();
      pristine = RootNames(volume);
    }
    for (const auto& command : c.Commands)
      Debugfs(Image, command, true);
    TLogRecorder log(dlOff);
    TLinuxPartition volume(Image);
    volume.EnableWriting();
    volume.Open();
    EXPECT_FALSE(volume.IsWritable());
    EXPECT_TRUE(volume.Checks().JournalNotReplayed());
    EXPECT_TRUE(log.Contains(c.Line)) << testing::PrintToString(log.Lines);
    EXPECT_EQ(RootNames(volume), pristine);
  }
}

// The superblock's ext4 fields in the dump, against dumpe2fs -h.
TEST_F(Ext4Volume, SuperblockDumpShowsWhatDumpe2fsShows)
{
  for (const char* name : {"ext4_4k", "gdt_csum"}) {
    SCOPED_TRACE(name);
    TExt4Variant v = BlockMapped(name);
    v.Options.insert(v.Options.end(), {"-O", "metadata_csum_seed"});
    if (std::string(name) == "gdt_csum")
      v.Options.resize(v.Options.size() - 2);
    Make(v);
    const std::string header = ::Run({"dumpe2fs", "-h", Image}).Output;
    auto field = [&](const std::string& label) {
      const size_t at = header.find("\n" + label + ":");
      if (at == std::string::npos)
        return std::string();
      const size_t start = header.find_first_not_of(" \t", at + label.size() + 2);
      return header.substr(start, header.find('\n', start) - start);
    };
    TLogRecorder log(dlMedium);
    TLinuxPartition volume(Image);
    volume.Open();
    log.Lines.clear();
    volume.DumpSuperblock();
    auto line = [&](const std::string& label) {
      for (const auto& l : log.Lines)
        if (l.rfind(label, 0) == 0 && l.size() > 24 && l[22] == ':')
          return l.substr(24);
      return std::string("(none)");
    };
    EXPECT_EQ(line("UUID"), field("Filesystem UUID"));
    EXPECT_EQ(line("Journal inode"), field("Journal inode"));
    EXPECT_EQ(line("Flex group size"), field("Flex block group size"));
    EXPECT_EQ(line("Inode size"), field("Inode size"));
    EXPECT_EQ(line("Blocks count"), field("Block count"));
    EXPECT_EQ(line("Free blocks count"), field("Free blocks"));
    for (const char* f : {"has_journal", "flex_bg", "dir_index"})
      EXPECT_NE(line("Features").find(f), std::string::npos) << f;
    if (Super.HasMetadataChecksums()) {
      EXPECT_EQ(line("Checksum type"), field("Checksum type"));
      std::string seed = line("Checksum seed");
      for (char& ch : seed)
        ch = static_cast<char>(std::tolower(ch));
      EXPECT_EQ("0x" + seed, field("Checksum seed"));
      EXPECT_EQ(line("Superblock checksum"), "holds");
    } else {
      EXPECT_EQ(line("Checksum type"), "crc16, descriptors only");
    }
    EXPECT_EQ(line("Descriptor checksums"), "hold in all " + std::to_string(Layout.GroupCount) + " groups");
    EXPECT_EQ(line("Journal"), "clean");
  }
}

} // namespace

namespace {

// A primary superblock (and descriptor table) wiped: the backup in group 2 is
// read, with a line saying so, and nothing is written.
TEST_F(Ext4Volume, ADamagedSuperblockIsReadFromItsBackup)
{
  for (const char* name : {"ext4_1k", "ext4_4k", "meta_bg", "ext3"}) {
    SCOPED_TRACE(name);
    Make(BlockMapped(name), std::string(name) == "meta_bg" ? "307200" : "65536");
    std::vector<std::string> pristine;
    {
      TLinuxPartition volume(Image);
      volume.Open();
      pristine = RootNames(volume);
    }
    // The superblock and the first table block.
    FillBytes(Image, 1024, 1024, '\0');
    FillBytes(Image, static_cast<int64_t>(Layout.DescriptorBlock(0).Value()) * Layout.BlockSize, Layout.BlockSize, '\0');
    TLogRecorder log(dlOff);
    TLinuxPartition volume(Image);
    volume.EnableWriting();
    volume.Open();
    EXPECT_FALSE(volume.IsWritable());
    const uint64_t backup = 8 * Layout.BlockSize + (Layout.BlockSize == 1024 ? 1 : 0);
    EXPECT_TRUE(log.Contains("The superblock of " + Image + " is damaged: its backup in block " +
                             std::to_string(backup) + " is read instead, and nothing is written"))
      << testing::PrintToString(log.Lines);
    EXPECT_EQ(RootNames(volume), pristine);
    volume.Checks().CheckBitmaps();
    EXPECT_TRUE(volume.Checks().Checksums().BadDescriptors.empty());
  }
}

} // namespace

namespace {

// A descriptor wiped in the primary table: read-only, its backup in group 2
// stands in (flags not believed); writable, the group is refused as before.
// Asked to write, the volume stays read-only: the write-back would put the
// damaged descriptor over every backup.
TEST_F(Ext4Volume, ADamagedDescriptorIsReadFromItsBackupAndKeepsTheVolumeReadOnly)
{
  for (const char* name : {"ext4_1k", "no_flex_bg", "ext3"}) {
    SCOPED_TRACE(name);
    Make(BlockMapped(name));
    std::vector<std::string> pristine;
    {
      TLinuxPartition volume(Image);
      volume.Open();
      pristine = RootNames(volume);
    }
    FillBytes(Image, DescriptorAt(1), Layout.DescriptorSize, '\0');
    {
      TLogRecorder log(dlOff);
      TLinuxPartition volume(Image);
      volume.Open();
      EXPECT_EQ(RootNames(volume), pristine);
      EXPECT_TRUE(log.Contains("Group 1 has a damaged descriptor: its backup is read instead"))
        << testing::PrintToString(log.Lines);
    }
    const std::string before = ReadHostFile(Image);
    if (FeaturesBlockingWrites(Super).empty()) {
      TLogRecorder log(dlOff);
      TLinuxPartition volume(Image);
      volume.EnableWriting();
      volume.Open();
      EXPECT_FALSE(volume.IsWritable());
      EXPECT_TRUE(log.Contains("Writing disabled on " + volume.DisplayName() +
                               ": group 1 has a damaged descriptor; check it with e2fsck -f first"))
        << testing::PrintToString(log.Lines);
      EXPECT_EQ(RootNames(volume), pristine);
    }
    EXPECT_EQ(ReadHostFile(Image), before);
  }
}

} // namespace
