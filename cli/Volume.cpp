#include "cli/Volume.h"

#include "cli/CliError.h"
#include "cli/CliLog.h"
#include "cli/Disks.h"
#include "cli/Signals.h"

namespace {

std::unique_ptr<TLinuxPartition> ImageVolume(const std::string& path)
{
  return std::make_unique<TLinuxPartition>(path);
}

// Partition n as the kernel numbers it (sdX n): MBR slots 1 to 4, logical
// partitions from 5, GPT entries by their place in the table.
std::unique_ptr<TLinuxPartition> DiskPartition(const std::string& disk, int n)
{
  StandInDisks({disk});
  for (auto& volume : DiscoverVolumes(false))
    if (volume->PartitionNumber() == n)
      return std::move(volume);
  throw ECliError("'" + disk + "' has no Linux partition " + std::to_string(n));
}

} // namespace

std::unique_ptr<TLinuxPartition> OpenVolume(const std::string& volume, const TGlobalOptions& options, bool writable)
{
  std::unique_ptr<TLinuxPartition> partition =
    options.Partition ? DiskPartition(volume, *options.Partition) : ImageVolume(volume);
  if (writable) {
    partition->EnableWriting();
    HoldSignals();
  }
  partition->Open();
  if (writable && !partition->IsWritable()) {
    // The engine names the features that keep writing off in a level-0 line.
    std::string reason;
    if (TCliOutput* output = TCliOutput::Current())
      for (const std::string& line : output->TakeErrors())
        reason += (reason.empty() ? "" : "; ") + line;
    throw ECliError(reason.empty() ? "the volume cannot be opened for writing" : reason);
  }
  return partition;
}

void FinishWriting(TLinuxPartition& volume) { volume.Close(); }
