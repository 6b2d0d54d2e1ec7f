#pragma once
// The host side of a file export: the bytes into a new host file, then what
// the file takes from its inode besides them.
#include "transfer/ExportSink.h"
#include "transfer/HostFacts.h"

#include "platform/GatheredWriter.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

class THostFile;
class THostFacts;
class TINode;

// Gathered writes, holes by seeking, runs the device holds as they are by
// copy_file_range (a reflink or an in-kernel copy) where the host allows it.
// The file is made its whole size at once, so that a host that cannot hold
// it says so before any data goes out (a text export grows past it).
// Failures raise EInOutError naming the target.
class THostFileOutput : public IExportOutput
{
public:
  THostFileOutput(THostFile& file, uint64_t size, bool direct);

  void Write(const uint8_t* data, size_t count) override;
  void Skip(uint64_t bytes) override;
  bool Copies() const override { return Direct; }
  TKernelCopy Copy(const TDeviceSpan& span) override;
  void Finish(bool endsInHole) override;

private:
  void WriteOut(const uint8_t* data, size_t count);

  THostFile& File;
  bool Direct;
  TGatheredWriter Pending;
};

// What the host file takes besides its bytes: its permissions and time, or
// in an archive export everything THostFacts keeps.
struct TFileEnding
{
  uint32_t Mode = 0;
  time_t MTime = 0;
  std::optional<TEntryFacts> Archive;
};

TFileEnding FileEndingOf(TINode& inode, const THostFacts* archive);

// Gives the file its ending and its name. Returns what the host refused of an
// archive's facts (THostFacts::Note logs them); EInOutError for the rest.
std::vector<std::string> EndHostFile(THostFile& file, const TFileEnding& ending);
