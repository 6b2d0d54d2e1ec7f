#pragma once
// Reading a file's bytes through the block-map walker: every byte within its
// size, holes as zeros, handed to a sink block by block in file order.
#include "files/FileMap.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class TLinuxPartition;

class TDataSink
{
public:
  virtual ~TDataSink() = default;
  // One block's bytes (at most BlockSize, fewer for the last one).
  virtual void Write(const uint8_t* data, size_t count) = 0;
  // The caller's cancel flag: checked after every block.
  virtual bool Cancelled() { return false; }
  // Whether runs the file does not store (holes, unwritten blocks) come as
  // Skip calls instead of zero blocks through Write: a sparse host file
  // leaves them unallocated, a stream needs the zeros.
  virtual bool SkipsHoles() const { return false; }
  // bytes of zeros not stored, at the current place, in one call however long.
  virtual void Skip(uint64_t /*bytes*/) {}
};

// The reader's leaf: zero direct pointers are read as holes; each block adds
// min(BlockSize, size - C). Holes and unwritten runs go to the sink as zero
// blocks or, when it SkipsHoles, as one Skip each. With level-3 logging off, contiguous data blocks
// are read in one transfer; the sink still sees them one at a time.
class TFileDataReader : public TFileMapPolicy
{
public:
  TFileDataReader(TLinuxPartition& volume, TDataSink& sink);
  ~TFileDataReader() override;

  bool VisitsZeroDirect() const override { return true; }
  uint64_t Leaf(TBlockNo block, uint64_t remaining) override;
  uint64_t Hole(uint64_t bytes) override;
  bool Stop() override;
  void BeforeMapBlock(TBlockNo block, int level) override;
  void Finish() override;

private:
  void Flush();
  void Deliver(const uint8_t* data, uint64_t count);

  TLinuxPartition& Volume;
  TDataSink& Sink;
  bool Batching;
  TBlockNo RunFirst = 0;
  int RunBlocks = 0;
  uint64_t RunBytes = 0;
  bool Cancelled = false;
  std::unique_ptr<uint8_t[]> Buffer;
  size_t Capacity = 0;
};

class TINode;
// Reads every byte of inode within its size into sink; returns the bytes read.
uint64_t ReadINodeData(TINode& inode, TDataSink& sink);

#include <string>
// The target of a symbolic link: from the block map of a fast link, from its
// data block otherwise.
std::string SymbolicLinkTarget(TINode& inode);
