#include "files/INodeChecksums.h"

#include "volume/Checksum.h"
#include "volume/LittleEndian.h"

#include <algorithm>

namespace {

constexpr int BaseRecord = 128;
constexpr int ChecksumLo = 0x7C;
constexpr int ChecksumHi = 0x82;
constexpr int TailEntry = 12;
constexpr uint8_t TailFileType = 0xDE;
constexpr int DxEntry = 8;

TChecksum Compare(uint32_t stored, uint32_t computed) { return stored == computed ? TChecksum::Holds : TChecksum::Fails; }

// Where the count and limit of a hashed-directory node sit: after "." and ".."
// and the root information in the first block, after one empty entry in an
// interior node; 0 when the block is neither.
int DxCountOffset(const uint8_t* block, int blockSize)
{
  const int firstLength = Get16(block + 4);
  if (firstLength == blockSize && block[6] == 0)
    return 8;
  if (firstLength != 12)
    return 0;
  const uint8_t* dotdot = block + 12;
  if (Get16(dotdot + 4) != blockSize - 12 || dotdot[6] != 2)
    return 0;
  const uint8_t* info = block + 24;
  if (Get32(info) != 0 || info[5] != 8)
    return 0;
  return 32;
}

} // namespace

std::string ChecksumText(TChecksum state)
{
  switch (state) {
  case TChecksum::Holds: return "holds";
  case TChecksum::Fails: return "does not hold";
  case TChecksum::None: break;
  }
  return "none";
}

uint32_t INodeSeed(uint32_t volumeSeed, uint32_t inodeNumber, uint32_t generation)
{
  return Crc32cOf32(Crc32cOf32(volumeSeed, inodeNumber), generation);
}

TChecksum INodeChecksum(const uint8_t* record, int inodeSize, uint32_t volumeSeed, uint32_t inodeNumber)
{
  // The high half exists when the extra fields reach past it.
  const bool hasHigh = inodeSize > BaseRecord && Get16(record + BaseRecord) >= ChecksumHi + 2 - BaseRecord;
  // The record with its checksum fields taken as zeros, in pieces.
  static constexpr uint8_t zeros[2] = {0, 0};
  uint32_t crc = INodeSeed(volumeSeed, inodeNumber, Get32(record + 100));
  crc = Crc32c(crc, record, ChecksumLo);
  crc = Crc32c(crc, zeros, 2);
  if (hasHigh) {
    crc = Crc32c(crc, record + ChecksumLo + 2, ChecksumHi - ChecksumLo - 2);
    crc = Crc32c(crc, zeros, 2);
    crc = Crc32c(crc, record + ChecksumHi + 2, static_cast<size_t>(inodeSize - ChecksumHi - 2));
  } else {
    crc = Crc32c(crc, record + ChecksumLo + 2, static_cast<size_t>(inodeSize - ChecksumLo - 2));
  }
  uint32_t stored = Get16(record + ChecksumLo);
  if (hasHigh)
    stored |= uint32_t{Get16(record + ChecksumHi)} << 16;
  else
    crc &= 0xFFFF;
  if (stored == crc || std::all_of(record, record + BaseRecord, [](uint8_t b) { return b == 0; }))
    return TChecksum::Holds;
  return TChecksum::Fails;
}

TChecksum ExtentBlockChecksum(const uint8_t* block, int blockSize, uint32_t inodeSeed)
{
  const int tail = 12 + 12 * Get16(block + 4);
  if (tail + 4 > blockSize)
    return TChecksum::Fails;
  return Compare(Get32(block + tail), Crc32c(inodeSeed, block, static_cast<size_t>(tail)));
}

bool HasDirectoryTail(const uint8_t* block, int blockSize)
{
  // An index block keeps its checksum after the index, whatever its last
  // bytes hold: the kernel leaves the leaf's tail behind when it turns a
  // directory's first block into the index root.
  if (DxCountOffset(block, blockSize) != 0)
    return false;
  const uint8_t* t = block + blockSize - TailEntry;
  return Get32(t) == 0 && Get16(t + 4) == TailEntry && t[6] == 0 && t[7] == TailFileType;
}

TChecksum DirectoryBlockChecksum(const uint8_t* block, int blockSize, uint32_t inodeSeed)
{
  if (HasDirectoryTail(block, blockSize)) {
    const int covered = blockSize - TailEntry;
    return Compare(Get32(block + covered + 8), Crc32c(inodeSeed, block, static_cast<size_t>(covered)));
  }
  const int countOffset = DxCountOffset(block, blockSize);
  if (countOffset == 0)
    return TChecksum::Fails;
  const int limit = Get16(block + countOffset);
  const int count = Get16(block + countOffset + 2);
  const int tail = countOffset + limit * DxEntry;
  if (count > limit || tail + DxEntry > blockSize)
    return TChecksum::Fails;
  uint32_t crc = Crc32c(inodeSeed, block, static_cast<size_t>(countOffset + count * DxEntry));
  const uint8_t zeroed[DxEntry] = {block[tail], block[tail + 1], block[tail + 2], block[tail + 3], 0, 0, 0, 0};
  crc = Crc32c(crc, zeroed, sizeof zeroed);
  return Compare(Get32(block + tail + 4), crc);
}
