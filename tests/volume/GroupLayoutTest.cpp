// The group layout worked out from the superblock, against what dumpe2fs says
// of the same mke2fs-made volume: group ranges, superblock backups, where the
// descriptor table and its copies lie (meta_bg, sparse_super2), reserved
// descriptor blocks, and the block bitmap a BLOCK_UNINIT group stands for.
#include "volume/GroupLayout.h"
#include "volume/Superblock.h"
#include "support/Ext4Variants.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace {

// Turns the text of dumpe2fs into one record per group and holds the computed layout against it,
// group by group. The records are indexed from 0 while groups count from 1, so group g is compared
// with entry g - 1. An empty optional means dumpe2fs printed no such line, and for superblock and
// descriptor copies that absence is itself checked. A last test spoils superblock fields in memory
// and expects the layout to refuse them.
struct TRange
{
  uint64_t First = 0, Last = 0;
};

// One group as dumpe2fs prints it.
struct TDumpedGroup
{
  TRange Blocks;
  std::string Flags;
  std::optional<uint64_t> Superblock;
  std::optional<TRange> Descriptors; // the classic table copy
  std::optional<uint64_t> MetaDescriptor;
  std::optional<TRange> Reserved;
  std::vector<uint64_t> Metadata; // bitmaps and inode table blocks
  std::set<uint64_t> Free;
};

// A group header opens a new entry and the lines up to the next header fill it in; whatever comes
// before the first header is skipped.
std::vector<TDumpedGroup> Dumpe2fs(const std::string& image)
{
  TRunResult r = Run({"dumpe2fs", image});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  std::vector<TDumpedGroup> groups;
  const std::regex group(R"(^Group \d+: \(Blocks (\d+)-(\d+)\)[^\[]*(\[.*\])?)");
  const std::regex super(R"((Primary|Backup) superblock at (\d+))");
  const std::regex table(R"(Group descriptors at (\d+)-(\d+))");
  const std::regex meta(R"(Group descriptor at (\d+))");
  const std::regex reserved(R"(Reserved GDT blocks at (\d+)-(\d+))");
  const std::regex bitmap(R"((Block|Inode) bitmap at (\d+))");
  const std::regex itable(R"(Inode table at (\d+)-(\d+))");
  const std::regex range(R"((\d+)(-(\d+))?)");
  std::istringstream in(r.Output);
  std::string line;
  std::smatch m;
  // m is captured by reference, so n reads the latest match and may be called only after a search
  // that succeeded.
  auto n = [&](int i) { return std::stoull(m[i].str()); };
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, group)) {
      groups.emplace_back();
      groups.back().Blocks = {n(1), n(2)};
      groups.back().Flags = m[3].str();
      continue;
    }
    if (groups.empty())
      continue;
    // The searches below are not exclusive, because one line can name both the superblock and the
    // descriptors.
    TDumpedGroup& g = groups.back();
    if (std::regex_search(line, m, super))
      g.Superblock = n(2);
    if (std::regex_search(line, m, table))
      g.Descriptors = TRange{n(1), n(2)};
    if (std::regex_search(line, m, meta))
      g.MetaDescriptor = n(1);
    if (std::regex_search(line, m, reserved))
      g.Reserved = TRange{n(1), n(2)};
    if (std::regex_search(line, m, bitmap))
      g.Metadata.push_back(n(2));
    if (std::regex_search(line, m, itable))
      for (uint64_t b = n(1); b <= n(2); ++b)
        g.Metadata.push_back(b);
    if (line.find("  Free blocks: ") == 0) {
      // 15 is the length of the prefix. The list needs a variable of its own because the regex
      // iterator points into it. "5-7, 9" puts 5, 6, 7 and 9 into Free.
      std::string list = line.substr(15);
      for (std::sregex_iterator it(list.begin(), list.end(), range), end; it != end; ++it) {
        const uint64_t first = std::stoull((*it)[1].str());
        const uint64_t last = (*it)[3].matched ? std::stoull((*it)[3].str()) : first;
        for (uint64_t b = first; b <= last; ++b)
          g.Free.insert(b);
      }
    }
  }
  return groups;
}

class GroupLayoutVsDumpe2fs : public testing::TestWithParam<std::string>
{
};

TEST_P(GroupLayoutVsDumpe2fs, AgreesOnEveryGroup)
{
  const TExt4Variant& variant = Ext4Variant(GetParam());
  TTempDir dir;
  const std::string image = dir / "v.img";
  // Sizes are in KiB. Without bigalloc, 1 KiB blocks make groups of 8 MiB, so 300 MiB gives 38
  // groups; 4 KiB blocks make groups of 128 MiB and need the 2.25 GiB to give 18.
  const bool small = variant.Options.end() != std::find(variant.Options.begin(), variant.Options.end(), "1024");
  MakeExt4(image, variant, small ? "307200" : "2359296");
  const TSuperblock s = SuperblockOf(image);
  std::string error;
  const TGroupLayout l = TGroupLayout::FromSuperblock(s, &error);
  ASSERT_EQ(error, "");
  const auto dumped = Dumpe2fs(image);
  ASSERT_EQ(l.GroupCount, dumped.size());
  ASSERT_GT(l.GroupCount, 2u);

  int uninit = 0;
  for (uint32_t g = 1; g <= l.GroupCount; ++g) {
    SCOPED_TRACE("group " + std::to_string(g));
    const TDumpedGroup& d = dumped[g - 1];
    EXPECT_EQ(l.GroupFirstBlock(TGroupNo(g)), d.Blocks.First);
    EXPECT_EQ(l.GroupFirstBlock(TGroupNo(g)) + l.GroupBlocks(TGroupNo(g)) - 1, d.Blocks.Last);
    EXPECT_EQ(l.GroupOfBlock(TBlockNo(d.Blocks.Last)), g);
    ASSERT_EQ(l.HasSuperblockCopy(TGroupNo(g)), d.Superblock.has_value());
    const uint64_t super = l.SuperblockBlock(TGroupNo(g)).Value();
    if (d.Superblock) {
      EXPECT_EQ(super, *d.Superblock);
    }
    // Copies of the classic table go with the superblock copies, directly behind them: a
    // superblock at 32768 and two table blocks give 32769-32770. With no classic table blocks, no
    // group may show a copy.
    EXPECT_EQ(l.HasSuperblockCopy(TGroupNo(g)) && l.ClassicTableBlocks() > 0, d.Descriptors.has_value());
    if (d.Descriptors) {
      EXPECT_EQ(d.Descriptors->First, super + 1);
      EXPECT_EQ(d.Descriptors->Last, super + l.ClassicTableBlocks());
    }
    ASSERT_EQ(l.HasMetaGroupDescriptors(TGroupNo(g)), d.MetaDescriptor.has_value());
    // A meta group's descriptor block is repeated in other groups of it, while DescriptorBlock
    // gives the one in its first group, so only that group is compared. At 32 descriptors per
    // block, group 33 checks table block 1.
    if (d.MetaDescriptor && (g - 1) % l.DescriptorsPerBlock() == 0) {
      EXPECT_EQ(l.DescriptorBlock((g - 1) / l.DescriptorsPerBlock()), *d.MetaDescriptor);
    }
    if (d.Reserved) {
      EXPECT_EQ(d.Reserved->First, super + 1 + l.ClassicTableBlocks());
      EXPECT_EQ(d.Reserved->Last - d.Reserved->First + 1, l.ReservedGdtBlocks);
    }
    if (d.Flags.find("BLOCK_UNINIT") == std::string::npos)
      continue;
    // What e2fsprogs takes a never-initialised block bitmap to hold.
    ++uninit;
    std::vector<uint8_t> bitmap(l.ClustersPerGroup / 8);
    l.MarkGroupOverhead(TGroupNo(g), bitmap.data());
    // With flex_bg a group can hold the bitmaps and inode tables of others, so the metadata of
    // every group is offered. MarkBlock has to leave alone the blocks that lie outside group g.
    for (const TDumpedGroup& other : dumped)
      for (uint64_t b : other.Metadata)
        l.MarkBlock(TGroupNo(g), TBlockNo(b), bitmap.data());
    for (uint32_t bit = 0; bit < l.ClustersPerGroup; ++bit) {
      // A bit stands for a cluster, looked up in Free by its first block: with 16 blocks per
      // cluster, bit 3 is 48 blocks into the group.
      const uint64_t block = l.GroupFirstBlock(TGroupNo(g)).Value() + static_cast<uint64_t>(bit) * l.BlocksPerCluster;
      const bool used = bitmap[bit / 8] & (1u << (bit % 8));
      ASSERT_EQ(used, !d.Free.count(block)) << "cluster " << bit << " (block " << block << ")";
    }
  }
  // With no classic table the loop does not run, which keeps it from reading group 1's empty
  // Descriptors.
  for (uint32_t i = 0; i < l.ClassicTableBlocks(); ++i)
    EXPECT_EQ(l.DescriptorBlock(i), dumped[0].Descriptors->First + i);
  // The uninitialised flags count only where descriptors carry checksums, so ext3 must show none.
  if (!s.HasGroupChecksums()) {
    EXPECT_EQ(uninit, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Mke2fs, GroupLayoutVsDumpe2fs,
                         testing::Values("ext4_1k", "ext4_4k", "gdt_csum", "no_64bit", "no_flex_bg", "bigalloc",
                                         "bigalloc_1k", "meta_bg", "sparse_super2", "ext3"),
                         [](const auto& test) { return test.param; });

TEST(GroupLayout, RefusesGeometryThatCannotBe)
{
  // Error is the start of the expected message, not all of it. The giant volume sets the high half
  // of the block count and asks for 8 blocks per group, which makes about 2^61 groups.
  struct {
    const char* What;
    void (*Spoil)(TSuperblock&);
    const char* Error;
  } cases[] = {
    {"descriptor size", [](TSuperblock& s) { Put16(s.Data() + 0xFE, 0); }, "Bad superblock: descriptor size 0"},
    {"odd descriptor size", [](TSuperblock& s) { Put16(s.Data() + 0xFE, 96); }, "Bad superblock: descriptor size 96"},
    {"blocks per group", [](TSuperblock& s) { Put32(s.Data() + 32, 0); }, "Bad superblock: 0 blocks per group"},
    {"first data block", [](TSuperblock& s) { Put32(s.Data() + 20, 5); }, "Bad superblock: first data block 5"},
    {"giant volume", [](TSuperblock& s) { Put32(s.Data() + 0x150, 0xFFFFFFFF); Put32(s.Data() + 32, 8); Put32(s.Data() + 36, 8); },
     "Bad superblock: the group descriptor table lies beyond the volume"},
    {"inodes", [](TSuperblock& s) { Put32(s.Data() + 0, 0xFFFFFFFF); }, "Bad superblock: 4294967295 inodes in"},
  };
  TTempDir dir;
  const std::string image = dir / "v.img";
  MakeExt4(image, Ext4Variant("ext4_4k"), "65536");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Read afresh for each case, so that one spoilt field does not carry over into the next.
    TSuperblock s = SuperblockOf(image);
    c.Spoil(s);
    std::string error;
    TGroupLayout::FromSuperblock(s, &error);
    EXPECT_EQ(error.rfind(c.Error, 0), 0u) << error;
  }
}

} // namespace
