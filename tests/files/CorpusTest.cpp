// Every hostile image of the e2fsprogs regression corpus opens and lists its
// whole tree, or is refused with a clear error; never a crash or a hang.
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/FileData.h"
#include "files/INode.h"
#include "files/OpenWithJournal.h"
#include "support/Corpus.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace fs = std::filesystem;

namespace {

// Reads at most this much of each file: enough to walk every tree level.
constexpr uint64_t ReadLimit = 8 << 20;

class TLimitedSink : public TDataSink
{
public:
  void Write(const uint8_t*, size_t count) override { Bytes += count; }
  bool Cancelled() override { return Bytes >= ReadLimit; }
  uint64_t Bytes = 0;
};

struct TTally
{
  int Directories = 0;
  int Entries = 0;
  int Refused = 0; // damaged parts refused with an error
};

void Walk(TLinuxPartition& volume, TINodeNo inodeNumber, std::set<TINodeNo>& seen, TTally& tally, int depth)
{
  if (!seen.insert(inodeNumber).second || depth > 64)
    return;
  TEntryList entries;
  try {
    TINode dir(volume, TINodeNo(inodeNumber));
    TDirectory(volume, dir).ReadEntries(entries);
    ++tally.Directories;
  } catch (const EEngineError& e) {
    EXPECT_NE(std::string(e.what()), "");
    ++tally.Refused;
  }
  for (const TDirEntry& entry : entries) {
    if (entry.Name == "." || entry.Name == "..")
      continue;
    ++tally.Entries;
    bool directory = false;
    try {
      TINode inode(volume, entry.InodeNumber);
      directory = inode.Rec.IsDirectory();
      if (inode.Rec.IsRegular()) {
        TLimitedSink sink;
        ReadINodeData(inode, sink);
      } else if (inode.Rec.IsSymbolicLink()) {
        SymbolicLinkTarget(inode);
      }
    } catch (const EEngineError& e) {
      EXPECT_NE(std::string(e.what()), "");
      ++tally.Refused;
    }
    if (directory)
      Walk(volume, entry.InodeNumber, seen, tally, depth + 1);
  }
}

class Corpus : public TCorpusImageTest
{
};

TEST_P(Corpus, OpensAndListsOrRefusesClearly)
{
  const std::string& image = Image;
  const auto before = fs::last_write_time(image);

  TLogRecorder log(dlOff);
  TMessageRecorder messages;
  TTally tally;
  {
    TLinuxPartition volume(image);
    try {
      // As a user opens it: a journal that needs recovery replayed in memory.
      OpenWithJournal(volume);
    } catch (const EEngineError& e) {
      // Refused as a whole: the reason is in the error and in the log.
      EXPECT_FALSE(volume.IsOpen());
      EXPECT_FALSE(std::string(e.what()).empty());
      return;
    }
    std::set<TINodeNo> seen;
    Walk(volume, TINodeNo(2), seen, tally, 0);
  }
  EXPECT_TRUE(messages.Errors.empty()) << messages.Errors.front();
  EXPECT_EQ(fs::last_write_time(image), before); // read-only: never written
  RecordProperty("directories", tally.Directories);
  RecordProperty("entries", tally.Entries);
}

INSTANTIATE_TEST_SUITE_P(E2fsprogs, Corpus, testing::ValuesIn(CorpusImages()),
                         [](const auto& test) { return CorpusTestName(test.param); });

} // namespace
