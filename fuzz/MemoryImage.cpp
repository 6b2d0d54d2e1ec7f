/*
 * Copies the input into a memory file and seals its size; a failure on the way leaves Fd at -1 and
 * the path empty.
 */
#include "fuzz/MemoryImage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

TMemoryImage::TMemoryImage(const uint8_t* data, size_t size)
{
  Fd = memfd_create("zarnfeld-fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (Fd < 0)
    return;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(Fd, data + done, size - done);
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
  // Sealed last, since the writes above have to grow the file from nothing.
  if (done != size || fcntl(Fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    close(Fd);
    Fd = -1;
    return;
  }
  FdPath = "/proc/self/fd/" + std::to_string(Fd);
}

TMemoryImage::~TMemoryImage()
{
  if (Fd >= 0)
    close(Fd);
}

void TMemoryImage::Write(uint64_t offset, const uint8_t* data, size_t size)
{
  if (Fd >= 0)
    (void)!pwrite(Fd, data, size, static_cast<off_t>(offset));
}
