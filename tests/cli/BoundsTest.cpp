// The container (a partition's length, an image's size) bounds every read and
// write: a volume whose superblock claims more is read but never written, and
// nothing next to it changes.
#include "CliRun.h"

#include "support/Run.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Writes bytes at offset of an existing file.
void PatchFile(const std::string& path, int64_t offset, const std::string& bytes)
{
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(offset);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A 20 MiB MBR disk: partition 1 (4 MiB from 1 MiB) starts with the first
// 4 MiB of an ext2 made for 12 MiB, partition 2 (8 MiB) right after it holds
// its own ext2.
std::string MakeDiskWithOversizedPartition(const TTempDir& dir)
{
  const std::string disk = dir / "disk.img";
  WriteHostFile(disk, "");
  if (::truncate(disk.c_str(), 20 << 20) != 0)
    throw std::runtime_error("truncate failed");
  if (::Run({"sfdisk", "-q", disk}, "label: dos\nstart=2048, size=8192, type=83\nstart=10240, size=16384, type=83\n")
        .ExitCode != 0)
    throw std::runtime_error("sfdisk failed");
  MakeExt2(dir / "big.img", "12288", {"-t", "ext2", "-b", "1024"});
  PatchFile(disk, 2048 * 512, ReadHostFile(dir / "big.img").substr(0, 4 << 20));
  MakeExt2(dir / "next.img", "8192", {"-t", "ext2", "-b", "1024"});
  PatchFile(disk, 10240 * 512, ReadHostFile(dir / "next.img"));
  return disk;
}

// A 1 MiB image whose superblock claims 327681 blocks.
std::string MakeImageClaimingMore(const TTempDir& dir)
{
  const std::string image = dir / "small.img";
  MakeExt2(image, "1024", {"-t", "ext2", "-b", "1024"});
  Debugfs(image, "ssv blocks_count 327681", true);
  if (std::filesystem::file_size(image) != 1 << 20)
    throw std::runtime_error("debugfs grew the image");
  return image;
}

} // namespace

TEST(CliBounds, AVolumeLargerThanItsContainerIsReadButNotWritten)
{
  TTempDir dir;
  const std::string disk = MakeDiskWithOversizedPartition(dir);
  const std::string image = MakeImageClaimingMore(dir);
  WriteHostFile(dir / "host.txt", "from the host\n");
  struct {
    std::string Name;
    std::vector<std::string> Volume; // options and the VOLUME operand
    std::string Refusal;             // the error line of a write
    std::string Warning;             // the warning of a read
  } containers[] = {
    {"partition", {"--partition", "1", disk},
     disk + " partition 1: Writing disabled on hda1: its superblock says 12288 blocks of 1024 (12582912 bytes), but "
            "the partition holds 4194304 bytes (4096 blocks)",
     "hda1: its superblock says 12288 blocks of 1024 (12582912 bytes), but the partition holds 4194304 bytes "
     "(4096 blocks); what lies past its end cannot be read"},
    {"image", {image},
     "Writing disabled on " + image + ": its superblock says 327681 blocks of 1024 (335545344 bytes), but the image "
                                      "holds 1048576 bytes (1024 blocks)",
     image + ": its superblock says 327681 blocks of 1024 (335545344 bytes), but the image holds 1048576 bytes "
             "(1024 blocks); what lies past its end cannot be read"},
  };
  const std::vector<std::vector<std::string>> writes = {
    {"mkdir", "/newdir"},
    {"import", "/", dir / "host.txt"},
    {"mv", "/lost+found", "/found"},
    {"rm", "-r", "/lost+found"},
  };
  for (const auto& c : containers) {
    SCOPED_TRACE(c.Name);
    const std::string file = c.Volume.back();
    const std::string before = ReadHostFile(file);
    for (const auto& write : writes) {
      std::vector<std::string> args = c.Volume;
      args.insert(args.end() - 1, write.front());
      args.insert(args.end(), write.begin() + 1, write.end());
      ExpectErrorLine(Cli(args), c.Refusal);
    }
    // Not a byte changed: the neighbour partition, the volume, the file's size.
    EXPECT_TRUE(ReadHostFile(file) == before);

    std::vector<std::string> ls = c.Volume;
    ls.insert(ls.end() - 1, "ls");
    ls.push_back("/");
    const TCliResult listed = Cli(ls);
    EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
    EXPECT_EQ(listed.Out, "lost+found\n");
    EXPECT_EQ(listed.Err, "zarnfeld-cli: warning: " + c.Warning + "\n");
  }
}

// A partition-table entry of no sectors is no partition: not opened, not written.
TEST(CliBounds, AnEmptyPartitionIsNotOpened)
{
  TTempDir dir;
  const std::string disk = MakeDiskWithOversizedPartition(dir);
  // Entry 2 keeps its type (Linux) and start, with a sector count of 0.
  PatchFile(disk, 446 + 16 + 12, std::string(4, '\0'));
  const std::string before = ReadHostFile(disk);
  for (const char* command : {"ls", "mkdir"}) {
    const TCliResult r = Cli({"--partition", "2", command, disk, "/x"});
    ExpectErrorLine(r, disk + ": no Linux partition 2");
  }
  EXPECT_TRUE(ReadHostFile(disk) == before);
}

// A file running past the end of a cut image: cat gives the bytes the image
// holds (by the kernel's copy or by reads alike), then the error names the
// image and the offset; nothing past the end is passed off as the file's data.
TEST(CliBounds, ACutImageGivesWhatItHoldsThenTheError)
{
  TTempDir dir;
  std::string data;
  for (int i = 0; data.size() < 300000; ++i)
    data += std::to_string(i) + "\n";
  WriteHostFile(dir / "tree/f", data);
  const std::string image = dir / "cut.img";
  MakeExt2(image, "4096", {"-t", "ext2", "-b", "1024"}, dir / "tree");
  // Cut where block 100 of the file begins.
  const int64_t cut = std::stoll(Debugfs(image, "bmap /f 100")) * 1024;
  std::filesystem::resize_file(image, static_cast<uintmax_t>(cut));
  const TCliResult r = Cli({"cat", image, "/f"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Out == data.substr(0, 100 * 1024)) << r.Out.size();
  EXPECT_NE(r.Err.find("zarnfeld-cli: Read failed: " + image + ": offset " + std::to_string(cut) +
                       " lies past the end of the image (" + std::to_string(cut) + " bytes)\n"),
            std::string::npos)
    << r.Err;
}
