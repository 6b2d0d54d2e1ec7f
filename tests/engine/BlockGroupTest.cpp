// Block locks and loaded block groups on a three-group byte-level volume.
#include "SyntheticVolume.h"
#include "engine/Block.h"
#include "engine/BlockGroup.h"
#include "engine/EngineError.h"
#include "engine/LinuxPartition.h"
#include "support/Recorders.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

class BlockGroups : public testing::Test
{
protected:
  BlockGroups() : Image(Dir / "v.img", {}) {}

  // Gives the text of the engine error the action throws, or an empty string if it throws none. A
  // plain function pointer is taken, so the lambdas passed in cannot capture and get the volume as
  // their argument.
  std::string Error(void (*action)(TLinuxPartition&), TLinuxPartition& volume)
  {
    try {
      action(volume);
    } catch (const EEngineError& e) {
      return e.what();
    }
    return {};
  }

  // Image is created inside Dir, so Dir has to be declared first.
  TTempDir Dir;
  TSyntheticVolume Image;
};

TEST_F(BlockGroups, GroupIsLoadedOnceAndStaysLoaded)
{
  TLinuxPartition volume(Image.Path);
  volume.Open();
  // Recording starts after Open, which keeps the lines of opening out of the comparison.
  TLogRecorder log(dlHigh);
  volume.LockBlockGroup(3);
  volume.LockBlockGroup(3);
  volume.UnLockBlockGroup(3);
  volume.UnLockBlockGroup(3);
  // Only the first lock reads, in one go, as the areas are contiguous; the second lock is silent,
  // while both unlocks log. A 1024-byte block covers two 512-byte sectors, hence the factor 2.
  const std::vector<std::string> expected = {
    "LockBlockGroup 3",
    " block " + std::to_string(Image.BlockBitmap(3)) + " starts at sector no " +
      std::to_string(2 * Image.BlockBitmap(3)),
    "UnLockBlockGroup 3",
    "UnLockBlockGroup 3",
  };
  EXPECT_EQ(log.Lines, expected);
  ASSERT_NE(volume.LoadedBlockGroup(3), nullptr);
  EXPECT_EQ(volume.LoadedBlockGroup(3)->LockCount(), 0);
  EXPECT_TRUE(volume.LoadedBlockGroup(3)->IsContiguous());
  // A group takes 216 blocks: two bitmaps and 1712 inodes * 128 bytes / 1024 = 214 blocks of inode
  // table. The other 1 is there before any group is loaded. The memory stays allocated although
  // the lock count is back at 0.
  EXPECT_EQ(volume.AllocatedBlocks(), 1 + 216);
  log.Lines.clear();
  volume.LockBlockGroup(3);
  EXPECT_TRUE(log.Lines.empty());
  volume.UnLockBlockGroup(3);
  // Never loaded: only the log line.
  volume.UnLockBlockGroup(2);
  EXPECT_EQ(volume.LoadedBlockGroup(2), nullptr);
}

TEST_F(BlockGroups, GroupNumbersOutsideTheVolumeAreRefused)
{
  TLinuxPartition volume(Image.Path);
  volume.Open();
  // Groups count from 1, so 0 and 4 are the nearest numbers outside a volume of three.
  EXPECT_EQ(Error([](TLinuxPartition& v) { v.LockBlockGroup(0); }, volume), "lock attempt on non-existant group");
  EXPECT_EQ(Error([](TLinuxPartition& v) { v.LockBlockGroup(4); }, volume), "lock attempt on non-existant group");
  EXPECT_EQ(Error([](TLinuxPartition& v) { v.UnLockBlockGroup(0); }, volume), "unlock attempt on non-existant group");
  EXPECT_EQ(Error([](TLinuxPartition& v) { v.UnLockBlockGroup(4); }, volume), "unlock attempt on non-existant group");
}

TEST_F(BlockGroups, BlockLocks)
{
  TLinuxPartition volume(Image.Path);
  volume.Open();
  const int allocated = volume.AllocatedBlocks();
  {
    TLogRecorder log(dlHigh);
    // Block 0 stands for a hole: locking it gives a zeroed buffer without allocating or logging,
    // and its release is silent too.
    TBlock zero(volume, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(zero.Data()), 1024), std::string(1024, '\0'));
    EXPECT_EQ(volume.AllocatedBlocks(), allocated);
    zero.Release();
    EXPECT_TRUE(log.Lines.empty());
  }
  // Blocks run up to 19999, so 20000 is the first one refused. A constructor that throws must
  // leave the count of allocated blocks as it was.
  EXPECT_EQ(Error([](TLinuxPartition& v) { TBlock b(v, 20000); }, volume), "Block number 20000 is out of range!");
  EXPECT_EQ(Error([](TLinuxPartition& v) { TBlock b(v, -1); }, volume), "Block number -1 is out of range!");
  EXPECT_EQ(volume.AllocatedBlocks(), allocated);
  {
    TLogRecorder log(dlHigh);
    // Each temporary is released at the end of its own statement. Groups start at block 1 and hold
    // 8192 blocks, so (8192 - 1) / 8192 + 1 = 1 and (8193 - 1) / 8192 + 1 = 2.
    TBlock(volume, 19999);
    TBlock(volume, 8192);
    TBlock(volume, 8193);
    EXPECT_TRUE(log.Contains("*Lock data block 19999 (group = 3)"));
    EXPECT_TRUE(log.Contains("*Lock data block 8192 (group = 1)"));
    EXPECT_TRUE(log.Contains("*Lock data block 8193 (group = 2)"));
  }
  EXPECT_EQ(volume.AllocatedBlocks(), allocated);

  // Entries are counted from 1 and take four bytes, so entry 256 is the last in the block, at (256
  // - 1) * 4 = 1020. The bytes are read as little-endian.
  Image.WriteAt(700 * 1024 + 1020, "\x01\x02\x03\x04");
  TBlock pointers(volume, 700);
  EXPECT_EQ(pointers.Entry(256), 0x04030201u);
  EXPECT_EQ(Error([](TLinuxPartition& v) { TBlock(v, 700).Entry(0); }, volume), "Indirect Block 0 is out of range!");
  EXPECT_EQ(Error([](TLinuxPartition& v) { TBlock(v, 700).Entry(257); }, volume),
            "Indirect Block 257 is out of range!");
  // The index is fine here; it is the value that is refused, before a pointer outside the volume
  // can get into the block.
  EXPECT_EQ(Error([](TLinuxPartition& v) { TBlock(v, 700).SetEntry(1, 20000); }, volume),
            "Block number 20000 is out of range!");
  pointers.SetEntry(1, 19999);
  EXPECT_TRUE(pointers.Modified);
}

TEST_F(BlockGroups, ModifiedBlockIsWrittenAtRelease)
{
  {
    TLinuxPartition volume(Image.Path);
    volume.EnableWriting();
    volume.Open();
    // Both blocks are declared after the volume and so are released before it closes; the release
    // is what writes the marked one.
    TBlock block(volume, 900);
    block.Data()[5] = 'q';
    TBlock untouched(volume, 901);
    untouched.Data()[5] = 'r'; // not marked: never written
    block.Modified = true;
  }
  EXPECT_EQ(Image.ReadAt(900 * 1024 + 5, 1), "q");
  EXPECT_EQ(Image.ReadAt(901 * 1024 + 5, 1), std::string(1, '\0'));
}

TEST_F(BlockGroups, OnlyModifiedGroupsAreWrittenAtClose)
{
  // INodeRecord counts from 0 and inodes from 1: record 4 of group 2 is inode 1713 + 4, and record
  // 3 of group 1 is inode 4.
  const int64_t record = Image.InodeOffset(1713 + 4); // group 2
  TLogRecorder log(dlHigh);
  {
    TLinuxPartition volume(Image.Path);
    volume.EnableWriting();
    volume.Open();
    TBlockGroup& one = volume.LockBlockGroup(1);
    one.INodeRecord(3)[0] = 0x55; // read and changed, but not marked
    TBlockGroup& two = volume.LockBlockGroup(2);
    two.INodeRecord(4)[0] = 0x66;
    two.Modified = true;
    volume.UnLockBlockGroup(1);
    volume.UnLockBlockGroup(2);
    // Cleared last, so what remains is logged by the close itself. The recorder is declared
    // outside this scope to outlive the volume.
    log.Lines.clear();
  }
  // The bitmaps first, then the inode table (what a crash between them leaves
  // is at worst a leak).
  auto saving = [](int64_t block) {
    return "Saving block " + std::to_string(block) + " starts at sector no " + std::to_string(2 * block);
  };
  // The two bitmaps are adjacent and go out in one write, the inode table two blocks further on in
  // another. Group 1 gives no line, as it was not marked.
  EXPECT_EQ(log.Lines, (std::vector<std::string>{saving(Image.BlockBitmap(2)), saving(Image.BlockBitmap(2) + 2)}));
  EXPECT_EQ(Image.ReadAt(record, 1), "\x66");
  EXPECT_EQ(Image.ReadAt(Image.InodeOffset(4), 1), std::string(1, '\0'));
}

TEST_F(BlockGroups, ClosingALockedGroupSaysSo)
{
  // The message must come through even at dlOff. It is logged rather than thrown, because it
  // arises while the volume is being destroyed.
  TLogRecorder log(dlOff);
  {
    TLinuxPartition volume(Image.Path);
    volume.Open();
    volume.LockBlockGroup(1);
  }
  EXPECT_EQ(log.Lines, std::vector<std::string>{"Error : freeing locked group"});
}

TEST_F(BlockGroups, ApartAreasAreLoadedAndWrittenAreaByArea)
{
  // Group 2's inode table moved 300 blocks away from its bitmaps.
  const uint32_t table = Image.GroupBase(2) + 300;
  // The descriptor table starts at block 2 with 32 bytes per group, so group 2 is at + 32, and its
  // inode table pointer is 8 bytes further in.
  Image.Put32(2 * 1024 + 32 + 8, table);
  Image.WriteAt(static_cast<int64_t>(table) * 1024 + 128 * 7, "moved");
  TLogRecorder log(dlHigh);
  {
    TLinuxPartition volume(Image.Path);
    volume.EnableWriting();
    volume.Open();
    log.Lines.clear();
    TBlockGroup& group = volume.LockBlockGroup(2);
    EXPECT_FALSE(group.IsContiguous());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(group.INodeRecord(7)), 5), "moved");
    EXPECT_EQ(log.Count("LockBlockGroup 2"), 1u);
    EXPECT_EQ(log.Lines.size(), 4u); // the lock line and three area reads
    // The same total as for a contiguous group: the blocks between the areas are not loaded.
    EXPECT_EQ(volume.AllocatedBlocks(), 1 + 216);
    group.INodeRecord(7)[0] = 'M';
    group.Modified = true;
    volume.UnLockBlockGroup(2);
  }
  EXPECT_EQ(Image.ReadAt(static_cast<int64_t>(table) * 1024 + 128 * 7, 5), "Moved");
  // The place where the table used to be stays zero, so the write follows the descriptor and does
  // not assume that the table comes after the bitmaps.
  EXPECT_EQ(Image.ReadAt(static_cast<int64_t>(Image.InodeTable(2)) * 1024 + 128 * 7, 5), std::string(5, '\0'));
}

TEST_F(BlockGroups, GroupAreasOutsideTheVolumeAreRefused)
{
  // The table needs 214 blocks, and 19990 + 214 goes beyond 19999. Open still succeeds; the areas
  // are checked when the group is locked.
  Image.Put32(2 * 1024 + 64 + 8, 19990); // group 3's table would run past block 19999
  TLinuxPartition volume(Image.Path);
  volume.Open();
  EXPECT_EQ(Error([](TLinuxPartition& v) { v.LockBlockGroup(3); }, volume),
            "Group 3 has its bitmaps or inode table outside the volume");
  EXPECT_EQ(volume.LoadedBlockGroup(3), nullptr);
  // The refusal must come without leaving a half-loaded group or its memory behind.
  EXPECT_EQ(volume.AllocatedBlocks(), 1);
}

TEST_F(BlockGroups, GroupAreasPastTheEndOfTheDeviceAreRefused)
{
  // The superblock still claims 20000 blocks. Group 2 starts at 8193 and its areas lie before the
  // cut at 12000, but group 3 starts at 16385, so only group 3 is refused.
  std::filesystem::resize_file(Image.Path, 12000 * 1024); // a cut-off image
  TLinuxPartition volume(Image.Path);
  volume.Open();
  volume.LockBlockGroup(2);
  EXPECT_EQ(Error([](TLinuxPartition& v) { v.LockBlockGroup(3); }, volume),
            "Group 3 has its bitmaps or inode table outside the volume");
  volume.UnLockBlockGroup(2);
}

} // namespace
