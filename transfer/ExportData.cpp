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
#include <vector>

namespace {

[[noreturn]] void RaiseHostError(const std::string& what, const std::string& path, uint32_t code)
{
  throw EInOutError("Can't " + what + " '" + path + "': " + HostErrorText(code), code);
}

// The leaf action of the export: each block's bytes, converted when asked,
// gathered so that the host sees large writes instead of one per block.
class TExportSink : public TDataSink
{
public:
  TExportSink(TFileHandle& file, const std::string& path, ISavingProgress* progress, bool asText, int blockSize,
              uint64_t size)
    : File(file), Path(path), Progress(progress), AsText(asText)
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
  std::vector<uint8_t> Pending;
};

} // namespace

bool ExportData(TINode& inode, const std::string& hostFileName, ISavingProgress* progress, bool asText,
                bool inFreshFolder)
{
  if (!inFreshFolder && !HostRemoveLinkAt(hostFileName))
    RaiseHostError("replace", hostFileName, GetLastError());
  TFileHandle file;
  if (!file.Open(hostFileName, TAccess::Write, TShare::None, TDisposition::CreateAlways))
    RaiseHostError("create", hostFileName, GetLastError());

  const int blockSize = inode.Volume.BlockSize();
  const uint64_t size = inode.Size();
  if (progress)
    progress->BeginFile(hostFileName, static_cast<int>(size / static_cast<uint64_t>(blockSize)));

  TExportSink sink(file, hostFileName, progress, asText, blockSize, size);
  if (inode.HasDataBlocks()) {
    try {
      ReadINodeData(inode, sink);
    } catch (...) {
      // Keep what was copied before the failure, as a cancel does.
      try {
        sink.Flush();
      } catch (const EInOutError&) {
      }
      throw;
    }
  }
  sink.Flush();
  if (!HostSetPermissions(file.Descriptor(), inode.Rec.i_mode()))
    RaiseHostError("set the permissions of", hostFileName, GetLastError());
  // A file cut short by a cancel keeps the time it was written at.
  const time_t mtime = static_cast<int32_t>(inode.Rec.i_mtime());
  if (!sink.WasCancelled && !HostSetFileTime(file.Descriptor(), mtime))
    RaiseHostError("set the time of", hostFileName, GetLastError());
  return !sink.WasCancelled;
}
