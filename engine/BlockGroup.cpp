#include "engine/BlockGroup.h"

#include "engine/DebugLog.h"
#include "engine/EngineError.h"

TBlockGroup::TBlockGroup(TLinuxPartition& volume, int groupNumber) : Vol(volume), Number(groupNumber)
{
  TGroupDescriptor d = volume.GroupDescriptor(groupNumber);
  Start = d.bg_block_bitmap();
  InodeBitmapStart = d.bg_inode_bitmap();
  InodeTableStart = d.bg_inode_table();
  // Areas must lie inside the volume and on the device: a hostile descriptor
  // must not make us allocate for metadata that is not there.
  const int64_t blocks = volume.Superblock().s_blocks_count();
  const int64_t device = volume.DeviceSize();
  const int64_t blockSize = volume.BlockSize();
  auto inside = [&](int64_t first, int64_t count) {
    return first > 0 && first + count <= blocks &&
           (device < 0 || volume.StartOffset() + (first + count) * blockSize <= device);
  };
  if (!inside(Start, volume.BlockBitmapBlocks()) || !inside(InodeBitmapStart, volume.InodeBitmapBlocks()) ||
      !inside(InodeTableStart, volume.InodeTableBlocks()))
    throw EEngineError("Group " + std::to_string(groupNumber) + " has its bitmaps or inode table outside the volume");
  Contiguous = InodeBitmapStart == Start + static_cast<uint32_t>(volume.BlockBitmapBlocks()) &&
               InodeTableStart == InodeBitmapStart + static_cast<uint32_t>(volume.InodeBitmapBlocks());
  InodeBitmapOffset = static_cast<size_t>(blockSize) * volume.BlockBitmapBlocks();
  InodeTableOffset = InodeBitmapOffset + static_cast<size_t>(blockSize) * volume.InodeBitmapBlocks();
  if (Contiguous) {
    Run = volume.LoadBlocks(Start, volume.MetadataBlocksPerGroup());
  } else {
    Run.reset(new uint8_t[static_cast<size_t>(blockSize) * volume.MetadataBlocksPerGroup()]);
    Transfer(false);
  }
  if (!Run)
    throw EEngineError("Read failed!, invalid Handle");
}

// A group whose areas are apart moves area by area, each into its place in the
// run, so the rest of the engine sees one layout.
void TBlockGroup::Transfer(bool write)
{
  struct Area {
    uint32_t First;
    int Count;
    size_t Offset;
  } areas[] = {{Start, Vol.BlockBitmapBlocks(), 0},
               {InodeBitmapStart, Vol.InodeBitmapBlocks(), InodeBitmapOffset},
               {InodeTableStart, Vol.InodeTableBlocks(), InodeTableOffset}};
  if (write) {
    for (const Area& a : areas)
      Vol.SaveBlocks(Run.get() + a.Offset, a.First, a.Count);
    return;
  }
  int loaded = 0;
  try {
    for (const Area& a : areas) {
      Vol.LoadBlocksInto(Run.get() + a.Offset, a.First, a.Count);
      loaded += a.Count;
    }
  } catch (...) {
    Vol.UncountBlocks(loaded);
    throw;
  }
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
  if (Modified) {
    if (Contiguous)
      Vol.SaveBlocks(Run.get(), Start, Vol.MetadataBlocksPerGroup());
    else
      Transfer(true);
  }
  Vol.ReleaseBlocks(Run, Vol.MetadataBlocksPerGroup());
}

uint8_t* TBlockGroup::INodeRecord(int index)
{
  return InodeTable() + static_cast<size_t>(Vol.InodeSize()) * index;
}
