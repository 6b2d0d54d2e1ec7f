#pragma once
// The first 128 bytes of an on-disk inode record, viewed in place inside its
// group's inode table. Bytes past 128 (larger records) are kept as they are.
#include "volume/LittleEndian.h"

#include <cstdint>

// File types in the top four bits of i_mode.
enum : uint16_t {
  // Types are whole values, not single bits: 0x6000 shares bits with 0x2000 and 0x4000, so mask
  // first and compare for equality.
  S_IFMT_MASK = 0xF000,
  S_IFIFO_TYPE = 0x1000,
  S_IFCHR_TYPE = 0x2000,
  S_IFDIR_TYPE = 0x4000,
  S_IFBLK_TYPE = 0x6000,
  S_IFREG_TYPE = 0x8000,
  S_IFLNK_TYPE = 0xA000,
  S_IFSOCK_TYPE = 0xC000,
};

// Slots 0 to 11 point to data blocks directly; 12, 13 and 14 head the single, double and triple
// indirect trees.
constexpr int EXT2_NDIR_BLOCKS = 12;
constexpr int EXT2_IND_BLOCK = 12;
constexpr int EXT2_DIND_BLOCK = 13;
constexpr int EXT2_TIND_BLOCK = 14;
constexpr int EXT2_N_BLOCKS = 15;

class TINodeRecord
{
public:
  static constexpr int Size = 128;
  // A default-constructed record has no bytes, and the accessors do not check for that.
  explicit TINodeRecord(uint8_t* bytes = nullptr) : Bytes(bytes) {}

  uint8_t* Data() const { return Bytes; }
  // The 60 bytes of i_block as they lie: a block map, an extent tree's root,
  // inline data or a fast link's target.
  uint8_t* BlockBytes() const { return Bytes + 40; }

  uint16_t i_mode() const { return Get16(Bytes + 0); }
  uint16_t i_uid() const { return Get16(Bytes + 2); }
  uint32_t i_size() const { return Get32(Bytes + 4); }
  uint32_t i_atime() const { return Get32(Bytes + 8); }
  uint32_t i_ctime() const { return Get32(Bytes + 12); }
  uint32_t i_mtime() const { return Get32(Bytes + 16); }
  uint32_t i_dtime() const { return Get32(Bytes + 20); }
  uint16_t i_gid() const { return Get16(Bytes + 24); }
  uint16_t i_links_count() const { return Get16(Bytes + 26); }
  uint32_t i_blocks() const { return Get32(Bytes + 28); }
  uint32_t i_flags() const { return Get32(Bytes + 32); }
  uint32_t i_block(int n) const { return Get32(Bytes + 40 + 4 * static_cast<size_t>(n)); }
  uint32_t i_generation() const { return Get32(Bytes + 100); }
  uint32_t i_file_acl() const { return Get32(Bytes + 104); }
  // The high half of a regular file's size on revision-1 volumes.
  uint32_t i_dir_acl() const { return Get32(Bytes + 108); }
  uint32_t i_size_high() const { return Get32(Bytes + 108); }
  uint32_t i_faddr() const { return Get32(Bytes + 112); }
  uint8_t i_frag() const { return Bytes[116]; }
  uint8_t i_fsize() const { return Bytes[117]; }

  void Set_i_mode(uint16_t v) { Put16(Bytes + 0, v); }
  void Set_i_uid(uint16_t v) { Put16(Bytes + 2, v); }
  void Set_i_size(uint32_t v) { Put32(Bytes + 4, v); }
  void Set_i_atime(uint32_t v) { Put32(Bytes + 8, v); }
  void Set_i_ctime(uint32_t v) { Put32(Bytes + 12, v); }
  void Set_i_mtime(uint32_t v) { Put32(Bytes + 16, v); }
  void Set_i_dtime(uint32_t v) { Put32(Bytes + 20, v); }
  void Set_i_gid(uint16_t v) { Put16(Bytes + 24, v); }
  void Set_i_links_count(uint16_t v) { Put16(Bytes + 26, v); }
  void Set_i_blocks(uint32_t v) { Put32(Bytes + 28, v); }
  void Set_i_flags(uint32_t v) { Put32(Bytes + 32, v); }
  void Set_i_block(int n, uint32_t v) { Put32(Bytes + 40 + 4 * static_cast<size_t>(n), v); }
  void Set_i_generation(uint32_t v) { Put32(Bytes + 100, v); }
  void Set_i_file_acl(uint32_t v) { Put32(Bytes + 104, v); }
  void Set_i_dir_acl(uint32_t v) { Put32(Bytes + 108, v); }
  void Set_i_size_high(uint32_t v) { Put32(Bytes + 108, v); }
  void Set_i_faddr(uint32_t v) { Put32(Bytes + 112, v); }
  void Set_i_frag(uint8_t v) { Bytes[116] = v; }
  void Set_i_fsize(uint8_t v) { Bytes[117] = v; }

  uint16_t FileType() const { return i_mode() & S_IFMT_MASK; }
  bool IsDirectory() const { return FileType() == S_IFDIR_TYPE; }
  bool IsRegular() const { return FileType() == S_IFREG_TYPE; }
  bool IsSymbolicLink() const { return FileType() == S_IFLNK_TYPE; }

private:
  // Not owned; copies of this object view the same bytes.
  uint8_t* Bytes;
};
