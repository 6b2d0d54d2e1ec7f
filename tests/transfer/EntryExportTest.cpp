// An export's files written by the pool's threads give what one file at a
// time gives: the same bytes, holes, modes and times, folders finished after
// their files, and on a host failure the first failing file in the walk's
// order named, the files before it complete and it left out.
#include "TransferFixture.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "platform/UnnamedFiles.h"
#include "support/FileSizeLimit.h"
#include "support/Run.h"
#include "support/TempDir.h"
#include "transfer/EntryExport.h"
#include "transfer/TreeExport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

struct THostEntry
{
  std::string Bytes;
  uint32_t Mode;
  int64_t MTime;
  int64_t Blocks;
  bool operator==(const THostEntry&) const = default;
};

std::map<std::string, THostEntry> HostTree(const fs::path& root)
{
  std::map<std::string, THostEntry> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(item.path().c_str(), &st);
    const bool file = S_ISREG(st.st_mode);
    tree[fs::relative(item.path(), root).string()] = {file ? ReadHostFile(item.path()) : "", st.st_mode, st.st_mtime,
                                             file ? static_cast<int64_t>(st.st_blocks) : 0};
  }
  return tree;
}

class EntryExportTest : public testing::Test
{
protected:
  void SetUp() override
  {
    // Three folders of files of many sizes, one with a hole, one past what
    // the pool takes, one private and one read-only folder.
    for (int n = 0; n < 240; ++n)
      WriteHostFile(Dir / ("tree/d" + std::to_string(n % 3) + "/f" + std::to_string(n)), Bytes(n));
    WriteHostFile(Dir / "tree/d0/holes", std::string(40000, '\0') + "end");
    WriteHostFile(Dir / "tree/d1/big", Pattern(3 << 20, 7));
    fs::permissions(Dir / "tree/d1/f1", fs::perms::owner_read | fs::perms::owner_write);
    MakeExt2(Image, "16384", {"-t", "ext2", "-b", "1024"}, Dir / "tree");
    // The hole stays a hole on the volume; the folders' modes and times are
    // set after the tree went in (mke2fs -d gives them the host's).
    Debugfs(Image, "punch /d0/holes 0 38", true);
    Debugfs(Image, "sif /d2 mode 040500", true);
    Debugfs(Image, "sif /d0 mtime 200001010000", true);
    Volume = std::make_unique<TLinuxPartition>(Image);
    Volume->Open();
  }

  // The tree's three folders below out, the way the walk goes: a folder is
  // made, its files handed over, and it is finished.
  void Export(const fs::path& out, unsigned threads)
  {
    fs::create_directory(out);
    TEntryExport entries(false, false, nullptr, threads);
    entries.Run([&] {
      for (const char* folder : {"d0", "d1", "d2"}) {
        const std::string path = out / folder;
        CreateHostFolder(path);
        const TINodeNo n = LookUp(*Volume, std::string("/") + folder);
        for (const std::string& name : Names()) {
          if (const TINodeNo file = LookUp(*Volume, std::string("/") + folder + "/" + name)) {
            EXPECT_TRUE(entries.Export(*Volume, file, path + "/" + name));
          }
        }
        entries.FinishFolder(*Volume, n, path);
      }
      return true;
    });
  }

  static std::vector<std::string> Names()
  {
    std::vector<std::string> names;
    for (int n = 0; n < 240; ++n)
      names.push_back("f" + std::to_string(n));
    names.push_back("holes");
    names.push_back("big");
    return names;
  }
  static std::string Bytes(int n) { return Pattern(static_cast<size_t>(n * 37 % 9000), n); }

  TTempDir Dir;
  const std::string Image = Dir / "v.img";
  std::unique_ptr<TLinuxPartition> Volume;
};

} // namespace

TEST_F(EntryExportTest, ThreadsGiveWhatOneFileAtATimeGives)
{
  Export(Dir / "one", 0);
  Export(Dir / "many", 8);
  const auto one = HostTree(Dir / "one"), many = HostTree(Dir / "many");
  EXPECT_EQ(one.size(), 245u);
  EXPECT_TRUE(one == many);
  EXPECT_EQ(many.at("d1/f1").Mode & 0777, 0600u);
  EXPECT_EQ(many.at("d2").Mode & 0777, 0500u);
  EXPECT_EQ(many.at("d0").MTime, 946684800);
  EXPECT_LT(many.at("d0/holes").Blocks, 16) << "the hole was written";
  fs::permissions(Dir / "one/d2", fs::perms::owner_all);
  fs::permissions(Dir / "many/d2", fs::perms::owner_all);
}

TEST_F(EntryExportTest, TheFirstFailureInTheWalksOrderIsRaised)
{
  // The file size limit stands in for a host that refuses some files: f30
  // (1110 bytes) is the first over it in the walk, many after it are too.
  for (const unsigned threads : {0u, 8u}) {
    const fs::path out = Dir / ("out" + std::to_string(threads));
    std::string text;
    try {
      TScopedFileSizeLimit limit(1100);
      Export(out, threads);
    } catch (const EInOutError& e) {
      text = e.what();
    }
    EXPECT_EQ(text, "Can't make a file of 1110 bytes at '" + (out / "d0/f30").string() + "': File too large")
      << threads;
    // The files before it are there, it is not; whatever else was written
    // on the side is whole.
    for (int n = 0; n < 30; n += 3)
      EXPECT_EQ(ReadHostFile(out / "d0" / ("f" + std::to_string(n))), Bytes(n)) << n;
    EXPECT_FALSE(fs::exists(out / "d0/f30"));
    for (const auto& [path, entry] : HostTree(out)) {
      if (S_ISREG(entry.Mode)) {
        EXPECT_EQ(entry.Bytes, Bytes(std::stoi(fs::path(path).filename().string().substr(1)))) << path;
      }
    }
  }
}

// A host folder without unnamed files (a FAT stick) gets temporary names
// beside the targets, from every thread, and none of them stays: not after
// a complete export, not after a failed one.
TEST_F(EntryExportTest, WhereTheHostHasNoUnnamedFilesNoTemporaryNameStays)
{
  Export(Dir / "one", 0);
  TScopedNoUnnamedFiles named;
  Export(Dir / "many", 8);
  EXPECT_TRUE(HostTree(Dir / "one") == HostTree(Dir / "many"));

  {
    TScopedFileSizeLimit limit(1100);
    EXPECT_THROW(Export(Dir / "failed", 8), EInOutError);
  }
  for (const auto& [path, entry] : HostTree(Dir / "failed"))
    EXPECT_NE(fs::path(path).filename().string()[0], '.') << path;
  for (const char* tree : {"one", "many"})
    fs::permissions(Dir / (std::string(tree) + "/d2"), fs::perms::owner_all);
}
