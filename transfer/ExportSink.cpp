/*
 * Passes an inode's data to an output, as it is or with line feeds converted, and turns bytes into
 * progress steps. Write, CopySpan and Skip share the end-in-hole state, which Finish hands to the
 * output.
 */
#include "transfer/ExportSink.h"

#include "platform/KernelCopy.h"
#include "transfer/SavingProgress.h"

TKernelCopy IExportOutput::Copy(const TDeviceSpan&) { return {0, true, 0}; }

TExportSink::TExportSink(IExportOutput& output, ISavingProgress* progress, bool asText, int blockSize)
  : Output(output), Progress(progress), AsText(asText), BlockSize(static_cast<uint64_t>(blockSize))
{
}

uint64_t TExportSink::CopySpan(const TDeviceSpan& span)
{
  const TKernelCopy copy = Output.Copy(span);
  // A copy that moved nothing leaves the state alone, since no data followed the hole.
  EndsInHole = EndsInHole && copy.Moved == 0;
  Step(copy.Moved);
  return copy.Moved;
}

void TExportSink::Write(const uint8_t* data, size_t count)
{
  if (AsText)
    Convert(data, count);
  else
    Output.Write(data, count);
  EndsInHole = EndsInHole && count == 0;
  Step(count);
}

void TExportSink::Skip(uint64_t bytes)
{
  Output.Skip(bytes);
  EndsInHole = EndsInHole || bytes > 0;
  // Rounded up: with 4096-byte blocks a hole of 10000 bytes makes 3 steps.
  if (Progress)
    Progress->StepFileBy((bytes + BlockSize - 1) / BlockSize);
}

bool TExportSink::Cancelled()
{
  if (Progress && Progress->Cancelled())
    CancelSeen = true;
  return CancelSeen;
}

// A piece at a time.
void TExportSink::Convert(const uint8_t* data, size_t count)
{
  uint8_t piece[8192];
  size_t fill = 0;
  for (size_t i = 0; i < count; ++i) {
    // One input byte can become two, so a piece is flushed at 8191 bytes too.
    if (fill + 2 > sizeof piece) {
      Output.Write(piece, fill);
      fill = 0;
    }
    if (data[i] == '\n')
      piece[fill++] = '\r';
    piece[fill++] = data[i];
  }
  Output.Write(piece, fill);
}

// One step of the progress for every block begun, however its bytes came.
void TExportSink::Step(uint64_t bytes)
{
  // With 4096-byte blocks, 1000 bytes make one step and the next 3096 none, as they fill the same
  // block.
  const uint64_t before = (Done + BlockSize - 1) / BlockSize;
  Done += bytes;
  const uint64_t after = (Done + BlockSize - 1) / BlockSize;
  if (Progress && after > before)
    Progress->StepFileBy(after - before);
}
