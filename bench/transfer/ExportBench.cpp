// Export and import against debugfs (and cat, the floor) on 4096-byte-block
// images, in one run.
#include "BenchSupport.h"
#include "TransferFixture.h"
#include "engine/LinuxPartition.h"
#include "files/INode.h"
#include "support/Run.h"
#include "support/TempDir.h"
#include "transfer/ExportData.h"

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Calls inside this namespace find this function first; it hides the MustRun of BenchSupport.h,
// which also takes input.
void MustRun(const std::vector<std::string>& argv)
{
  TRunResult r = Run(argv);
  if (r.ExitCode != 0)
    throw std::runtime_error(argv[0] + " failed: " + r.Output);
}

void ExportFileBench(TTempDir& dir)
{
  const std::string host = dir / "host-file";
  fs::create_directories(host);
  MustRun({"dd", "if=/dev/urandom", "of=" + host + "/big", "bs=1M", "count=256", "status=none"});
  const std::string image = dir / "file.img";
  MakeExt2(image, "300000", {"-t", "ext2", "-b", "4096"}, host);

  // The volume is opened once, ahead of the clock, so our time covers reading the inode and
  // exporting, while the debugfs time includes starting the process and opening the image.
  TLinuxPartition volume(image, -1, 0, 0, 0, 512, "");
  volume.Open();
  const uint32_t ino = LookUp(volume, "/big");
  const std::string out = dir / "out.bin";
  const double ours = BestOf(3, [&] {
    TINode inode(volume, ino);
    ExportData(inode, out, nullptr, false);
  });
  // All three contenders write to the same path, so our result has to be checked before debugfs
  // overwrites it.
  if (!fs::exists(out) || fs::file_size(out) != fs::file_size(host + "/big"))
    throw std::runtime_error("export produced the wrong size");
  const double dump = BestOf(3, [&] { MustRun({"debugfs", "-R", "dump /big " + out, image}); });
  const double cat = BestOf(3, [&] { MustRun({"sh", "-c", "cat '" + host + "/big' > '" + out + "'"}); });
  // A target of 0.5 asks for at most half the debugfs time; the 0 for cat prints the ratio without
  // a verdict.
  Report("export 256 MiB file", ours, "debugfs dump", dump, 0.5);
  Report("export 256 MiB file", ours, "cat (the floor)", cat, 0);
}

} // namespace

int main()
{
  TTempDir dir;
  ExportFileBench(dir);
  return 0;
}
