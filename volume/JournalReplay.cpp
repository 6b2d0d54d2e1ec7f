/*
 * Works out in memory which block of a JBD2 journal holds the newest committed content of each
 * volume block. ReplayJournal has block 0 decoded and checked, then scans the circular log once.
 * The scan gathers the copies and revokes of one transaction at a time and merges them into the
 * result only when its commit block is accepted. Errors that make the journal unusable discard the
 * copies found so far and leave a reason in the result.
 */
#include "volume/JournalReplay.h"

#include "volume/BigEndian.h"
#include "volume/JournalChecksums.h"

#include <memory>
#include <vector>

namespace {

// A copy named by a descriptor tag, held back until its transaction's commit block is accepted.
// ChecksumHolds stays true where no checksum of the block was compared.
struct TPendingCopy
{
  uint64_t Target;
  TJournalCopy Copy;
  bool ChecksumHolds;
};

// One pass over the log in the order e2fsck's three passes (scan, revoke,
// replay) see it: a transaction counts only once its commit block is found and
// holds, and is applied then, revokes first, so that a revoke covers the
// copies of its own and of every earlier transaction, never later ones.
class TLogScan
{
public:
  // The superblock must already be decoded into result.Super: S refers to it and Seed is computed
  // from S, so S has to be declared before Seed. read is kept by reference and must outlive the
  // scan.
  TLogScan(const TJournalBlockReader& read, uint32_t blockSize, uint64_t volumeBlocks, TJournalReplay& result)
    : Read(read), BlockSize(blockSize), VolumeBlocks(volumeBlocks), R(result), S(result.Super),
      Seed(S.ChecksumSeed()), Block(new uint8_t[blockSize]), Data(new uint8_t[blockSize])
  {
  }

  void Run();

private:
  enum class TStep { Next, End };

  TStep Descriptor();
  TStep Revoke();
  TStep Commit();
  void Apply();
  void Fail(const std::string& reason);
  // The next block of the circular log.
  uint64_t Advance()
  {
    ++Consumed;
    const uint64_t here = At++;
    // The log wraps to First, not to 0, where the superblock lies: with First 1 and LogEnd 100,
    // block 99 is followed by 100 - 99 = 1.
    if (At >= S.LogEnd())
      At -= S.LogEnd() - S.First;
    return here;
  }

  const TJournalBlockReader& Read;
  const uint32_t BlockSize;
  const uint64_t VolumeBlocks;
  TJournalReplay& R;
  const TJournalSuperblock& S;
  const uint32_t Seed;
  std::unique_ptr<uint8_t[]> Block;
  std::unique_ptr<uint8_t[]> Data;

  uint64_t At = 0;      // the next journal block to read
  uint64_t Consumed = 0; // blocks of the log passed so far
  uint32_t Next = 0;    // the transaction expected
  uint64_t LastCommitTime = 0;
  uint32_t Crc32Sum = ~0u;
  bool CheckCommitTime = false; // a descriptor or revoke block failed its checksum
  bool Open = false;            // blocks of transaction Next were seen
  bool RevokeMalformed = false;
  std::vector<TPendingCopy> Pending;
  std::vector<uint64_t> PendingRevokes;
  std::unordered_map<uint64_t, uint32_t> RevokedIn; // volume block -> newest revoking transaction
};

// Drops the copies so that half a replay is not used. Run looks at Outcome after each step and
// stops there.
void TLogScan::Fail(const std::string& reason)
{
  R.Outcome = TJournalOutcome::NotReplayed;
  R.Reason = reason;
  R.Copies.clear();
  R.Transactions = 0;
  R.Revoked = 0;
  R.Incomplete.reset();
  R.BadCopies = 0;
}

void TLogScan::Run()
{
  R.Outcome = TJournalOutcome::Replayed;
  if (S.Start == 0)
    return;
  At = S.Start;
  Next = S.Sequence;
  // A log is at most one lap of the journal; one that goes on is a loop.
  const uint64_t lap = S.LogEnd() - S.First;
  for (;;) {
    const uint64_t here = Advance();
    if (!Read(here, Block.get()))
      return Fail("journal block " + std::to_string(here) + " cannot be read");
    // The log has no end mark: it ends at the first block that does not belong to the expected
    // transaction, such as one left from an earlier lap with an older sequence number.
    if (GetBE32(Block.get() + JBD2_HEADER_MAGIC) != JBD2_MAGIC || GetBE32(Block.get() + JBD2_HEADER_SEQUENCE) != Next)
      break;
    // Consumed includes the data blocks that Descriptor passed. With First 1 and LogEnd 100 a lap
    // is 99 blocks, so the 100th is the starting block again; without this limit the scan might
    // not end.
    if (Consumed > lap)
      return Fail("its log runs round the journal without end (a loop of sequence numbers)");
    TStep step = TStep::End;
    switch (GetBE32(Block.get() + JBD2_HEADER_BLOCKTYPE)) {
    case JBD2_DESCRIPTOR_BLOCK:
      step = Descriptor();
      break;
    case JBD2_REVOKE_BLOCK:
      step = Revoke();
      break;
    case JBD2_COMMIT_BLOCK:
      step = Commit();
      break;
    default:
      break;
    }
    if (R.Outcome != TJournalOutcome::Replayed)
      return;
    if (step == TStep::End)
      break;
  }
  if (Open && !R.ChecksumMismatch)
    R.Incomplete = Next;
}

// Each tag stands for one log block after the descriptor, so Advance is called once per tag even
// when the data is not read. Otherwise Run would take data blocks for log records.
TLogScan::TStep TLogScan::Descriptor()
{
  Open = true;
  const bool csum = S.HasChecksumV2or3();
  const uint32_t room = BlockSize - (csum ? JBD2_TAIL_SIZE : 0);
  // A bad checksum does not end the scan here: Commit tells stale data from damage by the commit
  // time, so the tags are still followed to reach the commit block.
  if (csum && JournalTailChecksum(Seed, Block.get(), BlockSize) != GetBE32(Block.get() + BlockSize - 4))
    CheckCommitTime = true;
  const bool crc32 = S.HasCompat(JBD2_COMPAT_CHECKSUM) && !CheckCommitTime;
  if (crc32)
    Crc32Sum = Crc32Be(Crc32Sum, Block.get(), BlockSize);
  const uint32_t tagBytes = S.TagBytes();
  const bool is64 = S.HasIncompat(JBD2_INCOMPAT_64BIT);
  for (uint32_t offset = JBD2_HEADER_SIZE; offset + tagBytes <= room;) {
    const uint8_t* tag = Block.get() + offset;
    // Offset 6 serves both layouts: in a 16-byte tag the flags are a 32-bit field at offset 4, and
    // these are its low 16 bits.
    const uint32_t flags = GetBE16(tag + 6);
    uint64_t target = GetBE32(tag);
    if (is64)
      target |= static_cast<uint64_t>(GetBE32(tag + 8)) << 32;
    TPendingCopy copy{target, {Advance(), Next, (flags & JBD2_FLAG_ESCAPE) != 0}, true};
    if (crc32 || (csum && !CheckCommitTime)) {
      if (!Read(copy.Copy.JournalBlock, Data.get())) {
        Fail("journal block " + std::to_string(copy.Copy.JournalBlock) + " cannot be read");
        return TStep::End;
      }
      if (crc32)
        Crc32Sum = Crc32Be(Crc32Sum, Data.get(), BlockSize);
      if (csum) {
        const uint32_t sum = JournalDataChecksum(Seed, Next, Data.get(), BlockSize);
        // Version 3 keeps the whole sum at offset 12, version 2 only its low half at offset 4:
        // 0x1234ABCD is stored there as 0xABCD.
        copy.ChecksumHolds = S.HasIncompat(JBD2_INCOMPAT_CSUM_V3) ? GetBE32(tag + 12) == sum
                                                                   : GetBE16(tag + 4) == (sum & 0xFFFF);
      }
    }
    Pending.push_back(copy);
    // A tag without SAME_UUID is followed by a 16-byte UUID: a 16-byte tag at offset 12 then puts
    // the next one at 12 + 16 + 16 = 44.
    offset += tagBytes + ((flags & JBD2_FLAG_SAME_UUID) ? 0u : 16u);
    if (flags & JBD2_FLAG_LAST_TAG)
      break;
  }
  return TStep::Next;
}

TLogScan::TStep TLogScan::Revoke()
{
  Open = true;
  const bool csum = S.HasChecksumV2or3();
  if (csum && JournalTailChecksum(Seed, Block.get(), BlockSize) != GetBE32(Block.get() + BlockSize - 4))
    CheckCommitTime = true;
  const uint32_t count = GetBE32(Block.get() + JBD2_REVOKE_COUNT);
  if (count > BlockSize - (csum ? JBD2_TAIL_SIZE : 0)) {
    // Fatal only if this transaction turns out to be one that is replayed.
    RevokeMalformed = true;
    return TStep::Next;
  }
  const uint32_t record = S.HasIncompat(JBD2_INCOMPAT_64BIT) ? 8 : 4;
  // count includes the 16-byte header: 32 gives two 8-byte records, at 16 and 24, or four 4-byte
  // ones. A count below 16 gives none.
  for (uint32_t offset = JBD2_REVOKE_HEADER_SIZE; offset + record <= count; offset += record)
    PendingRevokes.push_back(record == 8 ? GetBE64(Block.get() + offset) : GetBE32(Block.get() + offset));
  return TStep::Next;
}

TLogScan::TStep TLogScan::Commit()
{
  const uint8_t* b = Block.get();
  const uint64_t commitTime = GetBE64(b + JBD2_COMMIT_SEC);
  if (CheckCommitTime) {
    // A descriptor or revoke block failed its checksum. In a commit older than
    // the last one it is stale data from an earlier use of the journal: the
    // log ends here. Otherwise the journal is corrupt and e2fsck replays none
    // of it.
    if (commitTime >= LastCommitTime) {
      Fail("checksum mismatch in transaction " + std::to_string(Next));
      R.ChecksumMismatch = Next;
    }
    return TStep::End;
  }
  bool holds = true;
  if (S.HasCompat(JBD2_COMPAT_CHECKSUM)) {
    const uint32_t found = GetBE32(b + JBD2_COMMIT_CHKSUM);
    const uint8_t type = b[JBD2_COMMIT_CHKSUM_TYPE], size = b[JBD2_COMMIT_CHKSUM_SIZE];
    // A commit whose type, size and sum are all zero carries no checksum and is accepted.
    holds = (found == Crc32Sum && type == JBD2_CRC32_CHKSUM && size == 4) || (type == 0 && size == 0 && found == 0);
    Crc32Sum = ~0u;
  }
  if (S.HasChecksumV2or3() && JournalCommitChecksum(Seed, b, BlockSize) != GetBE32(b + JBD2_COMMIT_CHKSUM))
    holds = false;
  // A commit that does not hold ends the log but keeps what earlier transactions put into the
  // result. If it is older than the last commit it counts as a leftover, and no mismatch is noted.
  if (!holds) {
    if (commitTime >= LastCommitTime)
      R.ChecksumMismatch = Next;
    return TStep::End;
  }
  if (RevokeMalformed) {
    Fail("a revoke block of transaction " + std::to_string(Next) + " counts more bytes than a block holds");
    return TStep::End;
  }
  Apply();
  LastCommitTime = commitTime;
  ++Next;
  ++R.Transactions;
  Open = false;
  return TStep::Next;
}

void TLogScan::Apply()
{
  // Revokes go first: they erase copies of earlier transactions, and RevokedIn then keeps out this
  // transaction's own copies below. If transaction 5 writes block 70, 6 revokes it and 7 writes it
  // again, 70 is erased at 6 and entered at 7, because RevokedIn[70] is 6, not 7.
  for (const uint64_t block : PendingRevokes) {
    R.Copies.erase(block);
    RevokedIn[block] = Next;
  }
  for (const TPendingCopy& p : Pending) {
    if (p.Target >= VolumeBlocks) {
      Fail("transaction " + std::to_string(Next) + " writes block " + std::to_string(p.Target) +
           ", outside the volume");
      return;
    }
    const auto revoked = RevokedIn.find(p.Target);
    if (revoked != RevokedIn.end() && revoked->second == Next)
      continue;
    // Only this copy is skipped; one from an earlier transaction, if there is one, stays in
    // Copies.
    if (!p.ChecksumHolds) {
      ++R.BadCopies;
      if (!R.ChecksumMismatch)
        R.ChecksumMismatch = Next;
      continue;
    }
    R.Copies[p.Target] = p.Copy;
  }
  R.Revoked = RevokedIn.size();
  Pending.clear();
  PendingRevokes.clear();
}

} // namespace

TJournalReplay ReplayJournal(const TJournalBlockReader& read, uint64_t journalBlocks, uint32_t blockSize,
                             uint64_t volumeBlocks)
{
  TJournalReplay result;
  // Limits the buffers allocated below and makes sure of the 1024 bytes that the superblock
  // checksum covers.
  if (blockSize < 1024 || blockSize > 65536)
    return JournalNotReplayed("its block size " + std::to_string(blockSize) + " is not supported");
  std::unique_ptr<uint8_t[]> block(new uint8_t[blockSize]);
  if (journalBlocks == 0 || !read(0, block.get()))
    return JournalNotReplayed("its superblock cannot be read");
  const std::string problem = ReadJournalSuperblock(block.get(), blockSize, journalBlocks, result.Super);
  // Outcome is still NotReplayed by default. This result is returned, not a fresh one, so that the
  // superblock fields decoded so far go with the reason.
  if (!problem.empty()) {
    result.Reason = problem;
    return result;
  }
  TLogScan(read, blockSize, volumeBlocks, result).Run();
  return result;
}

TJournalReplay JournalNotReplayed(const std::string& reason)
{
  TJournalReplay result;
  result.Reason = reason;
  return result;
}

void UnescapeJournalCopy(const TJournalCopy& copy, uint8_t* block)
{
  if (copy.Escaped)
    PutBE32(block, JBD2_MAGIC);
}

std::string TJournalReplay::Line() const
{
  if (Outcome == TJournalOutcome::NotReplayed)
    return "Journal not replayed: " + Reason + "; the volume is read as it stands";
  std::string line = "Journal replayed in memory: " + std::to_string(Transactions) + " transactions, " +
                     std::to_string(Copies.size()) + " blocks, " + std::to_string(Revoked) + " revoked";
  if (Incomplete)
    line += "; transaction " + std::to_string(*Incomplete) + " incomplete";
  if (ChecksumMismatch) {
    line += "; checksum mismatch in transaction " + std::to_string(*ChecksumMismatch);
    if (BadCopies > 0)
      line += " (" + std::to_string(BadCopies) + " blocks left as they stand)";
  }
  if (Super.HasIncompat(JBD2_INCOMPAT_FAST_COMMIT))
    line += "; fast commit area not replayed";
  return line;
}
