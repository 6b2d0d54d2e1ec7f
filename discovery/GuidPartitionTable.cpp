/*
 * Reads a disk's GUID partition entries by way of one header, trying sector 1 first and the last
 * sector next. ReadAtHeader accepts a header only after its signature, size, CRC and sector fields
 * hold, then reads the entry array it points to and checks that CRC too, before turning used
 * entries into partitions. LeadsToGuidTable stands apart: callers apply it to the master boot
 * record to decide whether to read the table at all.
 */
#include "discovery/GuidPartitionTable.h"

#include "blocks/BlockSource.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t HeaderSignature = 0x5452415020494645ull; // "EFI PART"
constexpr uint32_t MinHeaderSize = 92;
constexpr uint32_t EntrySize = 128;
// Far more than any disk has (the kernel stops at 256 or so); bounds the read.
constexpr uint64_t MaxEntryBytes = 1 << 20;

// The top byte is widened before the shift, since as an int a set high bit would land in the sign.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | uint64_t(Le32(p + 4)) << 32; }

uint32_t Crc32(const uint8_t* bytes, size_t count)
{
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i)
    crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

bool ReadAt(IBlockSource& disk, int64_t offset, void* buffer, uint32_t count)
{
  // Testing the offset first keeps the subtraction from wrapping below zero.
  if (offset < 0 || uint64_t(offset) > disk.Size() || count > disk.Size() - uint64_t(offset))
    return false;
  disk.Read(uint64_t(offset), buffer, count);
  return true;
}

// The first three fields are little-endian, the last two bytes in order.
std::string GuidText(const uint8_t* g)
{
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", Le32(g),
                g[4] | g[5] << 8, g[6] | g[7] << 8, g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

bool IsZero(const uint8_t* p, size_t n)
{
  for (size_t i = 0; i < n; ++i)
    if (p[i])
      return false;
  return true;
}

std::optional<std::vector<TGuidPartition>> ReadAtHeader(IBlockSource& disk, uint64_t lba, uint32_t sectorSize,
                                                        uint64_t lastLba)
{
  std::vector<uint8_t> header(sectorSize);
  if (!ReadAt(disk, static_cast<int64_t>(lba * sectorSize), header.data(), sectorSize))
    return std::nullopt;
  const uint8_t* h = header.data();
  const uint32_t headerSize = Le32(h + 12);
  // The size is bounded on both sides: the fields read below end at byte 92, and the CRC must stay
  // inside the one sector held.
  if (Le64(h) != HeaderSignature || headerSize < MinHeaderSize || headerSize > sectorSize)
    return std::nullopt;
  const uint32_t headerCrc = Le32(h + 16);
  // The header's CRC is computed with its own field as zero.
  std::memset(header.data() + 16, 0, 4);
  if (Crc32(header.data(), headerSize) != headerCrc)
    return std::nullopt;
  const uint64_t myLba = Le64(h + 24), firstUsable = Le64(h + 40), lastUsable = Le64(h + 48);
  const uint64_t entriesLba = Le64(h + 72);
  const uint32_t count = Le32(h + 80), entrySize = Le32(h + 84), entriesCrc = Le32(h + 88);
  // Bounding entriesLba by lastLba also keeps its byte offset within the disk's size, and the byte
  // limit allows at most 8192 entries of 128 bytes.
  if (myLba != lba || firstUsable > lastUsable || lastUsable > lastLba || entrySize != EntrySize ||
      uint64_t(count) * entrySize > MaxEntryBytes || entriesLba > lastLba)
    return std::nullopt;
  std::vector<uint8_t> entries(size_t(count) * entrySize);
  if (!entries.empty() && !ReadAt(disk, static_cast<int64_t>(entriesLba * sectorSize), entries.data(),
                                  static_cast<uint32_t>(entries.size())))
    return std::nullopt;
  // A count of zero gives a CRC of 0, and if the header agrees the result is an empty list, not
  // nullopt.
  if (Crc32(entries.data(), entries.size()) != entriesCrc)
    return std::nullopt;

  std::vector<TGuidPartition> partitions;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + size_t(i) * entrySize;
    const uint64_t first = Le64(e + 32), last = Le64(e + 40);
    // An unused entry, or one the kernel passes over, keeps its number free.
    if (IsZero(e, 16) || first > last || last > lastLba)
      continue;
    // The last sector is inclusive: 2048 to 4095 is 2048 sectors.
    partitions.push_back({static_cast<int32_t>(i + 1), GuidText(e), static_cast<int64_t>(first),
                          static_cast<int64_t>(last - first + 1)});
  }
  return partitions;
}

} // namespace

std::optional<std::vector<TGuidPartition>> ReadGuidPartitionTable(IBlockSource& disk, uint32_t sectorSize,
                                                                  int64_t diskBytes)
{
  // With three sectors the last is number 2 at least, so the two headers never share a sector.
  if (sectorSize < 512 || diskBytes < 3 * int64_t(sectorSize))
    return std::nullopt;
  const uint64_t lastLba = uint64_t(diskBytes) / sectorSize - 1;
  if (auto primary = ReadAtHeader(disk, 1, sectorSize, lastLba))
    return primary;
  return ReadAtHeader(disk, lastLba, sectorSize, lastLba);
}

bool LeadsToGuidTable(const uint8_t* masterBootRecord)
{
  for (int slot = 0; slot < 4; ++slot) {
    const uint8_t* e = masterBootRecord + 446 + 16 * slot;
    // Byte 4 is the entry's type and bytes 8 to 11 its first sector.
    if (e[4] == 0xEE && Le32(e + 8) == 1)
      return true;
  }
  return false;
}
