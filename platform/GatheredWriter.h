#pragma once
// Bytes gathered in a page-aligned buffer and passed on in large writes: the
// host sees one write a buffer-full, not one a block. A piece at least as
// large as the buffer, arriving while it is empty, goes straight through.
#include "platform/AlignedBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class TGatheredWriter
{
public:
  using TOut = std::function<void(const uint8_t* data, size_t count)>;

  TGatheredWriter(size_t capacity, TOut out);

  void Write(const uint8_t* data, size_t count);
  // Passes on what is gathered.
  void Flush();
  bool Empty() const { return Fill == 0; }

private:
  TAlignedBuffer Buffer;
  size_t Fill = 0;
  TOut Out;
};
