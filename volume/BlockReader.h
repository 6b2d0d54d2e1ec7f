#pragma once
// How the volume's blocks are read: every block read passes through here, the
// one place where a journal replayed in memory stands in for what the device
// holds. Counts the block buffers handed out (a leak shows at close) and keeps
// the caches of an open volume: its metadata blocks and the layers' caches.
#include "volume/MetadataCache.h"
#include "volume/Numbers.h"
#include "volume/ReplayedBlocks.h"
#include "volume/VolumeCaches.h"
#include "volume/VolumeDevice.h"
#include "volume/VolumeGeometry.h"

#include <cstdint>
#include <memory>
#include <optional>

class TLinuxPartition;

class TBlockReader
{
public:
  TBlockReader(TLinuxPartition& volume, TVolumeDevice& device, const TVolumeGeometry& geometry);

  // A new buffer holding count blocks from block first; empty when closed.
  TBlockBuffer LoadBlocks(TBlockNo first, int count);
  // A buffer for count blocks the caller fills whole, nothing read; counted
  // like LoadBlocks, empty when closed.
  TBlockBuffer UnreadBlocks(int count);
  // Reads count blocks into a caller's buffer, counted like LoadBlocks.
  void LoadBlocksInto(uint8_t* buffer, TBlockNo first, int count);
  // Reads count blocks into a buffer the caller owns, not counted (the
  // metadata cache's).
  void ReadBlocksInto(uint8_t* buffer, TBlockNo first, int count) { ReadBlocks(buffer, first, count, false); }
  // Reads count blocks quietly: false, with nothing counted or logged, on a
  // failure or a short read, which the caller then repeats block by block to
  // get each block's own messages. True is counted like LoadBlocksInto.
  bool TryLoadBlocksInto(uint8_t* buffer, TBlockNo first, int count);
  // Where blocks first .. first + count - 1 lie on the device, for a copy the
  // kernel makes from there, when reading them gives the device's bytes as
  // they are: the volume is open, the blocks lie inside it and no journal
  // copy stands in for any of them. Else nothing, and they are to be read.
  std::optional<TDeviceSpan> PlainSpan(TBlockNo first, int count) const;
  void ReleaseBlocks(TBlockBuffer& buffer, int count);
  int AllocatedBlocks() const { return Allocated; }
  // For buffers counted by LoadBlocksInto, and buffers of the volume's own.
  void UncountBlocks(int count) { Allocated -= count; }
  void CountBlocks(int count) { Allocated += count; }
  // What a failed Close leaves: nothing is counted any more.
  void ForgetCounts() { Allocated = 0; }

  // From now on every read sees the blocks of the journal's committed
  // transactions in place of what the device holds; empty: the device's.
  void SetReplay(TReplayedBlocks blocks) { Replay = std::move(blocks); }
  // The replayed view, or nullptr when the volume is read as it stands.
  const TReplayedBlocks* Replayed() const { return Replay.Empty() ? nullptr : &Replay; }
  // One block as the device holds it, never replayed (the journal's own blocks).
  void ReadDeviceBlock(TBlockNo block, uint8_t* buffer);
  // The superblock as the replayed journal has it, when it holds a copy.
  void OverlayReplayedSuperblock(TSuperblock& super);

  // Every group's bitmaps and inode-table blocks, while the groups are loaded.
  TMetadataCache& Metadata() { return *MetaCache; }
  // The bound of that cache in bytes, from the next Open on (tests make it
  // tiny so that blocks are forgotten and read again all the time).
  void SetMetadataCacheSize(size_t bytes) { MetadataBytes = bytes; }
  void StartMetadata();
  // Writes back what is changed (for a volume closed without Close's
  // write-back), then forgets the cache; without writing, when dropped.
  void EndMetadata();
  void DropMetadata() { MetaCache.reset(); }
  // The layers' caches, until the volume closes.
  TVolumeCaches& Caches() { return VolumeCaches; }

private:
  // Quiet: no log lines, false on a failure or short read; else logs and raises.
  bool ReadBlocks(uint8_t* buffer, TBlockNo first, int count, bool quiet);
  // Puts the replayed copies of blocks first .. first + count - 1 into buffer.
  // Quietly: false, with nothing logged, when a copy cannot be read.
  bool OverlayReplayed(uint8_t* buffer, TBlockNo first, uint64_t count, bool quiet);

  TLinuxPartition& Volume;
  TVolumeDevice& Device;
  const TVolumeGeometry& Geometry;
  int Allocated = 0;
  size_t MetadataBytes = TMetadataCache::DefaultBytes;
  std::unique_ptr<TMetadataCache> MetaCache;
  TVolumeCaches VolumeCaches;
  TReplayedBlocks Replay;
};
