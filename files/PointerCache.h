#pragma once
// The pointer blocks on the path of the block last appended to a file, kept
// across appends so that a run of them reads and writes each pointer block
// once instead of once per data block. A lock on one of these blocks (TBlock)
// writes it back and drops it first, so everyone else sees the device as it
// would be without the cache; Flush and Close write back what is left.
#include "volume/VolumeCache.h"

#include <array>
#include <cstdint>
#include <memory>

class TLinuxPartition;

class TPointerCache : public IVolumeCache
{
public:
  explicit TPointerCache(TLinuxPartition& volume) : Volume(volume) {}

  // The pointer block at level 1 to 3 (see BlockTree.h), read once (or zeros
  // for a fresh block).
  uint8_t* Block(int level, TBlockNo number, bool fresh);
  void MarkDirty(int level);

  void Settle(TBlockNo number) override;
  void Drop(TBlockNo number) override;
  void SettleAll() override;

private:
  struct TSlot
  {
    TBlockNo Number; // 0: empty
    std::unique_ptr<uint8_t[]> Data;
    bool Dirty = false;
  };
  TLinuxPartition& Volume;
  // One slot per level.
  std::array<TSlot, 3> Slots;
};
