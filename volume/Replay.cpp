// The journal replayed in memory: the volume's reads overlaid with the
// newest committed copies its journal holds.
#include "volume/BigEndian.h"
#include "volume/EngineError.h"
#include "volume/JournalFormat.h"
#include "volume/LinuxPartition.h"

#include <cstring>

void TLinuxPartition::ReplayInMemory(TReplayedBlocks blocks)
{
  if (Writable)
    throw EEngineError("A journal is replayed in memory only on a volume opened read-only");
  SettleCaches();
  Caches.clear();
  DestroyGroups();
  if (Descriptors)
    ReleaseBlocks(Descriptors, DescBlocks);
  Replay = std::move(blocks);
  UnreplayedJournal = false;
  try {
    ReadSuperblock();
    DumpSuperblock();
    CheckGeometry();
    LoadDescriptors();
  } catch (...) {
    Close();
    throw;
  }
}

void TLinuxPartition::ReadDeviceBlock(TBlockNo block, uint8_t* buffer)
{
  ReadSectors(static_cast<int64_t>(block) * BlockSectors, BlockSectors, buffer);
}

bool TLinuxPartition::OverlayReplayed(uint8_t* buffer, uint64_t first, uint64_t count, bool quiet)
{
  for (const TReplayedBlocks::TEntry& e : Replay.Within(first, count)) {
    uint8_t* block = buffer + (e.Block - first) * static_cast<uint64_t>(BytesPerBlock);
    if (!quiet)
      ReadDeviceBlock(e.Source, block);
    else if (!ReadWhole(static_cast<int64_t>(e.Source) * BytesPerBlock, block, static_cast<uint32_t>(BytesPerBlock)))
      return false;
    if (e.Escaped)
      PutBE32(block, JBD2_MAGIC);
  }
  return true;
}

void TLinuxPartition::OverlayReplayedSuperblock()
{
  // The superblock is bytes 1024 to 2047: block 1 of 1 KiB blocks, else in block 0.
  const uint64_t block = 1024 / static_cast<uint64_t>(BytesPerBlock);
  const auto entries = Replay.Within(block, 1);
  if (entries.empty())
    return;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[BlockBytes(1)]);
  ReadDeviceBlock(entries.front().Source, copy.get());
  if (entries.front().Escaped)
    PutBE32(copy.get(), JBD2_MAGIC);
  std::memcpy(Super.Data(), copy.get() + 1024 % BytesPerBlock, TSuperblock::Size);
}
