// Exports the files of mke2fs-made volumes and compares the host files with
// the bytes they were made from.
#include "TransferFixture.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/INode.h"
#include "support/Ext4Variants.h"
#include "support/FileSizeLimit.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"
#include "transfer/ExportData.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <stdlib.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class ExportDataTest : public testing::TestWithParam<TLayout>
{
protected:
  void SetUp() override
  {
    const size_t bs = static_cast<size_t>(GetParam().BlockSize);
    Host = Dir / "host";
    Files["empty"] = "";
    Files["f2500"] = Pattern(2500, 1);
    Files["oneblock"] = Pattern(bs, 2);
    Files["crlf"] = "a\nb\r\n";
    Files["linefeeds"] = std::string(bs, '\n');
    Files["tenblocks"] = Pattern(10 * bs, 3);
    // Block 4 is a hole.
    std::string sparse = Pattern(8 * bs + 17, 4);
    std::fill(sparse.begin() + 4 * bs, sparse.begin() + 5 * bs, '\0');
    Files["sparse"] = sparse;
    for (const auto& [name, bytes] : Files)
      WriteHostFile(Host + "/" + name, bytes);
    MakeExt2(Image, "8192", Ext2Options(GetParam()), Host);
    Volume = std::make_unique<TLinuxPartition>(Image);
    Volume->Open();
    fs::create_directory(Out);
  }

  // Exports /name into Out and returns the host file's bytes.
  std::string Export(const std::string& name, bool asText, ISavingProgress* progress = nullptr)
  {
    TINode inode(*Volume, LookUp(*Volume, "/" + name));
    ExportData(inode, Out + "/" + name, progress, asText);
    return ReadHostFile(Out + "/" + name);
  }

  TTempDir Dir;
  std::string Host;
  const std::string Image = Dir / "volume.img";
  const std::string Out = Dir / "out";
  std::map<std::string, std::string> Files;
  std::unique_ptr<TLinuxPartition> Volume;
};

} // namespace

TEST_P(ExportDataTest, RawBytesAndProgress)
{
  const int bs = GetParam().BlockSize;
  ASSERT_EQ(Debugfs(Image, "bmap /sparse 4"), "0\n") << "mke2fs kept no hole";
  for (const char* name : {"empty", "f2500", "oneblock", "sparse", "tenblocks"}) {
    SCOPED_TRACE(name);
    TProgressRecorder progress;
    EXPECT_EQ(Export(name, false, &progress), Files[name]);
    const int64_t size = static_cast<int64_t>(Files[name].size());
    ASSERT_EQ(progress.Calls.size(), 1u);
    EXPECT_EQ(progress.Calls[0], "BeginFile " + Out + "/" + name + " " + std::to_string(size / bs));
    // One step per block visited; an empty file still visits its first pointer.
    const int blocks = static_cast<int>((size + bs - 1) / bs);
    EXPECT_GE(progress.Steps, blocks);
    EXPECT_LE(progress.Steps, std::max(blocks, 1));
  }
  // The 2500-byte file of 1024-byte blocks: a range of 2, stepped three times.
  if (bs == 1024) {
    TProgressRecorder progress;
    Export("f2500", false, &progress);
    EXPECT_EQ(progress.Steps, 3);
  }
}

TEST_P(ExportDataTest, TextFormAddsCarriageReturns)
{
  EXPECT_EQ(Export("crlf", true), "a\r\nb\r\r\n");
  const std::string lf = Export("linefeeds", true);
  EXPECT_EQ(lf.size(), 2 * Files["linefeeds"].size());
  EXPECT_EQ(lf.find_first_not_of("\r\n"), std::string::npos);
  EXPECT_EQ(lf.substr(0, 4), "\r\n\r\n");
}

TEST_P(ExportDataTest, HostFileTakesTheInodeModificationTime)
{
  Debugfs(Image, "set_inode_field /f2500 mtime 200001020304", true);
  Volume = std::make_unique<TLinuxPartition>(Image);
  Volume->Open();
  Export("f2500", false);
  TINode inode(*Volume, LookUp(*Volume, "/f2500"));
  struct stat st {};
  ASSERT_EQ(::stat((Out + "/f2500").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, static_cast<time_t>(inode.Rec.i_mtime()));
  EXPECT_EQ(st.st_mtime, 946782240); // 2000-01-02 03:04 UTC
}

// What the folder holds, by name.
std::set<std::string> Names(const std::string& folder)
{
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder))
    names.insert(item.path().filename().string());
  return names;
}

TEST_P(ExportDataTest, CancelLeavesNothingAndTheOldFileStands)
{
  TProgressRecorder progress;
  progress.CancelAfterSteps = 3;
  TINode inode(*Volume, LookUp(*Volume, "/tenblocks"));
  EXPECT_FALSE(ExportData(inode, Out + "/tenblocks", &progress, false));
  EXPECT_TRUE(Names(Out).empty());
  WriteHostFile(Out + "/tenblocks", "old");
  progress.Steps = 0;
  EXPECT_FALSE(ExportData(inode, Out + "/tenblocks", &progress, false));
  EXPECT_EQ(ReadHostFile(Out + "/tenblocks"), "old");
  EXPECT_EQ(Names(Out), std::set<std::string>{"tenblocks"});
  // Cancelled already: an empty file, which has no block to stop at, is not begun.
  progress.CancelAfterSteps = 0;
  TINode empty(*Volume, LookUp(*Volume, "/empty"));
  EXPECT_FALSE(ExportData(empty, Out + "/empty", &progress, false));
  EXPECT_EQ(Names(Out), std::set<std::string>{"tenblocks"});
}

TEST_P(ExportDataTest, WhatIsAtTheTargetIsReplacedNeverWrittenInto)
{
  WriteHostFile(Dir / "victim", "precious");
  fs::create_symlink(Dir / "victim", Out + "/f2500");
  WriteHostFile(Dir / "elsewhere", "mine");
  fs::create_hard_link(Dir / "elsewhere", Out + "/oneblock");
  for (const char* name : {"f2500", "oneblock"}) {
    EXPECT_EQ(Export(name, false), Files[name]);
    EXPECT_FALSE(fs::is_symlink(Out + "/" + name));
  }
  EXPECT_EQ(ReadHostFile(Dir / "victim"), "precious");
  EXPECT_EQ(ReadHostFile(Dir / "elsewhere"), "mine");
  EXPECT_EQ(Names(Out), (std::set<std::string>{"f2500", "oneblock"}));
}

TEST_P(ExportDataTest, HostFailuresNameTheFileAndReason)
{
  TINode inode(*Volume, LookUp(*Volume, "/f2500"));
  const std::string missing = Dir / "no/such/folder/f2500";
  try {
    ExportData(inode, missing, nullptr, false);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Code, 2u);
    EXPECT_EQ(std::string(e.what()), "Can't create '" + missing + "': No such file or directory");
  }
  // A write the host refuses: the file size limit stands in for a full disk.
  uint32_t code = 0;
  std::string text;
  try {
    TScopedFileSizeLimit limit(1000);
    ExportData(inode, Out + "/f2500", nullptr, false);
  } catch (const EInOutError& e) {
    code = e.Code;
    text = e.what();
  }
  EXPECT_EQ(code, uint32_t(EFBIG));
  // The size is taken first: the host refuses it before any data goes out.
  EXPECT_EQ(text, "Can't make a file of 2500 bytes at '" + Out + "/f2500': File too large");
  // Nothing half-written is left.
  EXPECT_TRUE(Names(Out).empty());
}

// The kernel copies what the device holds; where an image ends inside a run
// the rest comes as a read gives it (zeros), and a host folder the kernel
// cannot copy into (another filesystem) gets the same bytes by writes.
TEST_P(ExportDataTest, KernelCopiesGiveWhatReadingGives)
{
  const uint64_t bs = static_cast<uint64_t>(GetParam().BlockSize);
  const uint64_t first = std::stoull(Debugfs(Image, "bmap /tenblocks 0"));
  ASSERT_EQ(std::stoull(Debugfs(Image, "bmap /tenblocks 9")), first + 9) << "not one run";
  std::string elsewhere = "/dev/shm/zarnfeld-export-XXXXXX";
  if (::mkdtemp(elsewhere.data())) {
    TINode inode(*Volume, LookUp(*Volume, "/tenblocks"));
    EXPECT_TRUE(ExportData(inode, elsewhere + "/tenblocks", nullptr, false));
    EXPECT_TRUE(ReadHostFile(elsewhere + "/tenblocks") == Files["tenblocks"]);
    fs::remove_all(elsewhere);
  }
  fs::resize_file(Image, (first + 3) * bs + 100);
  std::string cut = Files["tenblocks"].substr(0, 3 * bs + 100);
  cut.resize(10 * bs, '\0');
  EXPECT_TRUE(Export("tenblocks", false) == cut);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ExportDataTest,
                         testing::Values(TLayout{0, 1024}, TLayout{1, 1024}, TLayout{0, 4096}, TLayout{1, 4096}),
                         LayoutName);

// A file past the double indirect range (1024-byte blocks), mostly holes.
TEST(ExportDataLarge, PastTheDoubleIndirectRange)
{
  TTempDir dir;
  const int64_t bs = 1024;
  const int64_t tripleStart = (12 + 256 + 65536) * bs;
  std::string head = Pattern(3 * bs, 7), tail = Pattern(5 * bs + 11, 8);
  WriteHostFile(dir / "host/big", head);
  {
    FILE* f = std::fopen((dir / "host/big").c_str(), "r+b");
    std::fseek(f, static_cast<long>(tripleStart + 2 * bs), SEEK_SET);
    std::fwrite(tail.data(), 1, tail.size(), f);
    std::fclose(f);
  }
  MakeExt2(dir / "v.img", "8192", {"-r", "0", "-b", "1024"}, dir / "host");
  TLinuxPartition volume(dir / "v.img");
  volume.Open();
  TINode inode(volume, LookUp(volume, "/big"));
  ASSERT_NE(inode.Rec.i_block(14), 0u);
  ExportData(inode, dir / "big.out", nullptr, false);
  EXPECT_EQ(ReadHostFile(dir / "big.out"), ReadHostFile(dir / "host/big"));
}

// Holes stay holes: what the volume does not store takes no host space.
struct THoleCase
{
  const char* Name;
  std::vector<std::string> Mke2fs; // options
  uint64_t Size;
  std::vector<std::pair<uint64_t, size_t>> Data; // offset, bytes written
  std::string Debugfs; // run after mke2fs -d, with the file as /f
};

void PrintTo(const THoleCase& c, std::ostream* out) { *out << c.Name; }

class ExportHolesTest : public testing::TestWithParam<THoleCase>
{
};

TEST_P(ExportHolesTest, StayHolesOnTheHost)
{
  const THoleCase& c = GetParam();
  TTempDir dir;
  std::string bytes;
  if (c.Size < (uint64_t{1} << 30)) {
    bytes.assign(c.Size, '\0');
    for (const auto& [offset, count] : c.Data)
      bytes.replace(offset, count, Pattern(count, static_cast<int>(offset % 97)));
  }
  WriteHostFile(dir / "host/f", "");
  fs::resize_file(dir / "host/f", c.Size);
  {
    FILE* f = std::fopen((dir / "host/f").c_str(), "r+b");
    for (const auto& [offset, count] : c.Data) {
      const std::string run = Pattern(count, static_cast<int>(offset % 97));
      std::fseek(f, static_cast<long>(offset), SEEK_SET);
      std::fwrite(run.data(), 1, count, f);
    }
    std::fclose(f);
  }
  const std::string image = dir / "v.img";
  MakeExt2(image, "1024", c.Mke2fs, dir / "host");
  if (!c.Debugfs.empty())
    Debugfs(image, c.Debugfs, true);
  ASSERT_TRUE(E2fsckClean(image));
  TLinuxPartition volume(image);
  volume.Open();
  TINode inode(volume, LookUp(volume, "/f"));
  ASSERT_EQ(inode.Size(), c.Size);
  TProgressRecorder progress;
  ASSERT_TRUE(ExportData(inode, dir / "f.out", &progress, false));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "f.out").c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), c.Size);
  uint64_t data = 0;
  for (const auto& run : c.Data)
    data += run.second;
  // The host allocates whole blocks of its own around each run.
  EXPECT_LE(static_cast<uint64_t>(st.st_blocks) * 512, data + c.Data.size() * 2 * 4096 + 4096);
  if (!bytes.empty())
    EXPECT_EQ(ReadHostFile(dir / "f.out"), bytes);
  else
    for (const auto& [offset, count] : c.Data)
      EXPECT_EQ(ReadHostBytes(dir / "f.out", static_cast<int64_t>(offset), count),
                ReadHostBytes(dir / "host/f", static_cast<int64_t>(offset), count));
  // The bar still goes over every block of the file.
  EXPECT_GE(static_cast<uint64_t>(progress.Steps), std::min<uint64_t>(c.Size / volume.Geometry().BlockSize(), INT32_MAX));
}

const uint64_t TiB = uint64_t{1} << 40;
INSTANTIATE_TEST_SUITE_P(
  Shapes, ExportHolesTest,
  testing::Values(
    THoleCase{"StartMiddleEnd", {"-b", "1024"}, 300 << 10, {{100 << 10, 5000}, {200 << 10, 1}}, ""},
    THoleCase{"AllHoleBlockMap", {"-b", "4096", "-r", "1"}, 3ull << 30, {}, ""},
    THoleCase{"ThreeTiBExtents", {"-t", "ext4", "-O", "^has_journal"}, 3 * TiB, {{TiB, 10}}, ""},
    THoleCase{"Unwritten", {"-t", "ext4", "-O", "^has_journal", "-b", "1024"}, 40 << 10, {{0, 1024}},
              "fallocate /f 1 39"}),
  [](const auto& test) { return std::string(test.param.Name); });

// A size the host cannot hold is refused before anything is written.
TEST(ExportHoles, ASizeTheHostCannotHoldIsRefused)
{
  TTempDir dir;
  MakeExt2(dir / "v.img", "1024", {"-t", "ext4", "-O", "^has_journal"});
  Debugfs(dir / "v.img", "write /dev/null f", true);
  Debugfs(dir / "v.img", "sif /f size " + std::to_string(3 * TiB), true);
  TLinuxPartition volume(dir / "v.img");
  volume.Open();
  TINode inode(volume, LookUp(volume, "/f"));
  std::string text;
  try {
    TScopedFileSizeLimit limit(1 << 30);
    ExportData(inode, dir / "f.out", nullptr, false);
  } catch (const EInOutError& e) {
    text = e.what();
  }
  EXPECT_EQ(text, "Can't make a file of 3298534883328 bytes at '" + (dir / "f.out") + "': File too large");
  EXPECT_FALSE(fs::exists(dir / "f.out"));
}
