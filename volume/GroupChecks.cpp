// The checks of the group descriptors and bitmaps: their checksums, and what
// a descriptor says was never initialised.
#include "volume/DebugLog.h"
#include "volume/LinuxPartition.h"

#include <algorithm>

void TLinuxPartition::CheckDescriptorChecksums()
{
  if (!Super.HasGroupChecksums())
    return;
  ChecksumReport.DescriptorsChecked = true;
  ChecksumReport.DescriptorsRead = Groups;
  DescriptorHolds.assign(Groups, true);
  for (TGroupNo g = 1; g <= Groups; ++g)
    if (DescriptorChecksumState(Super, Seed, g, GroupDescriptor(g)) == TChecksumState::Mismatch) {
      ChecksumReport.BadDescriptors.push_back(g);
      DescriptorHolds[g - 1] = false;
    }
  // A table damaged throughout says enough in a few lines.
  const auto& bad = ChecksumReport.BadDescriptors;
  constexpr size_t named = 10;
  for (size_t i = 0; i < bad.size() && i < named; ++i)
    DebugWarning("Checksum mismatch in group " + std::to_string(bad[i]) + " descriptor");
  if (bad.size() > named)
    DebugWarning("Checksum mismatch in " + std::to_string(bad.size() - named) + " more group descriptors");
}

std::vector<TGroupNo> TLinuxPartition::TakeBackupDescriptors()
{
  std::vector<TGroupNo> taken;
  if (Writable || SuperblockGroup != 1 || Groups < 2 || !GroupLayout.HasSuperblockCopy(2))
    return taken;
  auto usable = [&](const TGroupDescriptor& d) {
    auto inside = [&](uint64_t first, int count) {
      return first > 0 && first < GroupLayout.BlocksCount && GroupLayout.BlocksCount - first >= uint64_t(count);
    };
    return inside(d.bg_block_bitmap(), BlockBitmapBlockCount) && inside(d.bg_inode_bitmap(), InodeBitmapBlockCount) &&
           inside(d.bg_inode_table(), InodeTableBlockCount);
  };
  std::vector<TGroupNo> damaged;
  for (TGroupNo g = 1; g <= Groups; ++g)
    if (!usable(GroupDescriptor(g)))
      damaged.push_back(g);
  if (damaged.empty())
    return taken;
  TGroupLayout backup = GroupLayout;
  backup.TableGroup = 2;
  const int64_t deviceSize = DeviceSize();
  for (uint32_t i = 0; i < backup.DescriptorBlocks; ++i)
    if (backup.DescriptorBlock(i) >= backup.BlocksCount ||
        (deviceSize >= 0 && Start + static_cast<int64_t>(backup.DescriptorBlock(i) + 1) * BytesPerBlock > deviceSize))
      return taken;
  std::vector<uint8_t> table(BlockBytes(DescBlocks));
  ReadDescriptorTable(table.data(), backup);
  const size_t size = GroupLayout.DescriptorSize;
  for (TGroupNo g : damaged) {
    const TGroupDescriptor copy(table.data() + size * (g - 1), static_cast<int>(size));
    if (!usable(copy))
      continue;
    std::copy(copy.Data(), copy.Data() + size, GroupDescriptor(g).Data());
    taken.push_back(g);
  }
  constexpr size_t named = 10;
  for (size_t i = 0; i < taken.size() && i < named; ++i)
    DebugWarning("Group " + std::to_string(taken[i]) + " has a damaged descriptor: its backup is read instead");
  if (taken.size() > named)
    DebugWarning(std::to_string(taken.size() - named) + " more groups have damaged descriptors: their backups are read instead");
  return taken;
}

// The flags and the unused-inode count are believed only when the
// descriptor's checksum holds: a damaged one must not hide live inodes.
TLinuxPartition::TGroupInit TLinuxPartition::GroupInit(TGroupNo g)
{
  const int perGroup = static_cast<int>(Super.s_inodes_per_group());
  TGroupInit init{true, true, perGroup};
  if (!Super.HasGroupChecksums() || g < 1 || g > Groups || !DescriptorHolds[g - 1])
    return init;
  const TGroupDescriptor d = GroupDescriptor(g);
  init.BlockBitmap = !d.HasFlag(EXT4_BG_BLOCK_UNINIT);
  init.InodeBitmap = !d.HasFlag(EXT4_BG_INODE_UNINIT);
  init.UsedInodes =
    init.InodeBitmap ? perGroup - static_cast<int>(std::min(d.bg_itable_unused(), Super.s_inodes_per_group())) : 0;
  return init;
}

void TLinuxPartition::CheckBitmapChecksums(TGroupNo g, const uint8_t* blockBitmap, const uint8_t* inodeBitmap)
{
  if (!Super.HasMetadataChecksums() || g < 1 || g > BitmapsChecked.size())
    return;
  uint8_t& checked = BitmapsChecked[g - 1];
  if (checked & 1)
    blockBitmap = nullptr;
  if (checked & 2)
    inodeBitmap = nullptr;
  checked |= (blockBitmap ? 1 : 0) | (inodeBitmap ? 2 : 0);
  const TGroupDescriptor d = GroupDescriptor(g);
  if (blockBitmap) {
    const uint32_t sum = BitmapChecksum(Seed, blockBitmap, GroupLayout.ClustersPerGroup / 8);
    NoteBitmapChecksum(g, true, (sum & d.BlockBitmapChecksumMask()) == d.bg_block_bitmap_csum());
  }
  if (inodeBitmap) {
    const uint32_t sum = BitmapChecksum(Seed, inodeBitmap, GroupLayout.InodesPerGroup / 8);
    NoteBitmapChecksum(g, false, (sum & d.InodeBitmapChecksumMask()) == d.bg_inode_bitmap_csum());
  }
}

void TLinuxPartition::NoteBitmapChecksum(TGroupNo g, bool blockBitmap, bool holds)
{
  ChecksumReport.BitmapsChecked = true;
  ++ChecksumReport.BitmapsRead;
  if (holds)
    return;
  const std::string what = "group " + std::to_string(g) + (blockBitmap ? " block bitmap" : " inode bitmap");
  ChecksumReport.BadBitmaps.push_back(what);
  DebugWarning("Checksum mismatch in " + what);
}

// One group at a time, past the cache: the bitmaps are read once here and
// not needed again.
void TLinuxPartition::CheckBitmaps()
{
  if (!Super.HasMetadataChecksums() || !HasGroupList)
    return;
  const int64_t deviceSize = DeviceSize();
  auto inside = [&](uint64_t first, int count) {
    const uint64_t end = first + static_cast<uint64_t>(count);
    return first > 0 && end <= GroupLayout.BlocksCount &&
           (deviceSize < 0 || Start + static_cast<int64_t>(end) * BytesPerBlock <= deviceSize);
  };
  std::vector<uint8_t> blockBitmap(BlockBytes(BlockBitmapBlockCount));
  std::vector<uint8_t> inodeBitmap(BlockBytes(InodeBitmapBlockCount));
  for (TGroupNo g = 1; g <= Groups; ++g) {
    const TGroupInit init = GroupInit(g);
    const TGroupDescriptor d = GroupDescriptor(g);
    const uint8_t checked = BitmapsChecked[g - 1];
    const bool readBlock = !(checked & 1) && init.BlockBitmap && inside(d.bg_block_bitmap(), BlockBitmapBlockCount);
    const bool readInode = !(checked & 2) && init.InodeBitmap && inside(d.bg_inode_bitmap(), InodeBitmapBlockCount);
    if (readBlock)
      ReadBlocks(blockBitmap.data(), d.bg_block_bitmap(), BlockBitmapBlockCount, false);
    if (readInode)
      ReadBlocks(inodeBitmap.data(), d.bg_inode_bitmap(), InodeBitmapBlockCount, false);
    CheckBitmapChecksums(g, readBlock ? blockBitmap.data() : nullptr, readInode ? inodeBitmap.data() : nullptr);
  }
}
