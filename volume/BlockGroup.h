#pragma once
// One block group: where its bitmaps and inode table lie and what of them was
// ever initialised. Its metadata lives in the volume's shared cache, block by
// block: an inode record is read from the one table block that holds it, a
// bitmap when something asks for it (kept pinned while the group is locked).
#include "volume/LinuxPartition.h"
#include "volume/MetadataCache.h"

#include <cstdint>

class TBlockGroup
{
public:
  // Checks that the group's areas lie inside the volume; reads nothing.
  TBlockGroup(TLinuxPartition& volume, TGroupNo groupNumber);
  TBlockGroup(const TBlockGroup&) = delete;
  TBlockGroup& operator=(const TBlockGroup&) = delete;

  // Gives back the group's pins at close; logs a group still locked.
  void Release();

  TGroupNo GroupNumber() const { return Number; }
  int LockCount() const { return Locks; }
  void Lock() { ++Locks; }
  // At 0 the bitmaps are no longer held.
  int Unlock();

  // The group's bitmaps, read on first use; valid while the group is locked.
  uint8_t* BlockBitmap();
  uint8_t* InodeBitmap();
  // A bitmap's bytes changed: it goes back at the next write-back.
  void MarkBitmapChanged(bool inodes);
  // The on-disk record of inode index (from 0) in this group, not a copy:
  // valid while holder (now pinning its table block) lives.
  uint8_t* INodeRecord(int index, TMetadataPin& holder);
  TGroupDescriptor Descriptor() const { return Vol.Geometry().GroupDescriptor(Number); }
  // Inodes of the table read from the device; the rest (a group never
  // initialised, the unused tail of its table) are zeros, as no live inode
  // lies there.
  int InodesRead() const { return UsedInodes; }

  // Allocation on this group's bitmaps, bits counted from 0 (Allocation.cpp).
  // The first free bit, now in use; raises "No more free INodes in group N" /
  // "No more free Blocks in group N".
  int AllocateINode();
  bool INodeAllocated(int bit);
  void SetINodeAllocated(int bit, bool state);
  int AllocateBlock();
  bool BlockAllocated(int bit);
  void SetBlockAllocated(int bit, bool state);
  // Byte of each bitmap below which every bit is in use: searches begin there.
  int INodeSearchFrom = 0;
  int BlockSearchFrom = 0;
  TLinuxPartition& Volume() const { return Vol; }

private:
  void FillBlockBitmap(uint8_t* buffer);
  void FillInodeBitmap(uint8_t* buffer);
  void FillTableBlock(uint8_t* buffer, int block);
  void ComputeBlockBitmap(uint8_t* bitmap);

  TLinuxPartition& Vol;
  TGroupNo Number;
  int Locks = 0;
  TBlockNo BlockBitmapStart;
  TBlockNo InodeBitmapStart;
  TBlockNo InodeTableStart;
  int UsedInodes = 0;
  bool BlockBitmapInside = true;
  bool InodeBitmapInside = true;
  TGroupInit Init{true, true, 0};
  TMetadataPin BlockBits;
  TMetadataPin InodeBits;
};
