#include "volume/BlockGroup.h"

#include "volume/DebugLog.h"
#include "volume/EngineError.h"

#include <cstring>

TBlockGroup::TBlockGroup(TLinuxPartition& volume, TGroupNo groupNumber) : Vol(volume), Number(groupNumber)
{
  TGroupDescriptor d = volume.Geometry().GroupDescriptor(groupNumber);
  BlockBitmapStart = TBlockNo(d.bg_block_bitmap());
  InodeBitmapStart = TBlockNo(d.bg_inode_bitmap());
  InodeTableStart = TBlockNo(d.bg_inode_table());
  // Areas must lie inside the volume and on the device: a hostile descriptor
  // must not make us read or write what is not there. With flex_bg they may
  // lie in any group.
  const uint64_t blocks = volume.Geometry().Layout().BlocksCount;
  const int64_t device = volume.Device().DeviceSize();
  const int64_t blockSize = volume.Geometry().BlockSize();
  auto inside = [&](TBlockNo start, int64_t count) {
    const uint64_t first = start.Value();
    return first > 0 && first < blocks && static_cast<int64_t>(blocks - first) >= count &&
           (device < 0 || volume.Device().StartOffset() + (static_cast<int64_t>(first) + count) * blockSize <= device);
  };
  BlockBitmapInside = inside(BlockBitmapStart, volume.Geometry().BlockBitmapBlocks());
  InodeBitmapInside = inside(InodeBitmapStart, volume.Geometry().InodeBitmapBlocks());
  // Reading needs only the inode table: a bitmap elsewhere reads as empty.
  if (!inside(InodeTableStart, volume.Geometry().InodeTableBlocks()) ||
      (volume.IsWritable() && (!BlockBitmapInside || !InodeBitmapInside)))
    throw EEngineError("Group " + std::to_string(groupNumber.Value()) + " has its bitmaps or inode table outside the volume");
  for (const auto& [isInside, what] : {std::pair{BlockBitmapInside, "block"}, std::pair{InodeBitmapInside, "inode"}})
    if (!isInside)
      DebugWarning("Group " + std::to_string(groupNumber.Value()) + " has its " + what +
                   " bitmap outside the volume: it is read as empty");
  Init = volume.Checks().GroupInit(groupNumber);
  UsedInodes = Init.UsedInodes;
}

int TBlockGroup::Unlock()
{
  if (--Locks <= 0) {
    BlockBits.Reset();
    InodeBits.Reset();
  }
  return Locks;
}

void TBlockGroup::Release()
{
  if (Locks > 0)
    DebugLog("Error : freeing locked group", dlOff);
  BlockBits.Reset();
  InodeBits.Reset();
}

uint8_t* TBlockGroup::BlockBitmap()
{
  if (!BlockBits)
    BlockBits = Vol.Blocks().Metadata().Get(BlockBitmapStart, Vol.Geometry().BlockBitmapBlocks(), TMetadataKind::Bitmap,
                                   [this](uint8_t* buffer) { FillBlockBitmap(buffer); });
  return BlockBits.Data();
}

uint8_t* TBlockGroup::InodeBitmap()
{
  if (!InodeBits)
    InodeBits = Vol.Blocks().Metadata().Get(InodeBitmapStart, Vol.Geometry().InodeBitmapBlocks(), TMetadataKind::Bitmap,
                                   [this](uint8_t* buffer) { FillInodeBitmap(buffer); });
  return InodeBits.Data();
}

void TBlockGroup::MarkBitmapChanged(bool inodes)
{
  (inodes ? InodeBits : BlockBits).MarkChanged();
}

// What was never initialised is not read: a block bitmap is computed, an
// inode bitmap is empty. A bitmap read is checked once per open.
void TBlockGroup::FillBlockBitmap(uint8_t* buffer)
{
  const size_t bytes = Vol.Geometry().BlockBytes(Vol.Geometry().BlockBitmapBlocks());
  if (!Init.BlockBitmap || !BlockBitmapInside) {
    std::memset(buffer, 0, bytes);
    if (!Init.BlockBitmap)
      ComputeBlockBitmap(buffer);
    return;
  }
  Vol.Blocks().ReadBlocksInto(buffer, BlockBitmapStart, Vol.Geometry().BlockBitmapBlocks());
  Vol.Checks().CheckBitmapChecksums(Number, buffer, nullptr);
}

void TBlockGroup::FillInodeBitmap(uint8_t* buffer)
{
  const size_t bytes = Vol.Geometry().BlockBytes(Vol.Geometry().InodeBitmapBlocks());
  if (!Init.InodeBitmap || !InodeBitmapInside) {
    std::memset(buffer, 0, bytes);
    return;
  }
  Vol.Blocks().ReadBlocksInto(buffer, InodeBitmapStart, Vol.Geometry().InodeBitmapBlocks());
  Vol.Checks().CheckBitmapChecksums(Number, nullptr, buffer);
}

// Records past the used ones hold no live inode: they read as zeros.
void TBlockGroup::FillTableBlock(uint8_t* buffer, int block)
{
  const int blockSize = Vol.Geometry().BlockSize();
  const int perBlock = blockSize / Vol.Geometry().InodeSize();
  const int first = block * perBlock;
  if (first >= UsedInodes) {
    std::memset(buffer, 0, static_cast<size_t>(blockSize));
    return;
  }
  Vol.Blocks().ReadBlocksInto(buffer, InodeTableStart + static_cast<uint64_t>(block), 1);
  const int live = UsedInodes - first;
  const size_t recordBytes = static_cast<size_t>(Vol.Geometry().InodeSize());
  if (live < perBlock)
    std::memset(buffer + static_cast<size_t>(live) * recordBytes, 0, static_cast<size_t>(perBlock - live) * recordBytes);
}

// What a block bitmap never written holds: the group's superblock and
// descriptor copies, and its own bitmaps and inode table where they lie in it.
void TBlockGroup::ComputeBlockBitmap(uint8_t* bitmap)
{
  const TGroupLayout& l = Vol.Geometry().Layout();
  const TGroupNo g = Number;
  l.MarkGroupOverhead(g, bitmap);
  auto mark = [&](uint64_t first, int count) {
    for (uint64_t block = first; block < first + static_cast<uint64_t>(count); ++block)
      l.MarkBlock(g, TBlockNo(block), bitmap);
  };
  mark(BlockBitmapStart.Value(), Vol.Geometry().BlockBitmapBlocks());
  mark(InodeBitmapStart.Value(), Vol.Geometry().InodeBitmapBlocks());
  mark(InodeTableStart.Value(), Vol.Geometry().InodeTableBlocks());
}

uint8_t* TBlockGroup::INodeRecord(int index, TMetadataPin& holder)
{
  const size_t offset = static_cast<size_t>(Vol.Geometry().InodeSize()) * static_cast<size_t>(index);
  const int block = static_cast<int>(offset / static_cast<size_t>(Vol.Geometry().BlockSize()));
  holder = Vol.Blocks().Metadata().Get(InodeTableStart + static_cast<uint64_t>(block), 1, TMetadataKind::Table,
                              [this, block](uint8_t* buffer) { FillTableBlock(buffer, block); });
  return holder.Data() + offset % static_cast<size_t>(Vol.Geometry().BlockSize());
}
