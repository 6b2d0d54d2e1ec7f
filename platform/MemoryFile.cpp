/*
 * Holds bytes in a memfd that the object owns until its destructor closes it; Path names that
 * descriptor under /proc.
 */
#include "platform/MemoryFile.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

TMemoryFile::TMemoryFile(const char* label) : Fd(::memfd_create(label, MFD_CLOEXEC)) {}

TMemoryFile::~TMemoryFile()
{
  if (Fd >= 0)
    ::close(Fd);
}

bool TMemoryFile::SetSize(uint64_t bytes)
{
  return Fd >= 0 && ::ftruncate(Fd, static_cast<off_t>(bytes)) == 0;
}

bool TMemoryFile::Write(uint64_t offset, const void* data, size_t bytes)
{
  const auto* at = static_cast<const char*>(data);
  // One pwrite may take only part: if 4 of 10 bytes go out at offset 100, the next turn writes 6
  // at 104.
  while (bytes > 0) {
    const ssize_t n = ::pwrite(Fd, at, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    at += n;
    offset += static_cast<uint64_t>(n);
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

std::string TMemoryFile::Path() const
{
  return "/proc/self/fd/" + std::to_string(Fd);
}
