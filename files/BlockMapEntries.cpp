/*
 * Reads and writes single pointers of an indirect block; both directions share one check of the
 * 1-based index before it becomes a byte offset, so entry 3 lies at byte 8.
 */
#include "files/BlockMapEntries.h"

#include "volume/EngineError.h"
#include "volume/LittleEndian.h"

namespace {

void CheckEntry(const TBlock& block, int i)
{
  if (i < 1 || i > block.Volume().Geometry().EntriesPerIndirectBlock())
    throw EEngineError("Indirect Block " + std::to_string(i) + " is out of range!");
}

} // namespace

TBlockNo PointerEntry(const TBlock& block, int i)
{
  CheckEntry(block, i);
  return TBlockNo(Get32(block.Data() + 4 * static_cast<size_t>(i - 1)));
}

void SetPointerEntry(TBlock& block, int i, TBlockNo blockNumber)
{
  CheckEntry(block, i);
  // Tested before the write, since the cast below would drop the high bits of a larger number.
  if (blockNumber >= block.Volume().Geometry().Superblock().BlocksCount() || blockNumber > UINT32_MAX)
    RaiseBlockOutOfRange(blockNumber);
  Put32(block.Data() + 4 * static_cast<size_t>(i - 1), static_cast<uint32_t>(blockNumber.Value()));
  block.Modified = true;
}
