#include "transfer/ExportData.h"

#include "engine/EngineError.h"
#include "engine/LinuxPartition.h"
#include "engine/platform/ErrorCodes.h"
#include "engine/platform/FileHandle.h"
#include "engine/platform/HostDirectory.h"
#include "files/FileData.h"
#include "files/INode.h"
#include "transfer/SavingProgress.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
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

// The leaf action of the export: each block's bytes, converted when asked,
// gathered so that the host sees large writes instead of one per block. What
// the file does not store is passed over, so that it stays a hole on the host.
class TExportSink : public TDataSink
{
public:
  TExportSink(TFileHandle& file, const std::string& path, ISavingProgress* progress, bool asText, int blockSize,
              uint64_t size)
    : File(file), Path(path), Progress(progress), AsText(asText), BlockSize(static_cast<uint64_t>(blockSize))
  {
    // Room for a batch and the block that overflows it; small files need less.
    const size_t block = 2 * static_cast<size_t>(blockSize);
    Pending.reserve(static_cast<size_t>(std::min<uint64_t>(BatchBytes, (AsText ? 2 : 1) * size)) + block);
  }

  void Write(const uint8_t* data, size_t count) override
  {
    if (AsText) {
      for (size_t i = 0; i < count; ++i) {
        if (data[i] == '\n')
          Pending.push_back('\r');
        Pending.push_back(data[i]);
      }
    } else {
      Pending.insert(Pending.end(), data, data + count);
    }
    if (Pending.size() >= BatchBytes)
      Flush();
    if (Progress)
      Progress->StepFile();
  }

  bool SkipsHoles() const override { return true; }

  void Skip(uint64_t bytes) override
  {
    Flush();
    if (!File.Seek(File.Position() + static_cast<int64_t>(bytes)))
      RaiseHostError("write", Path, GetLastError());
    if (Progress)
      Progress->StepFileBy((bytes + BlockSize - 1) / BlockSize);
  }

  // The end of the data: a hole at the end is there only by the size.
  void Finish()
  {
    Flush();
    if (!File.SetSize(File.Position()))
      RaiseLastHostError("set the size of", Path);
  }

  bool Cancelled() override
  {
    if (Progress && Progress->Cancelled())
      WasCancelled = true;
    return WasCancelled;
  }

  void Flush()
  {
    if (Pending.empty())
      return;
    uint32_t moved = 0;
    if (!File.Write(Pending.data(), static_cast<uint32_t>(Pending.size()), &moved))
      RaiseHostError("write", Path, GetLastError());
    if (moved < Pending.size())
      RaiseHostError("write", Path, 101);
    Pending.clear();
  }

  bool WasCancelled = false;

private:
  static constexpr size_t BatchBytes = 1 << 20;
  TFileHandle& File;
  const std::string& Path;
  ISavingProgress* Progress;
  const bool AsText;
  const uint64_t BlockSize;
  std::vector<uint8_t> Pending;
};

// The new file goes under a temporary name beside the target and is renamed
// over it once complete: an existing file (or another link to it) is never
// written into, and a cancelled or failed copy leaves nothing behind.
class THostTemporaryFile
{
public:
  explicit THostTemporaryFile(const std::string& target) : Target(target)
  {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      Path = folder + "." + name.substr(0, 200) + "." + std::to_string(random() % 1000000) + ".part";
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

bool ExportData(TINode& inode, const std::string& hostFileName, ISavingProgress* progress, bool asText)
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
  if (!HostSetPermissions(file.Descriptor(), inode.Rec.i_mode()))
    RaiseHostError("set the permissions of", hostFileName, GetLastError());
  const time_t mtime = static_cast<int32_t>(inode.Rec.i_mtime());
  if (!HostSetFileTime(file.Descriptor(), mtime))
    RaiseHostError("set the time of", hostFileName, GetLastError());
  temporary.RenameInto();
  return true;
}
