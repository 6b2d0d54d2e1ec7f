// Inodes, the block-map walk and the inode dump on hand-made records.
#include "SyntheticVolume.h"
#include "volume/Block.h"
#include "volume/BlockGroup.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/BlockMapEntries.h"
#include "files/FileMap.h"
#include "files/DumpINode.h"
#include "files/FileData.h"
#include "files/INode.h"
#include "support/Recorders.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Records what the walk hands to its policy.
class TRecorder : public TFileMapPolicy
{
public:
  // With stopAfter at -1 the walk is not stopped early, as the leaf count starts at 0 and only
  // grows.
  explicit TRecorder(bool zeroDirect = false, int stopAfter = -1) : ZeroDirect(zeroDirect), StopAfter(stopAfter) {}
  bool VisitsZeroDirect() const override { return ZeroDirect; }
  // Logs the bytes left before this block is counted and reports a full block as consumed, even
  // when fewer bytes are left.
  uint64_t Leaf(TBlockNo block, uint64_t remaining) override
  {
    Events.push_back("L" + std::to_string(block.Value()) + " " + std::to_string(remaining));
    ++Leaves;
    return 1024;
  }
  uint64_t Hole(uint64_t bytes) override
  {
    Events.push_back("H" + std::to_string(bytes));
    return bytes;
  }
  // Compares for equality, so it holds just while the count equals the limit; the walk has to ask
  // after each leaf.
  bool Stop() override { return Leaves == StopAfter; }
  // The level tells how far the block is from the data: 1 for a block of data pointers, 2 for one
  // whose entries are pointer blocks.
  void MapBlockDone(TBlock& block, int level) override
  {
    Events.push_back("P" + std::to_string(block.BlockNumber().Value()) + "/" + std::to_string(level));
  }
  std::vector<std::string> Events;
  int Leaves = 0;

private:
  bool ZeroDirect;
  int StopAfter;
};

class BlockMap : public testing::Test
{
protected:
  BlockMap() : Image(Dir / "v.img", {}) {}

  // Writes a regular-file record for inode n.
  void Record(uint32_t n, uint32_t size, std::vector<uint32_t> blocks, uint16_t mode = 0x81A4)
  {
    const int64_t at = Image.InodeOffset(n);
    Image.Put16(at, mode);
    Image.Put32(at + 4, size);
    // Padded to the 15 pointers of an inode: 12 direct ones, then the single, double and triple
    // indirect ones. Short lists in the tests therefore end in zero pointers.
    blocks.resize(15, 0);
    for (int i = 0; i < 15; ++i)
      Image.Put32(at + 40 + 4 * i, blocks[i]);
  }
  // Writes only the entries given; the rest of the block keeps what the image holds, which is zero
  // where nothing was written before.
  void Pointers(uint32_t block, std::vector<uint32_t> entries)
  {
    for (size_t i = 0; i < entries.size(); ++i)
      Image.Put32(static_cast<int64_t>(block) * 1024 + 4 * static_cast<int64_t>(i), entries[i]);
  }
  static std::vector<uint32_t> Direct(uint32_t first)
  {
    std::vector<uint32_t> blocks;
    for (uint32_t i = 0; i < 12; ++i)
      blocks.push_back(first + i);
    return blocks;
  }

  TTempDir Dir;
  TSyntheticVolume Image;
};

TEST_F(BlockMap, PointerEntriesAreCheckedAgainstTheBlockAndTheVolume)
{
  TLinuxPartition volume(Image.Path);
  volume.Open();
  auto error = [&](void (*action)(TLinuxPartition&)) -> std::string {
    try {
      action(volume);
    } catch (const EEngineError& e) {
      return e.what();
    }
    return {};
  };
  Image.WriteAt(700 * 1024 + 1020, "\x01\x02\x03\x04");
  TBlock pointers(volume, 700);
  // Entries are numbered from 1, so 256 is the last one of a 1024-byte block, at byte 1020.
  EXPECT_EQ(PointerEntry(pointers, 256), 0x04030201u);
  EXPECT_EQ(error([](TLinuxPartition& v) { PointerEntry(TBlock(v, 700), 0); }), "Indirect Block 0 is out of range!");
  EXPECT_EQ(error([](TLinuxPartition& v) { PointerEntry(TBlock(v, 700), 257); }), "Indirect Block 257 is out of range!");
  // The setter needs a named block to change. The value is checked against the volume, the index
  // against the block.
  EXPECT_EQ(error([](TLinuxPartition& v) {
              TBlock b(v, 700);
              SetPointerEntry(b, 1, TBlockNo(20000));
            }),
            "Block number 20000 is out of range!");
  SetPointerEntry(pointers, 1, TBlockNo(19999));
  EXPECT_TRUE(pointers.Modified);
}

TEST_F(BlockMap, InodesAreFoundInTheirGroups)
{
  TLinuxPartition volume(Image.Path);
  volume.Open();
  {
    // A group has 1712 inodes and inode numbers start at 1: (1712 - 1) / 1712 = 0 means group 1,
    // index 1711, and 1713 is index 0 of group 2.
    TINode last(volume, TINodeNo(1712));
    EXPECT_EQ(last.Group, 1);
    EXPECT_EQ(last.Index, 1711);
    TINode first(volume, TINodeNo(1713));
    EXPECT_EQ(first.Group, 2);
    EXPECT_EQ(first.Index, 0);
    // An inode keeps its group locked while it lives, and the lock goes with it at the end of the
    // scope.
    EXPECT_EQ(volume.Groups().LoadedBlockGroup(TGroupNo(2))->LockCount(), 1);
  }
  EXPECT_EQ(volume.Groups().LoadedBlockGroup(TGroupNo(2))->LockCount(), 0);
  // Three groups of 1712 give 5136 inodes, so 5137 is the first number past the end, and 0 is not
  // an inode.
  for (uint32_t n : {0u, 5137u}) {
    try {
      TINode bad(volume, TINodeNo(n));
      ADD_FAILURE() << n;
    } catch (const EEngineError& e) {
      EXPECT_EQ(std::string(e.what()), "INode number " + std::to_string(n) + " is out of range!");
    }
  }
}

TEST_F(BlockMap, TwoINodesShareOneRecordAndEitherMarksItsBlock)
{
  TLinuxPartition volume(Image.Path);
  volume.Open();
  {
    TINode a(volume, TINodeNo(20));
    TINode b(volume, TINodeNo(20));
    // The change shows through b at once, so both look at the same bytes in memory and neither
    // keeps a private copy.
    a.Rec.Set_i_links_count(3);
    EXPECT_EQ(b.Rec.i_links_count(), 3);
  }
  // Changing a record does not mark its table block by itself; without Modified the metadata still
  // counts as unchanged.
  EXPECT_FALSE(volume.Blocks().Metadata().HasChanged(TMetadataKind::Table));
  {
    TINode a(volume, TINodeNo(20));
    TINode b(volume, TINodeNo(20));
    b.Modified = true;
  }
  EXPECT_TRUE(volume.Blocks().Metadata().HasChanged(TMetadataKind::Table));
}

TEST_F(BlockMap, WalkOrderAndBounds)
{
  // Each event shows how the remaining size is used up. For 12289 bytes, twelve direct leaves take
  // 12288, so block 2000 is entered with 1 byte left and gives up after entry 3000. A direct zero
  // pointer that is passed over uses up nothing, which is why 1001 still has 1024 left; seen as a
  // hole, it takes 1024. A zero tree pointer takes all that is left, 14336 - 12288 = 2048, in one
  // step.
  struct {
    const char* What;
    uint32_t Size;
    bool ZeroDirect;
    int StopAfter;
    std::vector<uint32_t> Blocks;
    std::vector<std::string> Events;
  } cases[] = {
    {"exactly twelve blocks never touch the indirect pointer", 12 * 1024, false, -1,
     [] { auto b = Direct(1000); b.push_back(2000); return b; }(),
     {"L1000 12288", "L1001 11264", "L1002 10240", "L1003 9216", "L1004 8192", "L1005 7168", "L1006 6144",
      "L1007 5120", "L1008 4096", "L1009 3072", "L1010 2048", "L1011 1024"}},
    {"one byte more visits the first indirect entry only", 12 * 1024 + 1, false, -1,
     [] { auto b = Direct(1000); b.push_back(2000); return b; }(),
     {"L1000 12289", "L1001 11265", "L1002 10241", "L1003 9217", "L1004 8193", "L1005 7169", "L1006 6145",
      "L1007 5121", "L1008 4097", "L1009 3073", "L1010 2049", "L1011 1025", "L3000 1", "P2000/1"}},
    {"directory walkers pass over zero direct pointers", 2048, false, -1, {1000, 0, 1001}, {"L1000 2048", "L1001 1024"}},
    {"readers see them as holes", 3072, true, -1, {1000, 0, 1001}, {"L1000 3072", "H1024", "L1001 1024"}},
    {"a zero indirect pointer is one hole", 14 * 1024, false, -1,
     [] { auto b = Direct(1000); b.push_back(0); return b; }(),
     {"L1000 14336", "L1001 13312", "L1002 12288", "L1003 11264", "L1004 10240", "L1005 9216", "L1006 8192",
      "L1007 7168", "L1008 6144", "L1009 5120", "L1010 4096", "L1011 3072", "H2048"}},
    {"the extra stop condition ends the walk", 12 * 1024, false, 3, Direct(1000),
     {"L1000 12288", "L1001 11264", "L1002 10240"}},
    {"an empty file still visits its first direct pointer", 0, true, -1, {0}, {"H0"}},
    {"an empty directory whose direct pointers are all zero reaches no tree", 0, false, -1,
     [] { std::vector<uint32_t> b(12, 0); b.push_back(2000); return b; }(), {}},
  };
  // Two entries, so that a walk going one too far would show up as a leaf at 3001.
  Pointers(2000, {3000, 3001});
  TLinuxPartition volume(Image.Path);
  uint32_t n = 30;
  // Each case gets its own inode, from 30 upwards; the second loop restarts at 30 to pair them
  // again.
  for (const auto& c : cases)
    Record(n++, c.Size, c.Blocks);
  volume.Open();
  n = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TINode inode(volume, TINodeNo(n++));
    TRecorder policy(c.ZeroDirect, c.StopAfter);
    TLogRecorder log(dlHigh);
    WalkFileMap(inode, policy);
    EXPECT_EQ(policy.Events, c.Events);
    // The pointer block may be locked only if the size goes past the twelve direct blocks and the
    // pointer is not zero. The test on the list's length comes before the index, because some
    // lists are shorter than 13.
    EXPECT_EQ(log.Count("*Lock data block 2000 (group = 1)"), c.Size > 12 * 1024 && c.Blocks.size() > 12 && c.Blocks[12] ? 1u : 0u);
  }
}

TEST_F(BlockMap, LookupsGiveRunsOfBlocksAndHoles)
{
  Pointers(2000, {3000, 3001, 3002, 0, 0, 0, 3010});
  Pointers(2001, {0, 2002});
  Pointers(2002, {4000, 4001});
  // The size of one block does not limit the lookups below, which go by the pointers alone.
  Record(46, 1024, {1000, 1001, 1002, 0, 0, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 2000, 2001, 0});
  TLinuxPartition volume(Image.Path);
  volume.Open();
  TINode inode(volume, TINodeNo(46));
  // The first file block of each tree: 12, then 12 + 256 = 268, then 268 + 65536 = 65804.
  const uint64_t single = 12, dbl = single + 256, triple = dbl + 256 * 256;
  // A run stays within one pointer block: the hole at dbl + 258 ends after 254 blocks although the
  // next 256 are a hole too. A zero pointer higher up gives a hole as large as all it would cover,
  // less the blocks before the one asked for, so dbl + 10 gives 256 - 10 = 246. The first block
  // past the map comes back as a hole of length 0.
  const struct
  {
    uint64_t Logical;
    TFileRun::TKind Kind;
    uint64_t Physical;
    uint64_t Length;
  } cases[] = {
    {0, TFileRun::Mapped, 1000, 3},
    {1, TFileRun::Mapped, 1001, 2},
    {3, TFileRun::Hole, 0, 2},
    {5, TFileRun::Mapped, 1005, 7},
    {11, TFileRun::Mapped, 1011, 1},
    {single, TFileRun::Mapped, 3000, 3},
    {single + 3, TFileRun::Hole, 0, 3},
    {single + 6, TFileRun::Mapped, 3010, 1},
    {single + 7, TFileRun::Hole, 0, 249},
    {dbl, TFileRun::Hole, 0, 256},
    {dbl + 10, TFileRun::Hole, 0, 246},
    {dbl + 256, TFileRun::Mapped, 4000, 2},
    {dbl + 258, TFileRun::Hole, 0, 254},
    {dbl + 512, TFileRun::Hole, 0, 256},
    {triple, TFileRun::Hole, 0, 256 * 256 * 256},
    {triple + 5, TFileRun::Hole, 0, 256 * 256 * 256 - 5},
    {triple + 256 * 256 * 256, TFileRun::Hole, 0, 0},
  };
  const int allocated = volume.Blocks().AllocatedBlocks();
  TFileMap& map = inode.Map();
  EXPECT_EQ(map.MaxBlocks(), triple + 256 * 256 * 256);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Logical);
    const TFileRun run = map.Lookup(TFileBlock(c.Logical));
    EXPECT_EQ(run.Kind, c.Kind);
    EXPECT_EQ(run.Physical.Value(), c.Physical);
    EXPECT_EQ(run.Length, c.Length);
  }
  // Lookups lock pointer blocks on their way down and must have released them all by the time they
  // return.
  EXPECT_EQ(volume.Blocks().AllocatedBlocks(), allocated);
}

TEST_F(BlockMap, PointerBlocksAreDoneAfterTheirEntries)
{
  // The third block has only 44 entries, so the file ends partway through a pointer block.
  std::vector<uint32_t> single(256), second(256), third(44);
  for (uint32_t i = 0; i < 256; ++i)
    single[i] = 4000 + i, second[i] = 5000 + i;
  for (uint32_t i = 0; i < 44; ++i)
    third[i] = 6000 + i;
  Pointers(2000, single);
  Pointers(2001, {2002, 2003});
  Pointers(2002, second);
  Pointers(2003, third);
  auto blocks = Direct(1000);
  blocks.push_back(2000);
  blocks.push_back(2001);
  Record(40, (12 + 256 + 256 + 44) * 1024, blocks);
  TLinuxPartition volume(Image.Path);
  volume.Open();
  TINode inode(volume, TINodeNo(40));
  const int allocated = volume.Blocks().AllocatedBlocks();
  TRecorder policy;
  // The walk returns the bytes it covered, here 568 blocks of 1024.
  EXPECT_EQ(WalkFileMap(inode, policy), uint64_t{12 + 256 + 256 + 44} * 1024);
  std::vector<std::string> done;
  for (const auto& e : policy.Events)
    if (e[0] == 'P')
      done.push_back(e);
  // A pointer block is reported once its entries are dealt with, so 2002 and 2003 come before
  // 2001, which points to them. Work done at that point can rely on everything below being
  // finished.
  EXPECT_EQ(done, (std::vector<std::string>{"P2000/1", "P2002/1", "P2003/1", "P2001/2"}));
  EXPECT_EQ(policy.Events.back(), "P2001/2");
  // The last three events are the final leaf, then 2003, which the end of the file cuts short, and
  // then its parent 2001.
  EXPECT_EQ(policy.Events[policy.Events.size() - 3], "L6043 1024");
  EXPECT_EQ(policy.Leaves, 12 + 256 + 256 + 44);
  EXPECT_EQ(volume.Blocks().AllocatedBlocks(), allocated);
}

TEST_F(BlockMap, BadPointerEndsTheWalkWithItsLocksReleased)
{
  Pointers(2000, {2001});
  Pointers(2001, {25000});
  auto blocks = Direct(1000);
  blocks.push_back(0);
  blocks.push_back(2000);
  // 300 blocks are needed to get there: the direct pointers cover 12 and the zero single tree 256,
  // which leaves 32 for the double tree with the bad pointer two levels down.
  Record(41, 300 * 1024, blocks);
  TLinuxPartition volume(Image.Path);
  volume.Open();
  TINode inode(volume, TINodeNo(41));
  const int allocated = volume.Blocks().AllocatedBlocks();
  // Run with logging off and at its highest level, since the level must not change the error or
  // the locks released.
  for (int level : {dlOff, dlHigh}) {
    TLogRecorder log(level);
    struct TNull : TDataSink {
      void Write(const uint8_t*, size_t) override {}
    } sink;
    try {
      ReadINodeData(inode, sink);
      ADD_FAILURE();
    } catch (const EEngineError& e) {
      EXPECT_EQ(std::string(e.what()), "Block number 25000 is out of range!");
    }
    // The exception passes through two locked pointer blocks, 2000 and 2001, and both have to be
    // given back.
    EXPECT_EQ(volume.Blocks().AllocatedBlocks(), allocated);
  }
}

TEST_F(BlockMap, DataBeforeABadPointerBlockIsDeliveredFirst)
{
  auto blocks = Direct(1000);
  // Here the single indirect pointer itself is bad, so the walk fails right after the twelfth
  // direct block.
  blocks.push_back(25000);
  Record(45, 20 * 1024, blocks);
  TLinuxPartition volume(Image.Path);
  volume.Open();
  TINode inode(volume, TINodeNo(45));
  for (int level : {dlOff, dlHigh}) {
    TLogRecorder log(level);
    struct TCount : TDataSink {
      void Write(const uint8_t*, size_t count) override { Bytes += count; }
      size_t Bytes = 0;
    } sink;
    EXPECT_THROW(ReadINodeData(inode, sink), EEngineError);
    // What was read before the error must reach the sink before the exception leaves, so nothing
    // may be held back for a larger write.
    EXPECT_EQ(sink.Bytes, 12u * 1024) << level;
  }
}

TEST_F(BlockMap, ClaimedSizeBeyondTheRealBlocksCostsOnlyTheRealBlocks)
{
  // A directory claiming 4 GiB with one real block and empty trees.
  Pointers(2000, {});
  // Block 2000 is real but holds only zeros, so its 256 entries are visited one by one. The double
  // and triple pointers are zero, and each is passed over as a single hole however much it covers.
  Record(42, 0xFFFFFC00u, {1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2000, 0, 0}, 0x41ED);
  TLinuxPartition volume(Image.Path);
  volume.Open();
  TINode inode(volume, TINodeNo(42));
  TRecorder policy;
  WalkFileMap(inode, policy);
  EXPECT_EQ(policy.Leaves, 1);
  EXPECT_EQ(policy.Events.size(), 1u + 256 + 1 + 2); // the leaf, 256 holes, the tree done, two empty trees
}

TEST_F(BlockMap, ReadingStopsWhenTheSinkCancels)
{
  // Every block gets its own letter, so the sink's content also proves the order of the blocks.
  for (uint32_t b = 0; b < 12; ++b)
    Image.WriteAt(static_cast<int64_t>(1000 + b) * 1024, std::string(1024, static_cast<char>('a' + b)));
  Record(43, 12 * 1024, Direct(1000));
  TLinuxPartition volume(Image.Path);
  volume.Open();
  TINode inode(volume, TINodeNo(43));
  for (int level : {dlOff, dlHigh}) {
    TLogRecorder log(level);
    struct TCancelling : TDataSink {
      void Write(const uint8_t* data, size_t count) override { Bytes.append(reinterpret_cast<const char*>(data), count); }
      // True once two blocks have arrived. The reader has to ask between blocks, or the third one
      // would be delivered too.
      bool Cancelled() override { return Bytes.size() >= 2048; }
      std::string Bytes;
    } sink;
    ReadINodeData(inode, sink);
    EXPECT_EQ(sink.Bytes, std::string(1024, 'a') + std::string(1024, 'b'));
    // Stopping also means not fetching: block 1002 must not even be locked.
    EXPECT_EQ(log.Count("*Lock data block 1002 (group = 1)"), 0u);
  }
}

// A file running past the end of a cut image: what the image holds is
// delivered (the block the cut falls in padded with zeros), then the first
// block wholly past the end is an error, not zeros passed off as data.
TEST_F(BlockMap, ACutImageReadsUpToItsEndThenFails)
{
  std::vector<uint32_t> blocks;
  for (uint32_t b = 19990; b < 20000; ++b)
    blocks.push_back(b);
  Record(44, 10 * 1024, blocks);
  // The file uses blocks 19990 to 19999, but only those up to 19995 are filled, as the cut falls
  // into that one.
  for (uint32_t b = 19990; b < 19996; ++b)
    Image.WriteAt(static_cast<int64_t>(b) * 1024, std::string(1024, 'x'));
  // Leaves 100 bytes of block 19995. Blocks 19990 to 19994 are whole, so the sink gets 5 * 1024 +
  // 100 bytes of data, then 924 zeros.
  std::filesystem::resize_file(Image.Path, 19995 * 1024 + 100);
  TLinuxPartition volume(Image.Path);
  volume.Open();
  TINode inode(volume, TINodeNo(44));
  const int allocated = volume.Blocks().AllocatedBlocks();
  TLogRecorder log(dlLow);
  struct TKeep : TDataSink {
    void Write(const uint8_t* data, size_t count) override { Bytes.append(reinterpret_cast<const char*>(data), count); }
    std::string Bytes;
  } sink;
  try {
    ReadINodeData(inode, sink);
    ADD_FAILURE() << "read past the end";
  } catch (const EEngineError& e) {
    // The offset named is that of block 19996, the first with no byte inside the image; block
    // 19995 is only warned about in the log.
    EXPECT_EQ(std::string(e.what()), "Read failed: " + Image.Path + ": offset " + std::to_string(19996 * 1024) +
                                         " lies past the end of the image (" + std::to_string(19995 * 1024 + 100) +
                                         " bytes)");
  }
  EXPECT_EQ(sink.Bytes, std::string(5 * 1024 + 100, 'x') + std::string(1024 - 100, '\0'));
  EXPECT_EQ(log.Count("Possible error, only 100 bytes read"), 1u);
  EXPECT_EQ(volume.Blocks().AllocatedBlocks(), allocated);
}

TEST_F(BlockMap, SizesOfRevisionOneRegularFilesHaveAHighHalf)
{
  TTempDir dir;
  TSyntheticGeometry g;
  g.RevLevel = 1;
  g.InodeSize = 256;
  TSyntheticVolume image(dir / "v.img", g);
  // Both inodes get the same size fields and differ in mode, one a regular file and the other a
  // directory.
  for (auto [n, mode] : {std::pair{12u, 0x81A4}, std::pair{13u, 0x41ED}}) {
    image.Put16(image.InodeOffset(n), static_cast<uint16_t>(mode));
    image.Put32(image.InodeOffset(n) + 4, 0x80000010u);
    image.Put32(image.InodeOffset(n) + 108, 2);
  }
  TLinuxPartition volume(image.Path);
  volume.Open();
  EXPECT_EQ(volume.Geometry().InodeSize(), 256);
  // The high half counts only for the regular file: 2 << 32 plus 0x80000010 gives 0x280000010. The
  // low half has its top bit set, so it must be taken as unsigned.
  EXPECT_EQ(TINode(volume, TINodeNo(12)).Size(), 0x280000010ull);
  EXPECT_EQ(TINode(volume, TINodeNo(13)).Size(), 0x80000010ull);
  // Records of 256 bytes: inode 14 starts 256 bytes after inode 13 (in one
  // table block).
  EXPECT_EQ(TINode(volume, TINodeNo(14)).Rec.Data() - TINode(volume, TINodeNo(13)).Rec.Data(), 256);

  // The fixture's own image has the default geometry, where the field at 108 is not part of the
  // size even for a regular file.
  TLinuxPartition old(Image.Path);
  Image.Put16(Image.InodeOffset(12), 0x81A4);
  Image.Put32(Image.InodeOffset(12) + 4, 0x80000010u);
  Image.Put32(Image.InodeOffset(12) + 108, 2);
  old.Open();
  EXPECT_EQ(TINode(old, TINodeNo(12)).Size(), 0x80000010ull);
}

TEST_F(BlockMap, InodeDump)
{
  const int64_t at = Image.InodeOffset(12);
  Record(12, 1024, {515}, 0x41ED);
  // Above 32767, so the dump shows whether the uid is printed as unsigned.
  Image.Put16(at + 2, 65534);
  Image.Put32(at + 8, 1700000000);
  Image.Put16(at + 26, 2);
  Image.Put32(at + 28, 2);
  // Pointers start at offset 40, so entry 3 is at 40 + 4 * 3 = 52. The dump prints it as signed,
  // -1, and does not check it against the volume.
  Image.Put32(at + 52, 0xFFFFFFFFu); // direct entry 3
  // None of the expected lines shows this value, so the dump leaves the field out.
  Image.Put32(at + 100, 7);
  TLinuxPartition volume(Image.Path);
  volume.Open();
  TINode inode(volume, TINodeNo(12));
  {
    // The dump belongs to dlHigh alone; one level lower it must log nothing at all.
    TLogRecorder log(dlMedium);
    DumpINode(inode);
    EXPECT_TRUE(log.Lines.empty());
  }
  TLogRecorder log(dlHigh);
  DumpINode(inode);
  const std::vector<std::string> expected = {
    "INode mode        : 41ED",
    "INode size        : 1024",
    "INode uid         : 65534",
    "INode gid         : 0",
    "access time       : 1700000000",
    "inode change time : 0",
    "modification time : 0",
    "deletion time     : 0",
    "link count        : 2",
    "blocks            : 2",
    "flags             : 00000000",
    "direct blocks     : 515 0 0 -1 0 0 0 0 0 0 0 0 ",
    "indirect          : 0",
    "double indirect   : 0",
    "triple indirect   : 0",
  };
  EXPECT_EQ(log.Lines, expected);
}

} // namespace
