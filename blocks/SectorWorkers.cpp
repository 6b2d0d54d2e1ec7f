/*
 * Splits a large run of sectors between the calling thread and helper threads, each reading and
 * decrypting its own slice. Run fills Slices under Lock, raises Round and wakes the helpers, works
 * on the first slice itself, then waits until Pending falls to zero. Slices, Pending, Failure and
 * the caller's cipher serve one round at a time, so calls to Run must not overlap.
 */
#include "blocks/SectorWorkers.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Below this a thread's wake-up costs more than it saves.
constexpr size_t SliceBytes = 128u << 10;

} // namespace

TSectorWorkers::TSectorWorkers(TMakeCipher make, uint32_t sectorBytes, int helpers)
  : Make(std::move(make)), SectorBytes(sectorBytes), Helpers(std::max(0, helpers)), Own(Make())
{
}

TSectorWorkers::~TSectorWorkers()
{
  {
    // Set under the lock, so a helper cannot miss it between testing its condition and going to
    // sleep.
    std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
  }
  Wake.notify_all();
  for (auto& thread : Threads)
    thread.join();
}

void TSectorWorkers::Do(ISectorCipher& cipher, const TSlice& slice)
{
  // pread may return less than asked, so it repeats until the slice is full. It leaves the
  // descriptor's file position alone, so threads can share the descriptor.
  for (size_t done = 0; slice.Descriptor >= 0 && done < slice.Bytes;) {
    const ssize_t n = ::pread(slice.Descriptor, slice.Data + done, slice.Bytes - done,
                              static_cast<off_t>(slice.Offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw ESourceError("read at offset " + std::to_string(slice.Offset + static_cast<int64_t>(done)) +
                         " failed: " + (n < 0 ? std::strerror(errno) : "the file ends there"));
    done += static_cast<size_t>(n);
  }
  if (slice.Bytes > 0)
    cipher.Decrypt(slice.IvSector, slice.Data, slice.Bytes);
}

void TSectorWorkers::Start()
{
  // The ciphers and slices are in place before a thread starts, as Work indexes both.
  for (int i = 0; i < Helpers; ++i)
    Ciphers.push_back(Make());
  Slices.resize(static_cast<size_t>(Helpers));
  for (size_t i = 0; i < static_cast<size_t>(Helpers); ++i)
    Threads.emplace_back([this, i] { Work(i); });
}

void TSectorWorkers::Work(size_t index)
{
  // Rounds count from 1, so a thread that first gets the lock after Run has raised Round still
  // sees work waiting.
  uint64_t seen = 0;
  for (;;) {
    TSlice slice;
    {
      std::unique_lock<std::mutex> guard(Lock);
      Wake.wait(guard, [&] { return Stopping || Round != seen; });
      if (Stopping)
        return;
      seen = Round;
      slice = Slices[index];
    }
    std::string failed;
    try {
      Do(*Ciphers[index], slice);
    } catch (const std::exception& e) {
      failed = e.what();
    }
    std::lock_guard<std::mutex> guard(Lock);
    if (!failed.empty() && Failure.empty())
      Failure = failed;
    // Helpers with an empty slice count down too, since Pending starts at the number of helpers.
    if (--Pending == 0)
      Done.notify_one();
  }
}

void TSectorWorkers::Run(int descriptor, int64_t offset, uint64_t ivSector, uint8_t* data, size_t bytes)
{
  const size_t sectors = bytes / SectorBytes;
  // With 3 helpers, 1 MiB makes 4 parts (8 would fit), while 200 KiB makes 1 and stays on this
  // thread.
  const size_t parts = std::min<size_t>(static_cast<size_t>(Helpers) + 1, bytes / SliceBytes);
  if (parts < 2) {
    Do(*Own, {descriptor, offset, ivSector, data, bytes});
    return;
  }
  if (Threads.empty())
    Start();
  // Whole sectors to each part; the caller takes the first.
  const size_t each = sectors / parts;
  const uint64_t ivPerSector = SectorBytes / 512;
  {
    std::lock_guard<std::mutex> guard(Lock);
    for (size_t i = 0; i < Slices.size(); ++i) {
      const size_t first = each * (i + 1);
      // The last part takes the remainder: 2050 sectors in 4 parts are 512, 512, 512 and 514.
      // Helpers beyond the parts get none.
      const size_t count = i + 2 == parts ? sectors - first : i + 2 < parts ? each : 0;
      Slices[i] = {descriptor, offset + static_cast<int64_t>(first * SectorBytes), ivSector + first * ivPerSector,
                   data + first * SectorBytes, count * SectorBytes};
    }
    Pending = static_cast<int>(Slices.size());
    Failure.clear();
    ++Round;
  }
  Wake.notify_all();
  std::string failed;
  try {
    Do(*Own, {descriptor, offset, ivSector, data, each * SectorBytes});
  } catch (const std::exception& e) {
    // Held back until the helpers finish, because they still write into the caller's buffer.
    failed = e.what();
  }
  std::unique_lock<std::mutex> guard(Lock);
  Done.wait(guard, [&] { return Pending == 0; });
  if (failed.empty())
    failed = Failure;
  if (!failed.empty())
    throw ESourceError(failed);
}
