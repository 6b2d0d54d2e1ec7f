#pragma once
// One entry of the volume's group descriptor table, viewed in place: changes
// go straight into the table that Close writes back. 32 bytes, or s_desc_size
// (64 or more) on a 64bit volume, whose entries add the high halves.
#include "volume/LittleEndian.h"

#include <cstdint>

// bg_flags
enum : uint16_t {
  EXT4_BG_INODE_UNINIT = 0x0001, // inode bitmap and table never initialised
  EXT4_BG_BLOCK_UNINIT = 0x0002, // block bitmap never initialised
  EXT4_BG_INODE_ZEROED = 0x0004,
};

class TGroupDescriptor
{
public:
  static constexpr int Size = 32; // without the 64bit feature
  static constexpr int WideSize = 64; // from which the high halves exist
  TGroupDescriptor(uint8_t* bytes, int size) : Bytes(bytes), Length_(size) {}

  uint64_t bg_block_bitmap() const { return Wide32(0x00, 0x20); }
  uint64_t bg_inode_bitmap() const { return Wide32(0x04, 0x24); }
  uint64_t bg_inode_table() const { return Wide32(0x08, 0x28); }
  // In clusters with bigalloc.
  uint32_t bg_free_blocks_count() const { return Wide16(0x0C, 0x2C); }
  uint32_t bg_free_inodes_count() const { return Wide16(0x0E, 0x2E); }
  uint32_t bg_used_dirs_count() const { return Wide16(0x10, 0x30); }
  uint16_t bg_flags() const { return Get16(Bytes + 0x12); }
  // Inodes at the end of the table never used (with group checksums).
  uint32_t bg_itable_unused() const { return Wide16(0x1C, 0x32); }
  uint16_t bg_checksum() const { return Get16(Bytes + 0x1E); }
  // As stored: 16 bits, 32 when the entry is long enough for the high half.
  uint32_t bg_block_bitmap_csum() const { return Length_ >= 0x3A ? Wide16(0x18, 0x38) : Get16(Bytes + 0x18); }
  uint32_t bg_inode_bitmap_csum() const { return Length_ >= 0x3C ? Wide16(0x1A, 0x3A) : Get16(Bytes + 0x1A); }
  // The bits a bitmap checksum keeps here.
  uint32_t BlockBitmapChecksumMask() const { return Length_ >= 0x3A ? 0xFFFFFFFFu : 0xFFFFu; }
  uint32_t InodeBitmapChecksumMask() const { return Length_ >= 0x3C ? 0xFFFFFFFFu : 0xFFFFu; }
  bool HasFlag(uint16_t flag) const { return (bg_flags() & flag) != 0; }

  void Set_bg_free_blocks_count(uint32_t v) { SetWide16(0x0C, 0x2C, v); }
  void Set_bg_free_inodes_count(uint32_t v) { SetWide16(0x0E, 0x2E, v); }
  void Set_bg_used_dirs_count(uint32_t v) { SetWide16(0x10, 0x30, v); }

  uint8_t* Data() const { return Bytes; }
  int Length() const { return Length_; }

private:
  bool IsWide() const { return Length_ >= WideSize; }
  uint64_t Wide32(int low, int high) const
  {
    return Get32(Bytes + low) | (IsWide() ? static_cast<uint64_t>(Get32(Bytes + high)) << 32 : 0);
  }
  uint32_t Wide16(int low, int high) const
  {
    return Get16(Bytes + low) | (IsWide() ? static_cast<uint32_t>(Get16(Bytes + high)) << 16 : 0);
  }
  void SetWide16(int low, int high, uint32_t v)
  {
    Put16(Bytes + low, static_cast<uint16_t>(v));
    if (IsWide())
      Put16(Bytes + high, static_cast<uint16_t>(v >> 16));
  }

  uint8_t* Bytes;
  int Length_;
};
