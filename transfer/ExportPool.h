#pragma once
// Host entries made by a few threads while the caller goes on reading the
// volume. A host folder takes one new entry at a time, so the threads spread
// over the folders that have files waiting: the next folder's files start
// while the last ones of the folder before are still being named.
//
// Jobs run in any order, on the pool's threads; a job added "after all" runs
// only once every job added before it is done (a folder's permissions and
// time after its files). What a job reports is given back on the caller's
// thread in the order the jobs were added, and a failure is raised as one
// file at a time would have raised it: the first in that order, once the
// jobs before it are done. Jobs after it not yet begun are dropped; those
// already begun are finished (whole files, never parts of one).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class IExportJob
{
public:
  virtual ~IExportJob() = default;
  // On one of the pool's threads (on the caller's when the pool has none).
  virtual void Run() = 0;
  // On the caller's thread, in order, once Run is done without failure.
  virtual void Report() {}
  // Memory held until the job is done, counted against the pool's bound.
  virtual size_t HeldBytes() const { return 0; }
};

class TExportPool
{
public:
  // threads 0: every job runs as it is added.
  explicit TExportPool(unsigned threads);
  // Waits for the jobs added (reporting them); a failure is dropped.
  ~TExportPool();
  TExportPool(const TExportPool&) = delete;
  TExportPool& operator=(const TExportPool&) = delete;

  // The threads a pool for exports has on this machine.
  static unsigned DefaultThreads();

  // A job making an entry in the host folder. Raises the first failure among
  // the jobs added before, if one is known; waits while the pool holds too
  // many jobs or too much memory.
  void Add(std::unique_ptr<IExportJob> job, const std::string& folder);
  void AddAfterAll(std::unique_ptr<IExportJob> job);
  // Waits until every job is done and reported; raises the first failure.
  void Settle();

private:
  struct TQueue;
  struct TSlot
  {
    uint64_t Ticket = 0;
    std::unique_ptr<IExportJob> Job;
    TQueue* Queue = nullptr; // none for a job after all
    bool Done = false;       // ran without failure
    size_t Held = 0;
  };
  // The jobs waiting for one folder, and how many of its run.
  struct TQueue
  {
    std::string Folder;
    std::deque<TSlot> Slots;
    unsigned Running = 0;
  };

  void Hand(std::unique_ptr<IExportJob> job, const std::string* folder);
  void Work();
  // Takes the job to run next, if one may run now.
  bool Take(TSlot& slot);
  bool CanTake() const;
  void Finish(TSlot slot, std::exception_ptr error, bool dropped);
  // Waits until nothing runs or waits; then reports and raises the failure.
  void Drain(std::unique_lock<std::mutex>& lock, bool raise);
  // Reports the finished jobs that are next in order, outside the lock.
  void ReportReady(std::unique_lock<std::mutex>& lock);

  std::mutex Mutex;
  std::condition_variable WorkChanged; // a job may run, or the pool stops
  std::condition_variable JobDone;
  std::list<TQueue> Queues;           // in the order of their first job
  std::deque<TSlot> AfterAll;         // by ticket
  std::set<uint64_t> Unfinished;      // waiting or running
  std::map<uint64_t, TSlot> Finished; // not yet reported
  uint64_t NextTicket = 0;
  uint64_t NextReport = 0;
  size_t Held = 0;
  std::exception_ptr Failure;
  uint64_t FailedTicket = 0;
  unsigned IdleWorkers = 0;
  bool CallerWaits = false; // wakes only the side that waits
  bool Stopping = false;
  const unsigned ThreadCount;
  std::vector<std::thread> Threads;
};
