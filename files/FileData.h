#pragma once
// Reading a file's bytes through the block-map walker: every byte within its
// size, holes as zeros, handed to a sink block by block in file order.
#include "platform/AlignedBuffer.h"
#include "files/FileMap.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class TLinuxPartition;
struct TDeviceSpan;

class TDataSink
{
public:
  virtual ~TDataSink() = default;
  // One block's bytes (at most BlockSize, fewer for the last one), or with
  // TakesRuns a run of contiguous blocks (at most 1 MiB) in one call.
  virtual void Write(const uint8_t* data, size_t count) = 0;
  // The caller's cancel flag: checked after every Write and CopySpan.
  virtual bool Cancelled() { return false; }
  // Whether runs the file does not store (holes, unwritten blocks) come as
  // Skip calls instead of zero blocks through Write: a sparse host file
  // leaves them unallocated, a stream needs the zeros.
  virtual bool SkipsHoles() const { return false; }
  // bytes of zeros not stored, at the current place, in one call however long.
  virtual void Skip(uint64_t /*bytes*/) {}
  virtual bool TakesRuns() const { return false; }
  // A sink that can have the kernel move a run from the device to where it
  // writes (copy_file_range, splice) says so; CopySpan then gets each run a
  // plain read would give as the device holds it, and returns the bytes it
  // moved from its start. The rest (all of it after 0) comes through Write.
  virtual bool CopiesSpans() const { return false; }
  virtual uint64_t CopySpan(const TDeviceSpan&) { return 0; }
};

// The reader's leaf: zero direct pointers are read as holes; each block adds
// min(BlockSize, size - C). Holes and unwritten runs go to the sink as zero
// blocks or, when it SkipsHoles, as one Skip each. With level-3 logging off,
// contiguous data blocks are read in one transfer; the sink sees them one at
// a time unless it TakesRuns.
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
  void DeliverRun(const uint8_t* data, uint64_t count);

  TLinuxPartition& Volume;
  TDataSink& Sink;
  bool Batching;
  TBlockNo RunFirst;
  int RunBlocks = 0;
  uint64_t RunBytes = 0;
  bool Cancelled = false;
  uint64_t Skip = 0; // bytes of the run the sink already has by CopySpan
  TAlignedBuffer Buffer;
};

class TINode;
// Reads every byte of inode within its size into sink; returns the bytes read.
uint64_t ReadINodeData(TINode& inode, TDataSink& sink);

#include <string>
// The target of a symbolic link: from the block map of a fast link, from its
// data block otherwise.
std::string SymbolicLinkTarget(TINode& inode);
