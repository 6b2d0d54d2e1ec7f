/*
 * Opens a volume and, when its superblock carries both the has-journal and the needs-recovery
 * flag, lays the journal's block copies over it in memory. OpenWithJournal calls Replay, which has
 * MapJournal turn the journal inode into a list of device block numbers, indexed by position in
 * the journal. ReplayJournal reads through that list, and OpenWithJournal uses it again to locate
 * each copy, so the list must outlive the replay. Mapping problems travel back as text, an empty
 * string meaning success, and end in the volume's journal report.
 */
#include "files/OpenWithJournal.h"

#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/JournalReplay.h"
#include "volume/LinuxPartition.h"
#include "files/ExtentTree.h"
#include "files/FileMap.h"
#include "files/INode.h"

#include <vector>

namespace {

// A journal inode e2fsck would not use: not a file, too small to hold one, or
// larger than the volume (a size that would otherwise size the block list).
std::string Unusable(const TINode& inode, uint32_t number, uint64_t blockSize, uint64_t volumeBlocks)
{
  if (!inode.Rec.IsRegular())
    return "its inode " + std::to_string(number) + " is not a regular file";
  // With 4096-byte blocks, 8191 bytes are refused and 8192 pass.
  if (inode.Size() < 2 * blockSize)
    return "its inode " + std::to_string(number) + " holds " + std::to_string(inode.Size()) + " bytes";
  // Dividing the size, instead of multiplying the block count, cannot overflow.
  if (inode.Size() / blockSize > volumeBlocks)
    return "its inode " + std::to_string(number) + " claims " + std::to_string(inode.Size()) +
           " bytes, more than the volume holds";
  return {};
}

// A copy of the journal inode's record with the map and size the superblock
// keeps as their backup (s_jnl_blocks), as e2fsck takes them when the inode
// itself is damaged; false when the superblock keeps none.
bool FromBackup(const TLinuxPartition& volume, TINode& inode, std::vector<uint8_t>& record)
{
  const TSuperblock& s = volume.Geometry().Superblock();
  if (s.s_jnl_backup_type() != EXT3_JNL_BACKUP_BLOCKS)
    return false;
  // The setters below change this copy, not the record the inode was loaded with, and Modified
  // stays unset.
  record.assign(inode.Rec.Data(), inode.Rec.Data() + volume.Geometry().InodeSize());
  TINodeRecord copy(record.data());
  for (int n = 0; n < EXT2_N_BLOCKS; ++n)
    copy.Set_i_block(n, s.s_jnl_blocks(n));
  // After the 15 map words (0 to 14), word 15 holds the high half of the size and word 16 the low
  // half.
  copy.Set_i_size_high(s.s_jnl_blocks(EXT2_N_BLOCKS));
  copy.Set_i_size(s.s_jnl_blocks(EXT2_N_BLOCKS + 1));
  copy.Set_i_mode(S_IFREG_TYPE | 0600);
  // The flag is derived from the restored map itself, since the damaged inode's flags may disagree
  // with it and the map would then be read in the wrong format.
  const bool extents = TExtentHeader::Read(copy.BlockBytes()).Magic == EXT4_EXT_MAGIC;
  copy.Set_i_flags(extents ? copy.i_flags() | EXT4_EXTENTS_FL : copy.i_flags() & ~EXT4_EXTENTS_FL);
  inode.Rec = copy;
  return true;
}

// Where the journal lies, or why it cannot be read.
std::string MapJournal(TLinuxPartition& volume, std::vector<uint64_t>& blocks)
{
  const TSuperblock& s = volume.Geometry().Superblock();
  const uint32_t number = s.s_journal_inum();
  const uint64_t blockSize = static_cast<uint64_t>(volume.Geometry().BlockSize());
  const uint64_t volumeBlocks = s.BlocksCount();
  std::vector<uint8_t> backup; // a record the inode below may read: outlives it
  try {
    TINode inode(volume, TINodeNo(number));
    std::string problem = Unusable(inode, number, blockSize, volumeBlocks);
    if (!problem.empty()) {
      if (!FromBackup(volume, inode, backup))
        return problem;
      // The backup has to pass the same checks; if it fails, the inode's original problem is still
      // the one reported.
      if (!Unusable(inode, number, blockSize, volumeBlocks).empty())
        return problem + ", nor does the superblock's backup of it hold a journal";
      DebugLog("The journal of " + volume.DisplayName() + " is found through the superblock's backup: " + problem,
               dlLow);
    }
    // Through the inode's own map: a block map on ext3, extents on ext4.
    const uint64_t count = inode.Size() / blockSize;
    blocks.clear();
    // The count is bounded by the volume's size through Unusable, so a corrupt size cannot ask for
    // an arbitrary amount of memory.
    blocks.reserve(count);
    while (blocks.size() < count) {
      const TFileRun run = inode.Map().Lookup(TFileBlock(blocks.size()));
      // A journal has no holes, and a run of length 0 would keep this loop from ever advancing.
      if (run.Kind != TFileRun::Mapped || run.Length == 0)
        return "journal block " + std::to_string(blocks.size()) + " is a hole";
      // A run may reach past the journal's end: with count 10 and runs of 6 and 8 blocks, the
      // second adds only 4.
      for (uint64_t i = 0; i < run.Length && blocks.size() < count; ++i)
        blocks.push_back(run.Physical.Value() + i);
    }
  } catch (const EEngineError& e) {
    return "its inode " + std::to_string(number) + " cannot be read (" + e.what() + ")";
  }
  // Checked before any journal block is read, because the numbers come from a map that may be
  // corrupt.
  for (size_t k = 0; k < blocks.size(); ++k)
    if (blocks[k] == 0 || blocks[k] >= volumeBlocks)
      return "journal block " + std::to_string(k) + " lies outside the volume (block " + std::to_string(blocks[k]) + ")";
  return {};
}

TJournalReplay Replay(TLinuxPartition& volume, std::vector<uint64_t>& blocks)
{
  const TSuperblock& s = volume.Geometry().Superblock();
  if (s.s_journal_inum() == 0 || s.HasIncompat(EXT3_FEATURE_INCOMPAT_JOURNAL_DEV))
    return JournalNotReplayed("it lies on another device");
  const std::string problem = MapJournal(volume, blocks);
  if (!problem.empty())
    return JournalNotReplayed(problem);
  // The callback gets a position in the journal, not a device block. A position past the list
  // makes at() throw, which counts as a failed read like a device error.
  return ReplayJournal(
    [&](uint64_t k, uint8_t* buffer) {
      try {
        volume.Blocks().ReadDeviceBlock(TBlockNo(blocks.at(k)), buffer);
        return true;
      } catch (const std::exception&) {
        return false;
      }
    },
    blocks.size(), static_cast<uint32_t>(volume.Geometry().BlockSize()), s.BlocksCount());
}

// The journal's own superblock in a few words.
std::string LogText(const TJournalSuperblock& j)
{
  if (j.Version == 0)
    return {};
  std::string text = std::to_string(j.MaxLen) + " blocks, version " + std::to_string(j.Version) + ", features " +
                     JournalFeatureNames(j) + "; ";
  // A start of 0 is how a journal superblock marks a log with nothing to replay.
  if (j.Start == 0)
    return text + "empty";
  return text + "the log starts at block " + std::to_string(j.Start) + " with transaction " +
         std::to_string(j.Sequence);
}

} // namespace

void OpenWithJournal(TLinuxPartition& volume, TJournalChoice choice)
{
  if (volume.IsOpen())
    return;
  volume.Checks().PlanJournalReplay(choice == TJournalChoice::Replay);
  volume.Open();
  const TSuperblock& s = volume.Geometry().Superblock();
  // Without the recover flag there is nothing to replay, so the volume stays as Open left it.
  if (choice == TJournalChoice::AsItStands || !s.HasCompat(EXT3_FEATURE_COMPAT_HAS_JOURNAL) ||
      !s.HasIncompat(EXT3_FEATURE_INCOMPAT_RECOVER)) {
    if (volume.Checks().JournalNotReplayed() && s.HasIncompat(EXT3_FEATURE_INCOMPAT_RECOVER))
      volume.Checks().SetJournalReport({"needs recovery, not replayed (read as it stands, as asked)", {}});
    return;
  }
  std::vector<uint64_t> blocks;
  const TJournalReplay replay = Replay(volume, blocks);
  const std::string line = replay.Line();
  DebugWarning(line);
  // The report reuses the warning's text after its first ": ", putting its own opening in front.
  volume.Checks().SetJournalReport({replay.Outcome == TJournalOutcome::Replayed
                              ? "needs recovery, replayed in memory: " + line.substr(line.find(": ") + 2)
                              : "needs recovery, not replayed: " + replay.Reason,
                            LogText(replay.Super)});
  if (replay.Outcome == TJournalOutcome::Replayed && !replay.Copies.empty()) {
    std::vector<TReplayedBlocks::TEntry> entries;
    entries.reserve(replay.Copies.size());
    // JournalBlock is a position in the journal: if it is 5 and blocks[5] is 9005, reads of this
    // block are to come from device block 9005.
    for (const auto& [block, copy] : replay.Copies)
      entries.push_back({TBlockNo(block), TBlockNo(blocks[copy.JournalBlock]), copy.Escaped});
    volume.ReplayInMemory(TReplayedBlocks(std::move(entries)));
  }
}
