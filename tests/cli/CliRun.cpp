/*
 * Starts the command-line program as a child process, with its standard streams tied to files in a
 * temporary directory, and returns its exit status and both outputs. Cli and CliSignalledAtFile
 * share RunCli; the second also hands the child one end of a socket pair and answers it byte by
 * byte while it runs. The spawn comes first, then the callback, then the wait, and the output
 * files are read only once the child has ended.
 */
#include "CliRun.h"

#include "support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The gate's descriptor in the program (see cli/FileGate.h).
constexpr int GateFd = 9;

// Owns both ends. Theirs may be closed early, and -1 marks it closed so that the destructor does
// not close the number a second time.
struct TSocketPair
{
  TSocketPair()
  {
    int ends[2];
    // Close-on-exec keeps both ends out of the program, which gets only the copy made at GateFd.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      throw std::runtime_error("socketpair failed");
    Mine = ends[0];
    Theirs = ends[1];
  }
  ~TSocketPair()
  {
    ::close(Mine);
    CloseTheirs();
  }
  TSocketPair(const TSocketPair&) = delete;
  TSocketPair& operator=(const TSocketPair&) = delete;

  void CloseTheirs()
  {
    if (Theirs >= 0)
      ::close(Theirs);
    Theirs = -1;
  }

  int Mine = -1;
  int Theirs = -1;
};

// Runs zarnfeld-cli; with gate >= 0, that socket is its file gate, served
// by whileRunning.
TCliResult RunCli(const std::vector<std::string>& args, const std::string& input, int gate,
                  const std::function<void(pid_t)>& whileRunning)
{
  // With files instead of pipes, the child cannot block on a full pipe while this process is busy
  // serving the gate.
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
  // These pointers lead into argv's strings, so argv must not change until the spawn is done.
  for (auto& a : argv)
    pointers.push_back(a.data());
  pointers.push_back(nullptr);
  std::vector<char*> environment;
  for (char** e = environ; *e; ++e)
    environment.push_back(*e);
  // Declared outside the branch because environment keeps a raw pointer into it until posix_spawn.
  std::string gateVariable = "ZARNFELD_CLI_FILE_GATE=" + std::to_string(GateFd);
  // Above the gate's number, so that the copy in the program is always a
  // new descriptor (one that is kept across exec).
  const int above = gate >= 0 ? ::fcntl(gate, F_DUPFD_CLOEXEC, GateFd + 1) : -1;
  if (above >= 0) {
    posix_spawn_file_actions_adddup2(&actions, above, GateFd);
    environment.push_back(gateVariable.data());
  }
  environment.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, ZARNFELD_CLI, &actions, nullptr, pointers.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (above >= 0)
    ::close(above);
  if (rc != 0)
    throw std::runtime_error("cannot run zarnfeld-cli");
  // The child has not been waited for yet, so its pid cannot be reused and the callback may signal
  // it.
  if (whileRunning)
    whileRunning(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  TCliResult result;
  // A death by signal follows the shell's convention: SIGINT (2) gives 130.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.Out = ReadHostFile(out);
  result.Err = ReadHostFile(err);
  return result;
}

} // namespace

TCliResult Cli(const std::vector<std::string>& args, const std::string& input)
{
  return RunCli(args, input, -1, {});
}

TCliResult CliSignalledAtFile(const std::vector<std::string>& args, int file, int signal)
{
  TSocketPair gate;
  return RunCli(args, {}, gate.Theirs, [&](pid_t pid) {
    // Only the program holds its end now: its exit closes the gate.
    gate.CloseTheirs();
    char byte;
    // One byte arrives per file and the echo lets the program go on. With file 2, the first byte
    // is just echoed and the second is echoed after the signal. The read ends the loop once the
    // program has exited.
    for (int count = 1; ::read(gate.Mine, &byte, 1) == 1; ++count) {
      // The signal is pending before the program takes another step.
      if (count == file)
        ::kill(pid, signal);
      if (::write(gate.Mine, &byte, 1) != 1)
        break;
    }
  });
}

void ExpectErrorLine(const TCliResult& result, const std::string& error)
{
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Out, "");
  // Searching backwards from position 0 can match only there, so this is a prefix test.
  EXPECT_EQ(result.Err.rfind("zarnfeld-cli: " + error, 0), 0u) << result.Err;
  EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << result.Err;
}
