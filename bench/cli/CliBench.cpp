// zarnfeld-cli against debugfs, process against process, in one run: cat of a
// 256 MiB file and ls -l of a 20,000-entry directory, output to /dev/null.
#include "BenchSupport.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Both sides run through the shell with their output thrown away.
void Quiet(const std::string& command)
{
  if (Run({"sh", "-c", command + " >/dev/null 2>&1"}).ExitCode != 0)
    throw std::runtime_error(command + " failed");
}

} // namespace

int main()
{
  TTempDir dir;
  const std::string cli = ShellWord(ZARNFELD_CLI);

  const std::string fileTree = dir / "file-tree";
  fs::create_directories(fileTree);
  Quiet("dd if=/dev/urandom of=" + fileTree + "/file bs=1M count=256");
  const std::string fileImage = dir / "file.img";
  MakeExt2(fileImage, "300000", {"-t", "ext2", "-b", "4096"}, fileTree);
  Report("cat 256 MiB file", BestOf(5, [&] { Quiet(cli + " cat " + fileImage + " /file"); }), "debugfs cat",
         BestOf(5, [&] { Quiet("debugfs -R 'cat /file' " + fileImage); }), 0);

  const std::string dirTree = dir / "dir-tree";
  fs::create_directories(dirTree + "/dir");
  for (int i = 0; i < 20000; ++i)
    WriteHostFile(dirTree + "/dir/entry-" + std::to_string(i), "");
  const std::string dirImage = dir / "dir.img";
  MakeExt2(dirImage, "65536", {"-t", "ext2", "-b", "4096", "-N", "30000"}, dirTree);
  Report("ls -l of 20,000 entries", BestOf(5, [&] { Quiet(cli + " ls -l " + dirImage + " /dir"); }), "debugfs ls -l",
         BestOf(5, [&] { Quiet("debugfs -R 'ls -l /dir' " + dirImage); }), 0);
  return 0;
}
