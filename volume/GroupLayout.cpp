/*
 * Works out from the superblock's numbers where block groups, superblock copies and descriptor
 * table blocks lie. FromSuperblock checks the geometry and fills the layout once; the other
 * methods are plain arithmetic on it and rely on those checks for nonzero divisors and counts that
 * fit 32 bits. Groups are counted from 1 outside but turned into an index from 0 wherever the disk
 * format's rules apply. A layout returned with an error text is half filled and must not be used.
 */
#include "volume/GroupLayout.h"

#include "volume/Superblock.h"

#include <algorithm>

namespace {

// Rounds up without computing a + b - 1, which could overflow: 10 by 4 gives 2 + 1.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return a / b + (a % b ? 1 : 0); }

// n is base to some power (1 included).
bool IsPowerOf(uint32_t n, uint32_t base)
{
  while (n > 1 && n % base == 0)
    n /= base;
  return n == 1;
}

std::string Bad(const std::string& what) { return "Bad superblock: " + what; }

} // namespace

TGroupLayout TGroupLayout::FromSuperblock(const TSuperblock& s, std::string* error)
{
  TGroupLayout l;
  error->clear();
  l.BlockSize = 1024 << s.s_log_block_size();
  l.BlocksCount = s.BlocksCount();
  l.FirstDataBlock = s.s_first_data_block();
  l.InodesPerGroup = s.s_inodes_per_group();
  const uint64_t bitsPerBlock = 8 * static_cast<uint64_t>(l.BlockSize);

  if (l.FirstDataBlock >= l.BlocksCount || l.FirstDataBlock > 1) {
    *error = Bad("first data block " + std::to_string(l.FirstDataBlock) + " of " + std::to_string(l.BlocksCount) +
                 " blocks");
    return l;
  }
  const uint64_t perGroup = s.s_blocks_per_group();
  uint64_t clustersPerGroup = perGroup;
  if (s.HasRoCompat(EXT4_FEATURE_RO_COMPAT_BIGALLOC)) {
    const uint32_t logCluster = s.s_log_cluster_size();
    // The first comparison protects the unsigned subtraction in the second, and the limit of 16
    // keeps the shift below valid.
    if (logCluster < s.s_log_block_size() || logCluster - s.s_log_block_size() > 16) {
      *error = Bad("cluster size 2^" + std::to_string(logCluster) + " KiB");
      return l;
    }
    l.BlocksPerCluster = 1u << (logCluster - s.s_log_block_size());
    clustersPerGroup = s.s_clusters_per_group();
    // Multiplied in 64 bits, so a large count cannot wrap into a match: 2048 clusters of 16 blocks
    // must be exactly 32768 blocks.
    if (clustersPerGroup * l.BlocksPerCluster != perGroup) {
      *error = Bad(std::to_string(perGroup) + " blocks in groups of " + std::to_string(clustersPerGroup) +
                   " clusters of " + std::to_string(l.BlocksPerCluster));
      return l;
    }
  }
  // A group's bitmap must fit one block and fill whole bytes: 4096-byte blocks allow up to 32768
  // clusters. The lower limit also rules out dividing by zero further down.
  if (clustersPerGroup < 8 || clustersPerGroup > bitsPerBlock || clustersPerGroup % 8 != 0) {
    *error = Bad(std::to_string(perGroup) + " blocks per group");
    return l;
  }
  if (l.InodesPerGroup < 1 || l.InodesPerGroup > bitsPerBlock) {
    *error = Bad(std::to_string(l.InodesPerGroup) + " inodes per group");
    return l;
  }
  l.BlocksPerGroup = static_cast<uint32_t>(perGroup);
  l.ClustersPerGroup = static_cast<uint32_t>(clustersPerGroup);

  if (s.Is64Bit()) {
    const uint32_t size = s.s_desc_size();
    // A power of two has a single bit set, so size & (size - 1) is 0.
    if (size < 64 || size > 1024 || (size & (size - 1)) != 0) {
      *error = Bad("descriptor size " + std::to_string(size));
      return l;
    }
    l.DescriptorSize = size;
  }
  const uint64_t groups = CeilDiv(l.BlocksCount - l.FirstDataBlock, perGroup);
  // A table larger than the volume is not a volume (and no 32-bit count).
  const uint64_t descBlocks = CeilDiv(groups * l.DescriptorSize, static_cast<uint64_t>(l.BlockSize));
  // Past this test both counts fit the 32-bit fields they are cast to.
  if (groups > UINT32_MAX / 2 || descBlocks >= l.BlocksCount) {
    *error = Bad("the group descriptor table lies beyond the volume");
    return l;
  }
  l.GroupCount = static_cast<uint32_t>(groups);
  l.DescriptorBlocks = static_cast<uint32_t>(descBlocks);
  if (static_cast<uint64_t>(s.s_inodes_count()) > groups * l.InodesPerGroup) {
    *error = Bad(std::to_string(s.s_inodes_count()) + " inodes in " + std::to_string(groups) + " groups of " +
                 std::to_string(l.InodesPerGroup));
    return l;
  }

  l.MetaBg = s.HasIncompat(EXT2_FEATURE_INCOMPAT_META_BG);
  // A first meta group past the table's end means no meta groups at all.
  l.FirstMetaBg = l.MetaBg ? std::min(s.s_first_meta_bg(), l.DescriptorBlocks) : 0;
  l.ReservedGdtBlocks = s.HasCompat(EXT2_FEATURE_COMPAT_RESIZE_INODE) ? s.s_reserved_gdt_blocks() : 0;
  if (s.HasCompat(EXT4_FEATURE_COMPAT_SPARSE_SUPER2)) {
    l.Backups = TBackups::Listed;
    l.BackupGroups[0] = s.s_backup_bgs(0);
    l.BackupGroups[1] = s.s_backup_bgs(1);
  } else if (s.HasRoCompat(EXT2_FEATURE_RO_COMPAT_SPARSE_SUPER)) {
    l.Backups = TBackups::Sparse;
  }
  return l;
}

uint64_t TGroupLayout::GroupBlocks(TGroupNo g) const
{
  // For the last group: with 20001 blocks, first data block 1 and 8192 per group, group 3 starts
  // at 16385 and has 3616.
  if (g < GroupCount)
    return BlocksPerGroup;
  return BlocksCount - GroupFirstBlock(g).Value();
}

TGroupNo TGroupLayout::GroupOfBlock(TBlockNo block) const
{
  // Block 0 of a volume whose data starts at block 1 would wrap the subtraction, so it is counted
  // in group 1.
  if (block < FirstDataBlock)
    return TGroupNo(1);
  return TGroupNo(static_cast<uint32_t>((block.Value() - FirstDataBlock) / BlocksPerGroup + 1));
}

bool TGroupLayout::HasSuperblockCopy(TGroupNo g) const
{
  const uint32_t index = g.Value() - 1;
  if (index == 0)
    return true;
  switch (Backups) {
  case TBackups::All: return true;
  // A listed 0 means no backup and cannot match, as index 0 has already returned.
  case TBackups::Listed: return index == BackupGroups[0] || index == BackupGroups[1];
  case TBackups::Sparse:
    // Indexes 1, 3, 5, 7, 9, 25, 27 and 49 qualify, which are groups 2, 4, 6, 8, 10, 26, 28 and
    // 50.
    return index == 1 || (index % 2 == 1 && (IsPowerOf(index, 3) || IsPowerOf(index, 5) || IsPowerOf(index, 7)));
  }
  return true;
}

TBlockNo TGroupLayout::SuperblockBlock(TGroupNo g) const
{
  const TBlockNo first = GroupFirstBlock(g);
  // 1 KiB blocks with bigalloc start group 1 at block 0; the superblock is block 1.
  return first == 0 && BlockSize == 1024 ? TBlockNo(1) : first;
}

TBlockNo TGroupLayout::DescriptorBlock(uint32_t i) const
{
  if (i < ClassicTableBlocks())
    return SuperblockBlock(TGroupNo(TableGroup)) + 1 + i;
  // The backup of a meta group's block is in its second group.
  TGroupNo g(i * DescriptorsPerBlock() + 1);
  // With 64 descriptors per block, table block 2 lies in group 129 and its backup in group 130. If
  // the meta group has a single group at the volume's end, there is no second one to move to.
  if (TableGroup != 1 && g < GroupCount)
    ++g;
  return HasSuperblockCopy(g) ? SuperblockBlock(g) + 1 : GroupFirstBlock(g);
}

bool TGroupLayout::HasMetaGroupDescriptors(TGroupNo g) const
{
  if (!MetaBg)
    return false;
  const uint32_t perMeta = DescriptorsPerBlock();
  const uint32_t index = g.Value() - 1;
  if (index / perMeta < FirstMetaBg)
    return false;
  // With 64 groups to a meta group, indexes 128, 129 and 191 hold copies and 130 does not.
  const uint32_t at = index % perMeta;
  return at == 0 || at == 1 || at == perMeta - 1;
}

void TGroupLayout::MarkBlock(TGroupNo g, TBlockNo b, uint8_t* bitmap) const
{
  const TBlockNo first = GroupFirstBlock(g);
  // Blocks outside the group are ignored, which keeps the write inside the bitmap.
  if (b < first || b - first >= GroupBlocks(g))
    return;
  // Blocks sharing a cluster set the same bit: at 16 per cluster, block 35 of the group sets bit
  // 2.
  const uint64_t bit = (b - first) / BlocksPerCluster;
  bitmap[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
}

void TGroupLayout::MarkGroupOverhead(TGroupNo g, uint8_t* bitmap) const
{
  auto markRun = [&](TBlockNo first, uint64_t count) {
    for (TBlockNo b = first; b < first + count; ++b)
      MarkBlock(g, b, bitmap);
  };
  if (HasSuperblockCopy(g)) {
    const TBlockNo super = SuperblockBlock(g);
    // Usually one block, but two when the group starts at block 0 and the superblock is in block
    // 1.
    markRun(GroupFirstBlock(g), super - GroupFirstBlock(g) + 1);
    // Reserved descriptor blocks are left out with meta_bg. A run longer than a short group is cut
    // off by MarkBlock.
    markRun(super + 1, ClassicTableBlocks() + (MetaBg ? 0 : ReservedGdtBlocks));
  }
  // The descriptor copy follows the superblock copy if the group has one, else it takes the
  // group's first block, as in DescriptorBlock.
  if (HasMetaGroupDescriptors(g))
    MarkBlock(g, HasSuperblockCopy(g) ? SuperblockBlock(g) + 1 : GroupFirstBlock(g), bitmap);
  // Bits for clusters past the volume's end are kept set.
  for (uint64_t bit = CeilDiv(GroupBlocks(g), BlocksPerCluster); bit < ClustersPerGroup; ++bit)
    bitmap[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
}
