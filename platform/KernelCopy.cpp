#include "platform/KernelCopy.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// errnos with which the kernel refuses the kind of copy rather than failing
// at the bytes: another filesystem (older kernels), a descriptor opened for
// appending, a kind of file the call does not take, no such call.
bool Unsupported(int error)
{
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
         error == ETXTBSY || error == EPERM;
}

constexpr uint64_t Chunk = 1ull << 30; // keeps each call's count within ssize_t on any ABI

template <typename Call> TKernelCopy CopyWith(Call call, int64_t fromOffset, uint64_t bytes)
{
  TKernelCopy result;
  off64_t in = fromOffset;
  while (result.Moved < bytes) {
    const uint64_t want = bytes - result.Moved;
    const ssize_t n = call(&in, static_cast<size_t>(want < Chunk ? want : Chunk));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // A refusal is only one when nothing is moved yet: after that the
      // copy did work and a failure is a failure.
      if (result.Moved == 0 && Unsupported(errno))
        result.Unsupported = true;
      else
        result.Error = errno;
      return result;
    }
    if (n == 0)
      break;
    result.Moved += static_cast<uint64_t>(n);
  }
  return result;
}

} // namespace

TKernelCopy CopyFileRange(int from, int64_t fromOffset, int to, int64_t* toOffset, uint64_t bytes)
{
  off64_t out = toOffset ? *toOffset : 0;
  const TKernelCopy result = CopyWith(
    [&](off64_t* in, size_t n) { return ::copy_file_range(from, in, to, toOffset ? &out : nullptr, n, 0); },
    fromOffset, bytes);
  if (toOffset)
    *toOffset = out;
  return result;
}

TKernelCopy SpliceToPipe(int from, int64_t fromOffset, int to, uint64_t bytes)
{
  return CopyWith([&](off64_t* in, size_t n) { return ::splice(from, in, to, nullptr, n, SPLICE_F_MOVE | SPLICE_F_MORE); },
                  fromOffset, bytes);
}
