#pragma once
// The superblock of a JBD2 journal (its block 0): where the log starts, which
// transaction comes first, and the features that shape its records.
#include "volume/JournalFormat.h"

#include <array>
#include <cstdint>
#include <string>

struct TJournalSuperblock
{
  uint32_t Version = 0; // 1 or 2
  uint32_t BlockSize = 0;
  uint32_t MaxLen = 0;
  uint32_t First = 0;
  uint32_t Sequence = 0;
  uint32_t Start = 0; // 0: nothing to replay
  int32_t Errno = 0;
  uint32_t Compat = 0;
  uint32_t Incompat = 0;
  uint32_t RoCompat = 0;
  std::array<uint8_t, 16> Uuid{};
  uint32_t Users = 0;
  uint8_t ChecksumType = 0;
  uint32_t FastCommitBlocks = 0;
  uint32_t Checksum = 0;

  // Feature words count only in a version 2 superblock.
  bool HasIncompat(uint32_t bit) const { return Version >= 2 && (Incompat & bit) != 0; }
  bool HasCompat(uint32_t bit) const { return Version >= 2 && (Compat & bit) != 0; }
  bool HasChecksumV2or3() const { return HasIncompat(JBD2_INCOMPAT_CSUM_V2 | JBD2_INCOMPAT_CSUM_V3); }
  // Bytes of one descriptor tag, without the UUID that may follow it.
  uint32_t TagBytes() const;
  // The log proper is blocks [First, LogEnd()); a fast commit area follows.
  uint32_t LogEnd() const;
  // Crc32c(~0, UUID): the start of every block checksum.
  uint32_t ChecksumSeed() const;
};

// Decodes block 0 of a journal of journalBlocks blocks, as a volume with
// volumeBlockSize-byte blocks holds it (the block is that long). Returns why
// it cannot be used, empty when it can: no magic, an unknown version or
// feature, a size or start that does not fit, a checksum that does not hold.
// A version 2 superblock of an internal journal that counts several users
// holds stale fields: it is read as version 1, as e2fsck reads it.
std::string ReadJournalSuperblock(const uint8_t* block, uint32_t volumeBlockSize, uint64_t journalBlocks,
                                  TJournalSuperblock& out);

// "revoke, 64bit, csum_v3" and the like, in bit order; "none" when empty.
std::string JournalFeatureNames(const TJournalSuperblock& super);
