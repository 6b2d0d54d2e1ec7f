/*
 * Reads blocks from the device and lays the journal's replayed copies over them, so that callers
 * see one view of the volume. LoadBlocks, LoadBlocksInto and TryLoadBlocksInto share ReadBlocks
 * and add to Allocated only once the bytes are in, so a failed read leaves the count as it was.
 * The metadata cache exists from StartMetadata until EndMetadata or DropMetadata.
 */
#include "volume/BlockReader.h"

#include "volume/DebugLog.h"

TBlockReader::TBlockReader(TLinuxPartition& volume, TVolumeDevice& device, const TVolumeGeometry& geometry)
  : Volume(volume), Device(device), Geometry(geometry)
{
}

TBlockBuffer TBlockReader::LoadBlocks(TBlockNo first, int count)
{
  if (!Device.IsOpen())
    return nullptr;
  TBlockBuffer buffer(new uint8_t[Geometry.BlockBytes(count)]);
  // Does the counting as well; adding to Allocated here would count the blocks twice.
  LoadBlocksInto(buffer.get(), first, count);
  return buffer;
}

TBlockBuffer TBlockReader::UnreadBlocks(int count)
{
  if (!Device.IsOpen())
    return nullptr;
  Allocated += count;
  return TBlockBuffer(new uint8_t[Geometry.BlockBytes(count)]);
}

void TBlockReader::LoadBlocksInto(uint8_t* buffer, TBlockNo first, int count)
{
  ReadBlocks(buffer, first, count, false);
  Allocated += count;
}

bool TBlockReader::TryLoadBlocksInto(uint8_t* buffer, TBlockNo first, int count)
{
  if (!ReadBlocks(buffer, first, count, true))
    return false;
  Allocated += count;
  return true;
}

bool TBlockReader::ReadBlocks(uint8_t* buffer, TBlockNo first, int count, bool quiet)
{
  const int blockSize = Geometry.BlockSize();
  if (quiet) {
    const uint32_t want = static_cast<uint32_t>(count) * static_cast<uint32_t>(blockSize);
    // The quiet path addresses the device in bytes, the other one in sectors. The overlay comes
    // after the device read in both, or the device's older bytes would cover the journal's copies.
    return Device.ReadWhole(static_cast<int64_t>(first.Value()) * blockSize, buffer, want) &&
           (Replay.Empty() || OverlayReplayed(buffer, first, static_cast<uint64_t>(count), true));
  }
  // With 8 sectors to a block, block 10 starts at sector 80.
  const int64_t sector = static_cast<int64_t>(first.Value()) * Geometry.SectorsPerBlock();
  if (DebugLogWants(dlHigh))
    DebugLog(" block " + std::to_string(first.Value()) + " starts at sector no " + std::to_string(sector), dlHigh);
  Device.ReadSectors(sector, static_cast<int64_t>(count) * Geometry.SectorsPerBlock(), buffer);
  if (!Replay.Empty())
    OverlayReplayed(buffer, first, static_cast<uint64_t>(count), false);
  return true;
}

std::optional<TDeviceSpan> TBlockReader::PlainSpan(TBlockNo first, int count) const
{
  if (count <= 0)
    return std::nullopt;
  // One replayed block in the range is enough to refuse the whole span, as the device's bytes
  // would be stale there.
  if (!Replay.Empty() && !Replay.Within(first, static_cast<uint64_t>(count)).empty())
    return std::nullopt;
  const uint64_t blockSize = static_cast<uint64_t>(Geometry.BlockSize());
  return Device.PlainSpan(static_cast<int64_t>(first.Value() * blockSize), static_cast<uint64_t>(count) * blockSize);
}

void TBlockReader::ReleaseBlocks(TBlockBuffer& buffer, int count)
{
  // The count must be the one the buffer was obtained with, or the leak report at close is wrong.
  Allocated -= count;
  buffer.reset();
}

void TBlockReader::StartMetadata() { MetaCache = std::make_unique<TMetadataCache>(Volume, MetadataBytes); }

void TBlockReader::EndMetadata()
{
  if (!MetaCache)
    return;
  // Both kinds are written before the cache goes; if a write throws, reset is not reached and the
  // cache stays.
  MetaCache->WriteBack(TMetadataKind::Bitmap);
  MetaCache->WriteBack(TMetadataKind::Table);
  MetaCache.reset();
}
