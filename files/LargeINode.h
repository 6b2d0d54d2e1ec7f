#pragma once
// The fields of an inode record past its first 128 bytes (counted by
// i_extra_isize: the checksum's high half, nanoseconds and the epoch bits of
// the times, the creation time) and the high halves ext4 keeps in the
// reserved fields of the first 128 (block count, attribute block, owner).
#include "volume/LittleEndian.h"

#include <cstdint>
#include <optional>

// i_flags bits this program reads.
enum : uint32_t {
  EXT4_INDEX_FL = 0x00001000,     // hashed directory
  EXT4_HUGE_FILE_FL = 0x00040000, // i_blocks counts filesystem blocks
  EXT4_EA_INODE_FL = 0x00200000,  // holds an attribute's value
  EXT4_ENCRYPT_FL = 0x00000800,
  EXT4_CASEFOLD_FL = 0x40000000,
  EXT4_VERITY_FL = 0x00100000,
};

struct TINodeTime
{
  int64_t Seconds = 0;
  uint32_t Nanoseconds = 0;
};

class TLargeINode
{
public:
  // record: the whole on-disk record of recordSize bytes.
  TLargeINode(const uint8_t* record, int recordSize) : Bytes(record), RecordSize(recordSize) {}

  // 0 for 128-byte records.
  int ExtraSize() const { return RecordSize > 128 ? Get16(Bytes + 128) : 0; }
  // Whether the extra fields reach over [offset, offset + size).
  bool Has(int offset, int size) const { return offset + size <= 128 + ExtraSize() && offset + size <= RecordSize; }

  uint16_t UidHigh() const { return Get16(Bytes + 0x78); }
  uint16_t GidHigh() const { return Get16(Bytes + 0x7A); }
  uint16_t BlocksHigh() const { return Get16(Bytes + 0x74); }
  uint16_t FileAclHigh() const { return Get16(Bytes + 0x76); }

  uint32_t Uid() const { return Get16(Bytes + 2) | uint32_t{UidHigh()} << 16; }
  uint32_t Gid() const { return Get16(Bytes + 24) | uint32_t{GidHigh()} << 16; }
  // The attribute block: the high half counts on 64bit volumes.
  uint64_t FileAcl(bool is64Bit) const
  {
    return Get32(Bytes + 104) | (is64Bit ? uint64_t{FileAclHigh()} << 32 : 0);
  }
  // Space in use in 512-byte units: with huge_file the high half counts, and
  // an inode flagged EXT4_HUGE_FILE_FL counts filesystem blocks instead.
  uint64_t Sectors(bool hugeFile, int blockSize) const
  {
    uint64_t count = Get32(Bytes + 28);
    if (!hugeFile)
      return count;
    count |= uint64_t{BlocksHigh()} << 32;
    if (Get32(Bytes + 32) & EXT4_HUGE_FILE_FL)
      count *= static_cast<uint64_t>(blockSize / 512);
    return count;
  }

  // The four times: the 32-bit seconds (signed), widened by the two epoch
  // bits and given nanoseconds when the extra fields hold them.
  TINodeTime AccessTime() const { return Time(8, 0x8C); }
  TINodeTime ChangeTime() const { return Time(12, 0x84); }
  TINodeTime ModificationTime() const { return Time(16, 0x88); }
  std::optional<TINodeTime> CreationTime() const
  {
    if (!Has(0x90, 4))
      return std::nullopt;
    return Time(0x90, 0x94);
  }
  std::optional<uint32_t> ProjectId() const
  {
    if (!Has(0x9C, 4))
      return std::nullopt;
    return Get32(Bytes + 0x9C);
  }

private:
  TINodeTime Time(int seconds, int extra) const
  {
    TINodeTime t{static_cast<int32_t>(Get32(Bytes + seconds)), 0};
    if (Has(extra, 4)) {
      const uint32_t e = Get32(Bytes + extra);
      t.Seconds += static_cast<int64_t>(e & 3) << 32;
      t.Nanoseconds = e >> 2;
    }
    return t;
  }

  const uint8_t* Bytes;
  int RecordSize;
};
