/*
 * Keeps one pointer block per depth in memory and writes it back only if it changed. Settling
 * writes a changed block and empties its slot, while dropping only empties it; a Number of 0 marks
 * an empty slot.
 */
#include "engine/Block.h"
#include "engine/LinuxPartition.h"

#include <cstring>

uint8_t* TLinuxPartition::CachedPointerBlock(int depth, uint32_t number, bool fresh)
{
  if (number == 0 || number >= Super.s_blocks_count())
    RaiseBlockOutOfRange(number);
  TPointerCache::TSlot& slot = Pointers.Slots.at(static_cast<size_t>(depth));
  if (slot.Number != number) {
    // Settled before the buffer is reused. This also sets the slot's Number to 0, so a load that
    // throws leaves an empty slot.
    SettlePointerBlock(slot.Number);
    if (!slot.Data)
      slot.Data.reset(new uint8_t[BytesPerBlock]);
    if (fresh) {
      std::memset(slot.Data.get(), 0, static_cast<size_t>(BytesPerBlock));
    } else {
      LoadBlocksInto(slot.Data.get(), number, 1);
      UncountBlocks(1);
    }
    slot.Number = number;
    // The zeros of a fresh block are not on the device yet, so it counts as changed from the
    // start.
    slot.Dirty = fresh;
  }
  return slot.Data.get();
}

void TLinuxPartition::MarkPointerBlockDirty(int depth) { Pointers.Slots.at(static_cast<size_t>(depth)).Dirty = true; }

// The number is taken by value: callers pass slot.Number, which is cleared here before the write
// needs it.
void TLinuxPartition::SettlePointerBlock(uint32_t number)
{
  if (number == 0)
    return;
  for (TPointerCache::TSlot& slot : Pointers.Slots) {
    if (slot.Number != number)
      continue;
    // Forgotten first: a failed write must not be tried again over the block
    // once it may belong to someone else.
    slot.Number = 0;
    if (slot.Dirty) {
      slot.Dirty = false;
      SaveBlocks(slot.Data.get(), number, 1);
    }
  }
}

void TLinuxPartition::SettlePointerBlocks()
{
  for (TPointerCache::TSlot& slot : Pointers.Slots)
    SettlePointerBlock(slot.Number);
}

void TLinuxPartition::DropPointerBlock(uint32_t number)
{
  for (TPointerCache::TSlot& slot : Pointers.Slots)
    if (slot.Number == number) {
      slot.Number = 0;
      slot.Dirty = false;
    }
}
