#pragma once
// Where a volume's block groups and their fixed metadata lie, worked out from
// the superblock alone: group sizes, clusters (bigalloc), the descriptor size
// (64bit) and the blocks of the descriptor table (meta_bg), and which groups
// keep backups (sparse_super, sparse_super2). No device: every layout can be
// checked on numbers. Groups are counted from 1, as everywhere in the volume.
#include "volume/Numbers.h"

#include <cstdint>
#include <string>

class TSuperblock;

struct TGroupLayout
{
  int BlockSize = 1024;
  uint64_t BlocksCount = 0;
  uint64_t FirstDataBlock = 0;
  uint32_t BlocksPerGroup = 0;
  // Bits of a block bitmap: one per cluster, a cluster being one block
  // without bigalloc.
  uint32_t ClustersPerGroup = 0;
  uint32_t BlocksPerCluster = 1;
  uint32_t InodesPerGroup = 0;
  uint32_t GroupCount = 0;
  uint32_t DescriptorSize = 32;
  // Blocks of the whole descriptor table.
  uint32_t DescriptorBlocks = 0;
  bool MetaBg = false;
  // With meta_bg: table blocks kept right after the superblock; the others lie
  // at the start of the meta group they describe.
  uint32_t FirstMetaBg = 0;
  uint32_t ReservedGdtBlocks = 0;
  enum class TBackups { All, Sparse, Listed } Backups = TBackups::All;
  // sparse_super2: the two groups (counted from 0 on disk, 0 for none).
  uint32_t BackupGroups[2] = {0, 0};
  // The group whose copy of the descriptor table is read: 1, or 2 when the
  // primary superblock was damaged and its backup is read.
  uint32_t TableGroup = 1;

  // The layout of a superblock whose block size is valid; an empty text in
  // *error when the geometry is sound, else what is wrong ("Bad superblock: ...").
  static TGroupLayout FromSuperblock(const TSuperblock& superblock, std::string* error);

  uint32_t DescriptorsPerBlock() const { return static_cast<uint32_t>(BlockSize) / DescriptorSize; }
  TBlockNo GroupFirstBlock(TGroupNo g) const
  {
    return TBlockNo(FirstDataBlock + static_cast<uint64_t>(g.Value() - 1) * BlocksPerGroup);
  }
  // Blocks of group g inside the volume: the last group may be shorter.
  uint64_t GroupBlocks(TGroupNo g) const;
  TGroupNo GroupOfBlock(TBlockNo block) const;
  uint64_t ClusterOfBlock(TBlockNo block) const { return block.Value() / BlocksPerCluster; }
  bool HasSuperblockCopy(TGroupNo g) const;
  // The block holding group g's superblock copy: for group 1 the block that
  // holds byte 1024 of the volume.
  TBlockNo SuperblockBlock(TGroupNo g) const;
  // Table blocks right after the superblock and its backups.
  uint32_t ClassicTableBlocks() const { return MetaBg ? FirstMetaBg : DescriptorBlocks; }
  // Block i (from 0) of the descriptor table of TableGroup.
  TBlockNo DescriptorBlock(uint32_t i) const;
  // Group g holds a copy of its meta group's descriptor block (meta_bg: the
  // first, second and last group of the meta group).
  bool HasMetaGroupDescriptors(TGroupNo g) const;

  // Sets the bits (clusters, from the group's first) of what a group's block
  // bitmap marks without any allocation: superblock and descriptor copies,
  // reserved descriptor blocks, and the bits past the end of a short last
  // group. The bitmap has ClustersPerGroup bits. (Bitmaps and inode tables
  // are the volume's to add: they can lie anywhere with flex_bg.)
  void MarkGroupOverhead(TGroupNo g, uint8_t* bitmap) const;
  // Sets the bit of block b in group g's bitmap when b lies in g.
  void MarkBlock(TGroupNo g, TBlockNo b, uint8_t* bitmap) const;
};
