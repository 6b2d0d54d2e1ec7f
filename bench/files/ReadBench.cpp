// Reading through the file map against debugfs, in one run: every byte of a
// 256 MiB file, and a 20,000-entry directory with every entry's inode; on
// ext2 (block map) and ext4 (extent tree, hashed directory, checksums).
#include "BenchSupport.h"
#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/FileData.h"
#include "files/INode.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

TINodeNo Find(TLinuxPartition& volume, TINodeNo dir, const std::string& name)
{
  TINode inode(volume, dir);
  TEntryList entries;
  TDirectory(volume, inode).ReadEntries(entries);
  for (const auto& e : entries)
    if (e.Name == name)
      return e.InodeNumber;
  throw std::runtime_error("no " + name);
}

// Touches every byte, so nothing can be skipped.
class TChecksum : public TDataSink
{
public:
  void Write(const uint8_t* data, size_t count) override
  {
    for (size_t i = 0; i + 8 <= count; i += 8) {
      uint64_t word;
      __builtin_memcpy(&word, data + i, 8);
      Sum += word;
    }
    Bytes += count;
  }
  uint64_t Sum = 0;
  uint64_t Bytes = 0;
};

void FileReadBench(TTempDir& dir, const std::string& type)
{
  const std::string host = dir / "file-tree";
  if (!fs::exists(host + "/file")) {
    fs::create_directories(host);
    MustRun({"dd", "if=/dev/urandom", "of=" + host + "/file", "bs=1M", "count=256", "status=none"});
  }
  const std::string image = dir / (type + "-file.img");
  MakeExt2(image, "300000", {"-t", type, "-b", "4096"}, host);

  TINodeNo ino;
  {
    TLinuxPartition volume(image);
    volume.Open();
    ino = Find(volume, TINodeNo(2), "file");
  }
  uint64_t bytes = 0;
  // Each run opens the volume afresh, as debugfs does.
  const double ours = BestOf(5, [&] {
    TLinuxPartition volume(image);
    volume.Open();
    TINode inode(volume, ino);
    TChecksum sink;
    bytes = ReadINodeData(inode, sink);
  });
  if (bytes != 256u << 20)
    throw std::runtime_error("read the wrong size");
  const double theirs = BestOf(5, [&] { MustRun({"debugfs", "-R", "dump /file /dev/null", image}); });
  Report("read 256 MiB file (" + type + ")", ours, "debugfs dump", theirs, 0.5);
}

void ListingBench(TTempDir& dir, const std::string& type)
{
  const std::string host = dir / "dir-tree";
  if (!fs::exists(host + "/dir")) {
    fs::create_directories(host + "/dir");
    for (int i = 0; i < 20000; ++i)
      WriteHostFile(host + "/dir/entry-" + std::to_string(i), "");
  }
  const std::string image = dir / (type + "-dir.img");
  MakeExt2(image, "65536", {"-t", type, "-b", "4096", "-N", "25000"}, host);
  // ext4 as it is found: the large directory hashed (mke2fs -d writes it linear).
  if (type == "ext4")
    Run({"e2fsck", "-fyD", image});

  size_t listed = 0;
  const double ours = BestOf(5, [&] {
    TLinuxPartition volume(image);
    volume.Open();
    TINode dirINode(volume, Find(volume, TINodeNo(2), "dir"));
    TEntryList entries;
    TDirectory(volume, dirINode).ReadEntries(entries);
    uint64_t sum = 0;
    for (const auto& e : entries) {
      TINode inode(volume, e.InodeNumber);
      sum += inode.Rec.i_mode() + inode.Size() + inode.Rec.i_mtime() + inode.Rec.i_uid();
    }
    listed = entries.size() + (sum == 1 ? 1 : 0);
  });
  if (listed != 20002)
    throw std::runtime_error("listed " + std::to_string(listed) + " entries");
  const double theirs = BestOf(5, [&] { MustRun({"debugfs", "-R", "ls -l /dir", image}); });
  Report("list 20,000 entries (" + type + ")", ours, "debugfs ls -l", theirs, 0.5);
}

} // namespace

int main()
{
  TTempDir dir;
  for (const char* type : {"ext2", "ext4"}) {
    FileReadBench(dir, type);
    ListingBench(dir, type);
  }
  return 0;
}
