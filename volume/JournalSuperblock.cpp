/*
 * Decodes and checks the superblock of a JBD2 journal and derives what is needed to walk the log:
 * the length of a tag, the end of the log and the checksum seed. ReadJournalSuperblock checks the
 * fields in order and returns the first problem as text. It settles Version before it looks at
 * features, because the feature queries answer false for version 1. Once a superblock is accepted,
 * First lies below LogEnd() and a nonzero Start lies between them, which the wrap-around in the
 * log scan depends on.
 */
#include "volume/JournalSuperblock.h"

#include "volume/BigEndian.h"
#include "volume/Checksum.h"
#include "volume/JournalChecksums.h"

#include <cstring>

namespace {

// The smallest log the kernel accepts besides a fast commit area.
constexpr uint32_t MinimumLogBlocks = 1024;

std::string Hex(uint32_t v)
{
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

} // namespace

// Without version 3 checksums a tag has 8 bytes, plus 2 for version 2 checksums and 4 for 64bit:
// 8, 10, 12 or 14 in all.
uint32_t TJournalSuperblock::TagBytes() const
{
  if (HasIncompat(JBD2_INCOMPAT_CSUM_V3))
    return 16;
  // t_blocknr, t_checksum (16 bits), t_flags (16 bits), t_blocknr_high; csum
  // v2 journals reserve two more bytes, as the kernel has always written them.
  uint32_t bytes = 12;
  if (HasIncompat(JBD2_INCOMPAT_CSUM_V2))
    bytes += 2;
  return HasIncompat(JBD2_INCOMPAT_64BIT) ? bytes : bytes - 4;
}

// A FastCommitBlocks of 0 stands for 256: with MaxLen 8192 the log ends at 7936. If the area is
// larger than MaxLen the subtraction wraps, which ReadJournalSuperblock tests for.
uint32_t TJournalSuperblock::LogEnd() const
{
  if (!HasIncompat(JBD2_INCOMPAT_FAST_COMMIT))
    return MaxLen;
  return MaxLen - (FastCommitBlocks != 0 ? FastCommitBlocks : JBD2_DEFAULT_FAST_COMMIT_BLOCKS);
}

uint32_t TJournalSuperblock::ChecksumSeed() const { return Crc32c(~0u, Uuid.data(), Uuid.size()); }

std::string ReadJournalSuperblock(const uint8_t* block, uint32_t volumeBlockSize, uint64_t journalBlocks,
                                  TJournalSuperblock& s)
{
  s = {};
  // The fields read below reach up to offset 0x100, and the checksum covers 1024 bytes.
  if (volumeBlockSize < 1024)
    return "its block size " + std::to_string(volumeBlockSize) + " is too small";
  if (GetBE32(block) != JBD2_MAGIC)
    return "its superblock has no journal magic";
  const uint32_t type = GetBE32(block + 4);
  if (type != JBD2_SUPERBLOCK_V1 && type != JBD2_SUPERBLOCK_V2)
    return "its superblock has the unknown type " + std::to_string(type);
  s.Version = type == JBD2_SUPERBLOCK_V1 ? 1 : 2;
  s.BlockSize = GetBE32(block + 0x0C);
  s.MaxLen = GetBE32(block + 0x10);
  s.First = GetBE32(block + 0x14);
  s.Sequence = GetBE32(block + 0x18);
  s.Start = GetBE32(block + 0x1C);
  s.Errno = static_cast<int32_t>(GetBE32(block + 0x20));
  s.Compat = GetBE32(block + 0x24);
  s.Incompat = GetBE32(block + 0x28);
  s.RoCompat = GetBE32(block + 0x2C);
  std::memcpy(s.Uuid.data(), block + 0x30, s.Uuid.size());
  s.Users = GetBE32(block + 0x40);
  s.ChecksumType = block[0x50];
  s.FastCommitBlocks = GetBE32(block + 0x54);
  s.Checksum = GetBE32(block + 0xFC);

  // Version 1 switches off the feature queries, so tags are then 8 bytes long and the log runs to
  // MaxLen.
  if (s.Version == 2 && s.Users > 1) {
    // Fields beyond version 1 left over from an older tool: not to be trusted.
    s.Version = 1;
  }
  if (s.BlockSize != volumeBlockSize)
    return "its block size " + std::to_string(s.BlockSize) + " differs from the volume's " +
           std::to_string(volumeBlockSize);
  if (s.MaxLen > journalBlocks)
    return "its superblock counts " + std::to_string(s.MaxLen) + " blocks, the journal file holds " +
           std::to_string(journalBlocks);
  // Block 0 is the superblock itself, so the log can begin at block 1 at the earliest.
  if (s.First == 0 || s.First >= s.MaxLen)
    return "its first log block " + std::to_string(s.First) + " lies outside the journal";
  if (s.Version >= 2) {
    if ((s.Incompat & ~JBD2_KNOWN_INCOMPAT) != 0)
      return "it has unknown features " + Hex(s.Incompat & ~JBD2_KNOWN_INCOMPAT);
    const bool v2 = s.HasIncompat(JBD2_INCOMPAT_CSUM_V2), v3 = s.HasIncompat(JBD2_INCOMPAT_CSUM_V3);
    if (v2 && v3)
      return "it claims checksums of versions 2 and 3 at once";
    if ((v2 || v3) && s.HasCompat(JBD2_COMPAT_CHECKSUM))
      return "it claims checksums of versions 1 and " + std::string(v2 ? "2" : "3") + " at once";
    if ((v2 || v3) && s.ChecksumType != JBD2_CRC32C_CHKSUM)
      return "its checksum type " + std::to_string(s.ChecksumType) + " is not CRC-32C";
    if ((v2 || v3) && JournalSuperblockChecksum(block) != s.Checksum)
      return "its superblock checksum does not match";
    // LogEnd() above MaxLen is the wrapped case: 100 blocks less an area of 256 give 4294967140.
    if (s.HasIncompat(JBD2_INCOMPAT_FAST_COMMIT) &&
        (s.LogEnd() > s.MaxLen || s.LogEnd() < MinimumLogBlocks || s.LogEnd() <= s.First))
      return "its fast commit area of " + std::to_string(s.MaxLen - s.LogEnd()) + " blocks does not fit";
  }
  // Start 0 passes as an empty log. This test has to follow the fast commit check, which rules out
  // a wrapped LogEnd().
  if (s.Start != 0 && (s.Start < s.First || s.Start >= s.LogEnd()))
    return "its log start " + std::to_string(s.Start) + " lies outside the log";
  return {};
}

std::string JournalFeatureNames(const TJournalSuperblock& s)
{
  static const struct
  {
    // Selects the feature word, since the same bit has two meanings: 0x1 is checksum in Compat and
    // revoke in Incompat.
    bool Incompat;
    uint32_t Bit;
    const char* Name;
  } names[] = {
    {false, JBD2_COMPAT_CHECKSUM, "checksum"},     {true, JBD2_INCOMPAT_REVOKE, "revoke"},
    {true, JBD2_INCOMPAT_64BIT, "64bit"},          {true, JBD2_INCOMPAT_ASYNC_COMMIT, "async_commit"},
    {true, JBD2_INCOMPAT_CSUM_V2, "csum_v2"},      {true, JBD2_INCOMPAT_CSUM_V3, "csum_v3"},
    {true, JBD2_INCOMPAT_FAST_COMMIT, "fast_commit"},
  };
  std::string text;
  for (const auto& n : names)
    if (n.Incompat ? s.HasIncompat(n.Bit) : s.HasCompat(n.Bit))
      text += (text.empty() ? "" : ", ") + std::string(n.Name);
  return text.empty() ? "none" : text;
}
