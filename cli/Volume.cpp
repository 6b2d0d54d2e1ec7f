#include "cli/Volume.h"

#include "cli/CliError.h"
#include "cli/CliLog.h"

namespace {

std::unique_ptr<TLinuxPartition> ImageVolume(const std::string& path)
{
  return std::make_unique<TLinuxPartition>(path, -1, 0, 0, 0, 512, "");
}

} // namespace

std::unique_ptr<TLinuxPartition> OpenVolume(const std::string& volume, const TGlobalOptions& options, bool writable)
{
  if (options.Partition)
    throw ECliError("--partition is not available yet");
  std::unique_ptr<TLinuxPartition> partition = ImageVolume(volume);
  if (writable)
    partition->EnableWriting();
  if (TCliLog* log = TCliLog::Current())
    log->TakeErrors();
  partition->Open();
  if (writable && !partition->IsWritable()) {
    std::string reason = "the volume cannot be written";
    if (TCliLog* log = TCliLog::Current())
      for (const std::string& line : log->TakeErrors())
        reason += ": " + line;
    throw ECliError(reason);
  }
  return partition;
}

void FinishWriting(TLinuxPartition& volume) { volume.Close(); }
