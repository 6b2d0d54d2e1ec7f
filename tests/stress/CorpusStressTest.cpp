// Seeded random writes on every hostile image of the e2fsprogs corpus that
// opens writable: deleting, creating, growing and renaming must end in an
// engine error at worst, never a crash, a hang, another kind of exception or
// a leaked buffer.
#include "volume/Block.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "support/Corpus.h"
#include "support/Recorders.h"

#include <gtest/gtest.h>
#include <iostream>
#include <typeinfo>
#include <random>
#include <set>

namespace {

struct TEntry
{
  TINodeNo Directory;
  TINodeNo INode;
  std::string Name;
  bool IsDirectory;
};

// Entries below the root, bounded so that a huge or looping tree stays cheap.
void Collect(TLinuxPartition& volume, TINodeNo directory, std::set<TINodeNo>& seen, std::vector<TEntry>& entries,
             int depth)
{
  if (depth > 16 || entries.size() > 2000 || !seen.insert(directory).second)
    return;
  TEntryList list;
  try {
    TINode dir(volume, TINodeNo(directory));
    if (!dir.Rec.IsDirectory())
      return;
    TDirectory(volume, dir).ReadEntries(list);
  } catch (const EEngineError&) {
    return;
  }
  for (const TDirEntry& e : list) {
    if (e.Name == "." || e.Name == "..")
      continue;
    bool isDirectory = false;
    try {
      TINode inode(volume, e.InodeNumber);
      isDirectory = inode.Rec.IsDirectory();
    } catch (const EEngineError&) {
      continue;
    }
    entries.push_back({directory, e.InodeNumber, e.Name, isDirectory});
    if (isDirectory)
      Collect(volume, e.InodeNumber, seen, entries, depth + 1);
  }
}

class CorpusStress : public TCorpusImageTest
{
};

TEST_P(CorpusStress, EndInAnEngineErrorAtWorst)
{
  TLogRecorder log(dlOff);
  TMessageRecorder messages;
  std::mt19937 random(static_cast<uint32_t>(std::hash<std::string>{}(GetParam()) & 0xFFFFFFFF));
  std::vector<std::string> done;
  {
    TLinuxPartition volume(Image);
    // Hostile metadata read again and again: nothing unchanged is kept.
    volume.Blocks().SetMetadataCacheSize(0);
    volume.EnableWriting();
    try {
      volume.Open();
    } catch (const EEngineError&) {
      return; // refused as a whole
    }
    if (!volume.IsWritable())
      return;
    std::vector<TEntry> entries;
    std::vector<TINodeNo> directories;
    for (int step = 0; step < 30; ++step) {
      // The tree is read again now and then, not after every change: an entry
      // already gone makes a fine request for the engine to refuse.
      if (step % 6 == 0) {
        std::set<TINodeNo> seen;
        entries.clear();
        Collect(volume, TINodeNo(2), seen, entries, 0);
        directories = {TINodeNo(2)};
        for (const TEntry& e : entries)
          if (e.IsDirectory)
            directories.push_back(e.INode);
      }
      const TINodeNo dir = directories[random() % directories.size()];
      const std::string name = "new " + std::to_string(step);
      std::string op;
      try {
        switch (random() % 6) {
        case 0:
        case 1: {
          if (entries.empty())
            break;
          const TEntry& e = entries[random() % entries.size()];
          op = "remove " + std::to_string(e.Directory.Value()) + "/" + e.Name;
          if (e.IsDirectory)
            RemoveDirectory(volume, e.Directory, e.INode);
          else
            RemoveFile(volume, e.Directory, e.INode);
          break;
        }
        case 2: {
          op = "create " + std::to_string(dir.Value()) + "/" + name;
          if (TINodeNo n = CreateFileINode(volume, dir, name)) {
            TINode file(volume, n);
            for (uint32_t i = random() % 20; i > 0; --i) {
              TBlock block(volume, file.AddBlock());
              block.Clear();
              block.Release();
            }
          }
          break;
        }
        case 3:
          op = "mkdir " + std::to_string(dir.Value()) + "/" + name;
          MakeDirectory(volume, dir, name);
          break;
        case 4: {
          if (entries.empty())
            break;
          const TEntry& e = entries[random() % entries.size()];
          op = "rename " + std::to_string(e.Directory.Value()) + "/" + e.Name;
          Rename(volume, e.Directory, e.INode, name);
          break;
        }
        default:
          op = "flush";
          volume.WriteBack().Flush();
        }
        done.push_back(op);
      } catch (const EEngineError& e) {
        done.push_back(op + ": " + e.what());
      } catch (const std::exception& e) {
        ADD_FAILURE() << op << " raised a " << typeid(e).name() << ": " << e.what();
        break;
      }
    }
    try {
      volume.Close();
    } catch (const EEngineError& e) {
      done.push_back(std::string("close: ") + e.what());
    }
  }
  EXPECT_TRUE(messages.Errors.empty()) << messages.Errors.front();
  if (HasFailure())
    for (const std::string& line : done)
      std::cout << "  " << line << "\n";
}

INSTANTIATE_TEST_SUITE_P(E2fsprogs, CorpusStress, testing::ValuesIn(CorpusImages()),
                         [](const auto& test) { return CorpusTestName(test.param); });

} // namespace
