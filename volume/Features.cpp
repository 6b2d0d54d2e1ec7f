/*
 * Turns the feature words of a superblock into readable names and picks out the features that stop
 * a volume from being read or written. The three name functions hand a table of known bits to one
 * shared helper, which walks the word bit by bit, so a set bit the table lacks still appears, as a
 * number. The two blocking functions clear the bits that can be handled and name whatever is left,
 * so an empty text means nothing blocks. Adding a bit to a table changes a message; adding one to
 * a mask lets more volumes through.
 */
#include "volume/Features.h"

#include "volume/Superblock.h"

#include <cstdio>

namespace {

struct TFeatureName
{
  uint32_t Bit;
  const char* Name;
};

// Builds the list from the bits, not from the table, so the result is in bit order however the
// table is sorted. The array reference lets N follow the table's length.
template <size_t N> std::string Names(const TFeatureName (&known)[N], uint32_t bits)
{
  std::string names;
  // The shift pushes the top bit out after bit 31 and leaves 0, which ends the loop.
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if (!(bits & bit))
      continue;
    std::string name;
    for (const auto& k : known)
      if (k.Bit == bit)
        name = k.Name;
    if (name.empty()) {
      // The longest text, "unknown 0x" and eight digits, takes 18 characters and a terminator.
      char text[24];
      std::snprintf(text, sizeof text, "unknown 0x%08X", bit);
      name = text;
    }
    names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

} // namespace

std::string IncompatFeatureNames(uint32_t bits)
{
  static const TFeatureName known[] = {
    {EXT2_FEATURE_INCOMPAT_COMPRESSION, "compression"},
    {EXT2_FEATURE_INCOMPAT_FILETYPE, "filetype"},
    {EXT3_FEATURE_INCOMPAT_RECOVER, "needs_recovery"},
    {EXT3_FEATURE_INCOMPAT_JOURNAL_DEV, "journal_dev"},
    {EXT2_FEATURE_INCOMPAT_META_BG, "meta_bg"},
    {EXT4_FEATURE_INCOMPAT_EXTENTS, "extents"},
    {EXT4_FEATURE_INCOMPAT_64BIT, "64bit"},
    {EXT4_FEATURE_INCOMPAT_MMP, "mmp"},
    {EXT4_FEATURE_INCOMPAT_FLEX_BG, "flex_bg"},
    {EXT4_FEATURE_INCOMPAT_EA_INODE, "ea_inode"},
    {EXT4_FEATURE_INCOMPAT_DIRDATA, "dirdata"},
    {EXT4_FEATURE_INCOMPAT_CSUM_SEED, "metadata_csum_seed"},
    {EXT4_FEATURE_INCOMPAT_LARGEDIR, "large_dir"},
    {EXT4_FEATURE_INCOMPAT_INLINE_DATA, "inline_data"},
    {EXT4_FEATURE_INCOMPAT_ENCRYPT, "encrypt"},
    {EXT4_FEATURE_INCOMPAT_CASEFOLD, "casefold"},
  };
  return Names(known, bits);
}

std::string CompatFeatureNames(uint32_t bits)
{
  static const TFeatureName known[] = {
    {EXT2_FEATURE_COMPAT_DIR_PREALLOC, "dir_prealloc"}, {EXT2_FEATURE_COMPAT_IMAGIC_INODES, "imagic_inodes"},
    {EXT3_FEATURE_COMPAT_HAS_JOURNAL, "has_journal"},   {EXT2_FEATURE_COMPAT_EXT_ATTR, "ext_attr"},
    {EXT2_FEATURE_COMPAT_RESIZE_INODE, "resize_inode"}, {EXT2_FEATURE_COMPAT_DIR_INDEX, "dir_index"},
    {0x0040, "lazy_bg"},                                {0x0100, "exclude_bitmap"},
    {0x0200, "sparse_super2"},                          {0x0400, "fast_commit"},
    {0x0800, "stable_inodes"},                          {0x1000, "orphan_file"},
  };
  return Names(known, bits);
}

std::string RoCompatFeatureNames(uint32_t bits)
{
  static const TFeatureName known[] = {
    {EXT2_FEATURE_RO_COMPAT_SPARSE_SUPER, "sparse_super"}, {EXT2_FEATURE_RO_COMPAT_LARGE_FILE, "large_file"},
    {0x0004, "btree_dir"},      {0x0008, "huge_file"},   {0x0010, "uninit_bg"},     {0x0020, "dir_nlink"},
    {0x0040, "extra_isize"},    {0x0100, "quota"},       {0x0200, "bigalloc"},      {0x0400, "metadata_csum"},
    {0x0800, "replica"},        {0x1000, "read-only"},   {0x2000, "project"},       {0x4000, "shared_blocks"},
    {0x8000, "verity"},         {0x10000, "orphan_present"},
  };
  return Names(known, bits);
}

std::string FeaturesBlockingReads(const TSuperblock& s)
{
  // Revision 0 does not define the feature words, so whatever they hold must not block the volume.
  if (s.s_rev_level() < 1)
    return {};
  // A journal that needs recovery is read as it is, read-only (the volume says
  // so); an external journal is read as absent.
  constexpr uint32_t readable = EXT2_FEATURE_INCOMPAT_FILETYPE | EXT3_FEATURE_INCOMPAT_RECOVER |
                                EXT2_FEATURE_INCOMPAT_META_BG | EXT4_FEATURE_INCOMPAT_64BIT | EXT4_FEATURE_INCOMPAT_MMP |
                                EXT4_FEATURE_INCOMPAT_FLEX_BG | EXT4_FEATURE_INCOMPAT_EA_INODE |
                                EXT4_FEATURE_INCOMPAT_CSUM_SEED | EXT4_FEATURE_INCOMPAT_LARGEDIR |
                                EXT4_FEATURE_INCOMPAT_ENCRYPT | EXT4_FEATURE_INCOMPAT_CASEFOLD |
                                EXT4_FEATURE_INCOMPAT_EXTENTS | EXT4_FEATURE_INCOMPAT_INLINE_DATA;
  // With compression and extents both set, the mask clears extents and the result is
  // "compression". Bits without a name survive the mask too, so an unknown feature blocks reading.
  return IncompatFeatureNames(s.s_feature_incompat() & ~readable);
}

std::string FeaturesBlockingWrites(const TSuperblock& s)
{
  // As for reading, a revision 0 volume has no feature words to judge.
  if (s.s_rev_level() < 1)
    return {};
  // Compatible features count here, though not for reading: a writer that does not know one could
  // leave its data stale.
  const uint32_t compat = s.s_feature_compat() & ~uint32_t{EXT3_FEATURE_COMPAT_HAS_JOURNAL | EXT2_FEATURE_COMPAT_EXT_ATTR |
                                                           EXT2_FEATURE_COMPAT_RESIZE_INODE | EXT2_FEATURE_COMPAT_DIR_INDEX};
  const uint32_t incompat = s.s_feature_incompat() & ~uint32_t{EXT2_FEATURE_INCOMPAT_FILETYPE};
  const uint32_t roCompat =
    s.s_feature_ro_compat() & ~uint32_t{EXT2_FEATURE_RO_COMPAT_SPARSE_SUPER | EXT2_FEATURE_RO_COMPAT_LARGE_FILE};
  std::string names;
  // The parts run incompatible, read-only compatible, compatible, so bit order holds within a part
  // but not across the whole text. Empty parts are skipped to avoid stray commas.
  for (const std::string& part : {IncompatFeatureNames(incompat), RoCompatFeatureNames(roCompat), CompatFeatureNames(compat)})
    if (!part.empty())
      names += (names.empty() ? "" : ", ") + part;
  return names;
}
