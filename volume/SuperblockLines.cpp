/*
 * Turns a superblock, and the results of checks made elsewhere, into name, label and value lines
 * in a fixed order. SuperblockLines appends the lines that depend on a feature only when its flag
 * is set, and check results only when the check ran, so the list varies in length. The helpers
 * above it shape hex numbers, lists and the journal's state, and leave out empty parts.
 */
#include "volume/SuperblockLines.h"

#include "volume/Checksum.h"
#include "volume/Features.h"
#include "volume/Superblock.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Hex(uint32_t v, int digits)
{
  // Room for the 8 digits a 32-bit value can need. The digits argument is a least width: 0x801
  // with 4 gives "0801", and a longer value is not cut.
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, v);
  return text;
}

// The labels of the dump line up their colons.
std::string Padded(std::string label)
{
  // The max keeps a label longer than 22 characters whole, where a plain resize would cut it.
  // "UUID" gets 18 spaces before its colon.
  label.resize(std::max<size_t>(label.size(), 22), ' ');
  return label + ": ";
}

std::string Joined(const std::vector<std::string>& parts)
{
  // Empty parts are skipped, so a feature set without names leaves no stray comma: "", "a", "b"
  // gives "a, b".
  std::string text;
  for (const auto& part : parts)
    if (!part.empty())
      text += (text.empty() ? "" : ", ") + part;
  return text;
}

// A damaged table can fail in every group: the first few say enough.
std::string Listed(const std::vector<std::string>& items)
{
  constexpr size_t shown = 10;
  // Ten items are listed whole; 12 give the first ten and " and 2 more". Past this test the
  // subtraction below cannot wrap.
  if (items.size() <= shown)
    return Joined(items);
  return Joined({items.begin(), items.begin() + shown}) + " and " + std::to_string(items.size() - shown) + " more";
}

std::string Groups(const std::vector<uint32_t>& groups)
{
  std::vector<std::string> numbers;
  numbers.reserve(groups.size());
  for (uint32_t g : groups)
    numbers.push_back(std::to_string(g));
  return Listed(numbers);
}

bool IsZero(const uint8_t* bytes, int count)
{
  for (int i = 0; i < count; ++i)
    if (bytes[i])
      return false;
  return true;
}

std::string JournalState(const TSuperblock& s)
{
  // Both conditions are needed: with an inode number the journal counts as internal, whatever its
  // UUID field holds.
  const bool external = s.s_journal_inum() == 0 && !IsZero(s.s_journal_uuid(), 16);
  if (s.HasIncompat(EXT3_FEATURE_INCOMPAT_RECOVER))
    return external ? "external, needs recovery, not replayed" : "needs recovery, not replayed";
  return external ? "external" : "clean";
}

} // namespace

std::string UuidText(const uint8_t* u)
{
  std::string text;
  // Bytes are printed in stored order. Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4,
  // 4 and 12 digits; the caller must supply 16 bytes.
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text += '-';
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", u[i]);
    text += pair;
  }
  return text;
}

std::vector<TSuperblockLine> SuperblockLines(const TSuperblock& s, const TChecksumReport& checksums,
                                             const TJournalReport& journal)
{
  std::vector<TSuperblockLine> lines;
  if (s.s_rev_level() < 1)
    return lines;
  auto add = [&](const char* name, const char* label, std::string value) {
    lines.push_back({name, Padded(label), std::move(value)});
  };
  add("inodesize", "Inode size", std::to_string(s.s_inode_size()));
  // A name that fills all 16 bytes has no terminator, so the string is built by length first and
  // then cut at its first zero byte.
  std::string volumeName(reinterpret_cast<const char*>(s.s_volume_name()), 16);
  volumeName.resize(volumeName.find('\0') == std::string::npos ? 16 : volumeName.find('\0'));
  add("volumename", "Volume name", volumeName);
  add("uuid", "UUID", UuidText(s.s_uuid()));
  add("features", "Features",
      Joined({CompatFeatureNames(s.s_feature_compat()), IncompatFeatureNames(s.s_feature_incompat()),
              RoCompatFeatureNames(s.s_feature_ro_compat())}));
  if (s.Is64Bit())
    add("descsize", "Descriptor size", std::to_string(s.s_desc_size()));
  // The bound keeps the shift inside 64 bits; a larger exponent gets no line. An exponent of 6
  // gives 1024 << 6 = 65536.
  if (s.HasRoCompat(EXT4_FEATURE_RO_COMPAT_BIGALLOC) && s.s_log_cluster_size() < 32)
    add("clustersize", "Cluster size", std::to_string(uint64_t{1024} << s.s_log_cluster_size()));
  if (s.HasIncompat(EXT4_FEATURE_INCOMPAT_FLEX_BG) && s.s_log_groups_per_flex() < 32)
    add("flexsize", "Flex group size", std::to_string(uint64_t{1} << s.s_log_groups_per_flex()));

  if (s.HasMetadataChecksums()) {
    add("checksumtype", "Checksum type", s.s_checksum_type() == 1 ? "crc32c" : "unknown " + std::to_string(s.s_checksum_type()));
    add("checksumseed", "Checksum seed", Hex(MetadataChecksumSeed(s), 8));
    add("superchecksum", "Superblock checksum",
        checksums.Superblock == TChecksumState::Holds
          ? "holds"
          : "does not hold (stored " + Hex(s.s_checksum(), 8) + ", computed " + Hex(SuperblockChecksum(s), 8) + ")");
  } else {
    add("checksumtype", "Checksum type", s.HasGroupChecksums() ? "crc16, descriptors only" : "none");
  }
  // An empty list of bad groups means "hold" only once the check has run, hence the outer test.
  if (checksums.DescriptorsChecked)
    add("descchecksums", "Descriptor checksums",
        checksums.BadDescriptors.empty() ? "hold in all " + std::to_string(checksums.DescriptorsRead) + " groups"
                                         : "do not hold in groups " + Groups(checksums.BadDescriptors));
  if (checksums.BitmapsChecked)
    add("bitmapchecksums", "Bitmap checksums",
        checksums.BadBitmaps.empty() ? "hold in all " + std::to_string(checksums.BitmapsRead) + " bitmaps read"
                                     : "do not hold in " + Listed(checksums.BadBitmaps));

  if (s.HasCompat(EXT3_FEATURE_COMPAT_HAS_JOURNAL)) {
    add("journal", "Journal", journal.State.empty() ? JournalState(s) : journal.State);
    if (!journal.Log.empty())
      add("journallog", "Journal log", journal.Log);
    if (s.s_journal_inum() != 0)
      add("journalinode", "Journal inode", std::to_string(s.s_journal_inum()));
    // Inode, UUID and device are each tested alone, so several of these lines can appear together.
    if (!IsZero(s.s_journal_uuid(), 16))
      add("journaluuid", "Journal UUID", UuidText(s.s_journal_uuid()));
    if (s.s_journal_dev() != 0)
      add("journaldev", "Journal device", Hex(s.s_journal_dev(), 4));
  }
  if (s.HasIncompat(EXT4_FEATURE_INCOMPAT_MMP))
    add("mmp", "MMP block", std::to_string(s.s_mmp_block()) + ", every " + std::to_string(s.s_mmp_interval()) + " s");
  return lines;
}
