#include "cli/StandardOutput.h"

#include "cli/CliError.h"
#include "volume/LinuxPartition.h"
#include "platform/KernelCopy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t WriteBytes = 1 << 20;

[[noreturn]] void RaiseOutputError(int error)
{
  throw ECliError(std::string("cannot write to standard output: ") + std::strerror(error));
}

void WriteAll(const uint8_t* data, size_t count)
{
  while (count > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, count);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      RaiseOutputError(errno);
    }
    data += n;
    count -= static_cast<size_t>(n);
  }
}

} // namespace

TStandardOutput::TStandardOutput() : Kernel(TKernelWay::None), Pending(WriteBytes, WriteAll)
{
  // What stdio holds goes first: from here on bytes go to the descriptor.
  std::fflush(stdout);
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0)
    return;
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  // A non-blocking pipe would make splice spin; appending is not a place
  // copy_file_range writes to.
  if (S_ISFIFO(st.st_mode) && flags >= 0 && !(flags & O_NONBLOCK)) {
    Kernel = TKernelWay::Splice;
    // A larger pipe takes a run in fewer calls; where the host refuses, the
    // pipe stays as it is.
    const int size = ::fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
    if (size >= 0 && static_cast<size_t>(size) < WriteBytes)
      ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, static_cast<int>(WriteBytes));
  } else if (S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_APPEND)) {
    Kernel = TKernelWay::CopyFileRange;
  }
}

TStandardOutput::~TStandardOutput()
{
  try {
    Pending.Flush();
  } catch (const ECliError&) {
    // The error already on its way is the one to report.
  }
}

void TStandardOutput::Write(const uint8_t* data, size_t count) { Pending.Write(data, count); }

uint64_t TStandardOutput::CopySpan(const TDeviceSpan& span)
{
  Pending.Flush();
  const TKernelCopy copy = Kernel == TKernelWay::Splice
                             ? SpliceToPipe(span.Descriptor, span.Offset, STDOUT_FILENO, span.Bytes)
                             : CopyFileRange(span.Descriptor, span.Offset, STDOUT_FILENO, nullptr, span.Bytes);
  if (copy.Error)
    RaiseOutputError(copy.Error);
  if (copy.Unsupported)
    Kernel = TKernelWay::None;
  return copy.Moved;
}

void TStandardOutput::Flush() { Pending.Flush(); }
