/*
 * Computes the two checksums from tables built at compile time. CRC-32C takes eight bytes a round
 * and finishes byte by byte, while CRC-16 goes byte by byte throughout. Since neither inverts its
 * value, a record can be fed in pieces, each call starting from the last result.
 */
#include "volume/Checksum.h"

#include "volume/LittleEndian.h"
#include "volume/Superblock.h"

#include <array>

namespace {

// Slicing by eight: Tables[k][b] is the CRC of byte b followed by k zero bytes.
template <typename T, T Polynomial> struct TCrcTables
{
  std::array<std::array<T, 256>, 8> Tables{};
  constexpr TCrcTables()
  {
    for (unsigned b = 0; b < 256; ++b) {
      T crc = static_cast<T>(b);
      // Bits leave at the low end, so the polynomials are in reflected form. Byte 0x80 becomes 1
      // after seven shifts, and the eighth leaves the polynomial itself.
      for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<T>((crc & 1) ? (crc >> 1) ^ Polynomial : crc >> 1);
      Tables[0][b] = crc;
    }
    // Needs the whole of Tables[0] first, as each step looks up an arbitrary byte there.
    for (unsigned b = 0; b < 256; ++b)
      for (size_t k = 1; k < 8; ++k)
        Tables[k][b] = static_cast<T>((Tables[k - 1][b] >> 8) ^ Tables[0][Tables[k - 1][b] & 0xFFu]);
  }
};

constexpr TCrcTables<uint32_t, 0x82F63B78u> Crc32cTables;
constexpr TCrcTables<uint16_t, 0xA001u> Crc16Tables;

} // namespace

uint32_t Crc32c(uint32_t crc, const void* data, size_t length)
{
  const auto& t = Crc32cTables.Tables;
  const auto* p = static_cast<const uint8_t*>(data);
  for (; length >= 8; length -= 8, p += 8) {
    // The running value is folded into the first four bytes only. The first byte has seven more
    // behind it in the round, hence table 7; the last has none, hence table 0.
    const uint32_t low = crc ^ Get32(p);
    const uint32_t high = Get32(p + 4);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  for (; length > 0; --length, ++p)
    crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
  return crc;
}

uint16_t Crc16(uint16_t crc, const void* data, size_t length)
{
  const auto& t = Crc16Tables.Tables[0];
  const auto* p = static_cast<const uint8_t*>(data);
  for (; length > 0; --length, ++p)
    crc = static_cast<uint16_t>((crc >> 8) ^ t[(crc ^ *p) & 0xFF]);
  return crc;
}

uint32_t Crc32cOf32(uint32_t crc, uint32_t value)
{
  uint8_t bytes[4];
  // Fixing the byte order gives the same checksum on any host.
  Put32(bytes, value);
  return Crc32c(crc, bytes, sizeof bytes);
}

uint32_t MetadataChecksumSeed(const TSuperblock& s)
{
  if (s.HasIncompat(EXT4_FEATURE_INCOMPAT_CSUM_SEED))
    return s.s_checksum_seed();
  return Crc32c(~0u, s.s_uuid(), 16);
}
