/*
 * Fills a string from a 32-bit xorshift generator, so equal size and seed give equal bytes.
 */
#include "support/Pattern.h"

#include <cstdint>

std::string Pattern(size_t size, int seed)
{
  std::string bytes(size, '\0');
  uint32_t x = 2463534242u + static_cast<uint32_t>(seed) * 7919u;
  for (auto& b : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}
