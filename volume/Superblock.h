/*
 * Decodes and sets superblock fields in place. Each getter reads Bytes at a fixed offset on every
 * call, so a change through a setter or Data() shows at once. The feature tests and wide counts
 * build on the getters: Wide asks Is64Bit, which asks HasIncompat, which looks at the revision
 * first. No getter checks the magic or a range, and a new object is all zeros, so the bytes must
 * be filled in and checked before the values mean anything.
 */
#pragma once
// The 1024-byte superblock, kept byte for byte as it lies on the device so that
// everything we do not interpret is written back unchanged.
#include "volume/LittleEndian.h"

#include <array>
#include <cstdint>

// Feature bits of revision-1 volumes.
enum : uint32_t {
  // Bits of s_feature_compat: a system that does not know one may still write the volume. The
  // three words number their bits separately, so 0x0004 is a journal here and RECOVER in the next
  // group; test each with its own Has method.
  EXT2_FEATURE_COMPAT_DIR_PREALLOC = 0x0001,
  EXT2_FEATURE_COMPAT_IMAGIC_INODES = 0x0002,
  EXT3_FEATURE_COMPAT_HAS_JOURNAL = 0x0004,
  EXT2_FEATURE_COMPAT_EXT_ATTR = 0x0008,
  EXT2_FEATURE_COMPAT_RESIZE_INODE = 0x0010,
  EXT2_FEATURE_COMPAT_DIR_INDEX = 0x0020,
  EXT4_FEATURE_COMPAT_SPARSE_SUPER2 = 0x0200,

  // Bits of s_feature_incompat: a system that does not know one must not mount the volume.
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

  // Bits of s_feature_ro_compat: a system that does not know one may only read the volume.
  EXT2_FEATURE_RO_COMPAT_SPARSE_SUPER = 0x0001,
  EXT2_FEATURE_RO_COMPAT_LARGE_FILE = 0x0002,
  EXT4_FEATURE_RO_COMPAT_HUGE_FILE = 0x0008,
  EXT4_FEATURE_RO_COMPAT_GDT_CSUM = 0x0010,
  EXT4_FEATURE_RO_COMPAT_DIR_NLINK = 0x0020,
  EXT4_FEATURE_RO_COMPAT_BIGALLOC = 0x0200,
  EXT4_FEATURE_RO_COMPAT_METADATA_CSUM = 0x0400,
};

constexpr uint16_t EXT2_SUPER_MAGIC = 0xEF53;
// s_state bits.
constexpr uint16_t EXT2_VALID_FS = 0x0001; // cleanly unmounted
constexpr uint16_t EXT2_ERROR_FS = 0x0002; // errors found
// s_jnl_backup_type: s_jnl_blocks holds a copy of the journal inode's map.
constexpr uint8_t EXT3_JNL_BACKUP_BLOCKS = 1;

class TSuperblock
{
public:
  static constexpr int Size = 1024;
  std::array<uint8_t, Size> Bytes{};

  uint8_t* Data() { return Bytes.data(); }
  const uint8_t* Data() const { return Bytes.data(); }

  uint32_t s_inodes_count() const { return U32(0); }
  uint32_t s_blocks_count() const { return U32(4); }
  uint32_t s_r_blocks_count() const { return U32(8); }
  uint32_t s_free_blocks_count() const { return U32(12); }
  uint32_t s_free_inodes_count() const { return U32(16); }
  uint32_t s_first_data_block() const { return U32(20); }
  // A shift of 1024: 0 means 1024-byte blocks, 2 means 4096.
  uint32_t s_log_block_size() const { return U32(24); }
  uint32_t s_log_frag_size() const { return U32(28); }
  uint32_t s_log_cluster_size() const { return U32(28); } // bigalloc's name for it
  uint32_t s_blocks_per_group() const { return U32(32); }
  uint32_t s_frags_per_group() const { return U32(36); }
  // The same word as s_frags_per_group; the bigalloc bit tells which name fits.
  uint32_t s_clusters_per_group() const { return U32(36); }
  uint32_t s_inodes_per_group() const { return U32(40); }
  uint32_t s_mtime() const { return U32(44); }
  uint32_t s_wtime() const { return U32(48); }
  uint16_t s_mnt_count() const { return U16(52); }
  // Signed, as 0xFFFF on disk is -1, which means no limit on mounts.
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
  // The group this copy lies in, counted from 0 on disk, unlike TGroupNo.
  uint16_t s_block_group_nr() const { return U16(90); }
  uint32_t s_feature_compat() const { return U32(92); }
  uint32_t s_feature_incompat() const { return U32(96); }
  uint32_t s_feature_ro_compat() const { return U32(100); }
  const uint8_t* s_uuid() const { return Bytes.data() + 104; }        // 16 bytes
  // Has no terminating zero when the name fills all 16 bytes, so reads must stop there.
  const uint8_t* s_volume_name() const { return Bytes.data() + 120; } // 16 bytes
  // Blocks kept after each descriptor-table copy for its growth (resize_inode).
  uint16_t s_reserved_gdt_blocks() const { return U16(206); }
  const uint8_t* s_journal_uuid() const { return Bytes.data() + 0xD0; } // 16 bytes
  // 0 when no inode holds the journal; with the journal bit set, KeepWritingSafe takes that for a
  // journal on another device.
  uint32_t s_journal_inum() const { return U32(0xE0); }
  uint32_t s_journal_dev() const { return U32(0xE4); }
  // The first inode of the orphan list, 0 when the list is empty.
  uint32_t s_last_orphan() const { return U32(0xE8); }
  uint8_t s_def_hash_version() const { return Bytes[0xFC]; }
  // What s_jnl_blocks holds: EXT3_JNL_BACKUP_BLOCKS for a copy of the journal
  // inode's i_block (15 words), then its i_size_high and i_size.
  uint8_t s_jnl_backup_type() const { return Bytes[0xFD]; }
  // With a journal copy, i runs from 0 to 16: 0 to 14 the map, 15 the high size, 16 the low one.
  // It is not checked.
  uint32_t s_jnl_blocks(int i) const { return U32(0x10C + 4 * i); }
  // Counts only with the 64bit feature; without it a descriptor has 32 bytes.
  uint16_t s_desc_size() const { return U16(0xFE); }
  uint32_t s_first_meta_bg() const { return U32(0x104); }
  uint32_t s_mkfs_time() const { return U32(0x108); }
  uint32_t s_blocks_count_hi() const { return U32(0x150); }
  uint32_t s_r_blocks_count_hi() const { return U32(0x154); }
  uint32_t s_free_blocks_count_hi() const { return U32(0x158); }
  uint16_t s_min_extra_isize() const { return U16(0x15C); }
  uint16_t s_want_extra_isize() const { return U16(0x15E); }
  uint32_t s_flags() const { return U32(0x160); }
  uint16_t s_mmp_interval() const { return U16(0x166); }
  // Widened before the shift, as shifting a 32-bit value by 32 is undefined.
  uint64_t s_mmp_block() const { return U32(0x168) | static_cast<uint64_t>(U32(0x16C)) << 32; }
  // A power of two: 4 means 16 groups.
  uint8_t s_log_groups_per_flex() const { return Bytes[0x174]; }
  uint8_t s_checksum_type() const { return Bytes[0x175]; }
  uint64_t s_kbytes_written() const { return U32(0x178) | static_cast<uint64_t>(U32(0x17C)) << 32; }
  uint32_t s_error_count() const { return U32(0x194); }
  // The two groups with backups under sparse_super2, so i is 0 or 1.
  uint32_t s_backup_bgs(int i) const { return U32(0x24C + 4 * i); }
  uint32_t s_checksum_seed() const { return U32(0x270); }
  uint16_t s_encoding() const { return U16(0x27C); }
  uint32_t s_orphan_file_inum() const { return U32(0x280); }
  // The last four bytes of the 1024; the sum covers those before it.
  uint32_t s_checksum() const { return U32(0x3FC); }

  // The 64-bit counts: the high halves count only with the 64bit feature.
  bool Is64Bit() const { return HasIncompat(EXT4_FEATURE_INCOMPAT_64BIT); }
  uint64_t BlocksCount() const { return Wide(s_blocks_count(), s_blocks_count_hi()); }
  uint64_t ReservedBlocksCount() const { return Wide(s_r_blocks_count(), s_r_blocks_count_hi()); }
  // In blocks, also with bigalloc (the descriptors count clusters).
  uint64_t FreeBlocksCount() const { return Wide(s_free_blocks_count(), s_free_blocks_count_hi()); }
  // Metadata checksums: crc32c (metadata_csum) of the superblock and more, or
  // crc16 of the descriptors only (gdt_csum, also called uninit_bg).
  bool HasMetadataChecksums() const { return HasRoCompat(EXT4_FEATURE_RO_COMPAT_METADATA_CSUM); }
  // True for either kind; HasMetadataChecksums tells which one applies.
  bool HasGroupChecksums() const { return HasMetadataChecksums() || HasRoCompat(EXT4_FEATURE_RO_COMPAT_GDT_CSUM); }

  // Sets the low half only, and like the other setters leaves s_checksum alone, which must be
  // computed anew before a volume with metadata_csum gets the block.
  void Set_s_free_blocks_count(uint32_t v) { Put32(Bytes.data() + 12, v); }
  void Set_s_free_inodes_count(uint32_t v) { Put32(Bytes.data() + 16, v); }
  void Set_s_block_group_nr(uint16_t v) { Put16(Bytes.data() + 90, v); }
  void Set_s_state(uint16_t v) { Put16(Bytes.data() + 58, v); }
  // Replaces the whole word, so pass the old value with the bit added or removed.
  void Set_s_feature_compat(uint32_t v) { Put32(Bytes.data() + 92, v); }
  void Set_s_feature_incompat(uint32_t v) { Put32(Bytes.data() + 96, v); }
  void Set_s_feature_ro_compat(uint32_t v) { Put32(Bytes.data() + 100, v); }

  // Feature words count only from revision 1 on.
  bool HasIncompat(uint32_t bit) const { return s_rev_level() >= 1 && (s_feature_incompat() & bit) != 0; }
  bool HasRoCompat(uint32_t bit) const { return s_rev_level() >= 1 && (s_feature_ro_compat() & bit) != 0; }
  bool HasCompat(uint32_t bit) const { return s_rev_level() >= 1 && (s_feature_compat() & bit) != 0; }

private:
  // Low 5 and high 1 give 4294967301 with the 64bit feature and 5 without it.
  uint64_t Wide(uint32_t low, uint32_t high) const { return low | (Is64Bit() ? static_cast<uint64_t>(high) << 32 : 0); }
  // The offset counts from the start of the superblock, not of the volume, and is not checked
  // against Size.
  uint16_t U16(int offset) const { return Get16(Bytes.data() + offset); }
  uint32_t U32(int offset) const { return Get32(Bytes.data() + offset); }
};
