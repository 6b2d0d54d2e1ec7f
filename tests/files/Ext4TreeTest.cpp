// The ext4 layouts of the fixture table, read through the engine and compared
// with the host tree they were made from and with debugfs.
#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/FileMap.h"
#include "files/INode.h"
#include "support/Ext4Fixture.h"
#include "support/TempDir.h"
#include "support/Run.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <random>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class Ext4Tree : public testing::TestWithParam<TExt4Variant>
{
protected:
  void SetUp() override { Fixture = &Ext4Fixture(GetParam()); }
  const TExt4Fixture* Fixture = nullptr;
};

// The volume holds what the table asks for, as debugfs sees it.
TEST_P(Ext4Tree, TheVolumeHoldsTheShapesTheTableNeeds)
{
  const std::string& image = Fixture->Image;
  // Punched 4 KiB holes free no 16 KiB cluster: bigalloc's copy stays in one
  // piece; ext3's is copied in whole.
  const bool fragments = GetParam().Name.rfind("bigalloc", 0) != 0 && GetParam().Name != "ext3";
  if (GetParam().Name != "ext3") {
    for (const char* file : {Ext4Paths::Checker, Ext4Paths::Fragmented}) {
      if (!fragments && file == Ext4Paths::Fragmented)
        continue;
      const std::string tree = Debugfs(image, std::string("ex ") + file);
      EXPECT_NE(tree.find(" 2/ 2 "), std::string::npos) << file << ": depth below 2\n" << tree.substr(0, 400);
    }
  }
  if (GetParam().Name != "ext3") {
    EXPECT_NE(Debugfs(image, std::string("ex ") + Ext4Paths::Preallocated).find("Uninit"), std::string::npos);
  }
  const std::string frag = Debugfs(image, std::string("stat ") + Ext4Paths::Fragmented);
  // A physically fragmented file: far more runs than a contiguous one needs.
  if (fragments) {
    EXPECT_GT(std::count(frag.begin(), frag.end(), ','), 1000) << frag.substr(0, 400);
  }
  EXPECT_NE(Debugfs(image, std::string("htree ") + Ext4Paths::Many).find("Root node dump"), std::string::npos);
  // debugfs ls lines: "inode mode (type) uid gid size date time name".
  auto listing = [&](const std::string& dir) {
    std::map<std::string, int> types;
    static const std::regex line(R"(^\s*\d+\s+\d+\s+\((\d+)\)\s+\d+\s+\d+\s+\d+\s+\S+ \S+ (.*)$)");
    std::istringstream out(Debugfs(image, "ls -l " + dir));
    std::smatch m;
    for (std::string text; std::getline(out, text);)
      if (std::regex_match(text, m, line))
        types[m[2]] = std::stoi(m[1]);
    return types;
  };
  EXPECT_EQ(listing(std::string("/") + Ext4Paths::Many).size(), Ext4Paths::ManyEntries + 2u);
  const auto special = listing("/special");
  EXPECT_EQ(special, (std::map<std::string, int>{
                       {".", 2}, {"..", 2}, {"fifo", 5}, {"socket", 6}, {"chardev", 3}, {"blockdev", 4}}));
  const auto names = listing("/names");
  EXPECT_EQ(names.count(std::string(255, 'n')), 1u);
  EXPECT_EQ(names.count("with space"), 1u);
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;
}

// Where each of the first blocks of a file lies, as the engine's map and
// debugfs's bmap say: mapped, unwritten (allocated past the data or the
// size) or a hole.
TEST_P(Ext4Tree, TheFileMapAgreesWithDebugfs)
{
  TLinuxPartition volume(Fixture->Image);
  volume.Open();
  TEntryList root;
  {
    TINode dir(volume, TINodeNo(2));
    TDirectory(volume, dir).ReadEntries(root);
  }
  for (const char* name : {Ext4Paths::Checker, Ext4Paths::Fragmented, Ext4Paths::Preallocated, "sparse", "large"}) {
    auto entry = std::find_if(root.begin(), root.end(), [&](const TDirEntry& e) { return e.Name == name; });
    ASSERT_NE(entry, root.end()) << name;
    const TTempDir dir;
    std::string script;
    const int blocks = 40;
    for (int k = 0; k < blocks; ++k)
      script += "bmap /" + std::string(name) + " " + std::to_string(k) + "\n";
    WriteHostFile(dir / "bmap.cmd", script);
    std::istringstream answers(::Run({"debugfs", "-f", dir / "bmap.cmd", Fixture->Image}).Output);
    TINode inode(volume, entry->InodeNumber);
    std::string line;
    for (int k = 0; k < blocks && std::getline(answers, line);) {
      if (line.rfind("debugfs", 0) == 0)
        continue;
      const uint64_t physical = std::stoull(line);
      const bool unwritten = line.find("(uninit)") != std::string::npos;
      const TFileRun run = inode.Map().Lookup(TFileBlock(static_cast<uint64_t>(k)));
      EXPECT_GE(run.Length, 1u) << name << " block " << k;
      if (physical == 0) {
        EXPECT_EQ(run.Kind, TFileRun::Hole) << name << " block " << k;
      } else {
        EXPECT_EQ(run.Kind, unwritten ? TFileRun::Unwritten : TFileRun::Mapped) << name << " block " << k;
        EXPECT_EQ(run.Physical.Value(), physical) << name << " block " << k;
      }
      ++k;
    }
  }
}

// The checker file's 1500 extents below a tree of depth 2, as debugfs lists
// them, against lookups at random blocks and in order both ways.
TEST_P(Ext4Tree, LookupsInADeepTreeAgreeWithDebugfsInAnyOrder)
{
  if (GetParam().Name == "ext3")
    GTEST_SKIP() << "a block map";
  struct TRun
  {
    uint64_t Logical, Physical, Length;
    bool Unwritten;
  };
  std::vector<TRun> runs;
  static const std::regex leaf(R"(^\s*(\d+)/\s*(\d+)\s+\d+/\s*\d+\s+(\d+) -\s*\d+\s+(\d+) -\s*\d+\s+(\d+)\s*(Uninit)?)");
  std::istringstream listing(Debugfs(Fixture->Image, std::string("ex ") + Ext4Paths::Checker));
  std::smatch m;
  for (std::string line; std::getline(listing, line);)
    if (std::regex_search(line, m, leaf) && m[1] == m[2])
      runs.push_back({std::stoull(m[3]), std::stoull(m[4]), std::stoull(m[5]), m[6].matched});
  ASSERT_GE(runs.size(), 400u);

  TLinuxPartition volume(Fixture->Image);
  volume.Open();
  TEntryList root;
  {
    TINode dir(volume, TINodeNo(2));
    TDirectory(volume, dir).ReadEntries(root);
  }
  auto entry = std::find_if(root.begin(), root.end(), [](const TDirEntry& e) { return e.Name == Ext4Paths::Checker; });
  ASSERT_NE(entry, root.end());
  TINode inode(volume, entry->InodeNumber);
  const uint64_t blocks = runs.back().Logical + runs.back().Length + 10;
  auto expectAt = [&](uint64_t k) {
    auto after = std::upper_bound(runs.begin(), runs.end(), k, [](uint64_t b, const TRun& r) { return b < r.Logical; });
    const TFileRun run = inode.Map().Lookup(TFileBlock(k));
    if (after != runs.begin() && k < (after - 1)->Logical + (after - 1)->Length) {
      const TRun& r = *(after - 1);
      ASSERT_EQ(run.Kind, r.Unwritten ? TFileRun::Unwritten : TFileRun::Mapped) << "block " << k;
      EXPECT_EQ(run.Physical.Value(), r.Physical + (k - r.Logical)) << "block " << k;
      EXPECT_EQ(run.Length, r.Logical + r.Length - k) << "block " << k;
    } else {
      ASSERT_EQ(run.Kind, TFileRun::Hole) << "block " << k;
      EXPECT_GE(run.Length, 1u) << "block " << k;
      if (after != runs.end()) {
        EXPECT_LE(k + run.Length, after->Logical) << "block " << k;
      }
    }
  };
  std::mt19937 random(3);
  std::uniform_int_distribution<uint64_t> block(0, blocks);
  for (int i = 0; i < 2000; ++i)
    expectAt(block(random));
  for (uint64_t k = blocks; k-- > 0;)
    expectAt(k);
  for (uint64_t k = 0; k < blocks; ++k)
    expectAt(k);
}

INSTANTIATE_TEST_SUITE_P(Variants, Ext4Tree, testing::ValuesIn(Ext4Variants()),
                         [](const auto& test) { return test.param.Name; });

} // namespace
