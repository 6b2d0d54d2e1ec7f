#pragma once
// The volume as the committed transactions of its journal leave it: for each
// block the journal holds, the block of the volume (inside the journal) that
// holds its newest copy. Reads overlay these copies; nothing is ever written.
#include "volume/Numbers.h"

#include <cstdint>
#include <span>
#include <vector>

class TReplayedBlocks
{
public:
  struct TEntry
  {
    TBlockNo Block;  // the volume block replayed
    TBlockNo Source; // the volume block holding its copy
    bool Escaped;    // the copy's first four bytes stand for the journal magic
  };

  TReplayedBlocks() = default;
  explicit TReplayedBlocks(std::vector<TEntry> entries);

  bool Empty() const { return Entries.empty(); }
  size_t Size() const { return Entries.size(); }
  // The entries of blocks first .. first + count - 1, in block order.
  std::span<const TEntry> Within(TBlockNo first, uint64_t count) const;

private:
  std::vector<TEntry> Entries; // sorted by Block
};
