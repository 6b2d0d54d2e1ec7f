/*
 * Gives typed access to a raw superblock image. The getters decode their field from the byte array
 * on every call and the setters encode into the same array, so there is no second copy to keep in
 * step. The array has to be filled through Data before the getters mean anything. The feature
 * tests combine the revision with one of the three feature words, using the enum's constants as
 * masks.
 */
#pragma once
// The 1024-byte superblock, kept byte for byte as it lies on the device so that
// everything we do not interpret is written back unchanged.
#include "engine/LittleEndian.h"

#include <array>
#include <cstdint>

// Feature bits of revision-1 volumes.
enum : uint32_t {
  // Each of the three groups belongs to its own feature word and values repeat between them:
  // 0x0004 is the journal bit in s_feature_compat but the recovery bit in s_feature_incompat. Pass
  // a constant only to the matching Has method.
  EXT2_FEATURE_COMPAT_DIR_PREALLOC = 0x0001,
  EXT2_FEATURE_COMPAT_IMAGIC_INODES = 0x0002,
  EXT3_FEATURE_COMPAT_HAS_JOURNAL = 0x0004,
  EXT2_FEATURE_COMPAT_EXT_ATTR = 0x0008,
  EXT2_FEATURE_COMPAT_RESIZE_INODE = 0x0010,
  EXT2_FEATURE_COMPAT_DIR_INDEX = 0x0020,

  EXT2_FEATURE_INCOMPAT_COMPRESSION = 0x0001,
  EXT2_FEATURE_INCOMPAT_FILETYPE = 0x0002,
  EXT3_FEATURE_INCOMPAT_RECOVER = 0x0004,
  EXT3_FEATURE_INCOMPAT_JOURNAL_DEV = 0x0008,
  EXT2_FEATURE_INCOMPAT_META_BG = 0x0010,
  EXT4_FEATURE_INCOMPAT_EXTENTS = 0x0040,
  EXT4_FEATURE_INCOMPAT_64BIT = 0x0080,
  EXT4_FEATURE_INCOMPAT_MMP = 0x0100,
  EXT4_FEATURE_INCOMPAT_FLEX_BG = 0x0200,
  EXT4_FEATURE_INCOMPAT_EA_INODE = 0x0400,
  EXT4_FEATURE_INCOMPAT_DIRDATA = 0x1000,
  EXT4_FEATURE_INCOMPAT_CSUM_SEED = 0x2000,
  EXT4_FEATURE_INCOMPAT_LARGEDIR = 0x4000,
  EXT4_FEATURE_INCOMPAT_INLINE_DATA = 0x8000,
  EXT4_FEATURE_INCOMPAT_ENCRYPT = 0x10000,
  EXT4_FEATURE_INCOMPAT_CASEFOLD = 0x20000,

  EXT2_FEATURE_RO_COMPAT_SPARSE_SUPER = 0x0001,
  EXT2_FEATURE_RO_COMPAT_LARGE_FILE = 0x0002,
};

// Compared with s_magic; in little-endian order the device holds the bytes 53 EF.
constexpr uint16_t EXT2_SUPER_MAGIC = 0xEF53;

class TSuperblock
{
public:
  static constexpr int Size = 1024;
  // Zeroed at construction, so before a read the magic and the revision are 0 and the feature
  // tests answer false.
  std::array<uint8_t, Size> Bytes{};

  uint8_t* Data() { return Bytes.data(); }
  const uint8_t* Data() const { return Bytes.data(); }

  uint32_t s_inodes_count() const { return U32(0); }
  uint32_t s_blocks_count() const { return U32(4); }
  uint32_t s_r_blocks_count() const { return U32(8); }
  uint32_t s_free_blocks_count() const { return U32(12); }
  uint32_t s_free_inodes_count() const { return U32(16); }
  // 1 on volumes with 1024-byte blocks, 0 with larger ones; block numbers of the groups count from
  // here.
  uint32_t s_first_data_block() const { return U32(20); }
  // An exponent, not a size: the block size is 1024 << value, so 2 means 4096.
  uint32_t s_log_block_size() const { return U32(24); }
  uint32_t s_log_frag_size() const { return U32(28); }
  uint32_t s_blocks_per_group() const { return U32(32); }
  uint32_t s_frags_per_group() const { return U32(36); }
  uint32_t s_inodes_per_group() const { return U32(40); }
  uint32_t s_mtime() const { return U32(44); }
  uint32_t s_wtime() const { return U32(48); }
  uint16_t s_mnt_count() const { return U16(52); }
  // Signed, so that 0xFFFF reads as -1, the usual mark for no mount limit.
  int16_t s_max_mnt_count() const { return static_cast<int16_t>(U16(54)); }
  uint16_t s_magic() const { return U16(56); }
  uint16_t s_state() const { return U16(58); }
  uint16_t s_errors() const { return U16(60); }
  uint16_t s_minor_rev_level() const { return U16(62); }
  uint32_t s_lastcheck() const { return U32(64); }
  uint32_t s_checkinterval() const { return U32(68); }
  uint32_t s_creator_os() const { return U32(72); }
  uint32_t s_rev_level() const { return U32(76); }
  // Revision 1 and later.
  uint16_t s_def_resuid() const { return U16(80); }
  uint16_t s_def_resgid() const { return U16(82); }
  uint32_t s_first_ino() const { return U32(84); }
  uint16_t s_inode_size() const { return U16(88); }
  uint16_t s_block_group_nr() const { return U16(90); }
  uint32_t s_feature_compat() const { return U32(92); }
  uint32_t s_feature_incompat() const { return U32(96); }
  uint32_t s_feature_ro_compat() const { return U32(100); }
  const uint8_t* s_uuid() const { return Bytes.data() + 104; }        // 16 bytes
  // A name of 16 characters fills the field and leaves no terminating zero, so bound reads by the
  // length.
  const uint8_t* s_volume_name() const { return Bytes.data() + 120; } // 16 bytes
  // Blocks kept after each descriptor-table copy for its growth (resize_inode).
  uint16_t s_reserved_gdt_blocks() const { return U16(206); }

  // Changes the bytes only; the volume's modified flag is separate and set by
  // MarkSuperblockModified.
  void Set_s_free_blocks_count(uint32_t v) { Put32(Bytes.data() + 12, v); }
  void Set_s_free_inodes_count(uint32_t v) { Put32(Bytes.data() + 16, v); }
  void Set_s_block_group_nr(uint16_t v) { Put16(Bytes.data() + 90, v); }
  void Set_s_feature_compat(uint32_t v) { Put32(Bytes.data() + 92, v); }
  void Set_s_feature_incompat(uint32_t v) { Put32(Bytes.data() + 96, v); }
  void Set_s_feature_ro_compat(uint32_t v) { Put32(Bytes.data() + 100, v); }

  // Feature words count only from revision 1 on.
  bool HasIncompat(uint32_t bit) const { return s_rev_level() >= 1 && (s_feature_incompat() & bit) != 0; }
  // With a mask of several bits, one set bit is enough for true.
  bool HasRoCompat(uint32_t bit) const { return s_rev_level() >= 1 && (s_feature_ro_compat() & bit) != 0; }
  bool HasCompat(uint32_t bit) const { return s_rev_level() >= 1 && (s_feature_compat() & bit) != 0; }

private:
  // Offsets are bytes from the start of the superblock and are not checked against Size.
  uint16_t U16(int offset) const { return Get16(Bytes.data() + offset); }
  uint32_t U32(int offset) const { return Get32(Bytes.data() + offset); }
};
