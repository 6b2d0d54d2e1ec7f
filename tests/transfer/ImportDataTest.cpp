// Imports host files and trees into mke2fs-made volumes; after every import
// e2fsck finds nothing and debugfs reads the same bytes back.
#include "TransferFixture.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "platform/DeviceTable.h"
#include "platform/ErrorCodes.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"
#include "transfer/ImportData.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Both times get whole seconds, so what the import stores compares exactly with the value given
// here. A symbolic link is stamped itself, not its target.
void SetHostTime(const std::string& path, time_t when)
{
  const timespec times[2] = {{when, 0}, {when, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class ImportDataTest : public testing::TestWithParam<TLayout>
{
protected:
  // Each test starts on a fresh volume that is already open for writing. A test that needs the
  // image rebuilt has to drop Volume first.
  void SetUp() override
  {
    MakeExt2(Image, "16384", Ext2Options(GetParam()));
    Reopen();
  }

  void Reopen()
  {
    // The old volume goes before the new one is made, so two objects never have the same image
    // open. Assigning directly would build the second while the first still lived.
    Volume.reset();
    Volume = std::make_unique<TLinuxPartition>(Image);
    Volume->EnableWriting();
    Volume->Open();
  }

  // Closes the volume (writing everything back) and checks it.
  void CloseAndCheck()
  {
    // Volume is null from here on, so a test that goes on importing calls Reopen first. Any TINode
    // made from it has to be gone by now, which is why the tests keep theirs in inner blocks.
    Volume.reset();
    std::string report;
    EXPECT_TRUE(E2fsckClean(Image, &report)) << report;
  }

  // A new file in the root filled from the host file.
  TINodeNo ImportFile(const std::string& hostPath, const std::string& name, ISavingProgress* progress = nullptr)
  {
    // The entry exists before any host byte is read, so a failed import still leaves a name
    // behind. The check is EXPECT because ASSERT returns without a value, which a method with a
    // result cannot do.
    const TINodeNo ino = CreateFileINode(*Volume, TINodeNo(2), name);
    EXPECT_NE(ino, 0u);
    TINode inode(*Volume, ino);
    ImportData(inode, hostPath, progress);
    return ino;
  }

  // debugfs reads the image file, not the open volume, so this belongs after CloseAndCheck.
  std::string Cat(const std::string& path) { return Debugfs(Image, "cat " + path); }

  // Declared first because Image is built from it. Members go in reverse order, so the volume is
  // closed before its folder is removed.
  TTempDir Dir;
  const std::string Image = Dir / "volume.img";
  std::unique_ptr<TLinuxPartition> Volume;
};

} // namespace

TEST_P(ImportDataTest, FilesOfEverySizeComeBackTheSame)
{
  const size_t bs = static_cast<size_t>(GetParam().BlockSize);
  // Block numbers take 4 bytes, so this is how many an indirect block holds: 256 or 1024.
  const size_t p = bs / 4;
  // The sizes step through the levels of the block map. With 1024-byte blocks, twelve_plus is
  // 12289 bytes and its 13th block is the first to need the indirect block. double is 276485
  // bytes, or 271 blocks: 12 direct, 256 indirect and 3 through the double indirect block.
  const std::vector<std::pair<std::string, size_t>> sizes = {
      {"empty", 0}, {"f2500", 2500}, {"oneblock", bs}, {"twelve_plus", 12 * bs + 1}, {"double", (12 + p + 2) * bs + 5},
  };
  std::map<std::string, TINodeNo> inodes;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const auto& [name, size] = sizes[i];
    // The index goes into the pattern, so the comparison at the end has to pass the same one.
    WriteHostFile(Dir / ("host/" + name), Pattern(size, int(i)));
    inodes[name] = ImportFile(Dir / ("host/" + name), name);
  }
  {
    TINode empty(*Volume, TINodeNo(inodes["empty"]));
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_EQ(empty.Rec.i_blocks(), 0u);
    TINode f(*Volume, TINodeNo(inodes["f2500"]));
    EXPECT_EQ(f.Size(), 2500u);
    // i_blocks counts 512-byte units of whole blocks: 3 * 2 = 6 with 1024-byte blocks, 1 * 8 = 8
    // with 4096-byte blocks.
    EXPECT_EQ(f.Rec.i_blocks(), (2500 + bs - 1) / bs * (bs / 512));
  }
  CloseAndCheck();
  for (size_t i = 0; i < sizes.size(); ++i)
    EXPECT_EQ(Cat("/" + sizes[i].first), Pattern(sizes[i].second, int(i))) << sizes[i].first;
}

TEST_P(ImportDataTest, ProgressOfA2500ByteFile)
{
  const int bs = GetParam().BlockSize;
  WriteHostFile(Dir / "f2500", Pattern(2500, 9));
  TProgressRecorder progress;
  TLogRecorder log(dlHigh);
  const TINodeNo ino = ImportFile(Dir / "f2500", "f2500", &progress);
  ASSERT_EQ(progress.Calls.size(), 1u);
  // The announced range is rounded down while the steps are rounded up. With 4096-byte blocks the
  // range is 0 and one step still follows.
  EXPECT_EQ(progress.Calls[0], "BeginFile " + (Dir / "f2500") + " " + std::to_string(2500 / bs));
  EXPECT_EQ(progress.Steps, (2500 + bs - 1) / bs); // 3 steps of a range of 2 with 1024-byte blocks
  CloseAndCheck();
  // Each block is said twice at level 3: by the map that takes it, then by the import.
  std::istringstream blocks(Debugfs(Image, "blocks <" + std::to_string(ino.Value()) + ">"));
  int count = 0;
  for (std::string b; blocks >> b; ++count)
    EXPECT_EQ(log.Count("New Block " + b), 2u) << b;
  // Without this count, empty debugfs output would pass, as the loop would have compared nothing.
  EXPECT_EQ(count, (2500 + bs - 1) / bs);
}

// The set-id bits wait for the owner (the import session gives them back
// only where it keeps one).
TEST_P(ImportDataTest, HostPermissionsAndTimeAreKept)
{
  const std::string path = Dir / "tool";
  WriteHostFile(path, "#!/bin/sh\n");
  ::chmod(path.c_str(), 04751);
  // The time is set after the content, because writing would move it again.
  SetHostTime(path, 1000000000);
  const TINodeNo ino = ImportFile(path, "tool");
  {
    TINode inode(*Volume, TINodeNo(ino));
    // 0100000 marks a regular file and 0751 are the permissions; the 04000 of the host mode is
    // gone.
    EXPECT_EQ(inode.Rec.i_mode(), 0100751);
    EXPECT_EQ(inode.Rec.i_mtime(), 1000000000u);
  }
  CloseAndCheck();
}

// Times past 2038 keep their epoch bits where the record has the extra
// fields, and are clamped to 2038-01-19 where it has not, as Linux does.
TEST_P(ImportDataTest, TimesPast2038AreKeptOrClamped)
{
  const int64_t times[] = {-86400, 2209032000, 4296844800}; // 1969, 2040-01-01 12:00, 2106-03-01
  for (const int64_t t : times) {
    SCOPED_TRACE(t);
    const std::string name = "t" + std::to_string(t);
    WriteHostFile(Dir / name, "x");
    SetHostTime(Dir / name, static_cast<time_t>(t));
    TINode inode(*Volume, ImportFile(Dir / name, name));
    const bool extra = inode.Large().Has(0x88, 4);
    // Without the extra field the two late times both become 2147483647. The time in 1969 is
    // negative and stays as it is either way, since the clamp only bounds from above.
    EXPECT_EQ(inode.Large().ModificationTime().Seconds, extra ? t : std::min<int64_t>(t, INT32_MAX));
  }
  CloseAndCheck();
}

TEST_P(ImportDataTest, HostFailuresAreLoggedAndLeaveTheFileEmpty)
{
  const std::string path = Dir / "locked";
  WriteHostFile(path, Pattern(5000, 3));
  TScopedDeviceTable table;
  // ERROR_SHARING_VIOLATION is 32, the number the logged message has to carry. The failure is set
  // before the import, which has to log it and return instead of throwing.
  table->InjectFailure(path, ERROR_SHARING_VIOLATION);
  TLogRecorder log(dlOff);
  const TINodeNo ino = ImportFile(path, "locked");
  EXPECT_TRUE(log.Contains("IO Error 32 in ImportData '" + path + "'"));
  {
    TINode inode(*Volume, TINodeNo(ino));
    EXPECT_EQ(inode.Size(), 0u);
  }
  CloseAndCheck();
  EXPECT_EQ(Cat("/locked"), "");
}

// Mode 0 would ask for write access; the import asks for reading only.
TEST_P(ImportDataTest, ReadOnlyHostFileImports)
{
  const std::string path = Dir / "readonly";
  WriteHostFile(path, "read me");
  ::chmod(path.c_str(), 0444);
  ImportFile(path, "readonly");
  CloseAndCheck();
  EXPECT_EQ(Cat("/readonly"), "read me");
}

TEST_P(ImportDataTest, HostTree)
{
  const std::string host = Dir / "tree";
  WriteHostFile(host + "/a.txt", "alpha");
  WriteHostFile(host + "/.hidden", "hidden");
  WriteHostFile(host + "/sub/deeper/leaf", Pattern(3000, 5));
  fs::create_directories(host + "/empty");
  fs::create_directory_symlink("..", host + "/sub/loop"); // never followed
  fs::create_symlink("a.txt", host + "/link");
  // Opening a fifo for reading can block until a writer comes, so the import has to recognise it
  // by its type.
  ASSERT_EQ(::mkfifo((host + "/fifo").c_str(), 0644), 0);
  ::chmod((host + "/sub").c_str(), 0750);
  // Stamped last, because making entries inside a folder changes its time. The import faces the
  // same order: the time must still stand after deeper has been added to sub.
  SetHostTime(host + "/sub", 1200000000);

  TLogRecorder log(dlLow);
  TProgressRecorder progress;
  const TINodeNo top = MakeDirectory(*Volume, TINodeNo(2), "tree");
  {
    TINode dir(*Volume, top);
    ImportDirectory(dir, host, &progress);
  }
  EXPECT_TRUE(log.Contains("Passing over fifo '" + host + "/fifo'"));
  EXPECT_TRUE(log.Contains("Passing over symbolic link '" + host + "/link'"));
  EXPECT_TRUE(log.Contains("Passing over symbolic link '" + host + "/sub/loop'"));
  // tree: a.txt .hidden sub empty; sub: deeper; deeper: leaf; empty: nothing.
  EXPECT_EQ(progress.Added, 6);
  // One more than Added: the top folder is begun like the others, but it is not an entry of any
  // folder being read.
  EXPECT_EQ(progress.Files, 4 + 3); // four directories, three files
  {
    TINode sub(*Volume, LookUp(*Volume, "/tree/sub"));
    EXPECT_EQ(sub.Rec.i_mode(), 040750);
    EXPECT_EQ(sub.Rec.i_mtime(), 1200000000u);
  }
  EXPECT_EQ(LookUp(*Volume, "/tree/link"), 0u);
  EXPECT_EQ(LookUp(*Volume, "/tree/fifo"), 0u);
  EXPECT_EQ(LookUp(*Volume, "/tree/sub/loop"), 0u);
  CloseAndCheck();
  EXPECT_EQ(Cat("/tree/a.txt"), "alpha");
  EXPECT_EQ(Cat("/tree/.hidden"), "hidden");
  EXPECT_EQ(Cat("/tree/sub/deeper/leaf"), Pattern(3000, 5));
  const std::string listing = Debugfs(Image, "ls /tree/empty");
  EXPECT_NE(listing.find(" .  "), std::string::npos) << listing;
  EXPECT_EQ(listing.find("link"), std::string::npos);
}

TEST_P(ImportDataTest, ExistingNameIsPassedOver)
{
  const std::string host = Dir / "again";
  WriteHostFile(host + "/same", "new");
  WriteHostFile(host + "/other", "other");
  WriteHostFile(Dir / "same", "old");
  ImportFile(Dir / "same", "same");
  TLogRecorder log(dlOff);
  {
    TINode root(*Volume, TINodeNo(2));
    ImportDirectory(root, host, nullptr);
  }
  // One refused name does not end the import: the other file of the folder still has to arrive.
  EXPECT_TRUE(log.Contains("Not imported: '" + host + "/same': an entry of that name already exists"));
  CloseAndCheck();
  EXPECT_EQ(Cat("/same"), "old");
  EXPECT_EQ(Cat("/other"), "other");
}

// The last block's bytes past the end of the file are zeros, not what the
// block held before (a deleted file's bytes, read when the log wants the old
// block) nor what its buffer held (the file's previous block).
TEST_P(ImportDataTest, TheLastBlockEndsInZeros)
{
  const size_t bs = static_cast<size_t>(GetParam().BlockSize);
  // The volume from SetUp still has the image open, and the image is about to be made anew.
  Volume.reset();
  WriteHostFile(Dir / "old/filler", std::string(12 << 20, '\xA5'));
  MakeExt2(Image, "16384", Ext2Options(GetParam()), Dir / "old");
  // rm frees the blocks but does not wipe them, so their 0xA5 bytes stay in the image for the new
  // files to land on.
  Debugfs(Image, "rm /filler", true);
  WriteHostFile(Dir / "short", Pattern(2 * bs + 100, 7));
  // Both ways of filling the last block are covered: with logging off, and at a level where the
  // old block is read first.
  for (const int level : {dlOff, dlLow}) {
    Reopen();
    const std::string name = "short" + std::to_string(level);
    {
      TLogRecorder log(level);
      ImportFile(Dir / "short", name);
    }
    CloseAndCheck();
    EXPECT_EQ(Cat("/" + name), Pattern(2 * bs + 100, 7));
    // Logical block 2 is the third and last one, holding 100 bytes of the file; 0 would mean a
    // hole.
    const int64_t last = std::stoll(Debugfs(Image, "bmap /" + name + " 2"));
    ASSERT_GT(last, 0);
    std::ifstream image(Image, std::ios::binary);
    image.seekg(static_cast<std::streamoff>(last * static_cast<int64_t>(bs) + 100));
    // Filled with x so that a short read shows up as a failure instead of passing for zeros.
    std::string tail(bs - 100, 'x');
    image.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    EXPECT_EQ(tail.find_first_not_of('\0'), std::string::npos) << "log level " << level;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ImportDataTest,
                         testing::Values(TLayout{0, 1024}, TLayout{1, 1024}, TLayout{0, 4096}, TLayout{1, 4096}),
                         LayoutName);

TEST(ImportLimits, RevisionZeroRefusesTwoGiBBeforeAllocating)
{
  TTempDir dir;
  MakeExt2(dir / "v.img", "8192", {"-r", "0"});
  TLinuxPartition volume(dir / "v.img");
  volume.EnableWriting();
  volume.Open();
  // The check takes a size and a name for the message, so no host file of that size is needed.
  // 2147483647 bytes pass and one more is refused.
  EXPECT_NO_THROW(CheckFileFitsVolume(volume, (int64_t(1) << 31) - 1, "fits"));
  try {
    CheckFileFitsVolume(volume, int64_t(1) << 31, "/host/huge");
    FAIL() << "no error";
  } catch (const EEngineError& e) {
    EXPECT_EQ(std::string(e.what()),
              "'/host/huge' is too big for this volume: a revision 0 volume holds files below 2 GiB");
  }
  // Past the block map of 1024-byte blocks (about 16 GiB).
  MakeExt2(dir / "r1.img", "8192", {"-t", "ext2", "-b", "1024"});
  TLinuxPartition r1(dir / "r1.img");
  r1.Open();
  // 3 GiB passes on this far smaller image, so the check weighs what the block map can address,
  // not the free room. The map reaches 12 + 256 + 256^2 + 256^3 = 16843020 blocks, while 17 GiB
  // needs 17825792.
  EXPECT_NO_THROW(CheckFileFitsVolume(r1, int64_t(3) << 30, "big"));
  EXPECT_THROW(CheckFileFitsVolume(r1, int64_t(17) << 30, "huge"), EEngineError);
}

TEST(ImportLimits, TwoGiBAndMoreImportOnRevisionOne)
{
  TTempDir dir;
  const int64_t size = (int64_t(2) << 30) + 4096 * 3 + 100;
  const std::string host = dir / "huge";
  {
    WriteHostFile(host, "head");
    // Extending leaves a hole of zeros, so the host file takes little room. The append then puts
    // the tail into the very last 4 bytes and brings the length to size.
    fs::resize_file(host, size - 4);
    FILE* f = std::fopen(host.c_str(), "ab");
    std::fputs("tail", f);
    std::fclose(f);
  }
  const std::string image = dir / "v.img";
  MakeExt2(image, std::to_string(size / 1024 + 65536), {"-t", "ext2", "-b", "4096"});
  {
    TLinuxPartition volume(image);
    volume.EnableWriting();
    volume.Open();
    TLogRecorder log(dlOff);
    const TINodeNo ino = CreateFileINode(volume, TINodeNo(2), "huge");
    ASSERT_NE(ino, 0u) << (log.Lines.empty() ? "" : log.Lines.back());
    TINode inode(volume, ino);
    ImportData(inode, host, nullptr);
    EXPECT_EQ(inode.Size(), uint64_t(size));
  }
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;
  const std::string stat = Debugfs(image, "stat /huge");
  EXPECT_NE(stat.find("Size: " + std::to_string(size)), std::string::npos) << stat;
  // The last block holds the tail where the host file had it.
  const int64_t last = (size - 1) / 4096;
  // The size is 2147496036, so the last logical block is 524291 and the tail starts at byte 96 of
  // it.
  const int64_t physical = std::stoll(Debugfs(image, "bmap /huge " + std::to_string(last)));
  ASSERT_GT(physical, 0);
  FILE* f = std::fopen(image.c_str(), "rb");
  char tail[5] = {};
  std::fseek(f, static_cast<long>(physical * 4096 + (size - 4) % 4096), SEEK_SET);
  std::fread(tail, 1, 4, f);
  std::fclose(f);
  EXPECT_STREQ(tail, "tail");
}
