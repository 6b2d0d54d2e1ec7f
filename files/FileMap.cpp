#include "files/FileMap.h"

#include "volume/LinuxPartition.h"
#include "files/BlockMap.h"
#include "files/ExtentMap.h"
#include "files/INode.h"
#include "files/InlineData.h"

std::unique_ptr<TFileMap> FileMapOf(TINode& inode)
{
  // A flag counts only where the volume's features allow it: a stray bit on
  // an ext2 volume leaves the block map in charge, as e2fsck would.
  const uint32_t flags = inode.Rec.i_flags();
  const TSuperblock& s = inode.Volume.Geometry().Superblock();
  if (KeepsDataInline(inode))
    return std::make_unique<TInlineDataMap>(inode);
  if ((flags & EXT4_EXTENTS_FL) && s.HasIncompat(EXT4_FEATURE_INCOMPAT_EXTENTS))
    return std::make_unique<TExtentMap>(inode);
  return std::make_unique<TBlockMap>(inode);
}

TNewFileMapSizes NewFileMapSizes(const TLinuxPartition& volume, uint64_t dataBlocks)
{
  const TBlockTree tree = BlockTreeOf(volume);
  return {tree.MaxBlocks(), tree.PointerBlocksFor(dataBlocks)};
}

uint64_t WalkFileMap(TINode& inode, TFileMapPolicy& policy, uint64_t size) { return inode.Map().Walk(policy, size); }

uint64_t WalkFileMap(TINode& inode, TFileMapPolicy& policy) { return WalkFileMap(inode, policy, inode.Size()); }
