#include "cli/Stack.h"

#include "blocks/ImageFormats.h"
#include "blocks/LuksHeader.h"
#include "blocks/LvmLabel.h"
#include "cli/CliError.h"
#include "cli/Disks.h"
#include "cli/Passphrase.h"
#include "platform/ErrorCodes.h"
#include "volume/DebugLog.h"

namespace {

TSharedSource OpenNamedDisk(const std::string& disk)
{
  TFileHandle handle;
  if (!handle.Open(disk, TAccess::Read, TShare::Read, TDisposition::OpenExisting))
    throw ECliError(SystemErrorLine(disk, GetLastError(), LastErrno()));
  return OpenDisk(std::move(handle));
}

bool IsContainer(IBlockSource& source)
{
  return ReadLuksHeader(source) || ReadLvmLabel(source);
}

// The warnings of a scan held back, the log passed on: a scan that only
// decides whether the stack is needed must not warn twice when the old way
// then scans again.
class THeldWarnings : public IDebugSink
{
public:
  THeldWarnings() : Previous(SetDebugSink(this)) {}
  ~THeldWarnings() override { SetDebugSink(Previous); }
  THeldWarnings(const THeldWarnings&) = delete;
  THeldWarnings& operator=(const THeldWarnings&) = delete;

  void Log(const std::string& line) override { LogAt(line, dlHigh); }
  void LogAt(const std::string& line, int level) override
  {
    if (Previous)
      Previous->LogAt(line, level);
  }
  void Warning(const std::string& line) override { Held.push_back(line); }
  // Puts the previous sink back and gives it the warnings held.
  void Release()
  {
    SetDebugSink(Previous);
    for (const auto& line : Held)
      DebugWarning(line);
    Held.clear();
  }

private:
  IDebugSink* Previous;
  std::vector<std::string> Held;
};

void Warn(TVolumeStack& stack)
{
  for (const auto& warning : stack.TakeWarnings())
    DebugWarning(warning);
}

} // namespace

TVolumeStack StackOfDisks(const std::vector<std::string>& disks, IPassphrasePrompt* prompt)
{
  StandInDisks(disks);
  auto partitions = PartitionsOfDrives();
  std::vector<TStackDisk> stacked;
  for (size_t i = 0; i < disks.size(); ++i)
    stacked.push_back({OpenNamedDisk(disks[i]), std::move(partitions[static_cast<int>(i)])});
  return TVolumeStack(std::move(stacked), prompt);
}

std::shared_ptr<IBlockSource> StackedVolume(const std::string& volume, const TGlobalOptions& options)
{
  try {
    // Without --lv only a container where the volume starts takes the
    // stack; a filesystem (or a partition number not there) opens as before.
    if (!options.LogicalVolume && !options.Partition && !IsContainer(*OpenNamedDisk(volume)))
      return nullptr;
    std::vector<std::string> disks{volume};
    disks.insert(disks.end(), options.With.begin(), options.With.end());
    TCliPassphrase prompt(options);
    THeldWarnings held;
    TVolumeStack stack = StackOfDisks(disks, &prompt);
    if (!options.LogicalVolume) {
      const auto base = stack.Base(options.Partition);
      if (!base || !IsContainer(*base))
        return nullptr;
    }
    held.Release();
    try {
      auto source = stack.Open(options.Partition, options.LogicalVolume);
      Warn(stack);
      return source;
    } catch (const ESourceError&) {
      Warn(stack);
      throw;
    }
  } catch (const ESourceError& e) {
    throw ECliError(e.what());
  }
}
