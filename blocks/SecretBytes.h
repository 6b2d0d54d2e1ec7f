#pragma once
// Bytes that must not leak: a passphrase, a key file's contents, a volume
// key. They live in pages of their own, locked in memory (never swapped) when
// the system allows it and left out of core dumps, and are wiped when the
// holder goes. Never copied: moved only.
#include <cstddef>
#include <cstdint>

class TSecretBytes
{
public:
  TSecretBytes() = default;
  // Room for capacity bytes, all zero; Size() starts at capacity.
  explicit TSecretBytes(size_t capacity);
  ~TSecretBytes();
  TSecretBytes(TSecretBytes&& other) noexcept;
  TSecretBytes& operator=(TSecretBytes&& other) noexcept;
  TSecretBytes(const TSecretBytes&) = delete;
  TSecretBytes& operator=(const TSecretBytes&) = delete;

  uint8_t* Data() { return Bytes; }
  const uint8_t* Data() const { return Bytes; }
  size_t Size() const { return Used; }
  // Keeps the first bytes (at most the capacity); the rest is wiped.
  void Resize(size_t bytes);

private:
  void Release();

  uint8_t* Bytes = nullptr;
  size_t Used = 0;
  size_t Mapped = 0;
};
