#include "transfer/ExportData.h"

#include "engine/EngineError.h"
#include "engine/LinuxPartition.h"
#include "engine/platform/ErrorCodes.h"
#include "engine/platform/FileHandle.h"
#include "engine/platform/GatheredWriter.h"
#include "engine/platform/HostDirectory.h"
#include "engine/platform/KernelCopy.h"
#include "files/FileData.h"
#include "files/INode.h"
#include "transfer/HostFacts.h"
#include "transfer/HostNames.h"
#include "transfer/SavingProgress.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

[[noreturn]] void RaiseHostError(const std::string& what, const std::string& path, uint32_t code)
{
  throw EInOutError("Can't " + what + " '" + path + "': " + HostErrorText(code), code);
}

// The system's own words: "File too large" says more than a mapped code.
[[noreturn]] void RaiseLastHostError(const std::string& what, const std::string& path)
{
  const uint32_t code = GetLastError();
  throw EInOutError("Can't " + what + " '" + path + "': " + ErrorText(code, LastErrno()), code);
}

// The leaf action of the export: runs of blocks, converted when asked,
// gathered so that the host sees large writes; raw runs the device holds as
// they are go by copy_file_range (a reflink or an in-kernel copy) where the
// host allows it. What the file does not store is passed over, so that it
// stays a hole on the host.
class TExportSink : public TDataSink
{
public:
  TExportSink(TFileHandle& file, const std::string& path, ISavingProgress* progress, bool asText, int blockSize,
              uint64_t size)
    : File(file), Path(path), Progress(progress), AsText(asText), BlockSize(static_cast<uint64_t>(blockSize)),
      Direct(!asText),
      // Small files take small buffers.
      Pending(static_cast<size_t>(std::clamp<uint64_t>((AsText ? 2 : 1) * size, 2, BatchBytes)),
              [this](const uint8_t* data, size_t count) { WriteOut(data, count); })
  {
  }

  bool TakesRuns() const override { return true; }
  bool CopiesSpans() const override { return Direct; }

  uint64_t CopySpan(const TDeviceSpan& span) override
  {
    Pending.Flush();
    int64_t offset = File.Position();
    const TKernelCopy copy = CopyFileRange(span.Descriptor, span.Offset, File.Descriptor(), &offset, span.Bytes);
    File.Seek(offset);
    if (copy.Error) {
      SetLastErrno(copy.Error);
      RaiseHostError("write", Path, GetLastError());
    }
    if (copy.Unsupported)
      Direct = false;
    EndsInHole = EndsInHole && copy.Moved == 0;
    Step(copy.Moved);
    return copy.Moved;
  }

  void Write(const uint8_t* data, size_t count) override
  {
    if (AsText)
      Convert(data, count);
    else
      Pending.Write(data, count);
    EndsInHole = EndsInHole && count == 0;
    Step(count);
  }

  bool SkipsHoles() const override { return true; }

  void Skip(uint64_t bytes) override
  {
    Flush();
    if (!File.Seek(File.Position() + static_cast<int64_t>(bytes)))
      RaiseHostError("write", Path, GetLastError());
    EndsInHole = EndsInHole || bytes > 0;
    if (Progress)
      Progress->StepFileBy((bytes + BlockSize - 1) / BlockSize);
  }

  // The end of the data: a hole at the end is there only by the size (the
  // file was made its whole size at first; a text export grew past it).
  void Finish()
  {
    Flush();
    if (EndsInHole && !File.SetSize(File.Position()))
      RaiseLastHostError("set the size of", Path);
  }

  bool Cancelled() override
  {
    if (Progress && Progress->Cancelled())
      WasCancelled = true;
    return WasCancelled;
  }

  void Flush() { Pending.Flush(); }

  bool WasCancelled = false;

private:
  static constexpr uint64_t BatchBytes = 1 << 20;

  // A carriage return before every line feed, a piece at a time.
  void Convert(const uint8_t* data, size_t count)
  {
    uint8_t piece[8192];
    size_t fill = 0;
    for (size_t i = 0; i < count; ++i) {
      if (fill + 2 > sizeof piece) {
        Pending.Write(piece, fill);
        fill = 0;
      }
      if (data[i] == '\n')
        piece[fill++] = '\r';
      piece[fill++] = data[i];
    }
    Pending.Write(piece, fill);
  }

  void WriteOut(const uint8_t* data, size_t count)
  {
    uint32_t moved = 0;
    if (!File.Write(data, static_cast<uint32_t>(count), &moved))
      RaiseHostError("write", Path, GetLastError());
    if (moved < count)
      RaiseHostError("write", Path, 101);
  }

  // One step of the progress for every block begun, however its bytes came.
  void Step(uint64_t bytes)
  {
    const uint64_t before = (Done + BlockSize - 1) / BlockSize;
    Done += bytes;
    const uint64_t after = (Done + BlockSize - 1) / BlockSize;
    if (Progress && after > before)
      Progress->StepFileBy(after - before);
  }

  TFileHandle& File;
  const std::string& Path;
  ISavingProgress* Progress;
  const bool AsText;
  const uint64_t BlockSize;
  bool Direct;
  TGatheredWriter Pending;
  uint64_t Done = 0;
  bool EndsInHole = false; // the last thing was a Skip
};

// The new file goes under a temporary name beside the target and is renamed
// over it once complete: an existing file (or another link to it) is never
// written into, and a cancelled or failed copy leaves nothing behind.
class THostTemporaryFile
{
public:
  explicit THostTemporaryFile(const std::string& target) : Target(target)
  {
    for (int attempt = 0; attempt < 100; ++attempt) {
      Path = TemporaryNameBeside(target);
      if (Handle.Open(Path, TAccess::Write, TShare::None, TDisposition::CreateNew))
        return;
      if (LastErrno() != EEXIST)
        break;
    }
    Path.clear();
    RaiseHostError("create", target, GetLastError());
  }

  ~THostTemporaryFile()
  {
    Handle.Close();
    if (!Path.empty())
      HostRemoveFile(Path);
  }

  THostTemporaryFile(const THostTemporaryFile&) = delete;
  THostTemporaryFile& operator=(const THostTemporaryFile&) = delete;

  TFileHandle& File() { return Handle; }
  const std::string& Name() const { return Path; }

  void RenameInto()
  {
    Handle.Close();
    if (!HostRenameOver(Path, Target))
      RaiseHostError("create", Target, GetLastError());
    Path.clear();
  }

private:
  const std::string& Target;
  std::string Path;
  TFileHandle Handle;
};

} // namespace

bool ExportData(TINode& inode, const std::string& hostFileName, ISavingProgress* progress, bool asText,
                THostFacts* facts)
{
  if (progress && progress->Cancelled())
    return false;
  THostTemporaryFile temporary(hostFileName);
  TFileHandle& file = temporary.File();

  const int blockSize = inode.Volume.BlockSize();
  const uint64_t size = inode.Size();
  if (progress)
    progress->BeginFile(hostFileName, static_cast<int>(size / static_cast<uint64_t>(blockSize)));

  // The whole size at once: a host that cannot hold it says so before any
  // data goes out (a text export grows past it as it goes).
  if (!file.SetSize(static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX))))
    RaiseLastHostError("make a file of " + std::to_string(size) + " bytes at", hostFileName);
  TExportSink sink(file, hostFileName, progress, asText, blockSize, size);
  if (inode.HasDataBlocks())
    ReadINodeData(inode, sink);
  sink.Finish();
  if (sink.WasCancelled)
    return false;
  if (facts) {
    facts->Keep(inode, temporary.Name());
    temporary.RenameInto();
    return true;
  }
  if (!HostSetPermissions(file.Descriptor(), inode.Rec.i_mode()))
    RaiseHostError("set the permissions of", hostFileName, GetLastError());
  const time_t mtime = static_cast<int32_t>(inode.Rec.i_mtime());
  if (!HostSetFileTime(file.Descriptor(), mtime))
    RaiseHostError("set the time of", hostFileName, GetLastError());
  temporary.RenameInto();
  return true;
}
