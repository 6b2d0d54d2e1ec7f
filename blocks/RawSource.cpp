/*
 * Passes reads and writes straight to a host file or device by descriptor. The size measured in
 * the constructor bounds every later Read, Write and Plain, so a file that grows afterwards is
 * still seen at its old size.
 */
#include "blocks/RawSource.h"

#include "blocks/SourceBounds.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

TRawSource::TRawSource(TFileHandle handle) : Handle(std::move(handle))
{
  int64_t size = 0;
  // A size that cannot be had leaves Bytes at 0 without raising an error.
  if (Handle.Size(&size) && size > 0)
    Bytes = static_cast<uint64_t>(size);
}

std::string TRawSource::Kind() const
{
  return Handle.IsBlockDevice() ? "device" : "image";
}

void TRawSource::Read(uint64_t offset, void* buffer, size_t bytes)
{
  CheckInside(*this, offset, bytes);
  auto* at = static_cast<uint8_t*>(buffer);
  while (bytes > 0) {
    // May return fewer bytes than asked, hence the loop. The offset goes with the call, so no file
    // position is shared between reads.
    const ssize_t n = pread(Handle.Descriptor(), at, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw ESourceError(Name() + ": read at offset " + std::to_string(offset) + " failed: " + std::strerror(errno));
    // Happens when the file has shrunk since it was measured; going on would loop for ever.
    if (n == 0)
      throw ESourceError(Name() + ": offset " + std::to_string(offset) + " lies past the end of the " + Kind());
    at += n;
    offset += static_cast<uint64_t>(n);
    bytes -= static_cast<size_t>(n);
  }
}

void TRawSource::Write(uint64_t offset, const void* buffer, size_t bytes)
{
  CheckInside(*this, offset, bytes);
  const auto* at = static_cast<const uint8_t*>(buffer);
  while (bytes > 0) {
    const ssize_t n = pwrite(Handle.Descriptor(), at, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR)
      continue;
    // A write of 0 bytes sets no errno, so it is reported as a full disk rather than retried
    // endlessly.
    if (n <= 0)
      throw ESourceError(Name() + ": write at offset " + std::to_string(offset) +
                         " failed: " + std::strerror(n < 0 ? errno : ENOSPC));
    at += n;
    offset += static_cast<uint64_t>(n);
    bytes -= static_cast<size_t>(n);
  }
}

void TRawSource::Sync()
{
  if (!Handle.Sync())
    throw ESourceError(Name() + ": sync failed: " + std::strerror(errno));
}

std::optional<TPlainRun> TRawSource::Plain(uint64_t offset, uint64_t bytes) const
{
  // Subtracting instead of adding keeps a huge bytes value from wrapping past the test.
  if (offset > Bytes || bytes > Bytes - offset)
    return std::nullopt;
  return TPlainRun{Handle.Descriptor(), static_cast<int64_t>(offset), bytes};
}

uint64_t TRawSource::StoredBytes() const
{
  struct stat st {};
  if (Handle.IsBlockDevice() || ::fstat(Handle.Descriptor(), &st) != 0)
    return Bytes;
  // st_blocks counts 512-byte units whatever the file system's block size. A sparse 1 GiB file
  // with 8 blocks gives 4096, while devices and a failed fstat give the full size.
  return static_cast<uint64_t>(st.st_blocks) * 512;
}
