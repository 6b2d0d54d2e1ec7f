/*
 * Holds one pointer block per level and writes a changed one back when its slot is needed for
 * another block or when it is settled. Number 0 marks an empty slot, which is why Block refuses it
 * as a block number.
 */
#include "files/PointerCache.h"

#include "volume/Block.h"
#include "volume/LinuxPartition.h"

#include <cstring>

uint8_t* TPointerCache::Block(int level, TBlockNo number, bool fresh)
{
  if (number == 0 || number >= Volume.Geometry().Superblock().BlocksCount())
    RaiseBlockOutOfRange(number);
  TSlot& slot = Slots.at(static_cast<size_t>(level - 1));
  if (slot.Number != number) {
    // Settling also empties the slot, so if the load below throws, no number is left claiming a
    // half-filled buffer.
    Settle(slot.Number);
    const size_t size = static_cast<size_t>(Volume.Geometry().BlockSize());
    if (!slot.Data)
      slot.Data.reset(new uint8_t[size]);
    if (fresh) {
      std::memset(slot.Data.get(), 0, size);
    } else {
      Volume.Blocks().LoadBlocksInto(slot.Data.get(), number, 1);
      Volume.Blocks().UncountBlocks(1);
    }
    slot.Number = number;
    // A fresh block's zeros exist only in this buffer, so it must be written even if nobody
    // changes it.
    slot.Dirty = fresh;
  }
  return slot.Data.get();
}

void TPointerCache::MarkDirty(int level) { Slots.at(static_cast<size_t>(level - 1)).Dirty = true; }

void TPointerCache::Settle(TBlockNo number)
{
  if (number == 0)
    return;
  for (TSlot& slot : Slots) {
    if (slot.Number != number)
      continue;
    // Forgotten first: a failed write must not be tried again over the block
    // once it may belong to someone else.
    slot.Number = TBlockNo();
    if (slot.Dirty) {
      slot.Dirty = false;
      Volume.WriteBack().SaveBlocks(slot.Data.get(), number, 1);
    }
  }
}

void TPointerCache::SettleAll()
{
  for (TSlot& slot : Slots)
    Settle(slot.Number);
}

void TPointerCache::Drop(TBlockNo number)
{
  for (TSlot& slot : Slots)
    if (slot.Number == number) {
      // Unlike Settle, this discards unwritten changes.
      slot.Number = TBlockNo();
      slot.Dirty = false;
    }
}
