#pragma once
// The volume's block groups with their bitmaps, and the allocator that hands
// out and takes back inodes and blocks on them. Every bit change keeps the
// group's and the superblock's free counts in step and marks what the
// write-back must write.
#include "volume/Numbers.h"

#include <memory>
#include <vector>

class TBlockGroup;
class TLinuxPartition;

class TVolumeGroups
{
public:
  explicit TVolumeGroups(TLinuxPartition& volume);
  ~TVolumeGroups();
  TVolumeGroups(const TVolumeGroups&) = delete;
  TVolumeGroups& operator=(const TVolumeGroups&) = delete;

  // Slots for count groups, none loaded; Destroy gives back their pins.
  void Create(uint32_t count);
  void Destroy();
  // Forgets the groups without giving anything back (a failed Close).
  void Forget();
  bool IsLoaded() const { return HasGroupList; }

  TBlockGroup& LockBlockGroup(TGroupNo g);
  void UnLockBlockGroup(TGroupNo g);
  // The loaded group g without changing its count (holders of a lock only).
  TBlockGroup* LoadedBlockGroup(TGroupNo g);

  // Errors are EEngineError with the texts below; what an operation did before
  // an error stays done unless it says otherwise.

  // A free inode / block by the bitmaps, now in use. The preference (a group,
  // 0 for none) is replaced by the group with the most free items when it has
  // none free, and holds the group used on return. Raises "No more free
  // INodes in group N" / "No more free Blocks in group N" when that group's
  // bitmap is full. Inodes are handed out by AllocateINode (files/), which
  // also passes over live inodes a damaged bitmap shows free.
  // An item freed is handed out again only once the write-back that frees it
  // on the device is done (Flush, WriteInOrder).
  TINodeNo TakeFreeINode(TGroupNo& preference);
  TBlockNo AllocateBlock(TGroupNo& preference);
  // Clear the bit (an item already free changes nothing) at the next
  // write-back, after everything that stopped naming the item is written.
  // FreeBlock(0) does nothing; a block outside the volume raises "Block
  // number N is out of range!".
  void FreeINode(TINodeNo n);
  void FreeBlock(TBlockNo b);
  TGroupNo BestGroupForINode();
  TGroupNo BestGroupForBlock();
  // Free blocks by the groups' counts, as the allocator sees them.
  int FreeBlockCount();
  // The write-back's turn for the frees: their bits cleared now; false when
  // there were none.
  bool ApplyPendingFrees();

private:
  TLinuxPartition& Volume;
  std::vector<std::unique_ptr<TBlockGroup>> GroupSlots;
  bool HasGroupList = false;
  std::vector<TBlockNo> PendingBlockFrees;
  std::vector<TINodeNo> PendingINodeFrees;
};
