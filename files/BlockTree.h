#pragma once
// The shape of an ext2 block map, and the only place that knows it: twelve
// direct pointers in the record, then a single, a double and a triple
// indirect tree of pointer blocks with p entries each. Levels count up from
// the data: a data block is level 0, a pointer block naming data blocks
// level 1, the top of the triple tree level 3.
#include "volume/Numbers.h"

#include <cstdint>

class TBlockTree
{
public:
  static constexpr int DirectBlocks = 12;
  static constexpr int Trees = 3;

  explicit TBlockTree(uint64_t entriesPerBlock) : P(entriesPerBlock) {}

  uint64_t EntriesPerBlock() const { return P; }
  // Data blocks below one pointer at this level: p^level.
  uint64_t Span(int level) const
  {
    uint64_t blocks = 1;
    for (int l = 0; l < level; ++l)
      blocks *= P;
    return blocks;
  }
  uint64_t MaxBlocks() const { return DirectBlocks + Span(1) + Span(2) + Span(3); }

  // Where logical block k (from 0) sits: the i_block slot, the height of the
  // tree there (0 for a direct block), the entry (from 1) in the pointer
  // block of each level 1..Levels, and k's place within the tree.
  struct TPath
  {
    int Slot = 0;
    int Levels = 0;
    int Entry[Trees + 1] = {0, 0, 0, 0}; // by level; Entry[0] unused
    uint64_t Within = 0;
  };
  // False past MaxBlocks.
  bool Locate(TFileBlock block, TPath& path) const
  {
    uint64_t k = block.Value();
    if (k < DirectBlocks) {
      path = TPath{};
      path.Slot = static_cast<int>(k);
      path.Within = 0;
      return true;
    }
    k -= DirectBlocks;
    for (int levels = 1; levels <= Trees; ++levels) {
      if (k < Span(levels)) {
        path = TPath{};
        path.Slot = DirectBlocks + levels - 1;
        path.Levels = levels;
        path.Within = k;
        for (int level = 1; level <= levels; ++level)
          path.Entry[level] = static_cast<int>(k / Span(level - 1) % P) + 1;
        return true;
      }
      k -= Span(levels);
    }
    return false;
  }

  // Pointer blocks a map of n data blocks needs besides them: each tree's
  // top block, then one block per started span of each level below.
  uint64_t PointerBlocksFor(uint64_t n) const
  {
    uint64_t pointers = 0;
    uint64_t rest = n > DirectBlocks ? n - DirectBlocks : 0;
    for (int levels = 1; levels <= Trees && rest > 0; ++levels) {
      const uint64_t here = rest < Span(levels) ? rest : Span(levels);
      pointers += 1;
      for (int level = 1; level < levels; ++level)
        pointers += (here + Span(level) - 1) / Span(level);
      rest -= here;
    }
    return pointers;
  }

private:
  uint64_t P;
};
