// Writing against debugfs, in one run: a 256 MiB file appended block by block
// (4096-byte blocks) from a host file, and 10,000 empty files created in one
// directory. Every run starts from a fresh image and includes opening and
// closing the volume, as each debugfs run does.
#include "BenchSupport.h"
#include "volume/Block.h"
#include "volume/LinuxPartition.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Throws with e2fsck's report, so a side that leaves a damaged volume gets no figures. It sees
// only the last run's image, since fresh replaces the earlier ones.
void CheckClean(const std::string& image)
{
  std::string report;
  if (!E2fsckClean(image, &report))
    throw std::runtime_error("e2fsck found faults:\n" + report);
}

void AppendBench(TTempDir& dir)
{
  const std::string host = dir / "host-file";
  MustRun({"dd", "if=/dev/urandom", "of=" + host, "bs=1M", "count=256", "status=none"});
  const std::string image = dir / "append.img";
  auto fresh = [&] { MakeExt2(image, "300000", {"-t", "ext2", "-b", "4096"}); };

  // Opening, appending and closing are all timed; fresh is not.
  const double ours = BestOf(
    3,
    [&] {
      TLinuxPartition volume(image);
      volume.EnableWriting();
      volume.Open();
      TINodeNo n = CreateFileINode(volume, TINodeNo(2), "file");
      TINode file(volume, n);
      int fd = ::open(host.c_str(), O_RDONLY);
      uint64_t total = 0;
      // One block is added to the file for each read, and the host data is read straight into its
      // buffer, with no copy between. A read shorter than a block ends the loop.
      for (;;) {
        TBlock block(volume, file.AddBlock());
        ssize_t got = ::read(fd, block.Data(), static_cast<size_t>(volume.Geometry().BlockSize()));
        // Marked as changed while the block is still held, before Release gives it up.
        block.Modified = true;
        block.Release();
        total += static_cast<uint64_t>(got > 0 ? got : 0);
        if (got < volume.Geometry().BlockSize())
          break;
      }
      ::close(fd);
      // The size comes from the bytes read, not from the blocks added: 256 MiB gives 268435456.
      file.SetSize(total);
      // Set last, after the size. file is destroyed before volume when the lambda ends, still
      // within the timed run.
      file.Modified = true;
    },
    fresh);
  CheckClean(image);
  const double theirs = BestOf(3, [&] { MustRun({"debugfs", "-w", "-R", "write " + host + " /file", image}); }, fresh);
  CheckClean(image);
  Report("append 256 MiB file", ours, "debugfs write", theirs, 1.0);
}

void CreateBench(TTempDir& dir)
{
  const int count = 10000;
  const std::string image = dir / "create.img";
  const std::string empty = dir / "empty";
  WriteHostFile(empty, "");
  // 16384 inodes leave room for the 10,000 files besides the ones ext2 reserves.
  auto fresh = [&] { MakeExt2(image, "65536", {"-t", "ext2", "-b", "4096", "-N", "16384"}); };
  // Both sides use these names, all nine characters long: 42 gives file00042. An ext2 entry for
  // one takes 8 + 9 bytes, rounded up to 20, so the root directory grows to about 50 blocks.
  auto name = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "file%05d", i);
    return std::string(text);
  };

  const double ours = BestOf(
    3,
    [&] {
      TLinuxPartition volume(image);
      volume.EnableWriting();
      volume.Open();
      // An inode number of 0 counts as a failed create and ends the benchmark.
      for (int i = 0; i < count; ++i)
        if (CreateFileINode(volume, TINodeNo(2), name(i)) == 0)
          throw std::runtime_error("create failed");
    },
    fresh);
  CheckClean(image);
  // A single debugfs runs the whole script, so its start and its opening of the volume are paid
  // once, as on our side.
  std::string commands;
  for (int i = 0; i < count; ++i)
    commands += "write " + empty + " " + name(i) + "\n";
  const std::string script = dir / "commands";
  WriteHostFile(script, commands);
  const double theirs = BestOf(3, [&] { MustRun({"debugfs", "-w", "-f", script, image}); }, fresh);
  CheckClean(image);
  Report("create 10,000 empty files", ours, "debugfs -f write", theirs, 1.0);
}

} // namespace

// dir lives inside the try, so it is destroyed before the handler prints the error and the exit
// code becomes 1.
int main()
{
  try {
    TTempDir dir;
    AppendBench(dir);
    CreateBench(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
