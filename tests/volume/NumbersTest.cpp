// Block, file block, inode and group numbers do not mix: what must not compile is checked
// at compile time, the arithmetic that keeps the kind at run time.
#include "volume/LinuxPartition.h"
#include "volume/Numbers.h"

#include <gtest/gtest.h>
#include <type_traits>

namespace {

// A number of one kind is never another kind, nor a raw integer, and a raw
// integer becomes one only when asked for.
static_assert(!std::is_convertible_v<TINodeNo, TBlockNo>);
static_assert(!std::is_convertible_v<TBlockNo, TINodeNo>);
static_assert(!std::is_convertible_v<TGroupNo, TINodeNo>);
static_assert(!std::is_convertible_v<TFileBlock, TBlockNo>);
static_assert(!std::is_convertible_v<TBlockNo, TFileBlock>);
static_assert(!std::is_convertible_v<TBlockNo, uint64_t>);
static_assert(!std::is_convertible_v<TINodeNo, uint32_t>);
static_assert(!std::is_convertible_v<uint64_t, TBlockNo>);
static_assert(!std::is_convertible_v<int, TGroupNo>);
static_assert(std::is_constructible_v<TBlockNo, uint64_t>);

// v.Groups().FreeBlock(inodeNo) and v.Blocks().LoadBlocks(count, block) do not compile.
static_assert(!std::is_invocable_v<decltype(&TVolumeGroups::FreeBlock), TVolumeGroups&, TINodeNo>);
static_assert(std::is_invocable_v<decltype(&TVolumeGroups::FreeBlock), TVolumeGroups&, TBlockNo>);
static_assert(!std::is_invocable_v<decltype(&TBlockReader::LoadBlocks), TBlockReader&, int, TBlockNo>);
static_assert(std::is_invocable_v<decltype(&TBlockReader::LoadBlocks), TBlockReader&, TBlockNo, int>);
static_assert(!std::is_invocable_v<decltype(&TVolumeGeometry::GroupOfINode), TVolumeGeometry&, TBlockNo>);

// A block plus a count is a block; the distance between two blocks is a count.
static_assert(std::is_same_v<decltype(TBlockNo() + 1), TBlockNo>);
static_assert(std::is_same_v<decltype(TBlockNo() - 1u), TBlockNo>);
static_assert(std::is_same_v<decltype(TBlockNo() - TBlockNo()), uint64_t>);
static_assert(!std::is_invocable_v<std::plus<>, TBlockNo, TINodeNo>);
static_assert(!std::is_invocable_v<std::plus<>, TBlockNo, TBlockNo>);

TEST(Numbers, ArithmeticKeepsTheKindAndComparesWithRawBounds)
{
  const TBlockNo first(100);
  EXPECT_EQ((first + 5).Value(), 105u);
  EXPECT_EQ(TBlockNo(130) - first, 30u);
  EXPECT_TRUE(first < TBlockNo(101));
  EXPECT_TRUE(first < 101u && first >= 100 && 99 < first);
  EXPECT_TRUE(TBlockNo(0) == 0 && !TBlockNo(0) && TBlockNo(7));
  // Against a bound of another width or sign the comparison is exact.
  EXPECT_FALSE(TINodeNo(1) < -1);
  EXPECT_TRUE(TBlockNo(uint64_t{1} << 40) > UINT32_MAX);
  TGroupNo g(1);
  ++g;
  g += 2;
  EXPECT_EQ(g.Value(), 4u);
}

} // namespace
