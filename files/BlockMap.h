#pragma once
// The ext2 block map as a file map: the walk that every reader and writer
// shares, recursive by level, in file order, stopping as soon as the bytes
// accounted for reach the size; lookups; and growth by one block at the end
// with the pointer blocks it needs (kept across appends in TPointerCache).
#include "files/BlockTree.h"
#include "files/FileMap.h"

class TLinuxPartition;
class TINode;

// The shape of a block map on this volume.
TBlockTree BlockTreeOf(const TLinuxPartition& volume);

class TBlockMap : public TFileMap
{
public:
  explicit TBlockMap(TINode& inode);

  TFileRun Lookup(TFileBlock logical) override;
  uint64_t Walk(TFileMapPolicy& policy, uint64_t size) override;
  uint64_t MaxBlocks() const override { return Tree.MaxBlocks(); }
  uint64_t MapBlocksFor(uint64_t dataBlocks) const override { return Tree.PointerBlocksFor(dataBlocks); }
  TBlockNo Append(TFileBlock logical, int& mapBlocks) override;
  void Clear() override;
  void Dump() const override;

private:
  TINode& INode;
  TLinuxPartition& Volume;
  TBlockTree Tree;
};
