/*
 * Copies pieces into a buffer and calls Out each time it is full; the owner must call Flush at the
 * end for the remainder.
 */
#include "platform/GatheredWriter.h"

#include <algorithm>
#include <cstring>
#include <utility>

TGatheredWriter::TGatheredWriter(size_t capacity, TOut out) : Buffer(capacity), Out(std::move(out)) {}

void TGatheredWriter::Write(const uint8_t* data, size_t count)
{
  if (Fill == 0 && count >= Buffer.Size()) {
    Out(data, count);
    return;
  }
  while (count > 0) {
    const size_t n = std::min(count, Buffer.Size() - Fill);
    std::memcpy(Buffer.Data() + Fill, data, n);
    Fill += n;
    data += n;
    count -= n;
    if (Fill == Buffer.Size())
      Flush();
  }
}

void TGatheredWriter::Flush()
{
  if (Fill == 0)
    return;
  // Emptied before the call, so bytes are not sent twice if Out throws.
  const size_t count = std::exchange(Fill, 0);
  Out(Buffer.Data(), count);
}
