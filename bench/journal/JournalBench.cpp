// Opening a volume whose full 128 MiB journal needs recovery: ours replays it
// in memory, e2fsck -fy -E journal_only replays it into a copy; one run.
#include "BenchSupport.h"
#include "volume/DebugLog.h"
#include "volume/JournalFormat.h"
#include "volume/LinuxPartition.h"
#include "files/OpenWithJournal.h"
#include "support/JournalFixture.h"
#include "support/JournalWriter.h"
#include "support/Pattern.h"
#include "support/TempDir.h"

#include <fstream>
#include <stdexcept>

namespace {

constexpr uint32_t BlockSize = 4096;
// 128 MiB / 4096 = 32768 blocks. This has to agree with size=128 in ReplayBench's options, or
// FillJournal throws.
constexpr uint32_t JournalBlocks = (128u << 20) / BlockSize;

// Fills the journal of image with committed transactions of 200 blocks each
// until it is full, then marks the volume as needing recovery.
void FillJournal(const std::string& image, uint32_t incompat)
{
  const std::vector<uint64_t> where = JournalInodeBlocks(image);
  if (where.size() != JournalBlocks)
    throw std::runtime_error("the journal is not 128 MiB");
  TJournalLayout layout;
  layout.BlockSize = BlockSize;
  layout.Blocks = JournalBlocks;
  layout.Incompat = incompat;
  TJournalWriter journal(layout);
  const std::string data = Pattern(BlockSize, 7);
  uint64_t target = 40000, used = 1;
  // used starts at 1, past the journal's superblock, and each transaction adds 202: 200 data
  // blocks, a descriptor and a commit block. The last t is 161, with used at 32523 (32523 + 203 =
  // 32726 < 32768), so 162 transactions go in.
  for (uint32_t t = 0; used + 203 < JournalBlocks; ++t, used += 202) {
    // Steps of 37 shifted by t: t = 0 writes 40000, 40037, 40074 and so on, and t = 37 starts at
    // 40037, so later transactions rewrite blocks of earlier ones.
    for (int i = 0; i < 200; ++i)
      journal.Write(target + (i * 37 + t) % 60000, data);
    journal.Commit(1700000000 + t);
  }
  std::fstream out(image, std::ios::in | std::ios::out | std::ios::binary);
  // where[k] is the image block that holds journal block k, so the journal need not lie in one
  // piece.
  for (uint32_t k = 0; k < JournalBlocks; ++k) {
    out.seekp(static_cast<std::streamoff>(where[k] * BlockSize));
    out.write(reinterpret_cast<const char*>(journal.Block(k)), BlockSize);
  }
  // Closed first, so that the buffered blocks are in the file before debugfs, another process,
  // changes it.
  out.close();
  MustRun({"debugfs", "-w", "-R", "feature needs_recovery", image});
}

void ReplayBench(TTempDir& dir, const std::string& what, uint32_t incompat)
{
  const std::string image = dir / "journal.img", copy = dir / "copy.img";
  MakeExt2(image, "524288", {"-t", "ext3", "-b", "4096", "-J", "size=128"});
  FillJournal(image, incompat);
  TScopedDebugSink quiet(nullptr);
  size_t replayed = 0;
  const double ours = BestOf(5, [&] {
    TLinuxPartition volume(image);
    OpenWithJournal(volume);
    replayed = volume.Blocks().Replayed() ? volume.Blocks().Replayed()->Size() : 0;
  });
  if (replayed == 0)
    throw std::runtime_error("nothing was replayed");
  // Run rather than MustRun, because e2fsck also exits non-zero after successful corrections. It
  // changes the copy, so each run gets a new one, untimed.
  const double theirs = BestOf(
    3, [&] { Run({"e2fsck", "-fy", "-E", "journal_only", copy}); },
    [&] { MustRun({"cp", "--sparse=always", image, copy}); });
  Report("replay a full 128 MiB journal" + what, ours, "e2fsck journal_only", theirs, 1.0);
}

} // namespace

int main()
{
  try {
    TTempDir dir;
    ReplayBench(dir, "", JBD2_INCOMPAT_REVOKE);
    ReplayBench(dir, " (csum v3)", JBD2_INCOMPAT_REVOKE | JBD2_INCOMPAT_CSUM_V3);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "journal_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
