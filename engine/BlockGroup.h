#pragma once
// The loaded metadata of one block group: block bitmap, inode bitmap and inode
// table in one buffer, read once and kept (changes included) until the volume
// closes.
#include "engine/LinuxPartition.h"

#include <cstdint>
#include <vector>

class TBlockGroup
{
public:
  // Reads the group's bitmaps and inode table: one read in the standard
  // layout, area by area when they are not back to back.
  TBlockGroup(TLinuxPartition& volume, TGroupNo groupNumber);
  // Releases if Release was not called; failures are logged, never thrown.
  ~TBlockGroup();
  TBlockGroup(const TBlockGroup&) = delete;
  TBlockGroup& operator=(const TBlockGroup&) = delete;

  // Writes the run back when modified, then hands it back; may raise.
  void Release();

  TGroupNo GroupNumber() const { return Number; }
  int LockCount() const { return Locks; }
  void Lock() { ++Locks; }
  int Unlock() { return --Locks; }

  uint8_t* BlockBitmap() { return Run.get(); }
  uint8_t* InodeBitmap() { return Run.get() + InodeBitmapOffset; }
  uint8_t* InodeTable() { return Run.get() + InodeTableOffset; }
  // The on-disk record of inode index (from 0) in this group; not a copy.
  uint8_t* INodeRecord(int index);
  TBlockNo RunStart() const { return Start; }
  TGroupDescriptor Descriptor() const { return Vol.GroupDescriptor(Number); }
  // The three areas follow each other without gaps (one transfer each way).
  bool IsContiguous() const { return Contiguous; }
  // Inodes of the table read from the device; the rest (a group never
  // initialised, the unused tail of its table) are zeros, as no live inode
  // lies there.
  int InodesRead() const { return UsedInodes; }

  // Set when anything in the run changed. Set alone (no MarkChanged), the
  // whole run goes back.
  bool Modified = false;
  // The bytes [p, p + n) of the run changed: their blocks go back at the next
  // write-back, and only they.
  void MarkChanged(const uint8_t* p, size_t n);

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
  // Writes the changed blocks of the bitmaps, or of the inode table, and keeps
  // the run loaded (the volume's Flush, which orders the two).
  enum class TArea { Bitmaps, Table };
  void WriteBack(TArea area);
  TLinuxPartition& Volume() const { return Vol; }

private:
  void SaveChanged(int from, int to);
  uint64_t DeviceBlock(int index) const;
  void LoadAreas(bool blockBitmapComputed, bool readBlockBitmap, bool readInodeBitmap);
  void ComputeBlockBitmap();

  TLinuxPartition& Vol;
  TGroupNo Number;
  int Locks = 0;
  TBlockBuffer Run;
  size_t InodeBitmapOffset = 0;
  size_t InodeTableOffset = 0;
  TBlockNo Start = 0;
  TBlockNo InodeBitmapStart = 0;
  TBlockNo InodeTableStart = 0;
  int UsedInodes = 0;
  bool Contiguous = true;
  bool Released = false;
  std::vector<bool> Changed; // by block of the run
};
