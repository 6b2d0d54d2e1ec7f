// The allocator's choices on bitmaps and counts set up in memory: the first
// free bit, the reserved start of group 1, the best-group fallback, freeing
// twice, and the end of the volume.
#include "volume/BlockGroup.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/INodeAllocation.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

class Allocation : public ::testing::Test
{
protected:
  // 1024-byte blocks, 20000 blocks: groups of 8192, the third one partial.
  void SetUp() override
  {
    MakeExt2(Image, "20000", {"-t", "ext2", "-b", "1024", "-N", "6000"});
    Volume = std::make_unique<TLinuxPartition>(Image);
    Volume->EnableWriting();
    Volume->Open();
    ASSERT_EQ(Volume->Geometry().GroupCount(), 3u);
  }

  // The group's bitmap, for setting up a case (left locked for the test).
  uint8_t* InodeBitmap(int g) { return Volume->Groups().LockBlockGroup(TGroupNo(g)).InodeBitmap(); }
  uint8_t* BlockBitmap(int g) { return Volume->Groups().LockBlockGroup(TGroupNo(g)).BlockBitmap(); }

  TTempDir Dir;
  std::string Image = Dir / "v.img";
  TMessageRecorder Messages;
  std::unique_ptr<TLinuxPartition> Volume;
};

TEST_F(Allocation, FirstFreeInode)
{
  const uint32_t perGroup = Volume->Geometry().Superblock().s_inodes_per_group();
  struct TCase
  {
    int Group;
    std::vector<uint8_t> Bytes; // the bitmap's first bytes; the rest clear
    uint32_t Expected;
  } cases[] = {
    {1, {0xFF, 0xFF, 0x07}, 20},        // bit 19
    {1, {0xFF, 0x07}, 17},              // bits 0 to 10 in use: 17, not 12
    {2, {0x03}, perGroup + 3},          // group 2 starts at byte 0
    {2, {0xFF, 0xFF, 0xFF}, perGroup + 25},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    uint8_t* bitmap = InodeBitmap(c.Group);
    std::memset(bitmap, 0, perGroup / 8);
    std::memcpy(bitmap, c.Bytes.data(), c.Bytes.size());
    Volume->Groups().LoadedBlockGroup(TGroupNo(c.Group))->INodeSearchFrom = 0;
    TGroupNo preference(c.Group);
    EXPECT_EQ(AllocateINode(*Volume, preference), c.Expected);
    EXPECT_EQ(preference, c.Group);
  }
}

TEST_F(Allocation, AFullPreferredGroupGivesWayToTheBestOne)
{
  const uint16_t counts[] = {10, 40, 0};
  for (int g = 1; g <= 3; ++g)
    Volume->Geometry().GroupDescriptor(TGroupNo(g)).Set_bg_free_inodes_count(counts[g - 1]);
  TGroupNo preference(3);
  TINodeNo n = AllocateINode(*Volume, preference);
  EXPECT_EQ(preference, 2);
  EXPECT_EQ(Volume->Geometry().GroupOfINode(TINodeNo(n)), 2);
  EXPECT_EQ(Volume->Geometry().GroupDescriptor(TGroupNo(2)).bg_free_inodes_count(), 39);
  // Ties go to the lowest group.
  Volume->Geometry().GroupDescriptor(TGroupNo(1)).Set_bg_free_inodes_count(0);
  Volume->Geometry().GroupDescriptor(TGroupNo(3)).Set_bg_free_inodes_count(39);
  preference = TGroupNo(0);
  AllocateINode(*Volume, preference);
  EXPECT_EQ(preference, 2);
  // Group 1's free count includes inodes 12 to 16, which are never handed
  // out: with nothing else left there, the others are tried.
  Volume->Geometry().GroupDescriptor(TGroupNo(1)).Set_bg_free_inodes_count(5);
  std::memset(InodeBitmap(1), 0xFF, Volume->Geometry().Superblock().s_inodes_per_group() / 8);
  InodeBitmap(1)[1] = 0x07; // inodes 12 to 16 free
  preference = TGroupNo(1);
  EXPECT_NE(Volume->Geometry().GroupOfINode(AllocateINode(*Volume, preference)), 1);
}

TEST_F(Allocation, FreeingTwiceChangesTheCountsOnce)
{
  TGroupNo preference(2);
  TBlockNo b = Volume->Groups().AllocateBlock(preference);
  const uint32_t free = Volume->Geometry().Superblock().s_free_blocks_count();
  Volume->Groups().FreeBlock(TBlockNo(b));
  EXPECT_EQ(Volume->Geometry().Superblock().s_free_blocks_count(), free); // until written
  Volume->WriteBack().Flush();
  EXPECT_EQ(Volume->Geometry().Superblock().s_free_blocks_count(), free + 1);
  TLogRecorder log;
  Volume->Groups().FreeBlock(TBlockNo(b));
  Volume->WriteBack().Flush();
  EXPECT_TRUE(log.Contains("Block is free"));
  EXPECT_EQ(Volume->Geometry().Superblock().s_free_blocks_count(), free + 1);
  Volume->Groups().FreeBlock(TBlockNo(0));
  EXPECT_EQ(Volume->Geometry().Superblock().s_free_blocks_count(), free + 1);
  EXPECT_THROW(Volume->Groups().FreeBlock(TBlockNo(Volume->Geometry().Superblock().s_blocks_count())), EEngineError);
}

TEST_F(Allocation, NoBlockPastTheEndOfTheVolume)
{
  // The last group's bits past s_blocks_count clear, as a careless tool may
  // leave them, and every real block in use.
  const uint32_t first = Volume->Geometry().Superblock().s_first_data_block();
  const uint32_t inLast = Volume->Geometry().Superblock().s_blocks_count() - first - 2 * 8192;
  uint8_t* bitmap = BlockBitmap(3);
  std::memset(bitmap, 0, 1024);
  for (uint32_t bit = 0; bit < inLast; ++bit)
    bitmap[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  Volume->Geometry().GroupDescriptor(TGroupNo(3)).Set_bg_free_blocks_count(5);
  TGroupNo preference(3);
  try {
    TBlockNo b = Volume->Groups().AllocateBlock(preference);
    ADD_FAILURE() << "handed out block " << b.Value() << " of " << Volume->Geometry().Superblock().s_blocks_count();
  } catch (const EEngineError& e) {
    EXPECT_STREQ(e.what(), "No more free Blocks in group 3");
  }
}

} // namespace
