// Block locks and loaded block groups on a three-group byte-level volume.
#include "SyntheticVolume.h"
#include "volume/Block.h"
#include "volume/BlockGroup.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "support/Recorders.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Opens a small image file through TLinuxPartition and checks what is read, kept in memory and
// written back for block groups, cached metadata and single data blocks. Two kinds of evidence are
// used: the recorded log shows which blocks were touched and in what order, and reading the image
// directly shows what reached the disk. Changes travel from a pin or bitmap through the metadata
// cache to the image, at a flush or when the volume goes away. Inner scopes therefore end a volume
// before the image is checked.
class BlockGroups : public testing::Test
{
protected:
  BlockGroups() : Image(Dir / "v.img", {}) {}

  // Runs the action and returns the engine's message, or an empty text when nothing was thrown. It
  // takes a plain function pointer, so the lambdas passed in cannot capture and get the volume as
  // an argument.
  std::string Error(void (*action)(TLinuxPartition&), TLinuxPartition& volume)
  {
    try {
      action(volume);
    } catch (const EEngineError& e) {
      return e.what();
    }
    return {};
  }

  // Declared before Image, because the image is created inside this folder and has to be gone
  // before the folder is.
  TTempDir Dir;
  TSyntheticVolume Image;
};

// The log line for a block read. A block has 1024 bytes and a sector 512, so block 5 starts at
// sector 10. The leading space belongs to the text.
std::string ReadLine(int64_t block)
{
  return " block " + std::to_string(block) + " starts at sector no " + std::to_string(2 * block);
}

std::string SavingLine(int64_t block)
{
  return "Saving block " + std::to_string(block) + " starts at sector no " + std::to_string(2 * block);
}

TEST_F(BlockGroups, AGroupIsSetUpOnceAndReadsOnlyWhatIsAskedFor)
{
  TLinuxPartition volume(Image.Path);
  volume.Open();
  TLogRecorder log(dlHigh);
  volume.Groups().LockBlockGroup(TGroupNo(3));
  volume.Groups().LockBlockGroup(TGroupNo(3));
  volume.Groups().UnLockBlockGroup(TGroupNo(3));
  volume.Groups().UnLockBlockGroup(TGroupNo(3));
  // Only the first lock sets the group up and logs it; the second just raises the count, while
  // both unlocks leave a line.
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"LockBlockGroup 3", "UnLockBlockGroup 3", "UnLockBlockGroup 3"}));
  ASSERT_NE(volume.Groups().LoadedBlockGroup(TGroupNo(3)), nullptr);
  EXPECT_EQ(volume.Groups().LoadedBlockGroup(TGroupNo(3))->LockCount(), 0);
  // Setting a group up reads neither its bitmaps nor its inode table. The group also stays loaded
  // at lock count 0, so locking it again below logs nothing.
  EXPECT_EQ(volume.Blocks().Metadata().Entries(), 0u);
  log.Lines.clear();
  // A record is read from its one table block (128-byte records, 8 a block),
  // once however often it is asked for; a bitmap when it is asked for.
  TBlockGroup& group = volume.Groups().LockBlockGroup(TGroupNo(3));
  EXPECT_TRUE(log.Lines.empty());
  TMetadataPin first, second;
  // Records 20 and 23 are both in table block 2 (20 / 8 and 23 / 8), so the second request finds
  // the block in the cache, and both pins point at the same data.
  group.INodeRecord(20, first);
  group.INodeRecord(23, second);
  group.BlockBitmap();
  EXPECT_EQ(log.Lines, (std::vector<std::string>{ReadLine(Image.InodeTable(3) + 2), ReadLine(Image.BlockBitmap(3))}));
  EXPECT_EQ(first.Data(), second.Data());
  volume.Groups().UnLockBlockGroup(TGroupNo(3));
  EXPECT_EQ(volume.Blocks().AllocatedBlocks(), 1); // the descriptor table: cached blocks are the cache's
  // Never locked: only the log line.
  volume.Groups().UnLockBlockGroup(TGroupNo(2));
  EXPECT_EQ(volume.Groups().LoadedBlockGroup(TGroupNo(2)), nullptr);
}

TEST_F(BlockGroups, ATinyCacheForgetsWhatIsNotHeldAndReadsItAgain)
{
  TLinuxPartition volume(Image.Path);
  // Room for two blocks of 1024 bytes.
  volume.Blocks().SetMetadataCacheSize(2048);
  volume.Open();
  TBlockGroup& group = volume.Groups().LockBlockGroup(TGroupNo(1));
  TLogRecorder log(dlHigh);
  {
    // Held blocks stay, past the bound too.
    TMetadataPin a, b, c;
    // Records 0, 8 and 16 lie in three different table blocks. The pins hold all three at once,
    // one more than the bound; when they go at the end of the scope the cache shrinks to two.
    group.INodeRecord(0, a);
    group.INodeRecord(8, b);
    group.INodeRecord(16, c);
    EXPECT_EQ(volume.Blocks().Metadata().Entries(), 3u);
  }
  EXPECT_EQ(volume.Blocks().Metadata().Entries(), 2u);
  // Every record of the volume, one after another: the cache stays at its bound.
  for (int g = 1; g <= 3; ++g) {
    TBlockGroup& each = volume.Groups().LockBlockGroup(TGroupNo(g));
    // Steps by the 8 records of a block, so each pass needs another one: 1712 / 8 = 214 blocks a
    // group. The pin is dropped before the next pass, which lets the cache make room.
    for (int i = 0; i < 1712; i += 8) {
      TMetadataPin pin;
      each.INodeRecord(i, pin);
      ASSERT_LE(volume.Blocks().Metadata().Bytes(), 2048u);
    }
    volume.Groups().UnLockBlockGroup(TGroupNo(g));
  }
  log.Lines.clear();
  TMetadataPin again;
  // The first table block was pushed out long ago by the walk above, so it is read once more. The
  // group itself stayed locked throughout, which keeps the reference valid.
  group.INodeRecord(0, again);
  EXPECT_EQ(log.Lines, std::vector<std::string>{ReadLine(Image.InodeTable(1))});
  volume.Groups().UnLockBlockGroup(TGroupNo(1));
}

// A changed table block waits for the write-back, whatever the bound; a
// changed bitmap may be written when room is needed (it adds at most a leak).
TEST_F(BlockGroups, ChangedBlocksLeaveATinyCacheInTheWriteBackOrder)
{
  TLogRecorder log(dlHigh);
  {
    TLinuxPartition volume(Image.Path);
    volume.EnableWriting();
    // With a bound of 0, a block stays just as long as it is pinned or has an unsaved change.
    volume.Blocks().SetMetadataCacheSize(0);
    volume.Open();
    TBlockGroup& group = volume.Groups().LockBlockGroup(TGroupNo(2));
    {
      TMetadataPin pin;
      group.INodeRecord(4, pin)[0] = 0x66;
      pin.MarkChanged();
    }
    group.SetBlockAllocated(100, true);
    volume.Groups().UnLockBlockGroup(TGroupNo(2));
    // The changed table block and the changed bitmap, both kept in spite of the bound.
    EXPECT_EQ(volume.Blocks().Metadata().Entries(), 2u);
    log.Lines.clear();
    TBlockGroup& other = volume.Groups().LockBlockGroup(TGroupNo(3));
    TMetadataPin pin;
    other.INodeRecord(0, pin);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"LockBlockGroup 3", SavingLine(Image.BlockBitmap(2)),
                                                   ReadLine(Image.InodeTable(3))}));
    // The change to the record is still in memory alone. INodeRecord counts from 0 within the
    // group and InodeOffset from 1 over the volume, so record 4 of group 2 is inode 1712 + 5.
    EXPECT_EQ(Image.ReadAt(Image.InodeOffset(1712 + 5), 1), std::string(1, '\0'));
    // Lets the unchanged block of group 3 go, so that it does not count as held in the last check
    // on the entries.
    pin.Reset();
    volume.Groups().UnLockBlockGroup(TGroupNo(3));
    log.Lines.clear();
    volume.WriteBack().Flush();
    EXPECT_EQ(log.Lines.front(), SavingLine(Image.InodeTable(2)));
    EXPECT_EQ(volume.Blocks().Metadata().Entries(), 0u);
  }
  EXPECT_EQ(Image.ReadAt(Image.InodeOffset(1712 + 5), 1), "\x66");
  // Bit 100 of the bitmap is byte 12, bit 4 (12 * 8 + 4), hence the offset 12 and the mask 0x10.
  EXPECT_EQ(static_cast<uint8_t>(Image.ReadAt(int64_t{Image.BlockBitmap(2)} * 1024 + 12, 1)[0]) & 0x10, 0x10);
}

TEST_F(BlockGroups, ARecordHeldPastCloseStaysReadable)
{
  Image.WriteAt(Image.InodeOffset(5), "kept");
  // Declared outside the volume's scope so that it outlives it: the pin, not the volume, has to
  // keep the bytes alive.
  TMetadataPin pin;
  uint8_t* record;
  {
    TLinuxPartition volume(Image.Path);
    volume.Open();
    record = volume.Groups().LockBlockGroup(TGroupNo(1)).INodeRecord(4, pin);
    volume.Groups().UnLockBlockGroup(TGroupNo(1));
    volume.Close();
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 4), "kept");
  // Marking and releasing must also work when there is no volume left to write to.
  pin.MarkChanged();
  pin.Reset();
}

// Groups count from 1, so on this volume 0 and 4 are the nearest numbers outside. Locking and
// unlocking each have their own message.
TEST_F(BlockGroups, GroupNumbersOutsideTheVolumeAreRefused)
{
  TLinuxPartition volume(Image.Path);
  volume.Open();
  EXPECT_EQ(Error([](TLinuxPartition& v) { v.Groups().LockBlockGroup(TGroupNo(0)); }, volume), "lock attempt on non-existant group");
  EXPECT_EQ(Error([](TLinuxPartition& v) { v.Groups().LockBlockGroup(TGroupNo(4)); }, volume), "lock attempt on non-existant group");
  EXPECT_EQ(Error([](TLinuxPartition& v) { v.Groups().UnLockBlockGroup(TGroupNo(0)); }, volume), "unlock attempt on non-existant group");
  EXPECT_EQ(Error([](TLinuxPartition& v) { v.Groups().UnLockBlockGroup(TGroupNo(4)); }, volume), "unlock attempt on non-existant group");
}

TEST_F(BlockGroups, BlockLocks)
{
  TLinuxPartition volume(Image.Path);
  volume.Open();
  const int allocated = volume.Blocks().AllocatedBlocks();
  {
    TLogRecorder log(dlHigh);
    // Block 0 is handed out as 1024 zero bytes. Nothing is read for it, and it does not count as
    // allocated.
    TBlock zero(volume, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(zero.Data()), 1024), std::string(1024, '\0'));
    EXPECT_EQ(volume.Blocks().AllocatedBlocks(), allocated);
    zero.Release();
    EXPECT_TRUE(log.Lines.empty());
  }
  // The volume has 20000 blocks, so 19999 is the last valid number. A refused lock must leave the
  // count of allocated blocks as it was.
  EXPECT_EQ(Error([](TLinuxPartition& v) { TBlock b(v, 20000); }, volume), "Block number 20000 is out of range!");
  EXPECT_EQ(Error([](TLinuxPartition& v) { TBlock b(v, -1); }, volume), "Block number -1 is out of range!");
  EXPECT_EQ(volume.Blocks().AllocatedBlocks(), allocated);
  {
    TLogRecorder log(dlHigh);
    // Temporaries, locked and released within the statement. Groups start at block 1 and span 8192
    // blocks, so (8192 - 1) / 8192 = 0 is still group 1, while 8193 opens group 2.
    TBlock(volume, 19999);
    TBlock(volume, 8192);
    TBlock(volume, 8193);
    EXPECT_TRUE(log.Contains("*Lock data block 19999 (group = 3)"));
    EXPECT_TRUE(log.Contains("*Lock data block 8192 (group = 1)"));
    EXPECT_TRUE(log.Contains("*Lock data block 8193 (group = 2)"));
  }
  EXPECT_EQ(volume.Blocks().AllocatedBlocks(), allocated);
}

TEST_F(BlockGroups, ModifiedBlockIsWrittenAtRelease)
{
  {
    TLinuxPartition volume(Image.Path);
    volume.EnableWriting();
    volume.Open();
    // Declared after the volume, so it is destroyed, and thereby written, while the volume is
    // still open.
    TBlock block(volume, 900);
    block.Data()[5] = 'q';
    TBlock untouched(volume, 901);
    untouched.Data()[5] = 'r'; // not marked: never written
    block.Modified = true;
  }
  EXPECT_EQ(Image.ReadAt(900 * 1024 + 5, 1), "q");
  EXPECT_EQ(Image.ReadAt(901 * 1024 + 5, 1), std::string(1, '\0'));
}

TEST_F(BlockGroups, OnlyChangedBlocksAreWrittenAtClose)
{
  const int64_t record = Image.InodeOffset(1713 + 4); // group 2
  // Declared before the volume's scope, so it also records the lines logged while the volume
  // closes.
  TLogRecorder log(dlHigh);
  {
    TLinuxPartition volume(Image.Path);
    volume.EnableWriting();
    volume.Open();
    TBlockGroup& one = volume.Groups().LockBlockGroup(TGroupNo(1));
    TMetadataPin onePin, twoPin, nextPin;
    one.INodeRecord(3, onePin)[0] = 0x55; // read and changed, but not marked
    TBlockGroup& two = volume.Groups().LockBlockGroup(TGroupNo(2));
    two.INodeRecord(4, twoPin)[0] = 0x66;
    twoPin.MarkChanged();
    two.INodeRecord(8, nextPin)[0] = 0x77; // the next table block: one write for both
    nextPin.MarkChanged();
    // The bitmap is changed through a bare pointer, which the cache cannot notice, so the change
    // has to be announced. False stands for the block bitmap, as the saved block below shows.
    two.BlockBitmap()[10] |= 1;
    two.MarkBitmapChanged(false);
    volume.Groups().UnLockBlockGroup(TGroupNo(1));
    volume.Groups().UnLockBlockGroup(TGroupNo(2));
    log.Lines.clear();
  }
  // The bitmap first, then the inode table (what a crash between them leaves
  // is at worst a leak).
  EXPECT_EQ(log.Lines, (std::vector<std::string>{SavingLine(Image.BlockBitmap(2)), SavingLine(Image.InodeTable(2))}));
  EXPECT_EQ(Image.ReadAt(record, 1), "\x66");
  EXPECT_EQ(Image.ReadAt(Image.InodeOffset(1713 + 8), 1), "\x77");
  // The unmarked change to record 3 of group 1 (inode 4) never reached the image.
  EXPECT_EQ(Image.ReadAt(Image.InodeOffset(4), 1), std::string(1, '\0'));
}

TEST_F(BlockGroups, ClosingALockedGroupSaysSo)
{
  // The error line is recorded even with the log level off.
  TLogRecorder log(dlOff);
  {
    TLinuxPartition volume(Image.Path);
    volume.Open();
    volume.Groups().LockBlockGroup(TGroupNo(1));
  }
  EXPECT_EQ(log.Lines, std::vector<std::string>{"Error : freeing locked group"});
}

TEST_F(BlockGroups, AnInodeTableApartFromTheBitmapsIsReadAndWrittenWhereItLies)
{
  // Group 2's inode table moved 300 blocks away from its bitmaps.
  const uint32_t table = Image.GroupBase(2) + 300;
  // The descriptors start in block 2 and take 32 bytes each, so group 2's is at +32. Its inode
  // table number follows the two 4-byte bitmap numbers, at +8.
  Image.Put32(2 * 1024 + 32 + 8, table);
  Image.WriteAt(static_cast<int64_t>(table) * 1024 + 128 * 7, "moved");
  TLogRecorder log(dlHigh);
  {
    TLinuxPartition volume(Image.Path);
    volume.EnableWriting();
    volume.Open();
    log.Lines.clear();
    TBlockGroup& group = volume.Groups().LockBlockGroup(TGroupNo(2));
    TMetadataPin pin;
    uint8_t* record = group.INodeRecord(7, pin);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 5), "moved");
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"LockBlockGroup 2", ReadLine(table)}));
    record[0] = 'M';
    pin.MarkChanged();
    volume.Groups().UnLockBlockGroup(TGroupNo(2));
  }
  EXPECT_EQ(Image.ReadAt(static_cast<int64_t>(table) * 1024 + 128 * 7, 5), "Moved");
  // The place where the table would normally lie stays untouched.
  EXPECT_EQ(Image.ReadAt(static_cast<int64_t>(Image.InodeTable(2)) * 1024 + 128 * 7, 5), std::string(5, '\0'));
}

TEST_F(BlockGroups, GroupAreasOutsideTheVolumeAreRefused)
{
  // The table needs 214 blocks, so from 19990 it would run to block 20203. Opening still succeeds;
  // the check comes when the group is locked, and a refused group is not kept.
  Image.Put32(2 * 1024 + 64 + 8, 19990); // group 3's table would run past block 19999
  TLinuxPartition volume(Image.Path);
  volume.Open();
  EXPECT_EQ(Error([](TLinuxPartition& v) { v.Groups().LockBlockGroup(TGroupNo(3)); }, volume),
            "Group 3 has its bitmaps or inode table outside the volume");
  EXPECT_EQ(volume.Groups().LoadedBlockGroup(TGroupNo(3)), nullptr);
  EXPECT_EQ(volume.Blocks().AllocatedBlocks(), 1);
}

TEST_F(BlockGroups, GroupAreasPastTheEndOfTheDeviceAreRefused)
{
  // Leaves blocks 0 to 11999, while the superblock still claims 20000. Group 2 locks because its
  // bitmaps and table lie before the cut, even though its data blocks run past it; group 3 starts
  // at 16385, beyond the end.
  std::filesystem::resize_file(Image.Path, 12000 * 1024); // a cut-off image
  TLinuxPartition volume(Image.Path);
  volume.Open();
  volume.Groups().LockBlockGroup(TGroupNo(2));
  EXPECT_EQ(Error([](TLinuxPartition& v) { v.Groups().LockBlockGroup(TGroupNo(3)); }, volume),
            "Group 3 has its bitmaps or inode table outside the volume");
  volume.Groups().UnLockBlockGroup(TGroupNo(2));
}

} // namespace
