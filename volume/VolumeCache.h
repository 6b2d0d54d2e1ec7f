#pragma once
// What a layer above keeps of an open volume across calls (the files layer's
// pointer blocks and directory tails). The volume owns it while it is open
// and tells it what happens to blocks, so that everyone else sees the device
// as it would be without the cache.
#include "volume/Numbers.h"

class IVolumeCache
{
public:
  virtual ~IVolumeCache() = default;
  // A lock on the block is about to read it: write back what is held of it
  // (when changed) and forget it.
  virtual void Settle(TBlockNo /*block*/) {}
  // The block was freed: forget it without writing.
  virtual void Drop(TBlockNo /*block*/) {}
  // Flush and Close: everything held reaches the device.
  virtual void SettleAll() {}
};
