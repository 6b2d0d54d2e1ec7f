/*
 * Keeps a buffer in its own anonymous mapping, tracking the visible length apart from the mapped
 * length. The destructor and move assignment both end the mapping through Release.
 */
#include "blocks/SecretBytes.h"

#include <new>
#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

TSecretBytes::TSecretBytes(size_t capacity)
{
  if (capacity == 0)
    return;
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages, 33 gives 4096 and 4097 gives 8192.
  Mapped = (capacity + page - 1) / page * page;
  void* at = ::mmap(nullptr, Mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) {
    Mapped = 0;
    throw std::bad_alloc();
  }
  // Locking may fail under a small RLIMIT_MEMLOCK: the bytes are still wiped
  // and kept out of core dumps, so that is no reason to refuse.
  ::mlock(at, Mapped);
  ::madvise(at, Mapped, MADV_DONTDUMP);
  Bytes = static_cast<uint8_t*>(at);
  Used = capacity;
}

TSecretBytes::~TSecretBytes() { Release(); }

TSecretBytes::TSecretBytes(TSecretBytes&& other) noexcept
  : Bytes(std::exchange(other.Bytes, nullptr)), Used(std::exchange(other.Used, 0)),
    Mapped(std::exchange(other.Mapped, 0))
{
}

TSecretBytes& TSecretBytes::operator=(TSecretBytes&& other) noexcept
{
  // Without this test, self-assignment would wipe the buffer it means to keep.
  if (this != &other) {
    Release();
    Bytes = std::exchange(other.Bytes, nullptr);
    Used = std::exchange(other.Used, 0);
    Mapped = std::exchange(other.Mapped, 0);
  }
  return *this;
}

void TSecretBytes::Resize(size_t bytes)
{
  // Only shrinks; a larger size is ignored, even within the mapping.
  if (bytes >= Used)
    return;
  OPENSSL_cleanse(Bytes + bytes, Used - bytes);
  Used = bytes;
}

void TSecretBytes::Release()
{
  if (!Bytes)
    return;
  // Wipes before unlocking, so the pages hold no secret once they may be swapped.
  OPENSSL_cleanse(Bytes, Mapped);
  ::munlock(Bytes, Mapped);
  ::munmap(Bytes, Mapped);
  Bytes = nullptr;
  Used = Mapped = 0;
}
