#include "cli/Volume.h"

#include "cli/CliError.h"
#include "cli/CliLog.h"
#include "cli/Disks.h"
#include "cli/Signals.h"
#include "cli/Stack.h"
#include "volume/EngineError.h"
#include "files/OpenWithJournal.h"

namespace {

// Partition n as the kernel numbers it (sdX n): MBR slots 1 to 4, logical
// partitions from 5, GPT entries by their place in the table.
std::unique_ptr<TLinuxPartition> DiskPartition(const std::string& disk, int n)
{
  StandInDisks({disk});
  for (auto& volume : DiscoverVolumes(false))
    if (volume->Device().PartitionNumber() == n)
      return std::move(volume);
  throw ECliError(disk + ": no Linux partition " + std::to_string(n));
}

// The engine's level-0 lines and boxes of a failed open, which the error
// that follows says once, with the object.
std::vector<std::string> TakeHeld()
{
  TCliOutput* output = TCliOutput::Current();
  return output ? output->TakeErrors() : std::vector<std::string>{};
}

} // namespace

std::unique_ptr<TLinuxPartition> OpenVolume(const std::string& volume, const TGlobalOptions& options, bool writable)
{
  // A logical volume or a LUKS container's payload is read, never written.
  std::unique_ptr<TLinuxPartition> partition;
  std::string object = options.Partition ? volume + " partition " + std::to_string(*options.Partition) : volume;
  if (auto source = StackedVolume(volume, options)) {
    if (writable)
      throw ECliError(source->WriteRefusal());
    object = source->Name();
    partition = std::make_unique<TLinuxPartition>(std::move(source));
  } else {
    partition =
      options.Partition ? DiskPartition(volume, *options.Partition) : std::make_unique<TLinuxPartition>(volume);
  }
  if (writable) {
    partition->EnableWriting();
    if (options.ForceWrite)
      partition->ForceWriting();
    HoldSignals();
  }
  try {
    // A volume opened for writing is never replayed: one that needs recovery is refused below.
    if (writable)
      partition->Open();
    else
      OpenWithJournal(*partition, options.NoReplay ? TJournalChoice::AsItStands : TJournalChoice::Replay);
  } catch (const EDeviceOpenError& error) {
    TakeHeld();
    throw ECliError(SystemErrorLine(object, error.Code, error.Errno));
  } catch (const EEngineError& error) {
    TakeHeld();
    // An image that cannot be read names itself already.
    const std::string text = error.what();
    throw ECliError(text.rfind(volume + ": ", 0) == 0 ? text : object + ": " + text);
  }
  if (writable && !partition->IsWritable()) {
    // The engine names the reasons that keep writing off in level-0 lines,
    // with the volume's own name; a partition's is not the file the user named.
    std::string reason;
    for (const std::string& line : TakeHeld())
      reason += (reason.empty() ? "" : "; ") + line;
    if (reason.empty())
      throw ECliError(object + ": cannot be opened for writing");
    throw ECliError(options.Partition ? object + ": " + reason : reason);
  }
  return partition;
}

void FinishWriting(TLinuxPartition& volume) { volume.Close(); }
