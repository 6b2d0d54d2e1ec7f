/*
 * Holds a file as stored bytes plus a list of pieces saying where they belong, so holes cost no
 * memory. Record drives the read through a sink that calls back into Write, Skip and Finish;
 * WriteTo later replays the pieces in file order.
 */
#include "transfer/RecordedFile.h"

#include "volume/LinuxPartition.h"
#include "files/FileData.h"
#include "files/INode.h"
#include "transfer/HostFile.h"
#include "transfer/SavingProgress.h"

bool TRecordedFile::Record(TINode& inode, const std::string& hostFileName, ISavingProgress* progress, bool asText,
                           const THostFacts* archive)
{
  if (progress && progress->Cancelled())
    return false;
  const int blockSize = inode.Volume.Geometry().BlockSize();
  Size = inode.Size();
  Data.reserve(static_cast<size_t>(Size));
  if (progress)
    progress->BeginFile(hostFileName, static_cast<int>(Size / static_cast<uint64_t>(blockSize)));
  TExportSink sink(*this, progress, asText, blockSize);
  if (inode.HasDataBlocks())
    ReadINodeData(inode, sink);
  sink.Finish();
  if (sink.WasCancelled())
    return false;
  Ending = FileEndingOf(inode, archive);
  return true;
}

void TRecordedFile::Write(const uint8_t* data, size_t count)
{
  // Extends the last piece when no hole came between. Writing 4096 bytes, skipping 8192, then
  // writing 100 gives {0, 0, 4096} and {12288, 4096, 100}.
  if (!Pieces.empty() && Pieces.back().At + Pieces.back().Count == Position)
    Pieces.back().Count += count;
  else
    Pieces.push_back({Position, Data.size(), count});
  Data.insert(Data.end(), data, data + count);
  Position += count;
}

std::vector<std::string> TRecordedFile::WriteTo(const std::string& target) const
{
  THostFile file(target);
  THostFileOutput output(file, Size, false);
  uint64_t at = 0;
  for (const TPiece& piece : Pieces) {
    if (piece.At > at)
      output.Skip(piece.At - at);
    output.Write(Data.data() + piece.From, piece.Count);
    at = piece.At + piece.Count;
  }
  // A hole at the end has no piece; only Position, past the last piece's end, tells of it.
  if (Position > at)
    output.Skip(Position - at);
  output.Finish(EndsInHole);
  return EndHostFile(file, Ending);
}
