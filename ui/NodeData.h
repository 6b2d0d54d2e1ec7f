#pragma once
// The record behind every tree node and every file-list item: one directory
// entry with the inode fields the window shows, copied when its directory
// was read.
#include "volume/Numbers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TLinuxPartition;

struct TNodeData
{
  TINodeNo InodeNumber{2};       // 2 for a volume's top node
  TINodeNo ParentInodeNumber{2}; // the directory holding the entry
  std::string Name;               // as stored on disk; empty for a top node
  bool Loaded = false;            // a directory's entries have been read
  TLinuxPartition* Volume = nullptr; // referred to, not owned
  uint16_t Mode = 0;
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  uint64_t Size = 0;
  int64_t MTime = 0;
  // A loaded directory's non-directory entries, in directory order.
  std::vector<std::unique_ptr<TNodeData>> Files;
};
