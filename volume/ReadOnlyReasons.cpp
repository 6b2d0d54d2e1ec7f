// The checks of Open that keep a volume read-only although writing was
// asked for: what writing could not keep right, an unchecked state, a
// superblock that claims more than its container holds.
#include "volume/DebugLog.h"
#include "volume/Features.h"
#include "volume/LinuxPartition.h"

void TLinuxPartition::KeepOffUnchecked()
{
  // Cleared first, so that NeedsCheck does not repeat the answer of an earlier Open.
  StateKeptReadOnly = false;
  const uint16_t state = Geo.Superblock().s_state();
  // Both bits matter: state 1 is clean, 0 was not cleanly unmounted, and 3 has errors although it
  // was unmounted.
  const bool clean = (state & EXT2_VALID_FS) != 0 && (state & EXT2_ERROR_FS) == 0;
  if (clean || Forced)
    return;
  const std::string why = (state & EXT2_ERROR_FS) != 0 ? "its state says errors were found on it"
                                                        : "its state says it was not cleanly unmounted";
  DebugLog("Writing disabled on " + DisplayName() + ": " + why + "; check it with e2fsck -f first", dlOff);
  StateKeptReadOnly = true;
  Dev.ReopenReadOnly();
}

// Forced is not asked here: ForceWriting lifts the check of the state, not these. When several
// reasons hold, the log names one: the backup, then the features, then the journal.
void TLinuxPartition::KeepWritingSafe()
{
  const TSuperblock& super = Geo.Superblock();
  const std::string features = FeaturesBlockingWrites(super);
  // A journal elsewhere could hold changes we would write over.
  const bool externalJournal = super.HasCompat(EXT3_FEATURE_COMPAT_HAS_JOURNAL) && super.s_journal_inum() == 0;
  // Groups count from 1, so any other number means a backup superblock.
  if (features.empty() && !externalJournal && Geo.SuperblockGroup() == 1)
    return;
  if (Geo.SuperblockGroup() != 1)
    DebugLog("Writing disabled on " + DisplayName() + ": its superblock is read from a backup", dlOff);
  else if (!features.empty())
    DebugLog("Writing disabled on " + DisplayName() + ": the volume has features this program cannot write: " + features,
             dlOff);
  else
    DebugLog("Writing disabled on " + DisplayName() + ": its journal lies on another device", dlOff);
  Dev.ReopenReadOnly();
}

// Reads what the checks recorded in Health, so the descriptors must be loaded and checked first.
// The log names only the first group, a damaged one before one with a wrong checksum.
void TLinuxPartition::KeepOffDamagedDescriptors()
{
  if (!Dev.IsWritable())
    return;
  const std::vector<TGroupNo>& damaged = Health.DamagedDescriptors();
  const std::vector<uint32_t>& mismatched = Health.Checksums().BadDescriptors;
  if (damaged.empty() && mismatched.empty())
    return;
  const std::string why = !damaged.empty()
                            ? "group " + std::to_string(damaged.front().Value()) + " has a damaged descriptor"
                            : "group " + std::to_string(mismatched.front()) + "'s descriptor fails its checksum";
  DebugLog("Writing disabled on " + DisplayName() + ": " + why + "; check it with e2fsck -f first", dlOff);
  Dev.ReopenReadOnly();
}

void TLinuxPartition::KeepWithinContainer()
{
  const int64_t bytes = Dev.ContainerBytes();
  // A negative length gives no bound to compare with.
  if (bytes < 0)
    return;
  const uint64_t blockSize = static_cast<uint64_t>(Geo.BlockSize());
  // Rounds down, as a partial block cannot be used: 10000 bytes hold 2 blocks of 4096, so a claim
  // of 3 is too many.
  const uint64_t held = static_cast<uint64_t>(bytes) / blockSize;
  const uint64_t claimed = Geo.Superblock().BlocksCount();
  if (claimed <= held)
    return;
  auto bytesText = [](uint64_t n) { return std::to_string(n) + " bytes"; };
  // Stops at the largest value instead of wrapping, as a damaged 64-bit count times the block size
  // can pass 64 bits.
  const uint64_t claimedBytes = claimed > UINT64_MAX / blockSize ? UINT64_MAX : claimed * blockSize;
  const std::string sizes = "its superblock says " + std::to_string(claimed) + " blocks of " +
                            std::to_string(blockSize) + " (" + bytesText(claimedBytes) + "), but the " +
                            Dev.ContainerKind() + " holds " + bytesText(static_cast<uint64_t>(bytes)) + " (" +
                            std::to_string(held) + " blocks)";
  // There is no writing to take away here, so a warning is enough.
  if (!Dev.IsWritable()) {
    DebugWarning(DisplayName() + ": " + sizes + "; what lies past its end cannot be read");
    return;
  }
  DebugLog("Writing disabled on " + DisplayName() + ": " + sizes, dlOff);
  Dev.ReopenReadOnly();
}
