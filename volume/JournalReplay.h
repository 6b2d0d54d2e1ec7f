#pragma once
// Replaying a JBD2 journal in memory: which committed copy in the journal
// stands for each volume block, honouring revokes, up to where e2fsck's
// recovery would stop. Nothing is written anywhere.
#include "volume/JournalSuperblock.h"
#include "volume/Numbers.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

// Where the newest committed copy of a volume block lies in the journal.
struct TJournalCopy
{
  uint64_t JournalBlock = 0;
  uint32_t Transaction = 0;
  // The copy's first four bytes were zeroed because they held the journal magic.
  bool Escaped = false;
};

// Reads journal block k (counted from the journal's start) into a buffer of
// one block; false when it cannot.
using TJournalBlockReader = std::function<bool(uint64_t k, uint8_t* buffer)>;

enum class TJournalOutcome {
  Replayed,    // Copies holds what the committed transactions wrote (maybe nothing)
  NotReplayed, // the journal cannot be trusted: the volume is read as it stands
};

struct TJournalReplay
{
  TJournalOutcome Outcome = TJournalOutcome::NotReplayed;
  TJournalSuperblock Super;
  // Why the journal was not replayed (NotReplayed only).
  std::string Reason;
  uint32_t Transactions = 0; // replayed, from Super.Sequence on
  uint64_t Revoked = 0;      // distinct blocks named by the replayed revoke records
  // The transaction where the log ends unfinished: blocks without a commit.
  std::optional<uint32_t> Incomplete;
  // The first transaction with a checksum that does not hold: the log ends
  // there, or (a data block) that block alone is left as it stands.
  std::optional<uint32_t> ChecksumMismatch;
  // Data blocks left out because their own checksum does not hold.
  uint64_t BadCopies = 0;
  std::unordered_map<uint64_t, TJournalCopy> Copies; // by volume block

  // The level-0 line that says what was done.
  std::string Line() const;
  const TJournalCopy* Find(TBlockNo volumeBlock) const
  {
    const auto it = Copies.find(volumeBlock.Value());
    return it == Copies.end() ? nullptr : &it->second;
  }
};

// Scans the journal of journalBlocks blocks once. volumeBlocks bounds the
// blocks a transaction may write: one outside the volume means the journal is
// damaged. Never throws for what the journal holds; ends on any input.
TJournalReplay ReplayJournal(const TJournalBlockReader& read, uint64_t journalBlocks, uint32_t blockSize,
                             uint64_t volumeBlocks);

// A replay that was refused before the journal was read (an external journal,
// a journal inode that cannot be mapped).
TJournalReplay JournalNotReplayed(const std::string& reason);

// Puts back the magic an escaped copy had in its first four bytes.
void UnescapeJournalCopy(const TJournalCopy& copy, uint8_t* block);
