// Every hostile image of the e2fsprogs corpus that opens writable takes a round
// of changes (a new folder, a new file with data, a rename, deletes of what
// the root holds, a Flush) without a crash or a hang: each change either works
// or gives a clear error. An image that e2fsck found clean stays clean.
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "support/Corpus.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

class CorpusWrite : public TCorpusImageTest
{
};

constexpr TINodeNo Root(2);

// One change: done, or refused with a message.
void Try(const std::function<void()>& change)
{
  try {
    change();
  } catch (const EEngineError& e) {
    EXPECT_NE(std::string(e.what()), "");
  }
}

TEST_P(CorpusWrite, ChangesWorkOrFailClearly)
{
  const std::string& image = Image;
  std::string report;

  TLogRecorder log(dlOff);
  TMessageRecorder messages;
  auto openWritable = [&](TLinuxPartition& volume) {
    volume.EnableWriting();
    try {
      volume.Open();
    } catch (const EEngineError&) {
      return false; // refused as a whole, as the read tests expect
    }
    return volume.IsWritable();
  };
  {
    TLinuxPartition volume(image);
    if (!openWritable(volume))
      return;
  }
  // Some of these images keep e2fsck busy for minutes; those count as damaged,
  // and so do those where it asks a question yet exits 0.
  const TRunResult before = ::Run({"timeout", "20", "e2fsck", "-fn", image});
  const bool cleanBefore = before.ExitCode == 0 && before.Output.find("? no") == std::string::npos;
  {
    TLinuxPartition volume(image);
    if (!openWritable(volume))
      return;
    Try([&] { MakeDirectory(volume, Root, "zarnfeld-folder"); });
    Try([&] {
      if (TINodeNo n = CreateFileINode(volume, Root, "zarnfeld-file")) {
        TINode file(volume, n);
        for (int i = 0; i < 20; ++i)
          file.AddBlock();
      }
    });
    TEntryList entries;
    Try([&] {
      TINode root(volume, Root);
      TDirectory(volume, root).ReadEntries(entries);
    });
    int changed = 0;
    for (const TDirEntry& e : entries) {
      if (e.Name == "." || e.Name == ".." || e.Name == "lost+found" || changed >= 4)
        continue;
      ++changed;
      Try([&] {
        bool directory = TINode(volume, e.InodeNumber).Rec.IsDirectory();
        if (changed == 1)
          Rename(volume, Root, e.InodeNumber, e.Name + "-renamed");
        else if (directory)
          RemoveDirectory(volume, Root, e.InodeNumber);
        else
          RemoveFile(volume, Root, e.InodeNumber);
      });
    }
    Try([&] { volume.WriteBack().Flush(); });
  }
  EXPECT_TRUE(messages.Errors.empty()) << messages.Errors.front();
  if (cleanBefore) {
    EXPECT_TRUE(E2fsckClean(image, &report)) << report;
  }
}

INSTANTIATE_TEST_SUITE_P(E2fsprogs, CorpusWrite, testing::ValuesIn(CorpusImages()),
                         [](const auto& test) { return CorpusTestName(test.param); });

} // namespace
