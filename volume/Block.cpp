/*
 * Holds one block's bytes in memory for the life of the object. Construction checks the number and
 * gets a buffer from the volume's block reader; release saves the buffer if Modified is set and
 * hands it back, which keeps the reader's count balanced. The destructor releases too but turns an
 * exception into a log line, so a caller that must learn of a failed write calls Release itself.
 */
#include "volume/Block.h"

#include "volume/DebugLog.h"
#include "volume/EngineError.h"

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
  if (blockNumber >= volume.Geometry().Superblock().BlocksCount())
    RaiseBlockOutOfRange(blockNumber);
  volume.Blocks().Caches().Settle(Number);
  // This comes before the group is computed, since 0 minus a first data block of 1 would wrap.
  // Clear sets Modified, but Release tests for number 0 before it looks at that flag.
  if (Number == 0) {
    Buffer.reset(new uint8_t[static_cast<size_t>(volume.Geometry().BlockSize())]);
    Clear();
    return;
  }
  const TSuperblock& s = volume.Geometry().Superblock();
  // Groups count from 1: with first data block 1 and 8192 blocks per group, block 8193 gives 8192
  // / 8192 + 1 = 2.
  GroupNumber = TGroupNo(static_cast<uint32_t>((Number.Value() - s.s_first_data_block()) / s.s_blocks_per_group() + 1));
  if (DebugLogWants(dlHigh))
    DebugLog("*Lock data block " + std::to_string(Number.Value()) + " (group = " + std::to_string(GroupNumber.Value()) + ")", dlHigh);
  Buffer = readOld ? volume.Blocks().LoadBlocks(Number, 1) : volume.Blocks().UnreadBlocks(1);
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
    DebugLog(std::string("Error releasing block ") + std::to_string(Number.Value()) + ": " + e.what(), dlOff);
  }
}

void TBlock::Release()
{
  if (Released)
    return;
  // Set before the write, so that after a failed one the destructor neither writes again nor
  // returns the buffer twice.
  Released = true;
  if (Number == 0) {
    Buffer.reset();
    return;
  }
  if (Modified) {
    // A failed write still gives the buffer back, so that the leak report
    // at close does not hide the write's own error.
    try {
      Vol.WriteBack().SaveBlocks(Buffer.get(), Number, 1);
    } catch (...) {
      Vol.Blocks().ReleaseBlocks(Buffer, 1);
      throw;
    }
  }
  Vol.Blocks().ReleaseBlocks(Buffer, 1);
}

void TBlock::Clear()
{
  std::memset(Buffer.get(), 0, static_cast<size_t>(Vol.Geometry().BlockSize()));
  Modified = true;
}
