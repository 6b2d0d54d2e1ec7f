#pragma once
// A lock on one filesystem block: the block is read at creation and written
// back at release when Modified is set. Block 0 (a hole in a block map) gives a
// private block of zeros that never touches the device. What the bytes mean is
// for the layers above (pointer entries are the block map's).
#include "volume/LinuxPartition.h"

#include <concepts>
#include <cstdint>

// The error text for a block number outside the volume.
[[noreturn]] void RaiseBlockOutOfRange(int64_t blockNumber);
[[noreturn]] inline void RaiseBlockOutOfRange(TBlockNo blockNumber)
{
  RaiseBlockOutOfRange(static_cast<int64_t>(blockNumber.Value()));
}

class TBlock
{
public:
  // Raises "Block number N is out of range!" outside 0..s_blocks_count-1.
  TBlock(TLinuxPartition& volume, TBlockNo blockNumber);
  // A number computed in signed arithmetic is refused with its sign.
  template <std::signed_integral T> TBlock(TLinuxPartition& volume, T blockNumber) : TBlock(volume, Unsigned(blockNumber))
  {
  }
  // For a block the caller fills whole before it is written (one just
  // allocated): its old bytes are not read, unless the log would show the read.
  struct TWhole {};
  TBlock(TLinuxPartition& volume, TBlockNo blockNumber, TWhole);
  // Releases if Release was not called; a failed write-back is logged here,
  // never thrown.
  ~TBlock();
  TBlock(const TBlock&) = delete;
  TBlock& operator=(const TBlock&) = delete;

  // Writes the block back when modified, then hands the buffer back. A write
  // error passes out and leaves the buffer counted by the volume.
  void Release();

  TLinuxPartition& Volume() const { return Vol; }
  TBlockNo BlockNumber() const { return Number; }
  TGroupNo Group() const { return GroupNumber; }
  uint8_t* Data() { return Buffer.get(); }
  const uint8_t* Data() const { return Buffer.get(); }
  int Size() const { return Vol.Geometry().BlockSize(); }

  void Clear();

  bool Modified = false;

private:
  TBlock(TLinuxPartition& volume, TBlockNo blockNumber, bool readOld);
  template <class T> static TBlockNo Unsigned(T blockNumber)
  {
    if (blockNumber < 0)
      RaiseBlockOutOfRange(static_cast<int64_t>(blockNumber));
    return TBlockNo(static_cast<uint64_t>(blockNumber));
  }

  TLinuxPartition& Vol;
  TBlockNo Number;
  TGroupNo GroupNumber;
  TBlockBuffer Buffer;
  bool Released = false;
};
