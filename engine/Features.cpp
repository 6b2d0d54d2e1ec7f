/*
 * Turns a feature word into readable text by walking its bits from lowest to highest and looking
 * each one up in a fixed table. A bit the table lacks is still listed, by its hex mask.
 */
#include "engine/Features.h"

#include "engine/Superblock.h"

#include <cstdio>

std::string IncompatFeatureNames(uint32_t bits)
{
  static const struct {
    uint32_t Bit;
    const char* Name;
  } known[] = {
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
  std::string names;
  // After 0x80000000 the shift leaves 0, which ends the loop once all 32 bits were tried.
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if (!(bits & bit))
      continue;
    std::string name;
    for (const auto& k : known)
      if (k.Bit == bit)
        name = k.Name;
    if (name.empty()) {
      // The longest text is 18 characters plus the terminator, so 24 bytes suffice.
      char text[24];
      std::snprintf(text, sizeof text, "unknown 0x%08X", bit);
      name = text;
    }
    // The separator goes before every name but the first: 0x42 gives "filetype, extents".
    names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}
