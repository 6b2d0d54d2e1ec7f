/*
 * Computes the checksums of a journal's blocks: a table-driven big-endian CRC-32, and CRC-32C sums
 * that take four zero bytes in place of the block's own checksum field, so that a sum can be
 * compared with the value stored there.
 */
#include "volume/JournalChecksums.h"

#include "volume/BigEndian.h"
#include "volume/Checksum.h"
#include "volume/JournalFormat.h"

#include <array>

namespace {

// Entry b is what eight shifts make of b in the top byte: for b = 1, seven shifts reach 0x80000000
// and the eighth leaves 0x04C11DB7.
constexpr std::array<uint32_t, 256> Crc32BeTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t crc = b << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[b] = crc;
  }
  return table;
}();

constexpr uint8_t Zeros[4] = {};

// Crc32c over a block whose 4-byte field at offset is counted as zero.
uint32_t Crc32cWithoutField(uint32_t seed, const uint8_t* block, size_t size, size_t offset)
{
  // Each result seeds the next call. offset + 4 must not exceed size, or the last length wraps;
  // for the superblock the pieces are 252, 4 and 768 bytes.
  uint32_t crc = Crc32c(seed, block, offset);
  crc = Crc32c(crc, Zeros, sizeof Zeros);
  return Crc32c(crc, block + offset + 4, size - offset - 4);
}

} // namespace

uint32_t Crc32Be(uint32_t crc, const void* data, size_t length)
{
  const auto* p = static_cast<const uint8_t*>(data);
  for (; length > 0; --length, ++p)
    crc = (crc << 8) ^ Crc32BeTable[((crc >> 24) ^ *p) & 0xFF];
  return crc;
}

uint32_t JournalSuperblockChecksum(const uint8_t* superblock)
{
  return Crc32cWithoutField(~0u, superblock, 1024, 0xFC);
}

uint32_t JournalTailChecksum(uint32_t seed, const uint8_t* block, size_t blockSize)
{
  return Crc32cWithoutField(seed, block, blockSize, blockSize - JBD2_TAIL_SIZE);
}

uint32_t JournalCommitChecksum(uint32_t seed, const uint8_t* block, size_t blockSize)
{
  return Crc32cWithoutField(seed, block, blockSize, JBD2_COMMIT_CHKSUM);
}

uint32_t JournalDataChecksum(uint32_t seed, uint32_t sequence, const uint8_t* block, size_t blockSize)
{
  uint8_t number[4];
  // The number is summed ahead of the data, which ties the block to its transaction.
  PutBE32(number, sequence);
  return Crc32c(Crc32c(seed, number, sizeof number), block, blockSize);
}
