#pragma once
// Standard output as the sink of cat: file bytes leave in writes of 1 MiB or
// more from a page-aligned buffer, or are moved by the kernel straight from
// the volume's device when standard output is a pipe (splice) or a regular
// file (copy_file_range). Anything else (a terminal, /dev/null) gets writes.
#include "platform/GatheredWriter.h"
#include "files/FileData.h"

class TStandardOutput : public TDataSink
{
public:
  TStandardOutput();
  // What is gathered still goes out when an error ends the command early.
  ~TStandardOutput() override;

  void Write(const uint8_t* data, size_t count) override;
  bool TakesRuns() const override { return true; }
  bool CopiesSpans() const override { return Kernel != TKernelWay::None; }
  uint64_t CopySpan(const TDeviceSpan& span) override;
  // Writes what is gathered; ECliError when standard output fails.
  void Flush();

private:
  enum class TKernelWay { None, Splice, CopyFileRange };
  TKernelWay Kernel;
  TGatheredWriter Pending;
};
