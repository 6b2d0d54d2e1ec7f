#pragma once
// The leaf action of an export: an inode's runs of blocks, converted when
// asked (a carriage return before every line feed), go to an output, with
// one progress step for every block begun and the cancel asked after every
// run. What the file does not store is passed over, so that it stays a hole
// on the host.
#include "files/FileData.h"

#include <cstdint>
#include <string>

class ISavingProgress;
struct TKernelCopy;

// Where the bytes go: a host file, or memory that a writer thread plays
// into one later.
class IExportOutput
{
public:
  virtual ~IExportOutput() = default;
  virtual void Write(const uint8_t* data, size_t count) = 0;
  // bytes of a hole at the current place.
  virtual void Skip(uint64_t bytes) = 0;
  // Whether runs the device holds as they are may be copied by the kernel.
  virtual bool Copies() const { return false; }
  virtual TKernelCopy Copy(const TDeviceSpan& span);
  // The end of the data; a hole at the end is there only by the size.
  virtual void Finish(bool endsInHole) = 0;
};

class TExportSink : public TDataSink
{
public:
  TExportSink(IExportOutput& output, ISavingProgress* progress, bool asText, int blockSize);

  bool TakesRuns() const override { return true; }
  bool CopiesSpans() const override { return !AsText && Output.Copies(); }
  uint64_t CopySpan(const TDeviceSpan& span) override;
  void Write(const uint8_t* data, size_t count) override;
  bool SkipsHoles() const override { return true; }
  void Skip(uint64_t bytes) override;
  bool Cancelled() override;

  void Finish() { Output.Finish(EndsInHole); }
  bool WasCancelled() const { return CancelSeen; }

private:
  void Convert(const uint8_t* data, size_t count);
  void Step(uint64_t bytes);

  IExportOutput& Output;
  ISavingProgress* Progress;
  const bool AsText;
  const uint64_t BlockSize;
  uint64_t Done = 0;
  bool EndsInHole = false; // the last thing was a Skip
  bool CancelSeen = false;
};
