// Volumes whose journal needs recovery, read through the command line: what
// ls -l, cat and export show is what debugfs shows after e2fsck replayed the
// journal of a copy, and the image itself is never changed.
#include "CliRun.h"
#include "Fixtures.h"

#include "support/Corpus.h"
#include "support/CorpusJournals.h"
#include "support/JournalFixture.h"
#include "support/JournalWriter.h"
#include "support/Run.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;

namespace {

class CliJournal : public testing::TestWithParam<TJournalFixtureKind>
{
protected:
  // Until extent trees are read, the kinds that use them are skipped, said so.
  void SkipWhileUnreadable(const TJournalFixture& f)
  {
    const TCliResult r = Cli({"--no-replay", "ls", f.Changed, "/"});
    if (r.ExitCode != 0 && r.Err.find("Unsupported filesystem features: extents") != std::string::npos)
      GTEST_SKIP() << "extent trees are not read yet";
  }
};

// Every file and directory below root (lost+found left out); files with their bytes.
std::map<std::string, std::string> HostTree(const fs::path& root)
{
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string path = fs::relative(item.path(), root).string();
    if (path.starts_with("lost+found"))
      continue;
    tree[item.is_directory() ? path + "/" : path] = item.is_directory() ? "" : ReadHostFile(item.path());
  }
  return tree;
}

} // namespace

TEST_P(CliJournal, ReadsWhatE2fsckReplays)
{
  TTempDir dir;
  const TJournalFixture f = MakeJournalFixture(dir.Path().string(), GetParam());
  SkipWhileUnreadable(f);
  if (IsSkipped())
    return;
  const std::string before = ReadHostFile(f.Image);

  for (const char* path : {"/", "/newdir", "/sub"}) {
    SCOPED_TRACE(path);
    const std::vector<TDebugfsEntry> expected = DebugfsListing(f.Oracle, path);
    const TCliResult r = Cli({"ls", "-la", f.Image, path});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(r.Err.starts_with("zarnfeld-cli: warning: Journal replayed in memory: 4 transactions, ")) << r.Err;
    EXPECT_NE(r.Err.find(" blocks, 1 revoked; transaction "), std::string::npos) << r.Err;
    EXPECT_TRUE(r.Err.ends_with(" incomplete\n")) << r.Err;
    ExpectLsLongEquals(r.Out, expected);
  }

  for (const char* path : {"/keep.txt", "/renamed", "/new-file", "/newdir/small"}) {
    SCOPED_TRACE(path);
    const TCliResult r = Cli({"cat", f.Image, path});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    const std::string expected = Debugfs(f.Oracle, std::string("cat ") + path);
    EXPECT_TRUE(r.Out == expected) << r.Out.size() << " bytes";
    // Into a pipe, where runs the device holds as they are go by splice.
    const TRunResult piped = ::Run({"sh", "-c", ShellWord(ZARNFELD_CLI) + " cat " + ShellWord(f.Image) + " " + path +
                                                  " 2>/dev/null | cat"});
    EXPECT_TRUE(piped.Output == expected) << piped.Output.size() << " bytes";
  }

  fs::create_directories(dir / "ours");
  fs::create_directories(dir / "theirs");
  const TCliResult exported = Cli({"export", f.Image, "/", dir / "ours"});
  ASSERT_EQ(exported.ExitCode, 0) << exported.Err;
  ::Run({"debugfs", "-R", "rdump / " + (dir / "theirs"), f.Oracle});
  EXPECT_EQ(HostTree(dir / "ours"), HostTree(dir / "theirs"));
  EXPECT_TRUE(HostTree(dir / "ours").count("new-file"));

  EXPECT_TRUE(ReadHostFile(f.Image) == before) << "the image changed";
}

// --no-replay shows the volume as the crash left it.
TEST_P(CliJournal, NoReplayReadsTheVolumeAsItStands)
{
  TTempDir dir;
  const TJournalFixture f = MakeJournalFixture(dir.Path().string(), GetParam());
  SkipWhileUnreadable(f);
  if (IsSkipped())
    return;
  const TCliResult r = Cli({"--no-replay", "ls", f.Image, "/"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  std::string names;
  for (const TDebugfsEntry& e : DebugfsListing(f.Image, "/"))
    if (e.Name != "." && e.Name != "..")
      names += e.Name + "\n";
  EXPECT_EQ(r.Out, names);
  EXPECT_NE(r.Out.find("old-name"), std::string::npos);
  EXPECT_EQ(r.Err, "zarnfeld-cli: warning: The journal of " + f.Image + " has not been replayed: its newest changes may be missing\n");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CliJournal, testing::ValuesIn(JournalFixtureKinds()),
                         [](const auto& test) { return std::string(test.param.Name); });

namespace {

// Overwrites journal blocks from k on (whole blocks of bytes) in place.
void WriteJournalBlocks(const TJournalFixture& f, uint64_t k, const std::string& bytes)
{
  const std::vector<uint64_t> where = JournalInodeBlocks(f.Image);
  std::fstream image(f.Image, std::ios::in | std::ios::out | std::ios::binary);
  for (size_t at = 0; at < bytes.size(); at += f.BlockSize, ++k) {
    image.seekp(static_cast<std::streamoff>(where.at(k) * f.BlockSize));
    image.write(bytes.data() + at, static_cast<std::streamsize>(std::min<size_t>(f.BlockSize, bytes.size() - at)));
  }
}

} // namespace

// A journal that cannot be trusted: one clear line, and the volume as it stands.
TEST(CliJournalDamage, ReadsTheVolumeAsItStands)
{
  struct TCase
  {
    const char* Name;
    void (*Damage)(const TJournalFixture& f);
    std::string Reason;
  } cases[] = {
    {"bad magic",
     [](const TJournalFixture& f) { WriteJournalBlocks(f, 0, std::string(4, '\0')); },
     "its superblock has no journal magic"},
    {"block outside the volume",
     // The first tag of the first descriptor (journal block 1) names the block.
     [](const TJournalFixture& f) {
       const std::string descriptor = ReadImageBlocks(f.Image, JournalInodeBlocks(f.Image).at(1), f.BlockSize);
       WriteJournalBlocks(f, 1, std::string(descriptor).replace(12, 4, "\x7F\xFF\xFF\xF0"));
     },
     "transaction 1 writes block 2147483632, outside the volume"},
    {"loop of sequence numbers",
     [](const TJournalFixture& f) {
       TJournalLayout layout;
       layout.BlockSize = f.BlockSize;
       layout.Blocks = static_cast<uint32_t>(JournalInodeBlocks(f.Image).size());
       TJournalWriter w(layout);
       for (uint32_t k = 1; k < layout.Blocks; ++k) {
         w.Revoke(k);
         w.Commit(0, false); // one transaction without end, round and round
       }
       WriteJournalBlocks(f, 0, std::string(w.Bytes().begin(), w.Bytes().end()));
     },
     "its log runs round the journal without end (a loop of sequence numbers)"},
    {"journal inode outside the volume",
     [](const TJournalFixture& f) { Debugfs(f.Image, "sif <8> block[0] 99999999", true); },
     "journal block 0 lies outside the volume (block 99999999)"},
    {"journal inode larger than the volume, no backup in the superblock",
     [](const TJournalFixture& f) {
       Debugfs(f.Image, "sif <8> size 0xFFFFFFFFFFFF0000", true);
       Debugfs(f.Image, "ssv jnl_backup_type 0", true);
     },
     "its inode 8 claims 18446744073709486080 bytes, more than the volume holds"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const TJournalFixture f = MakeJournalFixture(dir.Path().string(), JournalFixtureKinds().front());
    c.Damage(f);
    const std::string before = ReadHostFile(f.Image);
    const TCliResult r = Cli({"ls", f.Image, "/"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "zarnfeld-cli: warning: Journal not replayed: " + c.Reason + "; the volume is read as it stands\n");
    std::string names;
    for (const TDebugfsEntry& e : DebugfsListing(f.Image, "/"))
      if (e.Name != "." && e.Name != "..")
        names += e.Name + "\n";
    EXPECT_EQ(r.Out, names);
    EXPECT_TRUE(ReadHostFile(f.Image) == before);
  }
}

// A journal inode whose size no volume holds, the superblock's backup intact:
// the journal is found through the backup, and nothing sizes a list by it.
TEST(CliJournalDamage, HugeJournalInodeIsReadThroughTheBackup)
{
  TTempDir dir;
  const std::string image = (dir.Path() / "j1.img").string();
  ::Run({"mke2fs", "-q", "-F", "-t", "ext3", "-b", "1024", image, "4096"});
  Debugfs(image, "sif <8> size 0xFFFFFFFFFFFF0000", true);
  Debugfs(image, "feature needs_recovery", true);
  const TCliResult r = Cli({"ls", image, "/"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "lost+found\n");
  EXPECT_EQ(r.Err.find("out of memory"), std::string::npos) << r.Err;
}

namespace {

class CliCorpusJournal : public TCorpusImageTest
{
};

} // namespace

// The corpus's volumes that need recovery: opened, they give their replay line
// and list what debugfs lists after e2fsck replayed a copy; refused, one clear
// line. The image is never changed.
TEST_P(CliCorpusJournal, ReadsWhatE2fsckReplaysOrRefusesClearly)
{
  const TCorpusJournal* expected = CorpusJournalOf(GetParam());
  ASSERT_TRUE(expected);
  const std::string before = ReadHostFile(Image);
  const TCliResult r = Cli({"ls", "-la", Image, "/"});
  if (r.ExitCode != 0) {
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(Lines(r.Err).size(), 1u) << r.Err;
    EXPECT_TRUE(r.Err.starts_with("zarnfeld-cli: ")) << r.Err;
  } else {
    EXPECT_NE(r.Err.find("zarnfeld-cli: warning: " + std::string(expected->Line) + "\n"), std::string::npos) << r.Err;
    if (expected->OnlyReplay) {
      const std::string oracle = Dir / "oracle";
      fs::copy_file(Image, oracle);
      ::Run({"e2fsck", "-y", "-E", "journal_only", oracle});
      ExpectLsLongEquals(r.Out, DebugfsListing(oracle, "/"));
    }
  }
  EXPECT_TRUE(ReadHostFile(Image) == before) << "the image changed";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CliCorpusJournal, testing::ValuesIn(CorpusJournalImages()),
                         [](const auto& test) { return CorpusTestName(test.param); });
