/*
 * Allocates whole pages and replaces the old block only once the new one is obtained, so a failed
 * growth leaves the buffer as it was.
 */
#include "platform/AlignedBuffer.h"

#include <cstdlib>
#include <new>
#include <unistd.h>

size_t TAlignedBuffer::PageSize()
{
  static const size_t page = [] {
    const long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t(4096);
  }();
  return page;
}

void TAlignedBuffer::TFree::operator()(uint8_t* p) const { std::free(p); }

void TAlignedBuffer::Reserve(size_t size)
{
  if (size <= Capacity && Bytes)
    return;
  const size_t page = PageSize();
  // With 4096-byte pages, 5000 becomes 8192; 0 stays 0, though one page is still allocated.
  const size_t rounded = (size + page - 1) / page * page;
  void* p = nullptr;
  if (::posix_memalign(&p, page, rounded ? rounded : page) != 0)
    throw std::bad_alloc();
  Bytes.reset(static_cast<uint8_t*>(p));
  Capacity = rounded;
}
