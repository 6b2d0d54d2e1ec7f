// The extent-tree cursor and lookup over trees built in memory: what they
// yield, and what they report and leave out of damaged trees, without
// reading outside them.
#include "volume/LittleEndian.h"
#include "files/ExtentLookup.h"
#include "files/ExtentTree.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr int BlockSize = 1024;
// 1048576 blocks. With the first data block at 1, the numbers inside the volume run from 1 to
// 1048575.
constexpr uint64_t VolumeBlocks = 1 << 20;

// Serves leaf and index entries alike; the depth given to Node decides how it is stored.
struct TEntry
{
  uint32_t Logical;
  // Up to 32768 this is the length of a written extent; above that the extent is unwritten and its
  // length is the value less 32768.
  uint32_t LengthField; // ee_len as stored (unused for index entries)
  uint64_t Physical;    // extent start or child node
};

// Lays out a node as on disk: a 12-byte header of magic, entry count, room and depth, then entries
// of 12 bytes each. A negative max stands for the room the size really gives, (1024 - 12) / 12 =
// 84 for a block. Max and magic can be set to false values to build damaged nodes. The entries
// themselves must fit in size.
std::vector<uint8_t> Node(uint16_t depth, const std::vector<TEntry>& entries, int size = BlockSize,
                          int max = -1, uint16_t magic = EXT4_EXT_MAGIC)
{
  std::vector<uint8_t> node(static_cast<size_t>(size), 0);
  Put16(node.data(), magic);
  Put16(node.data() + 2, static_cast<uint16_t>(entries.size()));
  Put16(node.data() + 4, static_cast<uint16_t>(max >= 0 ? max : (size - 12) / 12));
  Put16(node.data() + 6, depth);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = node.data() + 12 + 12 * i;
    Put32(e, entries[i].Logical);
    // Both kinds of entry split the 48-bit block number, but differently: a leaf entry has the
    // length at 4, the high 16 bits at 6 and the low 32 at 8, while an index entry has the low 32
    // at 4 and the high 16 at 8.
    if (depth == 0) {
      Put16(e + 4, static_cast<uint16_t>(entries[i].LengthField));
      Put16(e + 6, static_cast<uint16_t>(entries[i].Physical >> 32));
      Put32(e + 8, static_cast<uint32_t>(entries[i].Physical));
    } else {
      Put32(e + 4, static_cast<uint32_t>(entries[i].Physical));
      Put16(e + 8, static_cast<uint16_t>(entries[i].Physical >> 32));
    }
  }
  return node;
}

// The root lives in the 60 bytes of the inode's block field: a header of 12 and four entries of
// 12. Another max claims a room that is not there, or less than there is.
std::vector<uint8_t> Root(uint16_t depth, const std::vector<TEntry>& entries, int max = 4)
{
  return Node(depth, entries, 60, max);
}

// Stands in for the volume: it serves nodes from a map and collects the problem lines. The
// functions in Source hold a pointer to this object, so it must outlive, unmoved, every cursor or
// lookup made from it.
struct TTree
{
  std::map<uint64_t, std::vector<uint8_t>> Blocks;
  std::vector<std::string> Lines;
  // Counts the reads of all cursors and lookups on this tree together, whereas BlocksRead counts
  // those of a single one.
  int Reads = 0;

  TExtentSource Source()
  {
    TExtentSource source;
    source.Inode = TINodeNo(12);
    source.BlockSize = BlockSize;
    source.FirstDataBlock = TBlockNo(1);
    source.BlocksCount = TBlockNo(VolumeBlocks);
    source.ReadBlock = [this](TBlockNo block, int, uint8_t* buffer) {
      ++Reads;
      auto it = Blocks.find(block.Value());
      std::vector<uint8_t> zeros(BlockSize, 0);
      // A block that is not in the map reads as zeros, so a stray pointer ends in a bad node and
      // not in a failed read.
      const std::vector<uint8_t>& bytes = it == Blocks.end() ? zeros : it->second;
      std::copy(bytes.begin(), bytes.end(), buffer);
    };
    source.Report = [this](const std::string& line) { Lines.push_back(line); };
    return source;
  }

  // Runs a fresh cursor to its end. Lines are added to those of earlier walks, so a test that
  // counts them must allow for that or clear them.
  std::vector<TExtent> Walk(const std::vector<uint8_t>& root, int* blocksRead = nullptr)
  {
    TExtentCursor cursor(root.data(), Source());
    std::vector<TExtent> extents;
    TExtent e;
    while (cursor.Next(e))
      extents.push_back(e);
    if (blocksRead)
      *blocksRead = cursor.BlocksRead();
    return extents;
  }
};

std::vector<uint32_t> Starts(const std::vector<TExtent>& extents)
{
  std::vector<uint32_t> starts;
  for (const TExtent& e : extents)
    starts.push_back(static_cast<uint32_t>(e.Logical.Value()));
  return starts;
}

TEST(ExtentTree, RootLeafGivesItsExtentsWithUnwrittenLengthsAnd48BitStarts)
{
  TTree tree;
  // 0x1200000345 needs more than 32 bits, so it comes back whole only if the high half of the
  // start is read too.
  const uint64_t high = (uint64_t{0x12} << 32) | 0x345;
  // The lengths sit on both sides of the limit: 32768 is still a written extent, 32768 + 5 an
  // unwritten one of 5 blocks.
  auto extents = tree.Walk(Root(0, {{0, 8, 100}, {8, 32768, 200}, {40000, 32768 + 5, 500}}));
  tree.Walk(Root(0, {{0, 1, high}})); // outside this volume: reported below
  ASSERT_EQ(extents.size(), 3u);
  EXPECT_EQ(extents[0].Length, 8u);
  EXPECT_FALSE(extents[0].Unwritten);
  EXPECT_EQ(extents[1].Length, 32768u); // the longest written extent
  EXPECT_FALSE(extents[1].Unwritten);
  EXPECT_EQ(extents[2].Length, 5u);
  EXPECT_TRUE(extents[2].Unwritten);
  // One line for two walks: the good tree reported nothing, and the line belongs to the start
  // beyond the volume.
  ASSERT_EQ(tree.Lines.size(), 1u);
  EXPECT_NE(tree.Lines[0].find("at block " + std::to_string(high) + ") lies outside the volume"), std::string::npos)
    << tree.Lines[0];

  // The cursor drops this extent, so the 48-bit start is checked on the bare entry, which begins
  // 12 bytes in, behind the header.
  TExtent e = ReadExtent(Root(0, {{7, 3, high}}).data() + 12);
  EXPECT_EQ(e.Physical, high);
  EXPECT_EQ(e.Logical, 7u);
}

TEST(ExtentTree, DeepTreesAreReadInFileOrderEachNodeOnce)
{
  TTree tree;
  // root -> two index blocks -> four leaves of two extents each.
  tree.Blocks[10] = Node(1, {{0, 0, 20}, {100, 0, 21}});
  tree.Blocks[11] = Node(1, {{200, 0, 22}, {300, 0, 23}});
  for (uint32_t leaf = 0; leaf < 4; ++leaf)
    tree.Blocks[20 + leaf] = Node(0, {{leaf * 100, 10, 1000 + leaf * 100}, {leaf * 100 + 50, 10, 5000 + leaf * 100}});
  int read = 0;
  auto extents = tree.Walk(Root(2, {{0, 0, 10}, {200, 0, 11}}), &read);
  EXPECT_EQ(Starts(extents), (std::vector<uint32_t>{0, 50, 100, 150, 200, 250, 300, 350}));
  // Two index blocks and four leaves; the root comes with the inode and is not counted.
  EXPECT_EQ(read, 6);
  EXPECT_TRUE(tree.Lines.empty()) << tree.Lines.front();
}

// One damaged tree and what must remain of it. Each case holds a single fault, because the test
// expects exactly one line.
struct TDamage
{
  const char* Name;
  std::map<uint64_t, std::vector<uint8_t>> Blocks;
  std::vector<uint8_t> Root;
  std::vector<uint32_t> Kept; // starts of the extents still read
  const char* Line;           // part of the one problem line
};

class ExtentDamage : public testing::TestWithParam<TDamage>
{
};

TEST_P(ExtentDamage, IsReportedNamingTheInodeAndTheRestIsRead)
{
  TTree tree;
  tree.Blocks = GetParam().Blocks;
  auto extents = tree.Walk(GetParam().Root);
  EXPECT_EQ(Starts(extents), GetParam().Kept);
  ASSERT_EQ(tree.Lines.size(), 1u);
  // rfind from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(tree.Lines[0].rfind("Extent tree of inode 12, ", 0), 0u) << tree.Lines[0];
  EXPECT_NE(tree.Lines[0].find(GetParam().Line), std::string::npos) << tree.Lines[0];
}

// Block 30 maps file blocks 0-3 and 4-7, block 31 maps 10-13.
const std::map<uint64_t, std::vector<uint8_t>> TwoLeaves = {
  {30, Node(0, {{0, 4, 100}, {4, 4, 200}})},
  {31, Node(0, {{10, 4, 300}})},
};

// Some cases turn on exact numbers. VolumeBlocks - 2 with 4 blocks starts inside the volume and
// ends 2 past it. Of the overlapping extents 0-7, 4-11 and 8-11 the second is dropped, and the
// third is then measured against the first, so it stays. With index entries at 0 and 6 the first
// child may cover only 0-5, so its extent 4-7 goes while 0-3 stays. In DepthNotDecreasing the
// child's bad depth costs only that branch: block 33 still gives the extent at 60.
INSTANTIATE_TEST_SUITE_P(
  Trees, ExtentDamage,
  testing::Values(
    TDamage{"ExtentPastTheVolume", {}, Root(0, {{0, 4, 100}, {4, 4, VolumeBlocks - 2}, {8, 4, 300}}), {0, 8},
            "lies outside the volume"},
    TDamage{"ExtentInTheBootBlock", {}, Root(0, {{0, 4, 0}, {4, 4, 200}}), {4}, "lies outside the volume"},
    TDamage{"ExtentOfNoBlocks", {}, Root(0, {{0, 0, 100}, {4, 4, 200}}), {4}, "covers no blocks"},
    TDamage{"OverlappingExtents", {}, Root(0, {{0, 8, 100}, {4, 8, 200}, {8, 4, 300}}), {0, 8},
            "overlaps the extent before it"},
    TDamage{"ExtentsOutOfOrder", {}, Root(0, {{10, 2, 100}, {0, 2, 200}, {20, 2, 300}}), {10, 20}, "out of order"},
    TDamage{"BadRootMagic", {}, Node(0, {{0, 4, 100}}, 60, 4, 0x1234), {}, "root: bad magic 0x1234"},
    TDamage{"RootDeeperThanFive", {}, Root(6, {{0, 0, 30}}), {}, "depth 6 exceeds 5"},
    TDamage{"RootWithRoomForTooMany", {}, Root(0, {{0, 4, 100}}, 5), {}, "room for 5 entries where 4 fit"},
    TDamage{"MoreEntriesThanRoom", {}, Root(0, {{0, 4, 100}, {4, 4, 200}}, 1), {}, "2 entries with room for 1"},
    TDamage{"DepthNotDecreasing", {{30, Node(1, {{0, 0, 31}})}, {31, Node(0, {{0, 4, 100}})}, {33, Node(0, {{60, 4, 100}})}},
            Root(1, {{0, 0, 30}, {50, 0, 33}}), {60}, "block 30: depth 1 where 0 belongs"},
    TDamage{"IndexIntoNothing", TwoLeaves, Root(1, {{0, 0, 30}, {10, 0, VolumeBlocks}}), {0, 4},
            "points to block 1048576 outside the volume"},
    TDamage{"IndexOutOfOrder", TwoLeaves, Root(1, {{10, 0, 31}, {0, 0, 30}}), {10}, "index entry 1: starts at file "
                                                                                   "block 0, out of order"},
    TDamage{"SharedChild", TwoLeaves, Root(1, {{0, 0, 30}, {100, 0, 30}}), {0, 4}, "a second time (a loop)"},
    TDamage{"LeafPastItsIndexRange", TwoLeaves, Root(1, {{0, 0, 30}, {6, 0, 31}}), {0, 10},
            "lies outside the file blocks its index gives (0-5)"},
    TDamage{"GarbageIndexBlock", {{30, std::vector<uint8_t>(BlockSize, 0xA5)}}, Root(1, {{0, 0, 30}}), {},
            "block 30: bad magic 0xA5A5"},
    TDamage{"EmptyIndexNode", {{30, Node(0, {})}, {31, Node(0, {{10, 4, 300}})}}, Root(1, {{0, 0, 30}, {10, 0, 31}}),
            {10}, "block 30: an empty node"}),
  [](const auto& test) { return std::string(test.param.Name); });

// What the walk keeps of a tree: found by the lookup at every block in any
// order, the rest holes; what it leaves out is reported by the lookup too.
TEST_P(ExtentDamage, LookupsFindWhatTheWalkKeeps)
{
  TTree tree;
  tree.Blocks = GetParam().Blocks;
  // The walk sets the standard. Its lines are cleared afterwards, so that those checked at the end
  // come from the lookup alone.
  const std::vector<TExtent> kept = tree.Walk(GetParam().Root);
  tree.Lines.clear();
  TExtentLookup lookup(GetParam().Root.data(), tree.Source());
  // 256 blocks reach past every extent and index entry in the cases, the highest of which start at
  // 60 and 100.
  std::vector<uint64_t> blocks(256);
  for (uint64_t k = 0; k < blocks.size(); ++k)
    blocks[k] = k;
  // The fixed seed repeats the same order on each run, so a failure can be reproduced.
  std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
  for (uint64_t k : blocks) {
    const TExtentPlace place = lookup.Find(TFileBlock(k));
    // Searches the kept extents one by one, which needs nothing of the lookup's own logic.
    auto holder = std::find_if(kept.begin(), kept.end(), [&](const TExtent& e) { return e.Logical <= k && k < e.End(); });
    ASSERT_EQ(place.Found, holder != kept.end()) << "block " << k;
    if (place.Found)
      EXPECT_EQ(place.Extent.Logical, holder->Logical) << "block " << k;
    else
      EXPECT_GT(place.End, k);
  }
  EXPECT_FALSE(tree.Lines.empty());
}

// Five levels whose every index entry leads to the same block below: each
// block is read once, not 84 to the fourth times.
TEST(ExtentTree, AHostileFanOutEndsAfterEachBlockOnceWithFewLines)
{
  TTree tree;
  // Builds blocks 40 to 43 with depths 4 to 1, each with 84 entries to the next block: depth 4 is
  // block 40 and points to 44 - 4 + 1 = 41. Block 44 is the only leaf.
  for (uint16_t depth = 4; depth >= 1; --depth) {
    std::vector<TEntry> fan;
    for (uint32_t i = 0; i < 84; ++i)
      fan.push_back({i * 1000, 0, 44u - depth + 1});
    tree.Blocks[44 - depth] = Node(depth, fan);
  }
  tree.Blocks[44] = Node(0, {{0, 1, 100}});
  auto extents = tree.Walk(Root(5, {{0, 0, 40}}));
  EXPECT_EQ(Starts(extents), std::vector<uint32_t>{0});
  // Blocks 40 to 44 once each. The 83 repeated entries of each index block are reported and not
  // followed.
  EXPECT_EQ(tree.Reads, 5);
  EXPECT_EQ(tree.Lines.size(), 21u); // capped, the last one saying so

  TExtentLookup lookup(Root(5, {{0, 0, 40}}).data(), tree.Source());
  // 83999 falls under the last entry of block 40, 1000 and 5000 under later ones that are repeats
  // too. Block 0 is asked for again after them, to show that refused branches do not spoil the
  // good one.
  for (uint64_t k : {0, 83999, 1000, 0, 5000}) {
    const int before = lookup.BlocksRead();
    EXPECT_EQ(lookup.Find(TFileBlock(k)).Found, k == 0);
    // One block for each level below the root is the most a lookup may cost, even in this tree.
    EXPECT_LE(lookup.BlocksRead() - before, 5);
  }
}

TEST(ExtentTree, ABlockFullOfBadExtentsIsReportedInAFewLines)
{
  TTree tree;
  std::vector<TEntry> bad;
  // Every extent starts at or past the end of the volume, which makes 84 problems: far more than
  // the 21 lines allowed.
  for (uint32_t i = 0; i < 84; ++i)
    bad.push_back({i * 8, 4, VolumeBlocks + i});
  tree.Blocks[30] = Node(0, bad);
  EXPECT_TRUE(tree.Walk(Root(1, {{0, 0, 30}})).empty());
  ASSERT_EQ(tree.Lines.size(), 21u);
  EXPECT_NE(tree.Lines.back().find("further problems not listed"), std::string::npos);
}

// A tree of depth 2 (three index blocks, six leaves of 84 extents each, a
// hole after each extent) against a plain list of its extents.
class ExtentLookupDeep : public testing::Test
{
protected:
  static constexpr int Extents = 6 * 84;

  // Fills Expected and the tree from the same numbers. Extent i starts at file block 3 * i and is
  // 1 or 2 blocks long, so a hole of 2 or 1 follows. Every seventh is unwritten, which adds 32768
  // to the stored length but not to the expected one.
  ExtentLookupDeep()
  {
    std::vector<TEntry> leaf;
    for (uint32_t i = 0; i < Extents; ++i) {
      const uint32_t length = 1 + i % 2;
      Expected.push_back({TFileBlock(3 * i), length, TBlockNo(10000 + 2 * uint64_t{i}), i % 7 == 0});
      leaf.push_back({3 * i, i % 7 == 0 ? length + 32768 : length, 10000 + 2 * uint64_t{i}});
      if (leaf.size() == 84) {
        // i is the last extent of its leaf here (83, 167 and so on), so i / 84 numbers the leaves
        // 0 to 5 and they land in blocks 200 to 205.
        Tree.Blocks[200 + i / 84] = Node(0, leaf);
        leaf.clear();
      }
    }
    std::vector<TEntry> top;
    for (uint32_t j = 0; j < 3; ++j) {
      // The first file block of each of the two leaves below this index block. For j = 1 they are
      // leaves 2 and 3, starting at 3 * 168 = 504 and 3 * 252 = 756.
      const uint32_t first = 3 * (2 * j * 84), second = 3 * ((2 * j + 1) * 84);
      Tree.Blocks[100 + j] = Node(1, {{first, 0, 200 + 2 * j}, {second, 0, 201 + 2 * j}});
      top.push_back({first, 0, 100 + j});
    }
    RootNode = Root(2, top);
  }

  // What a lookup must give at k: the extent holding it, or a hole to the next one.
  TExtentPlace Reference(uint64_t k) const
  {
    for (const TExtent& e : Expected) {
      if (k < e.Logical)
        return {false, {}, e.Logical};
      if (k < e.End())
        return {true, e, e.End()};
    }
    // Behind the last extent the hole runs to 2^32, the end of what a 32-bit file block number can
    // reach.
    return {false, {}, TFileBlock(uint64_t{1} << 32)};
  }

  // Checks one lookup against Reference, and that it read no more than maxReads blocks. A failed
  // ASSERT leaves only this helper; the caller's loop goes on.
  void ExpectAt(TExtentLookup& lookup, uint64_t k, int maxReads)
  {
    const int before = lookup.BlocksRead();
    const TExtentPlace got = lookup.Find(TFileBlock(k)), want = Reference(k);
    ASSERT_EQ(got.Found, want.Found) << "block " << k;
    EXPECT_LE(lookup.BlocksRead() - before, maxReads) << "block " << k;
    if (!want.Found) {
      EXPECT_EQ(got.End, want.End) << "block " << k;
      // A hole has no extent to compare.
      return;
    }
    EXPECT_EQ(got.Extent.Logical, want.Extent.Logical) << "block " << k;
    EXPECT_EQ(got.Extent.Length, want.Extent.Length) << "block " << k;
    EXPECT_EQ(got.Extent.Physical, want.Extent.Physical) << "block " << k;
    EXPECT_EQ(got.Extent.Unwritten, want.Extent.Unwritten) << "block " << k;
  }

  TTree Tree;
  std::vector<TExtent> Expected;
  std::vector<uint8_t> RootNode;
  // 3 * 504 + 20 = 1532. The last extent covers 1509 and 1510, so the hole after it is looked up
  // too.
  const uint64_t Blocks = 3 * Extents + 20; // past the last extent too
};

TEST_F(ExtentLookupDeep, RandomLookupsReadAtMostOneNodePerLevel)
{
  TExtentLookup lookup(RootNode.data(), Tree.Source());
  std::mt19937 random(1);
  std::uniform_int_distribution<uint64_t> block(0, Blocks);
  for (int i = 0; i < 3000; ++i)
    ExpectAt(lookup, block(random), 2);
  // The highest file block there is, far behind the last extent.
  ExpectAt(lookup, (uint64_t{1} << 32) - 1, 2);
  EXPECT_EQ(lookup.BlocksRead(), 9); // each node once: the few below the root stay checked
  EXPECT_TRUE(Tree.Lines.empty()) << Tree.Lines.front();
}

TEST_F(ExtentLookupDeep, SequentialLookupsEitherWayReadEachNodeOnce)
{
  TExtentLookup forward(RootNode.data(), Tree.Source());
  for (uint64_t k = 0; k < Blocks; ++k)
    ExpectAt(forward, k, 2);
  EXPECT_EQ(forward.BlocksRead(), 9);
  TExtentLookup backward(RootNode.data(), Tree.Source());
  // The test compares before it counts down, so the body sees Blocks - 1 down to 0 and the
  // unsigned k ends the loop without wrapping into it.
  for (uint64_t k = Blocks; k-- > 0;)
    ExpectAt(backward, k, 2);
  EXPECT_EQ(backward.BlocksRead(), 9);
}

} // namespace
