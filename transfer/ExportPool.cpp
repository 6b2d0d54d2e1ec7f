#include "transfer/ExportPool.h"

#include <algorithm>
#include <utility>

namespace {

// Bounds on what waits: the files of a few folders side by side.
constexpr size_t MaxJobs = 4096;
constexpr size_t MaxHeldBytes = 64 << 20;
// Threads on one folder before the next folder's files are taken: more only
// wait for the folder's lock.
constexpr unsigned PerFolder = 3;

} // namespace

TExportPool::TExportPool(unsigned threads) : ThreadCount(threads) {}

TExportPool::~TExportPool()
{
  {
    std::unique_lock lock(Mutex);
    try {
      Drain(lock, false);
    } catch (...) {
      // a report that failed: nothing more is said while the command ends
    }
    Stopping = true;
  }
  WorkChanged.notify_all();
  for (std::thread& thread : Threads)
    thread.join();
}

unsigned TExportPool::DefaultThreads()
{
  // Past 8 the host's journal is the limit; one core gains nothing by them.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores < 2 ? 0 : std::min(cores, 8u);
}

void TExportPool::Add(std::unique_ptr<IExportJob> job, const std::string& folder) { Hand(std::move(job), &folder); }

void TExportPool::AddAfterAll(std::unique_ptr<IExportJob> job) { Hand(std::move(job), nullptr); }

void TExportPool::Hand(std::unique_ptr<IExportJob> job, const std::string* folder)
{
  if (ThreadCount == 0) {
    job->Run();
    job->Report();
    return;
  }
  const size_t held = job->HeldBytes();
  std::unique_lock lock(Mutex);
  ReportReady(lock);
  if (Failure)
    Drain(lock, true);
  // Nothing before it is left: it may run here and now (a tree of folders
  // alone never starts a thread).
  if (!folder && Unfinished.empty()) {
    lock.unlock();
    job->Run();
    job->Report();
    return;
  }
  // The threads start with the first job they take.
  while (Threads.size() < ThreadCount)
    Threads.emplace_back([this] { Work(); });
  CallerWaits = true;
  JobDone.wait(lock, [&] {
    return Failure || Unfinished.empty() || (Unfinished.size() < MaxJobs && Held + held <= MaxHeldBytes);
  });
  CallerWaits = false;
  if (Failure)
    Drain(lock, true);
  TSlot slot{NextTicket++, std::move(job), nullptr, false, held};
  Unfinished.insert(slot.Ticket);
  Held += held;
  if (!folder) {
    AfterAll.push_back(std::move(slot));
  } else {
    auto queue = std::find_if(Queues.rbegin(), Queues.rend(), [&](const TQueue& q) { return q.Folder == *folder; });
    if (queue == Queues.rend()) {
      Queues.push_back({*folder, {}, 0});
      queue = Queues.rbegin();
    }
    slot.Queue = &*queue;
    queue->Slots.push_back(std::move(slot));
  }
  const bool wake = IdleWorkers > 0;
  lock.unlock();
  // Busy threads take the job when they are done; a wake costs a system call.
  if (wake)
    WorkChanged.notify_one();
}

void TExportPool::Settle()
{
  if (ThreadCount == 0)
    return;
  std::unique_lock lock(Mutex);
  Drain(lock, true);
}

bool TExportPool::CanTake() const
{
  if (!AfterAll.empty() && AfterAll.front().Ticket == *Unfinished.begin())
    return true;
  return std::any_of(Queues.begin(), Queues.end(), [](const TQueue& q) { return !q.Slots.empty(); });
}

bool TExportPool::Take(TSlot& slot)
{
  if (!AfterAll.empty() && AfterAll.front().Ticket == *Unfinished.begin()) {
    slot = std::move(AfterAll.front());
    AfterAll.pop_front();
    return true;
  }
  // The oldest folder with few threads on it, else the oldest with files.
  TQueue* chosen = nullptr;
  for (TQueue& queue : Queues) {
    if (queue.Slots.empty())
      continue;
    if (!chosen)
      chosen = &queue;
    if (queue.Running < PerFolder) {
      chosen = &queue;
      break;
    }
  }
  if (!chosen)
    return false;
  slot = std::move(chosen->Slots.front());
  chosen->Slots.pop_front();
  ++chosen->Running;
  return true;
}

void TExportPool::Work()
{
  std::unique_lock lock(Mutex);
  for (;;) {
    ++IdleWorkers;
    WorkChanged.wait(lock, [this] { return Stopping || CanTake(); });
    --IdleWorkers;
    if (Stopping)
      return;
    TSlot slot;
    Take(slot);
    // One file at a time would not have gone past the failure.
    const bool dropped = Failure && slot.Ticket > FailedTicket;
    lock.unlock();
    std::exception_ptr error;
    if (!dropped) {
      try {
        slot.Job->Run();
      } catch (...) {
        error = std::current_exception();
      }
    }
    lock.lock();
    Finish(std::move(slot), error, dropped);
  }
}

void TExportPool::Finish(TSlot slot, std::exception_ptr error, bool dropped)
{
  if (error && (!Failure || slot.Ticket < FailedTicket)) {
    Failure = error;
    FailedTicket = slot.Ticket;
  }
  slot.Done = !dropped && !error;
  Held -= slot.Held;
  if (TQueue* queue = std::exchange(slot.Queue, nullptr); queue && --queue->Running == 0 && queue->Slots.empty())
    Queues.remove_if([queue](const TQueue& q) { return &q == queue; });
  const bool first = *Unfinished.begin() == slot.Ticket;
  Unfinished.erase(slot.Ticket);
  Finished.emplace(slot.Ticket, std::move(slot));
  if (CallerWaits)
    JobDone.notify_one();
  // A job waiting for all before it may run now.
  if (first && !AfterAll.empty())
    WorkChanged.notify_all();
}

void TExportPool::Drain(std::unique_lock<std::mutex>& lock, bool raise)
{
  CallerWaits = true;
  JobDone.wait(lock, [this] { return Unfinished.empty(); });
  CallerWaits = false;
  ReportReady(lock);
  if (!Failure)
    return;
  std::exception_ptr failure = std::exchange(Failure, nullptr);
  Finished.clear(); // what came after it was dropped
  NextReport = NextTicket;
  if (raise)
    std::rethrow_exception(failure);
}

void TExportPool::ReportReady(std::unique_lock<std::mutex>& lock)
{
  std::vector<std::unique_ptr<IExportJob>> ready;
  for (auto it = Finished.begin(); it != Finished.end() && it->first == NextReport; it = Finished.erase(it)) {
    // The failed job and those after it are not reported.
    if (Failure && it->first >= FailedTicket)
      break;
    if (it->second.Done)
      ready.push_back(std::move(it->second.Job));
    ++NextReport;
  }
  if (ready.empty())
    return;
  lock.unlock();
  for (const auto& job : ready)
    job->Report();
  ready.clear();
  lock.lock();
}
