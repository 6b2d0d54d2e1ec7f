// Times two shell commands against each other as whole processes: one
// unrecorded warm-up run of each, then A B A B ... for the given number of
// pairs, each pair giving one ratio. Prints one line: the median wall time
// and peak memory of each side, the median ratio with its min-max, and
// whether the target ratio is met. A --before command runs untimed ahead of
// every run of either side (a fresh copy of an image for a write).
//
// pairrun NAME TARGET PEER OURS THEIRS [PAIRS] [BEFORE]
//   TARGET  the highest ratio that meets the line's goal; 0 for none.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

struct TRun
{
  double Seconds = 0;
  double PeakMiB = 0;
};

// sh -c command, stdout and stderr to /dev/null; exits the runner when the
// command fails, since a failed side would time nothing.
TRun RunOnce(const std::string& command, bool timed)
{
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(2);
  }
  if (pid == 0) {
    // A setup command's errors stay visible; a timed one prints nothing.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    if (timed)
      dup2(null, STDERR_FILENO);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) {
    std::perror("wait4");
    std::exit(2);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "pairrun: command failed (status %d): %s\n", status, command.c_str());
    std::exit(1);
  }
  return {took.count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

TRun Timed(const std::string& command, const std::string& before)
{
  if (!before.empty())
    RunOnce(before, false);
  return RunOnce(command, true);
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 6) {
    std::fprintf(stderr, "usage: pairrun NAME TARGET PEER OURS THEIRS [PAIRS] [BEFORE]\n");
    return 2;
  }
  const std::string name = argv[1];
  const double target = std::atof(argv[2]);
  const std::string peer = argv[3];
  const std::string ours = argv[4];
  const std::string theirs = argv[5];
  const int pairs = std::max(1, argc > 6 ? std::atoi(argv[6]) : 7);
  const std::string before = argc > 7 ? argv[7] : "";

  Timed(ours, before);
  Timed(theirs, before);
  std::vector<double> ratios, ourTimes, theirTimes, ourPeaks, theirPeaks;
  for (int i = 0; i < pairs; ++i) {
    const TRun a = Timed(ours, before);
    const TRun b = Timed(theirs, before);
    ratios.push_back(a.Seconds / b.Seconds);
    ourTimes.push_back(a.Seconds);
    theirTimes.push_back(b.Seconds);
    ourPeaks.push_back(a.PeakMiB);
    theirPeaks.push_back(b.PeakMiB);
  }
  const double ratio = Median(ratios);
  std::string verdict;
  if (target > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "  target <= %g: %s", target, ratio <= target ? "met" : "MISSED");
    verdict = text;
  }
  std::printf("%-44s zarnfeld %8.4f s %6.1f MiB | %-16s %8.4f s %6.1f MiB | ratio %5.2f (%4.2f-%4.2f) %d pairs%s\n",
              name.c_str(), Median(ourTimes), Median(ourPeaks), peer.c_str(), Median(theirTimes), Median(theirPeaks),
              ratio, *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
              pairs, verdict.c_str());
  std::fflush(stdout);
  return 0;
}
