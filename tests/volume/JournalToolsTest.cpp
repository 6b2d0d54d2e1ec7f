// The replay map against e2fsck: journals written by debugfs's journal
// commands and the corpus's volumes that need recovery, replayed in memory,
// must give the blocks e2fsck -E journal_only writes.
#include "volume/JournalReplay.h"
#include "support/Corpus.h"
#include "support/CorpusJournals.h"
#include "support/JournalFixture.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace {

// The replay of an image's internal journal, read through debugfs's map of inode 8.
TJournalReplay ReplayImage(const std::string& image, uint32_t blockSize, uint64_t volumeBlocks,
                           std::vector<uint64_t>* journalBlocks, const std::string& inode = "<8>")
{
  *journalBlocks = JournalInodeBlocks(image, inode);
  // The block map goes back to the caller as well, because a copy's JournalBlock counts within the
  // journal and needs the map to be found in the image.
  const std::string bytes = ReadHostFile(image);
  const auto& map = *journalBlocks;
  return ReplayJournal(
    [&](uint64_t k, uint8_t* buffer) {
      // The block must be in the map and lie wholly inside the image: with 1024-byte blocks, image
      // block 99 needs 102400 bytes.
      if (k >= map.size() || (map[k] + 1) * blockSize > bytes.size())
        return false;
      std::memcpy(buffer, bytes.data() + map[k] * blockSize, blockSize);
      return true;
    },
    map.size(), blockSize, volumeBlocks);
}

// The image as the replay shows it.
std::string ReplayedImage(const std::string& image, const TJournalReplay& r, const std::vector<uint64_t>& journal,
                          uint32_t blockSize)
{
  std::string bytes = ReadHostFile(image);
  // Copies are taken from this unchanged image, so the order of the map does not matter even if a
  // replayed block were one the journal occupies.
  const std::string original = bytes;
  for (const auto& [block, copy] : r.Copies) {
    std::memcpy(bytes.data() + block * blockSize, original.data() + journal[copy.JournalBlock] * blockSize,
                blockSize);
    UnescapeJournalCopy(copy, reinterpret_cast<uint8_t*>(bytes.data() + block * blockSize));
  }
  return bytes;
}

// Blocks where two images differ.
std::set<uint64_t> Differences(const std::string& a, const std::string& b, uint32_t blockSize)
{
  std::set<uint64_t> blocks;
  // Blocks that start past the end of the shorter image are not compared.
  for (uint64_t k = 0; k * blockSize < std::min(a.size(), b.size()); ++k)
    if (a.compare(k * blockSize, blockSize, b, k * blockSize, blockSize) != 0)
      blocks.insert(k);
  return blocks;
}

std::string Text(const std::set<uint64_t>& blocks)
{
  // Each number brings its own leading space, so the list can follow a message directly and an
  // empty set adds nothing.
  std::string text;
  for (uint64_t b : blocks)
    text += " " + std::to_string(b);
  return text;
}

class JournalFixtures : public testing::TestWithParam<TJournalFixtureKind>
{
};

} // namespace

TEST_P(JournalFixtures, ReplayGivesWhatE2fsckWrites)
{
  TTempDir dir;
  const TJournalFixture f = MakeJournalFixture(dir.Path().string(), GetParam());
  // Kept to show at the end that the replay left the image file untouched.
  const std::string image = ReadHostFile(f.Image);
  std::vector<uint64_t> journal;
  const TJournalReplay r = ReplayImage(f.Image, f.BlockSize, image.size() / f.BlockSize, &journal);
  ASSERT_EQ(r.Outcome, TJournalOutcome::Replayed) << r.Reason;
  EXPECT_EQ(r.Transactions, 4u);
  EXPECT_EQ(r.Revoked, 1u);
  ASSERT_TRUE(r.Incomplete);
  // The four complete transactions take the numbers Sequence to Sequence + 3; a log starting at 2
  // would have 6 as its unfinished one.
  EXPECT_EQ(*r.Incomplete, r.Super.Sequence + 4);
  EXPECT_FALSE(r.Find(TBlockNo(f.RevokedBlock)));

  const std::string replayed = ReplayedImage(f.Image, r, journal, f.BlockSize);
  // e2fsck then marks the superblock (and its journal's) recovered.
  std::set<uint64_t> bookkeeping = {f.BlockSize == 1024 ? 1u : 0u, journal[0]};
  std::set<uint64_t> differ = Differences(replayed, ReadHostFile(f.Oracle), f.BlockSize);
  // The superblock starts at byte 1024, which is block 1 with 1024-byte blocks and inside block 0
  // with larger ones; journal[0] is the journal's own superblock.
  for (uint64_t b : bookkeeping)
    differ.erase(b);
  EXPECT_TRUE(differ.empty()) << "blocks differing from e2fsck's replay:" << Text(differ);
  // The changed copy never had the journal written into it.
  differ = Differences(replayed, ReadHostFile(f.Changed), f.BlockSize);
  for (uint64_t b : bookkeeping)
    differ.erase(b);
  for (uint64_t b : journal)
    differ.erase(b);
  EXPECT_TRUE(differ.empty()) << "blocks differing from the changed volume:" << Text(differ);
  EXPECT_EQ(ReadHostFile(f.Image), image);
}

INSTANTIATE_TEST_SUITE_P(Debugfs, JournalFixtures, testing::ValuesIn(JournalFixtureKinds()),
                         [](const auto& test) { return std::string(test.param.Name); });

namespace {

class JournalCorpus : public TCorpusImageTest
{
};

// The images whose journal inode debugfs maps (the others are read by the CLI test).
std::vector<std::string> MappedByDebugfs()
{
  std::vector<std::string> names;
  // The name "absent" is accepted before the lookup, so no journal entry is dereferenced for it.
  for (const std::string& name : CorpusJournalImages())
    if (name == "absent" || !CorpusJournalOf(name)->FromBackup)
      names.push_back(name);
  return names;
}

uint64_t StatNumber(const std::string& stats, const std::string& label)
{
  // The first match counts. stoull skips the spaces behind the label and stops at the first
  // non-digit, so "Block size:   4096" gives 4096.
  const size_t at = stats.find(label);
  if (at == std::string::npos)
    throw std::runtime_error("no " + label + " in " + stats);
  return std::stoull(stats.substr(at + label.size()));
}

} // namespace

TEST_P(JournalCorpus, ReplayAgreesWithE2fsck)
{
  const TCorpusJournal* expected = CorpusJournalOf(GetParam());
  ASSERT_TRUE(expected);

  const std::string stats = Debugfs(Image, "stats");
  const auto bs = static_cast<uint32_t>(StatNumber(stats, "Block size:"));
  const std::string image = ReadHostFile(Image);
  std::vector<uint64_t> journal;
  // debugfs takes an inode number in angle brackets; a bare number would be read as a file name.
  const TJournalReplay r =
    ReplayImage(Image, bs, image.size() / bs, &journal, "<" + std::to_string(StatNumber(stats, "Journal inode:")) + ">");
  EXPECT_EQ(r.Line(), expected->Line);
  // Entries without OnlyReplay are held to the report line alone and skip the block comparison.
  if (!expected->OnlyReplay)
    return;
  const std::string oracle = Dir / "oracle";
  // e2fsck writes into the file it is given, so it works on a copy and Image stays the replay's
  // input.
  std::filesystem::copy_file(Image, oracle);
  // The leading :: picks the free function, as gtest's Test class has a Run member that would hide
  // it. The exit status is not tested; the output is printed when blocks differ.
  const TRunResult fsck = ::Run({"e2fsck", "-y", "-E", "journal_only", oracle});
  std::set<uint64_t> differ = Differences(ReplayedImage(Image, r, journal, bs), ReadHostFile(oracle), bs);
  differ.erase(bs == 1024 ? 1 : 0);
  // at() throws on an empty map, where operator[] would be undefined.
  differ.erase(journal.at(0));
  EXPECT_TRUE(differ.empty()) << "blocks differing from e2fsck's replay:" << Text(differ) << "\n" << fsck.Output;
}

INSTANTIATE_TEST_SUITE_P(Corpus, JournalCorpus, testing::ValuesIn(MappedByDebugfs()),
                         [](const auto& test) { return CorpusTestName(test.param); });
