/*
 * Starts tools as child processes and turns their exit codes and text into results. Run does the
 * work: it spawns argv with one pipe for input and one for the merged output, serves both from a
 * single poll loop until the output ends, then collects the exit status. The other helpers build
 * an argument list, pass it to Run and judge what comes back; MakeExt2 throws on a nonzero exit
 * code, while the e2fsck checks also weigh the report's wording.
 */
#include "support/Run.h"

#include <regex>
#include <sstream>
#include <stdexcept>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string Joined(const std::vector<std::string>& argv)
{
  std::string text;
  for (const auto& a : argv)
    text += (text.empty() ? "" : " ") + a;
  return text;
}

// The tools run as on any machine: mke2fs, debugfs, e2fsck and sfdisk live in
// /usr/sbin, which is not on an ordinary user's PATH on Debian (appended, so the
// user's own tools come first), and their output is read in English.
void SetToolEnvironment()
{
  const char* path = std::getenv("PATH");
  // An empty PATH counts as unset, since a leading colon would add the current folder to the
  // search.
  const std::string wider = std::string(path && *path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
  ::setenv("PATH", wider.c_str(), 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("LANGUAGE");
}

} // namespace

TRunResult Run(const std::vector<std::string>& argv, const std::string& input)
{
  // A function-local static runs this once, before the first spawn, because the child inherits
  // environ as it is then.
  [[maybe_unused]] static const bool environmentSet = (SetToolEnvironment(), true);
  int out[2], in[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies dup2 makes at 0, 1 and
  // 2 stay open. A child holding in[1] would never see the end of its own input.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The child has its copies by now. Ours must close too: with out[1] still open here, the read
  // below would never report the end of output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // posix_spawnp returns the error number, so the message is made from rc and not from errno.
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    throw std::runtime_error("cannot run " + Joined(argv) + ": " + std::strerror(rc));
  }
  // A tool may exit without reading all its input. The write then fails with EPIPE instead of
  // killing the test process; the setting stays in force afterwards.
  std::signal(SIGPIPE, SIG_IGN);
  // Our end of the input pipe does not block: a large input to a tool that
  // answers as it reads would otherwise fill both pipes and stop both sides.
  ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  size_t written = 0;
  // With nothing to send, the tool gets end of input at once.
  if (input.empty()) {
    ::close(in[1]);
    in[1] = -1;
  }
  TRunResult result;
  char buffer[65536];
  for (;;) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    int n = ::poll(fds, in[1] >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR)
      continue;
    if (in[1] >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = ::write(in[1], input.data() + written, input.size() - written);
      if (w > 0)
        written += static_cast<size_t>(w);
      // EAGAIN and EINTR wait for the next round. Any other error drops the rest of the input, and
      // closing after the last byte tells the tool that its input is complete.
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        ::close(in[1]);
        in[1] = -1;
      }
    }
    // POLLHUP may come with output still in the pipe, so reading goes on until read returns 0.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t r = ::read(out[0], buffer, sizeof buffer);
      if (r <= 0)
        break;
      result.Output.append(buffer, static_cast<size_t>(r));
    }
  }
  if (in[1] >= 0)
    ::close(in[1]);
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal is reported the way shells do it: SIGKILL, 9, gives 137.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string ShellWord(const std::string& text)
{
  std::string word = "'";
  // A quote cannot stand inside single quotes, so the word is closed, an escaped quote added and
  // the word reopened: it's becomes 'it'\''s'.
  for (char c : text)
    word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

void MakeExt2(const std::string& image, const std::string& sizeKiB, const std::vector<std::string>& options,
              const std::string& hostTree)
{
  std::vector<std::string> argv = {"mke2fs", "-q", "-F"};
  argv.insert(argv.end(), options.begin(), options.end());
  if (!hostTree.empty()) {
    argv.push_back("-d");
    argv.push_back(hostTree);
  }
  argv.push_back(image);
  argv.push_back(sizeKiB);
  TRunResult r = Run(argv);
  if (r.ExitCode != 0)
    throw std::runtime_error(Joined(argv) + " failed: " + r.Output);
}

std::string Debugfs(const std::string& image, const std::string& command, bool writable)
{
  std::vector<std::string> argv = {"debugfs"};
  if (writable)
    argv.push_back("-w");
  argv.insert(argv.end(), {"-R", command, image});
  TRunResult r = Run(argv);
  // Drop the version banner debugfs prints first.
  std::string& out = r.Output;
  if (out.rfind("debugfs ", 0) == 0) {
    size_t eol = out.find('\n');
    out.erase(0, eol == std::string::npos ? out.size() : eol + 1);
  }
  return out;
}

bool E2fsckClean(const std::string& image, std::string* report)
{
  // -f checks even a volume marked clean; -n answers no to every question and leaves the image
  // unchanged.
  TRunResult r = Run({"e2fsck", "-fn", image});
  if (report)
    *report = r.Output;
  // e2fsck calls a volume whose superblock summary counts are off clean (exit
  // 0) although it offers to fix them.
  return r.ExitCode == 0 && r.Output.find("\nFix? no") == std::string::npos;
}

bool E2fsckFindsOnlyLeaks(const std::string& image, std::string* report)
{
  TRunResult r = Run({"e2fsck", "-fn", image});
  if (report)
    *report = r.Output;
  // 4 means errors left uncorrected, the usual result under -n when something was found. Other
  // codes, such as 8 for an operational error, say nothing about leaks alone.
  if (r.ExitCode != 0 && r.ExitCode != 4)
    return false;
  // Each pattern must match a whole line, and a line that none matches fails the check. The bitmap
  // pattern takes " -12 -(20--25)" but not " +12", which is a block or inode in use but marked
  // free.
  static const std::regex accepted[] = {
    std::regex(R"(Pass [1-5]: .*)"),
    std::regex(R"(e2fsck \d.*|debugfs \d.*)"),
    std::regex(R"(.*: \d+/\d+ files \(.*\), \d+/\d+ blocks)"),
    std::regex(R"(.*: \*+ WARNING: Filesystem still has errors \*+)"),
    std::regex(R"((Fix|Clear|Connect to /lost\+found)\? no)"),
    std::regex(R"((Block|Inode) bitmap differences: ( +-(\d+|\(\d+--\d+\)))+)"),
    std::regex(R"(Free (blocks|inodes) count wrong( for group #\d+)? \(\d+, counted=\d+\)\.)"),
    std::regex(R"(Directories count wrong for group #\d+ \(\d+, counted=\d+\)\.)"),
    std::regex(R"(Unattached inode \d+)"),
    std::regex(R"(Unattached zero-length inode \d+\.  Clear\? no)"),
    std::regex(R"(Unconnected directory inode \d+ \(.*\))"),
    std::regex(R"('\.\.' in .* \(\d+\) is .* \(\d+\), should be .* \(\d+\)\.)"),
  };
  // Kept apart from the list because the two numbers must be compared: "is 3, should be 2" passes,
  // "is 1, should be 2" fails.
  static const std::regex refCount(R"(Inode \d+ ref count is (\d+), should be (\d+)\.  Fix\? no)");
  std::istringstream lines(r.Output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty())
      continue;
    std::smatch m;
    if (std::regex_match(line, m, refCount)) {
      if (std::stoul(m[1]) > std::stoul(m[2]))
        continue;
      return false;
    }
    bool ok = false;
    for (const std::regex& re : accepted)
      ok = ok || std::regex_match(line, re);
    if (!ok)
      return false;
  }
  return true;
}

void CheckRun(const TRunResult& result, const std::string& what)
{
  if (result.ExitCode != 0)
    throw std::runtime_error(what + " failed: " + result.Output);
}
