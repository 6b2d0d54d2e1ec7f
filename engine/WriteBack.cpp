// Writing changed metadata back while the volume stays open, so that a command
// that has finished is on the device even if the program is killed later; and
// the rules for which groups carry copies of the superblock and descriptors.
#include "engine/BlockGroup.h"
#include "engine/DebugLog.h"
#include "engine/EngineError.h"
#include "engine/Features.h"
#include "engine/Messages.h"
#include "engine/platform/DeviceTable.h"
#include "engine/platform/ErrorCodes.h"
#include "engine/platform/MountCheck.h"
#include "engine/LinuxPartition.h"

namespace {

// 3, 5 and 7 to some power: the groups (from 0) that keep sparse copies.
bool IsPowerOf(int n, int base)
{
  while (n > 1 && n % base == 0)
    n /= base;
  return n == 1;
}

} // namespace

bool TLinuxPartition::GroupCarriesCopies(int g) const
{
  if (!Super.HasRoCompat(EXT2_FEATURE_RO_COMPAT_SPARSE_SUPER))
    return true;
  int index = g - 1;
  return index <= 1 || IsPowerOf(index, 3) || IsPowerOf(index, 5) || IsPowerOf(index, 7);
}

void TBlockGroup::WriteBack()
{
  if (!Modified || Released)
    return;
  if (Contiguous)
    Vol.SaveBlocks(Run.get(), static_cast<uint32_t>(Start), Vol.MetadataBlocksPerGroup());
  else
    SaveAreas();
  Modified = false;
}

void TLinuxPartition::Flush()
{
  if (!Handle.IsOpen())
    return;
  SettleCaches();
  for (auto& slot : GroupSlots)
    if (slot)
      slot->WriteBack();
  WriteDescriptors();
  SaveSuperblock();
}

void TLinuxPartition::Sync()
{
  Flush();
  if (Handle.IsOpen() && !Handle.Sync()) {
    DebugLog("Write failed error=" + std::to_string(GetLastError()), dlOff);
    throw EEngineError("Write failed");
  }
}

void TLinuxPartition::SettleCaches()
{
  for (auto& [type, cache] : Caches)
    cache->SettleAll();
}

void TLinuxPartition::SettleCachedBlock(uint32_t number)
{
  if (number == 0)
    return;
  for (auto& [type, cache] : Caches)
    cache->Settle(number);
}

void TLinuxPartition::DropCachedBlock(uint32_t number)
{
  for (auto& [type, cache] : Caches)
    cache->Drop(number);
}

void TLinuxPartition::KeepOffMounted()
{
  uint32_t error = 0;
  const auto target = TDeviceTable::Instance().Resolve(Path, &error);
  if (!target)
    return; // the open that follows reports it
  if (const auto point = MountedAt(target->HostPath, Start, Length)) {
    DebugLog("Writing disabled on " + DisplayName() + ": the filesystem is mounted at " + *point, dlOff);
    Writable = false;
  }
}

void TLinuxPartition::KeepWritingSafe()
{
  const std::string features = FeaturesBlockingWrites(Super);
  // A journal elsewhere could hold changes we would write over.
  const bool externalJournal = Super.HasCompat(EXT3_FEATURE_COMPAT_HAS_JOURNAL) && Super.s_journal_inum() == 0;
  if (features.empty() && !externalJournal && SuperblockGroup == 1)
    return;
  if (SuperblockGroup != 1)
    DebugLog("Writing disabled on " + DisplayName() + ": its superblock is read from a backup", dlOff);
  else if (!features.empty())
    DebugLog("Writing disabled on " + DisplayName() + ": the volume has features this program cannot write: " + features,
             dlOff);
  else
    DebugLog("Writing disabled on " + DisplayName() + ": its journal lies on another device", dlOff);
  Writable = false;
  Handle.Close();
  if (!Handle.Open(Path, TAccess::Read, TShare::Read, TDisposition::OpenExisting)) {
    const uint32_t code = GetLastError();
    const int error = LastErrno();
    ShowErrorMessage("Error opening device err=" + std::to_string(code));
    throw EDeviceOpenError(Path, code, error);
  }
}
