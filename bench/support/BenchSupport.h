#pragma once
// Timing and process helpers shared by the in-process profiles (the
// benchmark figures are the whole-process lines of scripts/bench/).
#include "support/Run.h"

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// The best of a few runs, in seconds: the first run also warms the caches.
inline double BestOf(int runs, const std::function<void()>& work, const std::function<void()>& before = {})
{
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    if (before)
      before();
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

inline void Report(const std::string& what, double ours, const std::string& peer, double theirs, double target)
{
  std::printf("%-34s zarnfeld %7.3f s  %-22s %7.3f s  ratio %5.2f%s\n", what.c_str(), ours, peer.c_str(), theirs,
              ours / theirs, target > 0 ? (ours / theirs <= target ? "  (profile goal met)" : "  (profile goal missed)") : "");
  std::fflush(stdout);
}

// Runs a peer or a fixture tool; a failure ends the benchmark.
inline void MustRun(const std::vector<std::string>& argv, const std::string& input = {})
{
  TRunResult r = Run(argv, input);
  if (r.ExitCode != 0)
    throw std::runtime_error(argv[0] + " failed: " + r.Output);
}
