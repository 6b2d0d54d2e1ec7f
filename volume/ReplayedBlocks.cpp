/*
 * Sorts the replayed entries once, so that two binary searches find those in a block range.
 */
#include "volume/ReplayedBlocks.h"

#include <algorithm>

TReplayedBlocks::TReplayedBlocks(std::vector<TEntry> entries) : Entries(std::move(entries))
{
  std::sort(Entries.begin(), Entries.end(), [](const TEntry& a, const TEntry& b) { return a.Block < b.Block; });
}

std::span<const TReplayedBlocks::TEntry> TReplayedBlocks::Within(TBlockNo first, uint64_t count) const
{
  const auto byBlock = [](const TEntry& e, TBlockNo b) { return e.Block < b; };
  const auto begin = std::lower_bound(Entries.begin(), Entries.end(), first, byBlock);
  // The end is exclusive: of blocks 5, 9 and 12, first 9 and count 3 give only 9.
  const auto end = std::lower_bound(begin, Entries.end(), first + count, byBlock);
  return {begin, end};
}
