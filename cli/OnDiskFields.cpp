/*
 * Writes on-disk records as JSON members by running through tables that give each field's name,
 * offset, kind and count. The two public functions pick the tables and hand each entry to
 * WriteField, which reads the bytes through Value and Width and passes them to the JSON writer.
 * Only members are written, no braces, so the caller must have an object open. Table order is
 * output order, and a new field needs just a new entry.
 */
#include "cli/OnDiskFields.h"

#include "volume/LittleEndian.h"

#include <cstdio>
#include <string>

namespace {

// The kind settles both how many bytes a number takes and which branch of WriteField writes it.
enum class TKind {
  U8,
  U16,
  U32,
  U64,
  Text, // a NUL-padded name or path
  Hex,  // bytes with no numeric meaning (a UUID, a salt): hexadecimal text
};

// One table entry. Offset counts bytes from the start of the record, also in the table for the
// fields past 128.
struct TField
{
  const char* Name;
  uint16_t Offset;
  TKind Kind;
  // For U8 to U64 this counts elements, for Text and Hex bytes: {U32, 4} spans 16 bytes, {Hex, 16}
  // also 16. Left at 1, a number is written plain and not as an array.
  uint16_t Count = 1; // several numbers as an array, or the bytes of Text and Hex
};

uint64_t Value(const uint8_t* p, TKind kind)
{
  switch (kind) {
  case TKind::U8: return p[0];
  case TKind::U16: return Get16(p);
  case TKind::U32: return Get32(p);
  // Only U64 gets here, as WriteField handles Text and Hex itself. The low word comes first: the
  // words 1 and 2 give 0x200000001.
  default: return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32;
  }
}

// Bytes per element, used to step through arrays and to find where a field of the larger inode
// record ends.
size_t Width(TKind kind)
{
  switch (kind) {
  case TKind::U16: return 2;
  case TKind::U32: return 4;
  case TKind::U64: return 8;
  default: return 1;
  }
}

// Writes one key and its value, which the writer needs in that order. The field is read without a
// bounds check, so the caller must know that the record reaches its end.
void WriteField(TJsonWriter& json, const TField& f, const uint8_t* base)
{
  const uint8_t* p = base + f.Offset;
  json.Key(f.Name);
  if (f.Kind == TKind::Text) {
    size_t length = 0;
    // A name that fills its field has no NUL, so Count must stop the scan: 16 bytes for
    // s_volume_name, whose successor would otherwise run into it.
    while (length < f.Count && p[length] != 0)
      ++length;
    json.String(std::string(reinterpret_cast<const char*>(p), length));
  } else if (f.Kind == TKind::Hex) {
    std::string hex;
    // Two digits and the NUL that snprintf adds.
    char digits[3];
    for (size_t i = 0; i < f.Count; ++i) {
      // The zero padding keeps two digits for each byte, so 0x0A 0xFF reads 0aff and a 16-byte
      // UUID has 32 digits.
      std::snprintf(digits, sizeof digits, "%02x", p[i]);
      hex += digits;
    }
    json.String(hex);
  } else if (f.Count == 1) {
    json.Unsigned(Value(p, f.Kind));
  } else {
    json.BeginArray();
    // Elements lie back to back: s_hash_seed at 0xEC with width 4 is read at 0xEC, 0xF0, 0xF4 and
    // 0xF8.
    for (size_t i = 0; i < f.Count; ++i)
      json.Unsigned(Value(p + i * Width(f.Kind), f.Kind));
    json.EndArray();
  }
}

// The last entry, s_checksum, ends at 0x3FC + 4 = 1024, so the buffer must hold the full 1024
// bytes. Numbers split into _lo and _hi parts stay separate members; joining them is left to
// whoever reads the JSON.
const TField SuperblockFields[] = {
  {"s_inodes_count", 0x0, TKind::U32},
  {"s_blocks_count_lo", 0x4, TKind::U32},
  {"s_r_blocks_count_lo", 0x8, TKind::U32},
  {"s_free_blocks_count_lo", 0xC, TKind::U32},
  {"s_free_inodes_count", 0x10, TKind::U32},
  {"s_first_data_block", 0x14, TKind::U32},
  {"s_log_block_size", 0x18, TKind::U32},
  {"s_log_cluster_size", 0x1C, TKind::U32},
  {"s_blocks_per_group", 0x20, TKind::U32},
  {"s_clusters_per_group", 0x24, TKind::U32},
  {"s_inodes_per_group", 0x28, TKind::U32},
  {"s_mtime", 0x2C, TKind::U32},
  {"s_wtime", 0x30, TKind::U32},
  {"s_mnt_count", 0x34, TKind::U16},
  {"s_max_mnt_count", 0x36, TKind::U16},
  {"s_magic", 0x38, TKind::U16},
  {"s_state", 0x3A, TKind::U16},
  {"s_errors", 0x3C, TKind::U16},
  {"s_minor_rev_level", 0x3E, TKind::U16},
  {"s_lastcheck", 0x40, TKind::U32},
  {"s_checkinterval", 0x44, TKind::U32},
  {"s_creator_os", 0x48, TKind::U32},
  {"s_rev_level", 0x4C, TKind::U32},
  {"s_def_resuid", 0x50, TKind::U16},
  {"s_def_resgid", 0x52, TKind::U16},
  {"s_first_ino", 0x54, TKind::U32},
  {"s_inode_size", 0x58, TKind::U16},
  {"s_block_group_nr", 0x5A, TKind::U16},
  {"s_feature_compat", 0x5C, TKind::U32},
  {"s_feature_incompat", 0x60, TKind::U32},
  {"s_feature_ro_compat", 0x64, TKind::U32},
  {"s_uuid", 0x68, TKind::Hex, 16},
  {"s_volume_name", 0x78, TKind::Text, 16},
  {"s_last_mounted", 0x88, TKind::Text, 64},
  {"s_algorithm_usage_bitmap", 0xC8, TKind::U32},
  {"s_prealloc_blocks", 0xCC, TKind::U8},
  {"s_prealloc_dir_blocks", 0xCD, TKind::U8},
  {"s_reserved_gdt_blocks", 0xCE, TKind::U16},
  {"s_journal_uuid", 0xD0, TKind::Hex, 16},
  {"s_journal_inum", 0xE0, TKind::U32},
  {"s_journal_dev", 0xE4, TKind::U32},
  {"s_last_orphan", 0xE8, TKind::U32},
  {"s_hash_seed", 0xEC, TKind::U32, 4},
  {"s_def_hash_version", 0xFC, TKind::U8},
  {"s_jnl_backup_type", 0xFD, TKind::U8},
  {"s_desc_size", 0xFE, TKind::U16},
  {"s_default_mount_opts", 0x100, TKind::U32},
  {"s_first_meta_bg", 0x104, TKind::U32},
  {"s_mkfs_time", 0x108, TKind::U32},
  {"s_jnl_blocks", 0x10C, TKind::U32, 17},
  {"s_blocks_count_hi", 0x150, TKind::U32},
  {"s_r_blocks_count_hi", 0x154, TKind::U32},
  {"s_free_blocks_count_hi", 0x158, TKind::U32},
  {"s_min_extra_isize", 0x15C, TKind::U16},
  {"s_want_extra_isize", 0x15E, TKind::U16},
  {"s_flags", 0x160, TKind::U32},
  {"s_raid_stride", 0x164, TKind::U16},
  {"s_mmp_interval", 0x166, TKind::U16},
  {"s_mmp_block", 0x168, TKind::U64},
  {"s_raid_stripe_width", 0x170, TKind::U32},
  {"s_log_groups_per_flex", 0x174, TKind::U8},
  {"s_checksum_type", 0x175, TKind::U8},
  {"s_reserved_pad", 0x176, TKind::U16},
  {"s_kbytes_written", 0x178, TKind::U64},
  {"s_snapshot_inum", 0x180, TKind::U32},
  {"s_snapshot_id", 0x184, TKind::U32},
  {"s_snapshot_r_blocks_count", 0x188, TKind::U64},
  {"s_snapshot_list", 0x190, TKind::U32},
  {"s_error_count", 0x194, TKind::U32},
  {"s_first_error_time", 0x198, TKind::U32},
  {"s_first_error_ino", 0x19C, TKind::U32},
  {"s_first_error_block", 0x1A0, TKind::U64},
  {"s_first_error_func", 0x1A8, TKind::Text, 32},
  {"s_first_error_line", 0x1C8, TKind::U32},
  {"s_last_error_time", 0x1CC, TKind::U32},
  {"s_last_error_ino", 0x1D0, TKind::U32},
  {"s_last_error_line", 0x1D4, TKind::U32},
  {"s_last_error_block", 0x1D8, TKind::U64},
  {"s_last_error_func", 0x1E0, TKind::Text, 32},
  {"s_mount_opts", 0x200, TKind::Text, 64},
  {"s_usr_quota_inum", 0x240, TKind::U32},
  {"s_grp_quota_inum", 0x244, TKind::U32},
  {"s_overhead_blocks", 0x248, TKind::U32},
  {"s_backup_bgs", 0x24C, TKind::U32, 2},
  {"s_encrypt_algos", 0x254, TKind::U8, 4},
  {"s_encrypt_pw_salt", 0x258, TKind::Hex, 16},
  {"s_lpf_ino", 0x268, TKind::U32},
  {"s_prj_quota_inum", 0x26C, TKind::U32},
  {"s_checksum_seed", 0x270, TKind::U32},
  {"s_wtime_hi", 0x274, TKind::U8},
  {"s_mtime_hi", 0x275, TKind::U8},
  {"s_mkfs_time_hi", 0x276, TKind::U8},
  {"s_lastcheck_hi", 0x277, TKind::U8},
  {"s_first_error_time_hi", 0x278, TKind::U8},
  {"s_last_error_time_hi", 0x279, TKind::U8},
  {"s_encoding", 0x27C, TKind::U16},
  {"s_encoding_flags", 0x27E, TKind::U16},
  {"s_orphan_file_inum", 0x280, TKind::U32},
  {"s_checksum", 0x3FC, TKind::U32},
};

// The first 128 bytes, with the Linux names of the two OS-dependent parts.
const TField INodeFields[] = {
  {"i_mode", 0x0, TKind::U16},
  {"i_uid", 0x2, TKind::U16},
  {"i_size_lo", 0x4, TKind::U32},
  {"i_atime", 0x8, TKind::U32},
  {"i_ctime", 0xC, TKind::U32},
  {"i_mtime", 0x10, TKind::U32},
  {"i_dtime", 0x14, TKind::U32},
  {"i_gid", 0x18, TKind::U16},
  {"i_links_count", 0x1A, TKind::U16},
  {"i_blocks_lo", 0x1C, TKind::U32},
  {"i_flags", 0x20, TKind::U32},
  {"l_i_version", 0x24, TKind::U32},
  {"i_block", 0x28, TKind::U32, 15},
  {"i_generation", 0x64, TKind::U32},
  {"i_file_acl_lo", 0x68, TKind::U32},
  {"i_size_high", 0x6C, TKind::U32},
  {"i_obso_faddr", 0x70, TKind::U32},
  {"l_i_blocks_high", 0x74, TKind::U16},
  {"l_i_file_acl_high", 0x76, TKind::U16},
  {"l_i_uid_high", 0x78, TKind::U16},
  {"l_i_gid_high", 0x7A, TKind::U16},
  {"l_i_checksum_lo", 0x7C, TKind::U16},
  {"l_i_reserved", 0x7E, TKind::U16},
};

// Past 128 bytes: each field is there when i_extra_isize reaches its end.
const TField ExtraINodeFields[] = {
  {"i_checksum_hi", 0x82, TKind::U16},
  {"i_ctime_extra", 0x84, TKind::U32},
  {"i_mtime_extra", 0x88, TKind::U32},
  {"i_atime_extra", 0x8C, TKind::U32},
  {"i_crtime", 0x90, TKind::U32},
  {"i_crtime_extra", 0x94, TKind::U32},
  {"i_version_hi", 0x98, TKind::U32},
  {"i_projid", 0x9C, TKind::U32},
};

} // namespace

void WriteSuperblockFields(TJsonWriter& json, const uint8_t* superblock)
{
  for (const TField& f : SuperblockFields)
    WriteField(json, f, superblock);
}

void WriteINodeFields(TJsonWriter& json, const uint8_t* record, size_t recordSize)
{
  for (const TField& f : INodeFields)
    WriteField(json, f, record);
  // A 128-byte record ends here; i_extra_isize at 0x80 would already lie outside it.
  if (recordSize <= 128)
    return;
  // Written as stored, even when it claims more than the record holds; the loop below applies the
  // limit.
  const size_t extra = Get16(record + 0x80);
  json.Key("i_extra_isize").Unsigned(extra);
  // A field must end within both the stated extra size and the record. With extra 32 the limit is
  // 160 and i_projid, ending at 0x9C + 4 = 160, is written; with 28 the limit is 156 and
  // i_version_hi is the last. The second test stops a damaged size such as 65535 from leading past
  // the buffer.
  for (const TField& f : ExtraINodeFields)
    if (f.Offset + Width(f.Kind) <= 128 + extra && f.Offset + Width(f.Kind) <= recordSize)
      WriteField(json, f, record);
}
