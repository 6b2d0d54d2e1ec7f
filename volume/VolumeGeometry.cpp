/*
 * Turns the superblock into the sizes, counts and positions the volume works with, and keeps the
 * group descriptor table in memory. ReadSuperblock comes first and fixes the block size, Check
 * then validates the fields and derives the layout, and LoadDescriptors reads the table that
 * layout describes. GroupDescriptor depends on all three. When the primary superblock fails its
 * magic, the first backup replaces it and SuperGroup records that.
 */
#include "volume/VolumeGeometry.h"

#include "volume/BlockReader.h"
#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/Features.h"
#include "volume/VolumeDevice.h"

namespace {

// ⌈a / b⌉ for non-negative a and positive b.
int64_t CeilDiv(int64_t a, int64_t b) { return a / b + (a % b > 0 ? 1 : 0); }

// 3, 5 and 7 to some power: the groups (from 0) that keep sparse copies.
bool IsPowerOf(uint32_t n, uint32_t base)
{
  // With base 3, 45 goes to 15, then 5, and stops, so it is no power; 1 is the zeroth power and
  // passes, 0 does not.
  while (n > 1 && n % base == 0)
    n /= base;
  return n == 1;
}

} // namespace

TGroupDescriptor TVolumeGeometry::GroupDescriptor(TGroupNo g)
{
  if (g < 1 || g > Groups || !Descriptors)
    throw EEngineError("Group " + std::to_string(g.Value()) + " has no descriptor");
  const size_t size = GroupLayout.DescriptorSize;
  // Descriptors lie back to back from group 1 on, so group 3 with 64-byte descriptors starts at
  // byte 128 of the loaded table.
  return TGroupDescriptor(Descriptors.get() + size * (g.Value() - 1), static_cast<int>(size));
}

// Inodes count from 1 as groups do: with 8192 per group, inode 8192 is in group 1 and 8193 in
// group 2.
TGroupNo TVolumeGeometry::GroupOfINode(TINodeNo n) const { return TGroupNo((n.Value() - 1) / Super.s_inodes_per_group() + 1); }

bool TVolumeGeometry::GroupCarriesCopies(TGroupNo g) const
{
  if (!Super.HasRoCompat(EXT2_FEATURE_RO_COMPAT_SPARSE_SUPER))
    return true;
  const uint32_t index = g.Value() - 1;
  return index <= 1 || IsPowerOf(index, 3) || IsPowerOf(index, 5) || IsPowerOf(index, 7);
}

void TVolumeGeometry::ReadSuperblock(TVolumeDevice& device, TBlockReader& reader, const std::string& name)
{
  // The geometry can be read more than once; cleared bytes keep an earlier magic from passing when
  // the read below is skipped.
  Super.Bytes.fill(0);
  // A sector size that does not divide 1024, or a container too small to
  // reach the superblock, reads nothing and fails the magic.
  const int sectorSize = device.SectorSize();
  const int64_t bytes = device.ContainerBytes();
  if (sectorSize > 0 && 1024 % sectorSize == 0 && (bytes < 0 || bytes > 1024))
    device.ReadSectors(1024 / sectorSize, 1024 / sectorSize, Super.Data());
  reader.OverlayReplayedSuperblock(Super);
  SuperGroup = 1;
  if (Super.s_magic() != EXT2_SUPER_MAGIC && !ReadBackupSuperblock(device, name))
    RaiseLogged("Could not find valid Superblock");
  DebugLog("Found Valid Superblock", dlMedium);
  // 1 KiB to 64 KiB, as mke2fs makes them.
  const uint32_t log = Super.s_log_block_size();
  if (log > 6)
    RaiseLogged("Unknown block size");
  DebugLog(std::to_string(1 << log) + "k block size", dlMedium);
  BytesPerBlock = 1024 << log;
  BlockSectors = BytesPerBlock / sectorSize;
}

// A damaged primary superblock: the first backup, where mke2fs puts it for
// each block size (the start of group 2, of 8 × block size blocks), as
// e2fsck -b would be told. Its descriptor table is read from there too.
bool TVolumeGeometry::ReadBackupSuperblock(TVolumeDevice& device, const std::string& name)
{
  const int sectorSize = device.SectorSize();
  if (sectorSize <= 0 || 1024 % sectorSize != 0)
    return false;
  const int64_t bytes = device.ContainerBytes();
  for (uint32_t log = 0; log <= 6; ++log) {
    const int64_t blockSize = int64_t{1024} << log;
    // Blocks of 1 KiB start their groups at block 1, hence the extra one: 8193 for log 0, but
    // 32768 for log 2.
    const int64_t block = 8 * blockSize + (log == 0 ? 1 : 0);
    if (bytes >= 0 && (block + 1) * blockSize > bytes)
      break;
    TSuperblock copy;
    device.ReadSectors(block * blockSize / sectorSize, 1024 / sectorSize, copy.Data());
    // The magic alone does not prove the guess: the copy must also name the block size it was
    // looked for with, and groups of 8 × block size blocks.
    if (copy.s_magic() != EXT2_SUPER_MAGIC || copy.s_log_block_size() != log ||
        copy.s_blocks_per_group() != 8 * blockSize)
      continue;
    Super = copy;
    SuperGroup = 2;
    DebugWarning("The superblock of " + name + " is damaged: its backup in block " + std::to_string(block) +
                 " is read instead, and nothing is written");
    return true;
  }
  return false;
}

void TVolumeGeometry::Check(int64_t containerBytes)
{
  const TSuperblock& s = Super;
  if (s.s_rev_level() >= 1) {
    if (s.HasIncompat(EXT3_FEATURE_INCOMPAT_JOURNAL_DEV))
      RaiseLogged("The volume is an external journal, not a filesystem");
    const std::string unreadable = FeaturesBlockingReads(s);
    if (!unreadable.empty())
      RaiseLogged("Unsupported filesystem features: " + unreadable);
    int size = s.s_inode_size();
    // The last test accepts powers of two: 256 & 255 is 0, but 384 & 383 is 256.
    if (size < 128 || size > BytesPerBlock || (size & (size - 1)) != 0)
      RaiseLogged("Unsupported inode size " + std::to_string(size));
    InodeRecordSize = size;
  } else {
    InodeRecordSize = 128;
  }

  std::string error;
  GroupLayout = TGroupLayout::FromSuperblock(s, &error);
  if (!error.empty())
    RaiseLogged(error);
  GroupLayout.TableGroup = SuperGroup;
  const TGroupLayout& l = GroupLayout;
  if (DebugLogWants(dlMedium))
    DebugLog(std::to_string(l.GroupCount) + " groups of " + std::to_string(l.BlocksPerGroup) + " blocks", dlMedium);
  DebugLog("Descriptors take " + std::to_string(l.DescriptorBlocks) + " blocks", dlMedium);
  // Every table block inside the volume and its container.
  auto inside = [&](TBlockNo block) {
    return block < l.BlocksCount &&
           (containerBytes < 0 || static_cast<int64_t>(block.Value() + 1) * BytesPerBlock <= containerBytes);
  };
  // The classic table is one run, so its last block speaks for the rest; the zero test keeps the
  // index from wrapping. Meta group blocks lie apart and are tested one by one.
  bool tableInside = l.ClassicTableBlocks() == 0 || inside(l.DescriptorBlock(l.ClassicTableBlocks() - 1));
  for (uint32_t i = l.ClassicTableBlocks(); tableInside && i < l.DescriptorBlocks; ++i)
    tableInside = inside(l.DescriptorBlock(i));
  if (!tableInside)
    RaiseLogged("Bad superblock: the group descriptor table lies beyond the volume");
  Groups = l.GroupCount;
  DescBlocks = static_cast<int>(l.DescriptorBlocks);

  // Bits to bytes, then bytes to blocks, rounding up both times: 32768 clusters take 4096 bytes,
  // one 4 KiB block.
  BlockBitmapBlockCount = static_cast<int>(CeilDiv(CeilDiv(l.ClustersPerGroup, 8), BytesPerBlock));
  DebugLog("Block bitmap " + std::to_string(BlockBitmapBlockCount) + " blocks", dlMedium);
  InodeBitmapBlockCount = static_cast<int>(CeilDiv(CeilDiv(l.InodesPerGroup, 8), BytesPerBlock));
  DebugLog("inode bitmap " + std::to_string(InodeBitmapBlockCount) + " blocks", dlMedium);
  // Widened before multiplying so the product cannot overflow 32 bits; 8192 records of 256 bytes
  // fill 512 blocks of 4 KiB.
  InodeTableBlockCount =
    static_cast<int>(CeilDiv(static_cast<int64_t>(InodeRecordSize) * l.InodesPerGroup, BytesPerBlock));
  DebugLog("inode table " + std::to_string(InodeTableBlockCount) + " blocks", dlMedium);
  MetadataBlocks = BlockBitmapBlockCount + InodeBitmapBlockCount + InodeTableBlockCount;
  if (MetadataBlocks > static_cast<int64_t>(l.BlocksPerGroup))
    RaiseLogged("Bad superblock: a group's inode table does not fit in the group");
}

void TVolumeGeometry::LoadDescriptors(TBlockReader& reader)
{
  Descriptors.reset(new uint8_t[BlockBytes(DescBlocks)]);
  // A failed read leaves no table, so GroupDescriptor raises instead of handing out half-read
  // bytes. The blocks are counted after success, which pairs with ReleaseDescriptors.
  try {
    ReadDescriptorTable(reader, Descriptors.get(), GroupLayout);
  } catch (...) {
    Descriptors.reset();
    throw;
  }
  reader.CountBlocks(DescBlocks);
}

void TVolumeGeometry::ReleaseDescriptors(TBlockReader& reader)
{
  if (Descriptors)
    reader.ReleaseBlocks(Descriptors, DescBlocks);
}

void TVolumeGeometry::ReadDescriptorTable(TBlockReader& reader, uint8_t* table, const TGroupLayout& l) const
{
  if (l.ClassicTableBlocks() > 0)
    reader.ReadBlocksInto(table, l.DescriptorBlock(0), static_cast<int>(l.ClassicTableBlocks()));
  // Block i goes to its own place in the buffer, so scattered blocks end up as one table that
  // GroupDescriptor can index; the buffer must hold DescriptorBlocks blocks.
  for (uint32_t i = l.ClassicTableBlocks(); i < l.DescriptorBlocks; ++i)
    reader.ReadBlocksInto(table + static_cast<size_t>(i) * BlockBytes(1), l.DescriptorBlock(i), 1);
}
