// The replay map over journals written from the layout: which copy wins, what
// a revoke covers, where the log ends, and damaged journals that must give a
// reason instead of a map.
#include "volume/BigEndian.h"
#include "volume/JournalFormat.h"
#include "volume/JournalReplay.h"
#include "support/JournalWriter.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Blocks 0 to 65535 lie inside the default volume, so 65536 is the first number out of range.
constexpr uint64_t VolumeBlocks = 65536;

// The journal is read from the writer's bytes at the time of the call, so a test damages blocks
// first and replays afterwards.
TJournalReplay Replay(TJournalWriter& w, uint32_t blockSize = 1024, uint64_t volumeBlocks = VolumeBlocks)
{
  auto& bytes = w.Bytes();
  const uint64_t blocks = bytes.size() / blockSize;
  return ReplayJournal(
    [&](uint64_t k, uint8_t* buffer) {
      if (k >= blocks)
        return false;
      std::memcpy(buffer, bytes.data() + k * blockSize, blockSize);
      return true;
    },
    blocks, blockSize, volumeBlocks);
}

// The bytes a replayed volume block reads as.
std::string Replayed(TJournalWriter& w, const TJournalReplay& r, uint64_t block, uint32_t blockSize = 1024)
{
  const TJournalCopy* copy = r.Find(TBlockNo(block));
  if (!copy)
    return "<as it stands>";
  std::string bytes(reinterpret_cast<const char*>(w.Block(copy->JournalBlock)), blockSize);
  UnescapeJournalCopy(*copy, reinterpret_cast<uint8_t*>(bytes.data()));
  // Trailing zero padding is cut off for comparing; for an all-zero block npos + 1 wraps to 0 and
  // leaves an empty string.
  return bytes.substr(0, bytes.find_last_not_of('\0') + 1);
}

struct TFormat
{
  const char* Name;
  uint32_t Compat;
  uint32_t Incompat;
  uint32_t BlockSize;
};

class JournalFormats : public testing::TestWithParam<TFormat>
{
protected:
  TJournalLayout Layout() const
  {
    TJournalLayout l;
    l.Compat = GetParam().Compat;
    l.Incompat = GetParam().Incompat;
    l.BlockSize = GetParam().BlockSize;
    return l;
  }
};

} // namespace

// Newest committed copy wins; a revoke covers its own and earlier transactions
// but not later ones; the unfinished last transaction is not replayed.
TEST_P(JournalFormats, NewestCommittedCopyHonouringRevokes)
{
  const uint32_t bs = GetParam().BlockSize;
  TJournalWriter w(Layout());
  // With 64-bit tags the number is 4294967303, which would turn into 7 if its high half were lost.
  const uint64_t high = (GetParam().Incompat & JBD2_INCOMPAT_64BIT) ? (uint64_t{1} << 32) + 7 : 4000;
  w.Write(100, "first 100");
  w.Write(200, "doomed 200");
  w.Write(high, "high block");
  w.Commit();
  w.Write(100, "second 100");
  w.Write(300, "revoked in its own transaction");
  // Transaction 1 wrote 200 and this one wrote 300; both copies must go, yet the write of 200 in
  // transaction 3 must survive.
  w.Revoke(200);
  w.Revoke(300);
  w.Commit();
  w.Write(200, "200 after its revoke");
  w.Commit();
  w.Write(100, "never committed");
  w.Write(500, "never committed");
  // Passing false leaves transaction 4 without its commit, so its newer copy of 100 must not win.
  w.Commit(1700000000, false);

  // The volume is given 2^40 blocks because the high block would lie outside the default one.
  const TJournalReplay r = Replay(w, bs, uint64_t{1} << 40);
  ASSERT_EQ(r.Outcome, TJournalOutcome::Replayed) << r.Reason;
  EXPECT_EQ(r.Transactions, 3u);
  EXPECT_EQ(Replayed(w, r, 100, bs), "second 100");
  EXPECT_EQ(Replayed(w, r, 200, bs), "200 after its revoke");
  EXPECT_EQ(Replayed(w, r, 300, bs), "<as it stands>");
  EXPECT_EQ(Replayed(w, r, high, bs), "high block");
  EXPECT_EQ(Replayed(w, r, 500, bs), "<as it stands>");
  EXPECT_EQ(r.Revoked, 2u);
  ASSERT_TRUE(r.Incomplete);
  EXPECT_EQ(*r.Incomplete, 4u);
  EXPECT_FALSE(r.ChecksumMismatch);
  // The three blocks are 100, 200 and the high one: 300 fell to its revoke, and a block written
  // twice counts once.
  EXPECT_EQ(r.Line(), "Journal replayed in memory: 3 transactions, 3 blocks, 2 revoked; transaction 4 incomplete");
}

// A block that begins with the journal magic is kept escaped in the journal.
TEST_P(JournalFormats, EscapedBlockGetsItsMagicBack)
{
  TJournalWriter w(Layout());
  std::string magic(4, '\0');
  PutBE32(reinterpret_cast<uint8_t*>(magic.data()), JBD2_MAGIC);
  w.Write(42, magic + "rest of the block");
  w.Commit();
  const TJournalReplay r = Replay(w, GetParam().BlockSize);
  ASSERT_EQ(r.Outcome, TJournalOutcome::Replayed) << r.Reason;
  ASSERT_TRUE(r.Find(TBlockNo(42)));
  // The flag is checked too, since the text alone would also match if the block had been stored
  // unescaped.
  EXPECT_TRUE(r.Find(TBlockNo(42))->Escaped);
  EXPECT_EQ(Replayed(w, r, 42, GetParam().BlockSize), magic + "rest of the block");
}

// A data block whose tag checksum fails is left out alone (e2fsck goes on);
// the compat checksum covers the whole transaction, which then ends the log.
TEST_P(JournalFormats, DamagedDataBlock)
{
  TJournalWriter w(Layout());
  w.Write(10, "old 10");
  w.Commit();
  w.Write(10, "new 10");
  w.Write(11, "new 11");
  w.Commit();
  w.Block(w.LastData())[0] ^= 1; // block 11's copy
  const TJournalReplay r = Replay(w, GetParam().BlockSize);
  ASSERT_EQ(r.Outcome, TJournalOutcome::Replayed) << r.Reason;
  if (GetParam().Incompat & (JBD2_INCOMPAT_CSUM_V2 | JBD2_INCOMPAT_CSUM_V3)) {
    // Transaction 2 still counts and block 10 takes its new copy; the mismatch is reported without
    // ending the log.
    EXPECT_EQ(r.Transactions, 2u);
    EXPECT_EQ(Replayed(w, r, 10, GetParam().BlockSize), "new 10");
    EXPECT_EQ(Replayed(w, r, 11, GetParam().BlockSize), "<as it stands>");
    EXPECT_EQ(r.ChecksumMismatch.value_or(0), 2u);
    EXPECT_NE(r.Line().find("; checksum mismatch in transaction 2 (1 blocks left as they stand)"), std::string::npos);
  } else if (GetParam().Compat & JBD2_COMPAT_CHECKSUM) {
    // One checksum for the whole transaction cannot tell which block is bad, so the intact new
    // copy of 10 is dropped too and transaction 1's copy stands.
    EXPECT_EQ(r.Transactions, 1u);
    EXPECT_EQ(Replayed(w, r, 10, GetParam().BlockSize), "old 10");
    EXPECT_EQ(r.ChecksumMismatch.value_or(0), 2u);
  } else {
    EXPECT_EQ(r.Transactions, 2u); // nothing to tell
    EXPECT_FALSE(r.ChecksumMismatch);
  }
}

// gtest needs the names to be unique and made of letters, digits and underscores, as they become
// test name suffixes.
INSTANTIATE_TEST_SUITE_P(Tags, JournalFormats,
                         testing::Values(TFormat{"plain32", 0, JBD2_INCOMPAT_REVOKE, 1024},
                                         TFormat{"plain64", 0, JBD2_INCOMPAT_REVOKE | JBD2_INCOMPAT_64BIT, 4096},
                                         TFormat{"compat_checksum", JBD2_COMPAT_CHECKSUM, JBD2_INCOMPAT_REVOKE, 1024},
                                         TFormat{"csum2_32", 0, JBD2_INCOMPAT_REVOKE | JBD2_INCOMPAT_CSUM_V2, 1024},
                                         TFormat{"csum2_64", 0,
                                                 JBD2_INCOMPAT_REVOKE | JBD2_INCOMPAT_CSUM_V2 | JBD2_INCOMPAT_64BIT,
                                                 2048},
                                         TFormat{"csum3_32", 0, JBD2_INCOMPAT_REVOKE | JBD2_INCOMPAT_CSUM_V3, 1024},
                                         TFormat{"csum3_64", 0,
                                                 JBD2_INCOMPAT_REVOKE | JBD2_INCOMPAT_CSUM_V3 | JBD2_INCOMPAT_64BIT,
                                                 4096}),
                         [](const auto& test) { return std::string(test.param.Name); });

namespace {

TJournalLayout Csum3()
{
  TJournalLayout l;
  l.Incompat = JBD2_INCOMPAT_REVOKE | JBD2_INCOMPAT_CSUM_V3 | JBD2_INCOMPAT_64BIT;
  return l;
}

} // namespace

TEST(JournalReplay, EmptyLogReplaysNothing)
{
  TJournalLayout l;
  // A start of 0 marks a log with nothing to recover, which counts as a successful replay, not a
  // refusal.
  l.Start = 0;
  TJournalWriter w(l);
  const TJournalReplay r = Replay(w);
  EXPECT_EQ(r.Outcome, TJournalOutcome::Replayed);
  EXPECT_EQ(r.Line(), "Journal replayed in memory: 0 transactions, 0 blocks, 0 revoked");
}

TEST(JournalReplay, LogWrapsRoundTheEnd)
{
  TJournalLayout l;
  // Two blocks remain before the end, too few for a descriptor, two copies and a commit, so the
  // first transaction has to carry on at the front of the journal.
  l.Start = l.Blocks - 2;
  l.Sequence = 0xFFFFFFFF; // and the sequence wraps too
  TJournalWriter w(l);
  w.Write(7, "seven");
  w.Write(8, "eight");
  w.Commit();
  w.Write(9, "nine");
  w.Commit();
  const TJournalReplay r = Replay(w);
  ASSERT_EQ(r.Outcome, TJournalOutcome::Replayed) << r.Reason;
  EXPECT_EQ(r.Transactions, 2u);
  EXPECT_EQ(Replayed(w, r, 8), "eight");
  EXPECT_EQ(Replayed(w, r, 9), "nine");
  EXPECT_LT(r.Find(TBlockNo(8))->JournalBlock, 4u);
}

// Checksums that end the log, as e2fsck sees them: a bad commit ends it at
// that transaction; a bad descriptor in a newer commit means a corrupt
// journal (nothing replayed), in an older one stale blocks (the log ends).
TEST(JournalReplay, BrokenChecksums)
{
  enum TBreak { Commit, DescriptorNewer, DescriptorStale, RevokeNewer };
  for (TBreak what : {Commit, DescriptorNewer, DescriptorStale, RevokeNewer}) {
    SCOPED_TRACE(what);
    // Each round commits a good transaction 1 at time 2000, then damages one block belonging to
    // transaction 2.
    TJournalWriter w(Csum3());
    w.Write(10, "one");
    w.Commit(2000);
    w.Write(10, "two");
    if (what == RevokeNewer)
      w.Revoke(99);
    // The commit times separate the two descriptor cases: 3000 is later than transaction 1's 2000,
    // so the damage counts as corruption; 1000 is earlier, so the blocks pass for leftovers of an
    // older log.
    w.Commit(what == DescriptorStale ? 1000 : 3000);
    // Byte 0x40 lies behind the commit header's time fields, so the commit time stays intact and
    // only the checksum fails. Byte 20 of the revoke block falls in its first record, which starts
    // at byte 16.
    if (what == Commit)
      w.Block(w.LastCommit())[0x40] ^= 1;
    else if (what == RevokeNewer)
      w.Block(w.LastRevoke())[20] ^= 1;
    else
      w.Block(w.LastDescriptor())[100] ^= 1; // past the only tag
    const TJournalReplay r = Replay(w);
    switch (what) {
    case Commit:
      ASSERT_EQ(r.Outcome, TJournalOutcome::Replayed);
      EXPECT_EQ(r.Transactions, 1u);
      EXPECT_EQ(Replayed(w, r, 10), "one");
      EXPECT_EQ(r.Line(), "Journal replayed in memory: 1 transactions, 1 blocks, 0 revoked; checksum mismatch in "
                          "transaction 2");
      break;
    case DescriptorNewer:
    case RevokeNewer:
      EXPECT_EQ(r.Outcome, TJournalOutcome::NotReplayed);
      EXPECT_TRUE(r.Copies.empty());
      EXPECT_EQ(r.Line(), "Journal not replayed: checksum mismatch in transaction 2; the volume is read as it stands");
      break;
    case DescriptorStale:
      ASSERT_EQ(r.Outcome, TJournalOutcome::Replayed);
      EXPECT_EQ(r.Transactions, 1u);
      EXPECT_EQ(Replayed(w, r, 10), "one");
      break;
    }
  }
}

TEST(JournalReplay, RevokeCountBeyondTheBlock)
{
  for (bool committed : {true, false}) {
    SCOPED_TRACE(committed);
    TJournalWriter w(TJournalLayout{});
    w.Write(10, "one");
    w.Commit();
    w.Revoke(10);
    w.Commit(1700000000, committed);
    // The count sits at byte 12, right behind the common block header. At 4294967295 it far
    // exceeds the 1024-byte block, so reading by it unchecked would run off the buffer.
    PutBE32(w.Block(w.LastRevoke()) + 12, 0xFFFFFFFF);
    const TJournalReplay r = Replay(w);
    if (committed) {
      EXPECT_EQ(r.Outcome, TJournalOutcome::NotReplayed);
      EXPECT_NE(r.Reason.find("revoke block of transaction 2"), std::string::npos) << r.Reason;
    } else {
      // The unfinished transaction is never read for its revokes.
      ASSERT_EQ(r.Outcome, TJournalOutcome::Replayed);
      EXPECT_EQ(Replayed(w, r, 10), "one");
    }
  }
}

TEST(JournalReplay, BlockOutsideTheVolume)
{
  TJournalWriter w(TJournalLayout{});
  w.Write(10, "inside");
  // Block 10 is valid, but a single write out of range refuses the whole journal, so its copy is
  // not kept either.
  w.Write(VolumeBlocks, "outside");
  w.Commit();
  const TJournalReplay r = Replay(w);
  EXPECT_EQ(r.Outcome, TJournalOutcome::NotReplayed);
  EXPECT_TRUE(r.Copies.empty());
  EXPECT_EQ(r.Line(), "Journal not replayed: transaction 1 writes block 65536, outside the volume; the volume is "
                      "read as it stands");
}

// One transaction whose revoke blocks fill the whole journal: the log would
// go round for ever.
TEST(JournalReplay, LoopOfSequenceNumbers)
{
  TJournalLayout l;
  l.Blocks = 64;
  TJournalWriter w(l);
  // Block 0 holds the superblock, which leaves 63 log blocks for the 63 revoke blocks written
  // here. No round commits, so they share one sequence number and a reader going round never meets
  // a block that ends the log.
  for (uint64_t k = 1; k < l.Blocks; ++k) {
    w.Revoke(k);
    w.Commit(0, false);
  }
  const TJournalReplay r = Replay(w, 1024);
  EXPECT_EQ(r.Outcome, TJournalOutcome::NotReplayed);
  EXPECT_NE(r.Reason.find("loop of sequence numbers"), std::string::npos) << r.Reason;
}

TEST(JournalReplay, FastCommitAreaIsNotReplayed)
{
  TJournalLayout l = Csum3();
  // The fast commit area is taken from the journal's end, so 256 blocks are added to leave room
  // for the ordinary log.
  l.Blocks = 1024 + 256;
  l.Incompat |= JBD2_INCOMPAT_FAST_COMMIT;
  TJournalWriter w(l);
  w.Write(10, "one");
  w.Commit();
  const TJournalReplay r = Replay(w);
  ASSERT_EQ(r.Outcome, TJournalOutcome::Replayed) << r.Reason;
  EXPECT_EQ(r.Line(), "Journal replayed in memory: 1 transactions, 1 blocks, 0 revoked; fast commit area not replayed");
}

TEST(JournalReplay, DamagedSuperblocks)
{
  // A 32-bit field of the superblock set (or ORed), its checksum then made
  // to hold again or not.
  struct TCase
  {
    const char* Name;
    int Offset;
    uint32_t Value;
    bool Or;
    bool Seal;
    const char* Reason;
  } cases[] = {
    {"magic", 0, 0, false, false, "its superblock has no journal magic"},
    {"type", 4, 9, false, false, "its superblock has the unknown type 9"},
    {"checksum", 0x90, 1, false, false, "its superblock checksum does not match"},
    {"features", 0x28, 0x100, true, true, "it has unknown features 0x00000100"},
    {"block size", 0x0C, 4096, false, true, "its block size 4096 differs from the volume's 1024"},
    {"length", 0x10, 5000, false, true, "its superblock counts 5000 blocks, the journal file holds 1024"},
    {"start", 0x1C, 1024, false, true, "its log start 1024 lies outside the log"},
    {"both csums", 0x28, JBD2_INCOMPAT_CSUM_V2, true, true, "it claims checksums of versions 2 and 3 at once"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TJournalWriter w(Csum3());
    w.Write(10, "one");
    w.Commit();
    uint8_t* field = w.Block(0) + c.Offset;
    // ORing keeps the feature bits already set: V2 joins the V3 from Csum3 and both are claimed at
    // once, where plain setting would leave only V2.
    PutBE32(field, c.Or ? GetBE32(field) | c.Value : c.Value);
    // Sealing makes the checksum hold again, so that the replay gets past it to the check this row
    // is about.
    if (c.Seal)
      w.SealSuperblock();
    const TJournalReplay r = Replay(w);
    EXPECT_EQ(r.Outcome, TJournalOutcome::NotReplayed);
    EXPECT_EQ(r.Reason, c.Reason);
    EXPECT_TRUE(r.Copies.empty());
  }
}

TEST(JournalReplay, UnreadableBlocks)
{
  TJournalWriter w(Csum3());
  w.Write(10, "one");
  w.Commit();
  const auto& bytes = w.Bytes();
  const uint64_t unreadable = w.LastData();
  // ReplayJournal is called directly because the reader must fail for a block that does exist,
  // while Replay's reader fails only past the end.
  const TJournalReplay r = ReplayJournal(
    [&](uint64_t k, uint8_t* buffer) {
      if (k == unreadable)
        return false;
      std::memcpy(buffer, bytes.data() + k * 1024, 1024);
      return true;
    },
    1024, 1024, VolumeBlocks);
  // A data block with a bad tag checksum is left out alone, but one that cannot be read refuses
  // the whole journal.
  EXPECT_EQ(r.Outcome, TJournalOutcome::NotReplayed);
  EXPECT_EQ(r.Reason, "journal block " + std::to_string(unreadable) + " cannot be read");
}
