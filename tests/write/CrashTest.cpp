// What a write command leaves when it is cut off at any device write (a
// kill -9 or a power loss there): everything that was on the volume before
// is intact, e2fsck finds at most leaks of the command, and a later write on
// what was left is just as sound. The cut is the platform's write hook, at
// seeded points of each command on every layout we write.
#include "volume/LinuxPartition.h"
#include "platform/WriteFault.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "support/Pattern.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"
#include "transfer/ImportData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr TINodeNo Root(2);

struct TLayout
{
  const char* Name;
  int Revision;
  int BlockSize;
  // A cache that keeps nothing it need not: every unchanged metadata block
  // is forgotten at once, changed bitmaps leave when room is needed.
  size_t CacheBytes = TMetadataCache::DefaultBytes;
};

const TLayout Layouts[] = {{"rev0_1k", 0, 1024},         {"rev0_4k", 0, 4096},
                           {"rev1_1k", 1, 1024},         {"rev1_4k", 1, 4096},
                           {"rev1_1k_tiny_cache", 1, 1024, 0}, {"rev0_4k_tiny_cache", 0, 4096, 0}};

TINodeNo Lookup(TLinuxPartition& volume, TINodeNo directory, const std::string& name)
{
  TINode dir(volume, TINodeNo(directory));
  TEntryList list;
  TDirectory(volume, dir).ReadEntries(list);
  for (const TDirEntry& e : list)
    if (e.Name == name)
      return e.InodeNumber;
  return TINodeNo();
}

// The volume before each command: a directory of many names (a rewrite of it
// frees and takes several blocks), files with indirect blocks, a tree.
struct TBase
{
  TTempDir Dir;
  std::string Image = Dir / "base.img";
  std::map<std::string, std::string> Files; // path below the root -> bytes

  explicit TBase(const TLayout& layout)
  {
    const fs::path tree = Dir.Path() / "tree";
    auto add = [&](const std::string& path, std::string bytes) {
      WriteHostFile(tree / path, bytes);
      Files[path] = std::move(bytes);
    };
    for (int i = 0; i < 80; ++i)
      add("target/name-of-entry-" + std::to_string(i), std::to_string(i));
    add("big", Pattern(40 * 1024 + 300, 1));
    add("keep/a", Pattern(5000, 2));
    add("keep/b", Pattern(20 * 1024, 3));
    add("doomed/x", Pattern(3000, 4));
    add("doomed/sub/y", Pattern(30 * 1024, 5));
    add("doomed/sub/z", "z");
    std::vector<std::string> options = {"-t", "ext2", "-b", std::to_string(layout.BlockSize), "-r",
                                        std::to_string(layout.Revision)};
    MakeExt2(Image, "4096", options, tree.string());
    // What the imports bring in.
    WriteHostFile(Dir.Path() / "in/one", Pattern(14 * 1024, 6));
    WriteHostFile(Dir.Path() / "in/two", Pattern(300, 7));
    WriteHostFile(Dir.Path() / "in/sub/three", Pattern(9000, 8));
    // An archive import: links of both kinds, a fifo, holes, an attribute.
    const fs::path arch = Dir.Path() / "arch";
    WriteHostFile(arch / "hard1", Pattern(6000, 9));
    fs::create_directories(arch / "sub");
    fs::create_hard_link(arch / "hard1", arch / "sub/hard2");
    fs::create_symlink(std::string(200, 's'), arch / "slow");
    fs::create_symlink("fast", arch / "sub/fast");
    ::mkfifo((arch / "fifo").c_str(), 0600);
    {
      std::ofstream sparse(arch / "sparse");
      sparse.seekp(300 * 1024);
      sparse << Pattern(5000, 10);
    }
    Run({"setfattr", "-n", "user.big", "-v", std::string(700, 'v'), (arch / "hard1").string()});
    // A replacing import: keep/a gets new bytes, keep/c is added.
    WriteHostFile(Dir.Path() / "rep/keep/a", Pattern(7000, 11));
    WriteHostFile(Dir.Path() / "rep/keep/c", Pattern(100, 12));
  }
};

struct TCommandCase
{
  const char* Name;
  // Paths below the root the command may take away or change.
  std::vector<std::string> Touches;
  std::function<void(TLinuxPartition&, const TBase&)> Run;
};

const TCommandCase Commands[] = {
  {"mkdir", {}, [](TLinuxPartition& v, const TBase&) { MakeDirectory(v, Lookup(v, Root, "target"), "new folder"); }},
  {"import_file", {},
   [](TLinuxPartition& v, const TBase& b) {
     const TINodeNo target = Lookup(v, Root, "target");
     ImportHostFile(v, target, "one", b.Dir / "in/one", nullptr);
     ImportHostFile(v, target, "two", b.Dir / "in/two", nullptr);
   }},
  {"import_tree", {},
   [](TLinuxPartition& v, const TBase& b) {
     TINode made(v, MakeDirectory(v, Lookup(v, Root, "target"), "in"));
     ImportDirectory(made, b.Dir / "in", nullptr);
   }},
  {"import_archive", {},
   [](TLinuxPartition& v, const TBase& b) {
     TImportSession session(TImportOptions{true, false, {}});
     ImportHostEntry(v, Lookup(v, Root, "target"), "arch", b.Dir / "arch", nullptr, session);
   }},
  {"import_replace", {"keep/a"},
   [](TLinuxPartition& v, const TBase& b) {
     TImportSession session(TImportOptions{false, true, {}});
     ImportHostEntry(v, Root, "keep", b.Dir / "rep/keep", nullptr, session);
   }},
  {"rm", {"big"}, [](TLinuxPartition& v, const TBase&) { RemoveFile(v, Root, Lookup(v, Root, "big")); }},
  {"rm_r", {"doomed/"}, [](TLinuxPartition& v, const TBase&) { RemoveDirectory(v, Root, Lookup(v, Root, "doomed")); }},
  {"mv", {"target/name-of-entry-7"},
   [](TLinuxPartition& v, const TBase&) {
     const TINodeNo target = Lookup(v, Root, "target");
     Rename(v, target, Lookup(v, target, "name-of-entry-7"), "a-rather-longer-new-name-for-entry-seven");
   }},
};

// Runs the command on the image with the device cut off after `writes`
// writes (negative: never); returns the writes it asked for.
int64_t RunCut(const std::string& image, const TLayout& layout, const TCommandCase& command, const TBase& base,
               int64_t writes)
{
  TMessageRecorder messages; // a cut-off close may report what it could not do
  TLogRecorder log(dlOff);
  TScopedWriteFault fault(writes < 0 ? INT64_MAX : writes);
  {
    TLinuxPartition volume(image);
    volume.Blocks().SetMetadataCacheSize(layout.CacheBytes);
    volume.EnableWriting();
    volume.Open();
    try {
      command.Run(volume, base);
      volume.Close();
    } catch (const std::exception& e) {
      // Past the cut the command may read back what never reached the
      // device (a rewritten directory) and stop: a killed one would not
      // have gone on at all. Only the device matters then.
      if (writes < 0 || DeviceWritesSeen() <= writes)
        ADD_FAILURE() << command.Name << " failed: " << e.what();
    }
  }
  return DeviceWritesSeen();
}

bool Touched(const TCommandCase& command, const std::string& path)
{
  for (const std::string& t : command.Touches)
    if (path == t || (t.back() == '/' && path.rfind(t, 0) == 0))
      return true;
  return false;
}

// Every file that was there before and that the command does not touch has
// its name and bytes.
void ExpectIntact(const std::string& image, const TBase& base, const TCommandCase& command)
{
  TTempDir dump;
  Debugfs(image, "rdump / " + dump.Path().string()); // the path holds no blank
  for (const auto& [path, bytes] : base.Files) {
    if (Touched(command, path))
      continue;
    const fs::path host = dump.Path() / path;
    ASSERT_TRUE(fs::exists(host)) << path;
    EXPECT_EQ(ReadHostFile(host), bytes) << path;
  }
}

class Crash : public ::testing::TestWithParam<std::tuple<TLayout, TCommandCase>>
{
};

TEST_P(Crash, CutAtAnyWriteLeavesOnlyLeaksOfTheCommand)
{
  const auto& [layout, command] = GetParam();
  TBase base(layout);
  const std::string image = base.Dir / "cut.img";
  fs::copy_file(base.Image, image);
  const int64_t total = RunCut(image, layout, command, base, -1);
  ASSERT_GT(total, 2);
  std::string report;
  ASSERT_TRUE(E2fsckClean(image, &report)) << report;

  // The first and last writes, and a seeded sample between them.
  std::set<int64_t> cuts = {0, 1, total - 1};
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(std::string(layout.Name) + command.Name)));
  std::uniform_int_distribution<int64_t> anywhere(0, total - 1);
  while (cuts.size() < std::min<size_t>(14, static_cast<size_t>(total)))
    cuts.insert(anywhere(random));
  for (const int64_t cut : cuts) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(total) + " writes");
    fs::copy_file(base.Image, image, fs::copy_options::overwrite_existing);
    RunCut(image, layout, command, base, cut);
    EXPECT_TRUE(E2fsckFindsOnlyLeaks(image, &report)) << report;
    ExpectIntact(image, base, command);
    // A later write on what was left: nothing it hands out is still named.
    {
      TLogRecorder log(dlOff);
      TLinuxPartition volume(image);
      volume.Blocks().SetMetadataCacheSize(layout.CacheBytes);
      volume.EnableWriting();
      volume.ForceWriting();
      volume.Open();
      ImportHostFile(volume, Root, "later", base.Dir / "in/one", nullptr);
      MakeDirectory(volume, Lookup(volume, Root, "keep"), "later folder");
      volume.Close();
    }
    EXPECT_TRUE(E2fsckFindsOnlyLeaks(image, &report)) << report;
    ExpectIntact(image, base, command);
    EXPECT_EQ(Debugfs(image, "cat /later"), Pattern(14 * 1024, 6));
    if (HasFailure())
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, Crash, ::testing::Combine(::testing::ValuesIn(Layouts), ::testing::ValuesIn(Commands)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).Name) + "_" + std::get<1>(test.param).Name;
                         });

} // namespace
