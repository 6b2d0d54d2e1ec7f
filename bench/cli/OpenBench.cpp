// Opening a 1 TiB sparse ext4 volume (flex_bg, 8192 groups) and listing its
// root: zarnfeld-cli against debugfs, process against process, in one run.
// The descriptor table is read in one pass, and of the root's group only
// what its descriptor says is in use.
#include "BenchSupport.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <stdexcept>

namespace {

void Quiet(const std::string& command)
{
  TRunResult r = Run({"sh", "-c", command + " 2>&1 >/dev/null"});
  if (r.ExitCode != 0)
    throw std::runtime_error(command + " failed: " + r.Output);
}

} // namespace

int main()
{
  TTempDir dir;
  const std::string cli = ShellWord(ZARNFELD_CLI);
  struct {
    const char* What;
    const char* Features;
  } volumes[] = {
    {"open 1 TiB ext4, ls -l /", "^has_journal"},
    {"open 1 TiB ext4 (block maps), ls -l /", "^has_journal,^extent,^64bit"},
  };
  int status = 0;
  for (const auto& v : volumes) {
    const std::string image = dir / "big.img";
    // No journal: its gigabyte of zeros would be written for nothing.
    MakeExt2(image, "1073741824", {"-t", "ext4", "-b", "4096", "-O", v.Features, "-E", "lazy_itable_init=1"});
    const std::string ours = cli + " ls -l " + ShellWord(image) + " /";
    try {
      Quiet(ours);
    } catch (const std::exception& e) {
      std::printf("%-34s zarnfeld-cli cannot: %s\n", v.What, e.what());
      status = 1;
      continue;
    }
    Report(v.What, BestOf(5, [&] { Quiet(ours); }), "debugfs ls -l",
           BestOf(5, [&] { Quiet("debugfs -R 'ls -l /' " + ShellWord(image)); }), 1.0);
  }
  return status;
}
