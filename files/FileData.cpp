#include "files/FileData.h"

#include "volume/Block.h"
#include "volume/DebugLog.h"
#include "volume/LinuxPartition.h"
#include "volume/EngineError.h"
#include "files/INode.h"
#include "files/InlineData.h"
#include "files/LargeINode.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int RunBytesLimit = 1 << 20; // one transfer reads at most this much

const uint8_t* Zeros(size_t count)
{
  static std::vector<uint8_t> zeros;
  if (zeros.size() < count)
    zeros.assign(count, 0);
  return zeros.data();
}

} // namespace

TFileDataReader::TFileDataReader(TLinuxPartition& volume, TDataSink& sink)
  // The per-block lock lines are part of what the log shows at High; batching
  // would hide them, so it happens only when they are off.
  : Volume(volume), Sink(sink), Batching(!DebugLogWants(dlHigh))
{
}

TFileDataReader::~TFileDataReader() = default;

uint64_t TFileDataReader::Leaf(TBlockNo block, uint64_t remaining)
{
  const uint64_t blockSize = static_cast<uint64_t>(Volume.Geometry().BlockSize());
  const uint64_t bytes = std::min(blockSize, remaining);
  if (!Batching) {
    TBlock data(Volume, block);
    Deliver(data.Data(), bytes);
    data.Release();
    return bytes;
  }
  if (block >= Volume.Geometry().Superblock().BlocksCount()) {
    Flush();
    RaiseBlockOutOfRange(block);
  }
  const int maxBlocks = RunBytesLimit / Volume.Geometry().BlockSize();
  if (RunBlocks > 0 && (block != RunFirst + static_cast<uint64_t>(RunBlocks) || RunBlocks == maxBlocks))
    Flush();
  if (RunBlocks == 0)
    RunFirst = block;
  ++RunBlocks;
  RunBytes += bytes;
  return bytes;
}

uint64_t TFileDataReader::Hole(uint64_t bytes)
{
  Flush();
  if (Sink.SkipsHoles()) {
    if (bytes > 0 && !Cancelled) {
      Sink.Skip(bytes);
      Cancelled = Sink.Cancelled();
    }
    return bytes;
  }
  const uint64_t blockSize = static_cast<uint64_t>(Volume.Geometry().BlockSize());
  const uint8_t* zeros = Zeros(blockSize);
  for (uint64_t done = 0; done < bytes && !Cancelled; done += blockSize)
    Deliver(zeros, std::min(blockSize, bytes - done));
  return bytes;
}

bool TFileDataReader::Stop() { return Cancelled; }

void TFileDataReader::BeforeMapBlock(TBlockNo, int) { Flush(); }

void TFileDataReader::Finish() { Flush(); }

void TFileDataReader::Flush()
{
  if (RunBlocks == 0 || Cancelled) {
    RunBlocks = 0;
    RunBytes = 0;
    return;
  }
  const int count = RunBlocks;
  const uint64_t total = RunBytes;
  const uint64_t blockSize = static_cast<uint64_t>(Volume.Geometry().BlockSize());
  RunBlocks = 0;
  RunBytes = 0;
  Skip = 0;
  if (Sink.CopiesSpans()) {
    if (auto span = Volume.Blocks().PlainSpan(RunFirst, count)) {
      span->Bytes = total;
      Skip = Sink.CopySpan(*span);
      if (Sink.Cancelled())
        Cancelled = true;
      if (Skip >= total || Cancelled) {
        Skip = 0;
        return;
      }
    }
  }
  // Sized by the largest run so far: small files take small buffers; page
  // aligned, as the kernel copies into such buffers fastest.
  Buffer.Reserve(Volume.Geometry().BlockBytes(count));
  if (!Volume.Blocks().TryLoadBlocksInto(Buffer.Data(), RunFirst, count)) {
    // A failure or a short read: block by block, so that what is delivered
    // and logged is what one read per block gives.
    for (int k = 0; k < count && !Cancelled; ++k) {
      TBlock data(Volume, RunFirst + static_cast<uint64_t>(k));
      Deliver(data.Data(), std::min(blockSize, total - blockSize * static_cast<uint64_t>(k)));
      data.Release();
    }
    return;
  }
  try {
    DeliverRun(Buffer.Data(), total);
  } catch (...) {
    Volume.Blocks().UncountBlocks(count);
    throw;
  }
  Volume.Blocks().UncountBlocks(count);
}

void TFileDataReader::DeliverRun(const uint8_t* data, uint64_t count)
{
  if (Sink.TakesRuns()) {
    Deliver(data, count);
    return;
  }
  const uint64_t blockSize = static_cast<uint64_t>(Volume.Geometry().BlockSize());
  for (uint64_t offset = 0; offset < count && !Cancelled; offset += blockSize)
    Deliver(data + offset, std::min(blockSize, count - offset));
}

void TFileDataReader::Deliver(const uint8_t* data, uint64_t count)
{
  if (Skip > 0) {
    const uint64_t skipped = std::min(Skip, count);
    Skip -= skipped;
    if (skipped == count)
      return;
    data += skipped;
    count -= skipped;
  }
  Sink.Write(data, static_cast<size_t>(count));
  if (Sink.Cancelled())
    Cancelled = true;
}

namespace {

void RefuseEncrypted(const TINode& inode)
{
  if (inode.Rec.i_flags() & EXT4_ENCRYPT_FL)
    throw EEngineError("File is encrypted");
}

// The bytes of i_block, then of "system.data", up to size; what the size
// claims beyond them reads as zeros, with a line saying so.
uint64_t ReadInlineData(TINode& inode, TDataSink& sink, uint64_t size)
{
  const TInlineData data = InlineDataOf(inode);
  uint64_t done = std::min<uint64_t>(size, data.HeadSize);
  sink.Write(data.Head, static_cast<size_t>(done));
  if (done < size && data.Tail) {
    const uint64_t tail = std::min<uint64_t>(size - done, data.TailSize);
    sink.Write(data.Tail, static_cast<size_t>(tail));
    done += tail;
  }
  if (done < size) {
    DebugLog("Inline data of inode " + std::to_string(inode.InodeNumber.Value()) + " holds " + std::to_string(done) +
               " of its " + std::to_string(size) + " bytes" + (data.Problem.empty() ? "" : " (" + data.Problem + ")") +
               "; the rest reads as zeros",
             dlOff);
    const uint64_t blockSize = static_cast<uint64_t>(inode.Volume.Geometry().BlockSize());
    for (; done < size && !sink.Cancelled(); done += std::min(blockSize, size - done))
      sink.Write(Zeros(static_cast<size_t>(blockSize)), static_cast<size_t>(std::min(blockSize, size - done)));
  }
  return size;
}

uint64_t ReadData(TINode& inode, TDataSink& sink, uint64_t size)
{
  RefuseEncrypted(inode);
  if (KeepsDataInline(inode))
    return ReadInlineData(inode, sink, size);
  TFileDataReader reader(inode.Volume, sink);
  return WalkFileMap(inode, reader, size);
}

} // namespace

uint64_t ReadINodeData(TINode& inode, TDataSink& sink)
{
  if (!inode.HasDataBlocks())
    return 0;
  return ReadData(inode, sink, inode.Size());
}

namespace {

class TStringSink : public TDataSink
{
public:
  void Write(const uint8_t* data, size_t count) override { Text.append(reinterpret_cast<const char*>(data), count); }
  std::string Text;
};

} // namespace

std::string SymbolicLinkTarget(TINode& inode)
{
  if (inode.IsFastSymbolicLink()) {
    size_t length = std::min<size_t>(inode.Rec.i_size(), size_t{4} * EXT2_N_BLOCKS);
    return std::string(reinterpret_cast<const char*>(inode.Rec.BlockBytes()), length);
  }
  TStringSink sink;
  // A link target is at most one page; a corrupt size must not read a file's worth.
  ReadData(inode, sink, std::min<uint64_t>(inode.Size(), 4096));
  return sink.Text;
}
