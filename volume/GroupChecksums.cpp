/*
 * Computes the checksums of the superblock, group descriptors and bitmaps, and compares the first
 * two with their stored values; bitmap sums are left for the caller to compare, as the stored
 * width depends on the descriptor.
 */
#include "volume/GroupChecksums.h"

#include "volume/Checksum.h"
#include "volume/Superblock.h"

namespace {

constexpr size_t ChecksumField = 0x1E; // bg_checksum

} // namespace

// The last four bytes are the stored checksum itself, which cannot be part of its own sum.
uint32_t SuperblockChecksum(const TSuperblock& s) { return Crc32c(~0u, s.Data(), TSuperblock::Size - 4); }

TChecksumState SuperblockChecksumState(const TSuperblock& s)
{
  if (!s.HasMetadataChecksums())
    return TChecksumState::Absent;
  return SuperblockChecksum(s) == s.s_checksum() ? TChecksumState::Holds : TChecksumState::Mismatch;
}

// The group number goes in counted from 0, so equal descriptors of two groups get different sums.
// The crc32c form puts two zero bytes in place of the stored field, while the crc16 form leaves
// the field out; mixing them up makes every descriptor mismatch.
uint16_t DescriptorChecksum(const TSuperblock& s, uint32_t seed, TGroupNo g, const TGroupDescriptor& d)
{
  const uint8_t* bytes = d.Data();
  const size_t length = static_cast<size_t>(d.Length());
  const uint32_t index = g.Value() - 1;
  if (s.HasMetadataChecksums()) {
    static const uint8_t zero[2] = {0, 0};
    uint32_t crc = Crc32cOf32(seed, index);
    crc = Crc32c(crc, bytes, ChecksumField);
    crc = Crc32c(crc, zero, 2);
    crc = Crc32c(crc, bytes + ChecksumField + 2, length - ChecksumField - 2);
    return static_cast<uint16_t>(crc);
  }
  uint8_t number[4];
  Put32(number, index);
  uint16_t crc = Crc16(0xFFFF, s.s_uuid(), 16);
  crc = Crc16(crc, number, 4);
  crc = Crc16(crc, bytes, ChecksumField);
  return Crc16(crc, bytes + ChecksumField + 2, length - ChecksumField - 2);
}

TChecksumState DescriptorChecksumState(const TSuperblock& s, uint32_t seed, TGroupNo g, const TGroupDescriptor& d)
{
  if (!s.HasGroupChecksums())
    return TChecksumState::Absent;
  return DescriptorChecksum(s, seed, g, d) == d.bg_checksum() ? TChecksumState::Holds : TChecksumState::Mismatch;
}

uint32_t BitmapChecksum(uint32_t seed, const uint8_t* bitmap, size_t bytes) { return Crc32c(seed, bitmap, bytes); }
