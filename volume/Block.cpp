#include "volume/Block.h"

#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/LittleEndian.h"

#include <cstring>

void RaiseBlockOutOfRange(int64_t blockNumber)
{
  throw EEngineError("Block number " + std::to_string(blockNumber) + " is out of range!");
}

TBlock::TBlock(TLinuxPartition& volume, TBlockNo blockNumber) : TBlock(volume, blockNumber, true) {}

// The read logs its sector at High and a short read past an image's end at Low.
TBlock::TBlock(TLinuxPartition& volume, TBlockNo blockNumber, TWhole)
  : TBlock(volume, blockNumber, DebugLogWants(dlLow))
{
}

TBlock::TBlock(TLinuxPartition& volume, TBlockNo blockNumber, bool readOld) : Vol(volume), Number(blockNumber)
{
  if (blockNumber >= volume.Superblock().BlocksCount())
    RaiseBlockOutOfRange(blockNumber);
  volume.SettleCachedBlock(Number);
  if (Number == 0) {
    Buffer.reset(new uint8_t[static_cast<size_t>(volume.BlockSize())]);
    Clear();
    return;
  }
  const TSuperblock& s = volume.Superblock();
  GroupNumber = static_cast<uint32_t>((Number - s.s_first_data_block()) / s.s_blocks_per_group() + 1);
  if (DebugLogWants(dlHigh))
    DebugLog("*Lock data block " + std::to_string(Number) + " (group = " + std::to_string(GroupNumber) + ")", dlHigh);
  Buffer = readOld ? volume.LoadBlocks(Number, 1) : volume.UnreadBlocks(1);
  if (!Buffer)
    throw EEngineError("Read failed!, invalid Handle");
}

TBlock::~TBlock()
{
  if (Released)
    return;
  try {
    Release();
  } catch (const std::exception& e) {
    DebugLog(std::string("Error releasing block ") + std::to_string(Number) + ": " + e.what(), dlOff);
  }
}

void TBlock::Release()
{
  if (Released)
    return;
  Released = true;
  if (Number == 0) {
    Buffer.reset();
    return;
  }
  if (Modified) {
    // A failed write still gives the buffer back, so that the leak report
    // at close does not hide the write's own error.
    try {
      Vol.SaveBlocks(Buffer.get(), Number, 1);
    } catch (...) {
      Vol.ReleaseBlocks(Buffer, 1);
      throw;
    }
  }
  Vol.ReleaseBlocks(Buffer, 1);
}

void TBlock::Clear()
{
  std::memset(Buffer.get(), 0, static_cast<size_t>(Vol.BlockSize()));
  Modified = true;
}

void TBlock::CheckEntry(int i) const
{
  if (i < 1 || i > Vol.EntriesPerIndirectBlock())
    throw EEngineError("Indirect Block " + std::to_string(i) + " is out of range!");
}

TBlockNo TBlock::Entry(int i) const
{
  CheckEntry(i);
  return Get32(Buffer.get() + 4 * (i - 1));
}

void TBlock::SetEntry(int i, TBlockNo blockNumber)
{
  CheckEntry(i);
  if (blockNumber >= Vol.Superblock().BlocksCount() || blockNumber > UINT32_MAX)
    RaiseBlockOutOfRange(blockNumber);
  Put32(Buffer.get() + 4 * (i - 1), static_cast<uint32_t>(blockNumber));
  Modified = true;
}
