#pragma once
// One inode of a volume: holds a lock on its block group for its lifetime and
// refers to its record inside the group's inode table (not a copy).
#include "files/INodeRecord.h"

#include <cstdint>

class TLinuxPartition;

class TINode
{
public:
  // Raises for an inode number outside 1..s_inodes_count or a group that
  // cannot be loaded; then no lock is held.
  TINode(TLinuxPartition& volume, uint32_t inodeNumber);
  // Marks the group modified when Modified is set, then unlocks it.
  ~TINode();
  TINode(const TINode&) = delete;
  TINode& operator=(const TINode&) = delete;

  TLinuxPartition& Volume;
  const uint32_t InodeNumber;
  const int Group;
  const int Index;
  TINodeRecord Rec;
  bool Modified = false;
  int GoalGroup;
  const int PtrsPerBlock;
  const int PtrsPerBlock2;
  const int PtrsPerBlock3;

  // The size in bytes: i_size, with the high half for regular files on
  // revision-1 volumes.
  uint64_t Size() const;
  void SetSize(uint64_t size);
  // False for inodes whose block map holds no blocks: device nodes and fifos
  // and sockets (the map holds a device number or nothing) and fast symbolic
  // links (the map holds the target text).
  bool HasDataBlocks() const;
  bool IsFastSymbolicLink() const;
};
