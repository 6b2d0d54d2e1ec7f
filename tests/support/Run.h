#pragma once
// Running the e2fsprogs and util-linux tools that build and check fixtures.
#include <string>
#include <vector>

struct TRunResult
{
  int ExitCode = -1;
  std::string Output; // standard output and standard error together
};

// Runs argv (no shell), optionally feeding standard input.
TRunResult Run(const std::vector<std::string>& argv, const std::string& input = {});
// Raises std::runtime_error "what failed: output" unless the run succeeded.
void CheckRun(const TRunResult& result, const std::string& what);

// text quoted as one word for sh -c: paths may hold blanks or quotes.
std::string ShellWord(const std::string& text);

// mke2fs -q -F [options...] -d hostTree image sizeKiB (hostTree may be empty).
void MakeExt2(const std::string& image, const std::string& sizeKiB, const std::vector<std::string>& options,
              const std::string& hostTree = {});

// debugfs -R "command" image; -w when writable. Returns its output (banner dropped).
std::string Debugfs(const std::string& image, const std::string& command, bool writable = false);

// e2fsck -fn: true when it finds nothing to fix; the report goes to *report.
bool E2fsckClean(const std::string& image, std::string* report = nullptr);

// e2fsck -fn finds nothing, or only what an interrupted write may leave:
// blocks and inodes marked in use that nothing names (bitmap differences
// with "-" only, unattached inodes, unconnected directories with their ".."),
// link counts that are too high, and the summary counts. Anything else (a
// block or inode in use but marked free, an entry naming a free inode, a
// count too low, a damaged map) is not. The report goes to *report.
bool E2fsckFindsOnlyLeaks(const std::string& image, std::string* report = nullptr);
