#pragma once
// A lock on one filesystem block: the block is read at creation and written
// back at release when Modified is set. Block 0 (a hole in a block map) gives a
// private block of zeros that never touches the device.
#include "engine/LinuxPartition.h"

#include <cstdint>

class TBlock
{
public:
  // Raises "Block number N is out of range!" outside 0..s_blocks_count-1.
  TBlock(TLinuxPartition& volume, int64_t blockNumber);
  // For a block the caller fills whole before it is written (one just
  // allocated): its old bytes are not read, unless the log would show the read.
  struct TWhole {};
  TBlock(TLinuxPartition& volume, int64_t blockNumber, TWhole);
  // Releases if Release was not called; a failed write-back is logged here,
  // never thrown.
  ~TBlock();
  TBlock(const TBlock&) = delete;
  TBlock& operator=(const TBlock&) = delete;

  // Writes the block back when modified, then hands the buffer back. A write
  // error passes out and leaves the buffer counted by the volume.
  void Release();

  TLinuxPartition& Volume() const { return Vol; }
  uint32_t BlockNumber() const { return Number; }
  int Group() const { return GroupNumber; }
  uint8_t* Data() { return Buffer.get(); }
  const uint8_t* Data() const { return Buffer.get(); }
  int Size() const { return Vol.BlockSize(); }

  void Clear();
  // Pointer-block entries, numbered 1..EntriesPerIndirectBlock.
  uint32_t Entry(int i) const;
  void SetEntry(int i, int64_t blockNumber);

  bool Modified = false;

private:
  TBlock(TLinuxPartition& volume, int64_t blockNumber, bool readOld);
  void CheckEntry(int i) const;

  TLinuxPartition& Vol;
  uint32_t Number;
  int GroupNumber = 0;
  TBlockBuffer Buffer;
  bool Released = false;
};

// The error text for a block number outside the volume.
[[noreturn]] void RaiseBlockOutOfRange(int64_t blockNumber);
