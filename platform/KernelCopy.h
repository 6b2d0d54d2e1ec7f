#pragma once
// Copies the kernel makes between two descriptors without the bytes passing
// through the program: copy_file_range between regular files (a reflink or an
// in-kernel copy, as the host filesystem can), splice from a file into a pipe.
#include <cstdint>

struct TKernelCopy
{
  uint64_t Moved = 0;       // bytes copied before it stopped
  bool Unsupported = false; // the kernel cannot copy between these two: do it by reading and writing
  int Error = 0;            // errno of a real failure (EIO, ENOSPC, EPIPE, ...)
};

// bytes from `from` at fromOffset to `to` at *toOffset (which advances), or
// at its own file position when toOffset is null. Moved < bytes with no
// failure: the source ended.
TKernelCopy CopyFileRange(int from, int64_t fromOffset, int to, int64_t* toOffset, uint64_t bytes);

// bytes from the file `from` at fromOffset into the pipe `to`, waiting while
// it is full.
TKernelCopy SpliceToPipe(int from, int64_t fromOffset, int to, uint64_t bytes);
