#include "engine/BlockGroup.h"

#include "engine/DebugLog.h"
#include "engine/EngineError.h"

#include <algorithm>
#include <cstring>

TBlockGroup::TBlockGroup(TLinuxPartition& volume, TGroupNo groupNumber) : Vol(volume), Number(groupNumber)
{
  TGroupDescriptor d = volume.GroupDescriptor(groupNumber);
  Start = d.bg_block_bitmap();
  InodeBitmapStart = d.bg_inode_bitmap();
  InodeTableStart = d.bg_inode_table();
  // Areas must lie inside the volume and on the device: a hostile descriptor
  // must not make us allocate for metadata that is not there. With flex_bg
  // they may lie in any group.
  const uint64_t blocks = volume.Layout().BlocksCount;
  const int64_t device = volume.DeviceSize();
  const int64_t blockSize = volume.BlockSize();
  auto inside = [&](uint64_t first, int64_t count) {
    return first > 0 && first < blocks && static_cast<int64_t>(blocks - first) >= count &&
           (device < 0 || volume.StartOffset() + static_cast<int64_t>(first + count) * blockSize <= device);
  };
  const bool blockBitmapInside = inside(Start, volume.BlockBitmapBlocks());
  const bool inodeBitmapInside = inside(InodeBitmapStart, volume.InodeBitmapBlocks());
  // Reading needs only the inode table: a bitmap elsewhere reads as empty.
  if (!inside(InodeTableStart, volume.InodeTableBlocks()) ||
      (volume.IsWritable() && (!blockBitmapInside || !inodeBitmapInside)))
    throw EEngineError("Group " + std::to_string(groupNumber) + " has its bitmaps or inode table outside the volume");
  for (const auto& [isInside, what] : {std::pair{blockBitmapInside, "block"}, std::pair{inodeBitmapInside, "inode"}})
    if (!isInside)
      DebugWarning("Group " + std::to_string(groupNumber) + " has its " + what +
                   " bitmap outside the volume: it is read as empty");
  Contiguous = blockBitmapInside && inodeBitmapInside &&
               InodeBitmapStart == Start + static_cast<uint64_t>(volume.BlockBitmapBlocks()) &&
               InodeTableStart == InodeBitmapStart + static_cast<uint64_t>(volume.InodeBitmapBlocks());
  InodeBitmapOffset = static_cast<size_t>(blockSize) * volume.BlockBitmapBlocks();
  InodeTableOffset = InodeBitmapOffset + static_cast<size_t>(blockSize) * volume.InodeBitmapBlocks();

  const TLinuxPartition::TGroupInit init = volume.GroupInit(groupNumber);
  const bool blockUninit = !init.BlockBitmap;
  const bool inodeUninit = !init.InodeBitmap;
  const int perGroup = static_cast<int>(volume.Superblock().s_inodes_per_group());
  UsedInodes = init.UsedInodes;
  if (Contiguous && !blockUninit && UsedInodes == perGroup) {
    Run = volume.LoadBlocks(static_cast<uint32_t>(Start), volume.MetadataBlocksPerGroup());
    if (!Run)
      throw EEngineError("Read failed!, invalid Handle");
  } else {
    LoadAreas(blockUninit, blockBitmapInside, inodeBitmapInside);
  }
  volume.CheckBitmapChecksums(groupNumber, !blockUninit && blockBitmapInside ? BlockBitmap() : nullptr,
                              !inodeUninit && inodeBitmapInside ? InodeBitmap() : nullptr);
}

// Area by area, each into its place in the run, so the rest of the engine sees
// one layout: what was never initialised is not read.
void TBlockGroup::LoadAreas(bool blockBitmapComputed, bool readBlockBitmap, bool readInodeBitmap)
{
  const int blockSize = Vol.BlockSize();
  const int total = Vol.MetadataBlocksPerGroup();
  Run = Vol.UnreadBlocks(total);
  if (!Run)
    throw EEngineError("Read failed!, invalid Handle");
  std::memset(Run.get(), 0, static_cast<size_t>(total) * blockSize);
  const int tableBlocks =
    static_cast<int>((static_cast<int64_t>(UsedInodes) * Vol.InodeSize() + blockSize - 1) / blockSize);
  struct Area {
    uint64_t First;
    int Count;
    size_t Offset;
  } areas[] = {{Start, blockBitmapComputed || !readBlockBitmap ? 0 : Vol.BlockBitmapBlocks(), 0},
               {InodeBitmapStart, UsedInodes > 0 && readInodeBitmap ? Vol.InodeBitmapBlocks() : 0, InodeBitmapOffset},
               {InodeTableStart, tableBlocks, InodeTableOffset}};
  try {
    for (const Area& a : areas) {
      if (a.Count == 0)
        continue;
      // Counted once for the whole run above.
      Vol.LoadBlocksInto(Run.get() + a.Offset, static_cast<uint32_t>(a.First), a.Count);
      Vol.UncountBlocks(a.Count);
    }
  } catch (...) {
    Vol.ReleaseBlocks(Run, total);
    throw;
  }
  // Records past the used ones in the last block read hold no live inode either.
  const size_t usedBytes = static_cast<size_t>(UsedInodes) * Vol.InodeSize();
  std::memset(InodeTable() + usedBytes, 0, static_cast<size_t>(tableBlocks) * blockSize - usedBytes);
  if (blockBitmapComputed)
    ComputeBlockBitmap();
}

// What a block bitmap never written holds: the group's superblock and
// descriptor copies, and its own bitmaps and inode table where they lie in it.
void TBlockGroup::ComputeBlockBitmap()
{
  const TGroupLayout& l = Vol.Layout();
  const uint32_t g = static_cast<uint32_t>(Number);
  uint8_t* bitmap = BlockBitmap();
  l.MarkGroupOverhead(g, bitmap);
  for (int i = 0; i < Vol.BlockBitmapBlocks(); ++i)
    l.MarkBlock(g, Start + i, bitmap);
  for (int i = 0; i < Vol.InodeBitmapBlocks(); ++i)
    l.MarkBlock(g, InodeBitmapStart + i, bitmap);
  for (int i = 0; i < Vol.InodeTableBlocks(); ++i)
    l.MarkBlock(g, InodeTableStart + i, bitmap);
}

TBlockGroup::~TBlockGroup()
{
  if (Released)
    return;
  try {
    Release();
  } catch (const std::exception& e) {
    DebugLog("Error writing group " + std::to_string(Number) + ": " + e.what(), dlOff);
  }
}

void TBlockGroup::Release()
{
  if (Released)
    return;
  Released = true;
  if (Locks > 0)
    DebugLog("Error : freeing locked group", dlOff);
  WriteBack(TArea::Bitmaps);
  WriteBack(TArea::Table);
  Vol.ReleaseBlocks(Run, Vol.MetadataBlocksPerGroup());
}

uint8_t* TBlockGroup::INodeRecord(int index)
{
  return InodeTable() + static_cast<size_t>(Vol.InodeSize()) * index;
}
