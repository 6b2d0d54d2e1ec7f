/*
 * Runs the command-line program as a child process whose three standard streams are files in a
 * temporary directory, then returns its exit code and both outputs. With files instead of pipes,
 * neither side can block on a full buffer. The error check works on that result.
 */
#include "CliRun.h"

#include "support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TCliResult Cli(const std::vector<std::string>& args, const std::string& input)
{
  TTempDir dir;
  std::string in = dir / "in", out = dir / "out", err = dir / "err";
  WriteHostFile(in, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv = {ZARNFELD_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  // The pointers borrow the strings in argv, so argv must be complete before this loop and outlive
  // the spawn.
  for (auto& a : argv)
    pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, ZARNFELD_CLI, &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    throw std::runtime_error("cannot run zarnfeld-cli");
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  TCliResult result;
  // Death by a signal becomes 128 plus its number, so signal 11 gives 139.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.Out = ReadHostFile(out);
  result.Err = ReadHostFile(err);
  return result;
}

void ExpectErrorLine(const TCliResult& result, const std::string& error)
{
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Out, "");
  // Searching backwards from position 0 can match only at the start: a prefix test.
  EXPECT_EQ(result.Err.rfind("zarnfeld-cli: " + error, 0), 0u) << result.Err;
  EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << result.Err;
}
