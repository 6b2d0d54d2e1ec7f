// The export's pool: jobs run side by side, yet their reports and the failure
// raised come as one job at a time would give them.
#include "volume/EngineError.h"
#include "transfer/ExportPool.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Run() may be on several threads at once, so Ran is filled under the mutex and Done is atomic.
// Reported has no lock: it relies on the pool never making two reports at the same time.
struct TLedger
{
  std::mutex Mutex;
  std::vector<int> Ran, Reported;
  std::atomic<int> Done{0};
};

class TJob : public IExportJob
{
public:
  TJob(TLedger& ledger, int n, std::chrono::microseconds pause, bool fails)
    : Ledger(ledger), N(n), Pause(pause), Fails(fails)
  {
  }
  void Run() override
  {
    std::this_thread::sleep_for(Pause);
    {
      std::lock_guard lock(Ledger.Mutex);
      Ledger.Ran.push_back(N);
    }
    // Counted before the throw, so a failing job counts as done though it is never reported.
    ++Ledger.Done;
    if (Fails)
      throw EInOutError("job " + std::to_string(N) + " failed", 5);
  }
  void Report() override { Ledger.Reported.push_back(N); }

private:
  TLedger& Ledger;
  const int N;
  const std::chrono::microseconds Pause;
  const bool Fails;
};

std::string FailureOf(TExportPool& pool)
{
  try {
    pool.Settle();
  } catch (const EInOutError& e) {
    return e.what();
  }
  return "";
}

class ExportPoolTest : public testing::TestWithParam<unsigned>
{
};

} // namespace

TEST_P(ExportPoolTest, ReportsInOrderAndRaisesTheFirstFailureInOrder)
{
  TLedger ledger;
  TExportPool pool(GetParam());
  std::string raised;
  try {
    // Add may raise too: without threads job 50 fails inside its own Add, and job 60 is never
    // handed over.
    for (int n = 0; n < 200; ++n) {
      // Job 50 fails late, job 60 at once: 50's failure is the one raised.
      const auto pause = n == 50 ? 20ms : std::chrono::microseconds(n % 7 * 30);
      // The pauses run from 0 to 180 microseconds, so neighbours finish out of order. Job 50
      // sleeps 20 ms, long enough for job 60 to fail well before it.
      pool.Add(std::make_unique<TJob>(ledger, n, n == 60 ? 0us : pause, n == 50 || n == 60),
               "folder" + std::to_string(n % 3));
    }
  } catch (const EInOutError& e) {
    raised = e.what(); // a failure known when the next job came
  }
  if (raised.empty())
    raised = FailureOf(pool);
  EXPECT_EQ(raised, "job 50 failed");
  std::vector<int> before(50);
  for (int n = 0; n < 50; ++n)
    before[static_cast<size_t>(n)] = n;
  // Exactly jobs 0 to 49 reported: later ones may have run, but nothing behind the failure in
  // order may report.
  EXPECT_EQ(ledger.Reported, before);
  // After the failure the pool goes on as new.
  ledger.Reported.clear();
  pool.Add(std::make_unique<TJob>(ledger, 1000, 0us, false), "folder");
  EXPECT_EQ(FailureOf(pool), "");
  EXPECT_EQ(ledger.Reported, std::vector<int>{1000});
}

TEST_P(ExportPoolTest, AJobAfterAllWaitsForEveryEarlierOne)
{
  TLedger ledger;
  std::vector<int> seen;
  class TAfterAll : public IExportJob
  {
  public:
    TAfterAll(TLedger& ledger, std::vector<int>& seen) : Ledger(ledger), Seen(seen) {}
    // Seen needs no lock, since each such job waits for the one before it as well.
    void Run() override { Seen.push_back(Ledger.Done); }

  private:
    TLedger& Ledger;
    std::vector<int>& Seen;
  };
  TExportPool pool(GetParam());
  for (int round = 1; round <= 3; ++round) {
    for (int n = 0; n < 40; ++n)
      pool.Add(std::make_unique<TJob>(ledger, n, std::chrono::microseconds(n % 5 * 100), false),
               "folder" + std::to_string(n % 4));
    pool.AddAfterAll(std::make_unique<TAfterAll>(ledger, seen));
  }
  pool.Settle();
  // Jobs added after it may run before it, none of those before it after.
  ASSERT_EQ(seen.size(), 3u);
  // The jobs done must be at least 40, 80 and 120 for the three rounds.
  for (size_t round = 0; round < 3; ++round)
    EXPECT_GE(seen[round], 40 * static_cast<int>(round + 1)) << round;
  // TAfterAll writes no report into the ledger, which leaves 3 * 40 entries.
  EXPECT_EQ(ledger.Reported.size(), 120u);
}

TEST_P(ExportPoolTest, EndingWaitsForTheJobsAndSaysNothingOfAFailure)
{
  TLedger ledger;
  {
    // The ledger is declared outside this block because the jobs hold a reference to it until the
    // pool's destructor has waited for them.
    TExportPool pool(GetParam());
    try {
      for (int n = 0; n < 30; ++n)
        pool.Add(std::make_unique<TJob>(ledger, n, 200us, n == 29), "folder");
    } catch (const EInOutError&) {
      EXPECT_EQ(GetParam(), 0u) << "only a pool without threads runs the last job as it is added";
    }
  }
  EXPECT_EQ(ledger.Done, 30);
  // Job 29 is the last and the one that fails, so the 29 before it all report.
  EXPECT_EQ(ledger.Reported.size(), 29u);
}

// Zero threads runs each job inside Add, one gives a single worker, and eight lets jobs overtake
// each other.
INSTANTIATE_TEST_SUITE_P(Threads, ExportPoolTest, testing::Values(0u, 1u, 8u),
                         [](const testing::TestParamInfo<unsigned>& param) {
                           return "threads" + std::to_string(param.param);
                         });
