#pragma once
// A heap buffer that starts on a page boundary: the kernel copies into and out
// of such buffers several times faster than into one a few bytes off, and
// O_DIRECT needs them. Freed on destruction; its contents are not kept when it
// grows.
#include <cstddef>
#include <cstdint>
#include <memory>

class TAlignedBuffer
{
public:
  TAlignedBuffer() = default;
  explicit TAlignedBuffer(size_t size) { Reserve(size); }

  uint8_t* Data() { return Bytes.get(); }
  const uint8_t* Data() const { return Bytes.get(); }
  size_t Size() const { return Capacity; }

  // At least size bytes, page-aligned; a larger buffer is kept as it is.
  void Reserve(size_t size);

  static size_t PageSize();

private:
  struct TFree
  {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, TFree> Bytes;
  size_t Capacity = 0;
};
