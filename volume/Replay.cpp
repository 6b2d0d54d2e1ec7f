// The journal replayed in memory: the volume's reads overlaid with the
// newest committed copies its journal holds.
#include "volume/BigEndian.h"
#include "volume/EngineError.h"
#include "volume/JournalFormat.h"
#include "volume/LinuxPartition.h"

#include <cstring>

void TLinuxPartition::ReplayInMemory(TReplayedBlocks blocks)
{
  if (Dev.IsWritable())
    throw EEngineError("A journal is replayed in memory only on a volume opened read-only");
  // What was read without the overlay is dropped before SetReplay and read again after it, so that
  // old and replayed bytes do not mix.
  Reader.Caches().SettleAll();
  Reader.Caches().Clear();
  DestroyGroups();
  Geo.ReleaseDescriptors(Reader);
  Reader.SetReplay(std::move(blocks));
  Health.ForgetUnreplayedJournal();
  try {
    ReadSuperblock();
    DumpSuperblock();
    Geo.Check(Dev.ContainerBytes());
    LoadDescriptors();
  } catch (...) {
    // The old groups and descriptors are gone by now, so the volume cannot go on as it was.
    Close();
    throw;
  }
}

void TBlockReader::ReadDeviceBlock(TBlockNo block, uint8_t* buffer)
{
  const int sectors = Geometry.SectorsPerBlock();
  Device.ReadSectors(static_cast<int64_t>(block.Value()) * sectors, sectors, buffer);
}

// Expects buffer to hold the blocks from first already and overwrites only the replayed ones: with
// first 100 and 4096-byte blocks, block 103 lands at byte 12288. With quiet set, a failed read
// returns false and may leave the buffer partly overlaid.
bool TBlockReader::OverlayReplayed(uint8_t* buffer, TBlockNo first, uint64_t count, bool quiet)
{
  const int blockSize = Geometry.BlockSize();
  for (const TReplayedBlocks::TEntry& e : Replay.Within(first, count)) {
    uint8_t* block = buffer + (e.Block - first) * static_cast<uint64_t>(blockSize);
    if (!quiet)
      ReadDeviceBlock(e.Source, block);
    else if (!Device.ReadWhole(static_cast<int64_t>(e.Source.Value()) * blockSize, block, static_cast<uint32_t>(blockSize)))
      return false;
    // The journal blanks a first word equal to its own magic, so it is put back here.
    if (e.Escaped)
      PutBE32(block, JBD2_MAGIC);
  }
  return true;
}

void TBlockReader::OverlayReplayedSuperblock(TSuperblock& super)
{
  if (Replay.Empty())
    return;
  // The superblock is bytes 1024 to 2047: block 1 of 1 KiB blocks, else in block 0.
  const int blockSize = Geometry.BlockSize();
  const TBlockNo block(1024 / static_cast<uint64_t>(blockSize));
  const auto entries = Replay.Within(block, 1);
  if (entries.empty())
    return;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[Geometry.BlockBytes(1)]);
  ReadDeviceBlock(entries.front().Source, copy.get());
  if (entries.front().Escaped)
    PutBE32(copy.get(), JBD2_MAGIC);
  // The offset is 0 with 1 KiB blocks and 1024 with larger ones.
  std::memcpy(super.Data(), copy.get() + 1024 % blockSize, TSuperblock::Size);
}
