// Writing changed metadata back while the volume stays open, so that a command
// that has finished is on the device even if the program is killed later; and
// the rules for which groups carry copies of the superblock and descriptors.
#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/Features.h"
#include "volume/Messages.h"
#include "platform/DeviceTable.h"
#include "platform/ErrorCodes.h"
#include "platform/MountCheck.h"
#include "volume/LinuxPartition.h"

#include <algorithm>

namespace {

// 3, 5 and 7 to some power: the groups (from 0) that keep sparse copies.
bool IsPowerOf(uint32_t n, uint32_t base)
{
  while (n > 1 && n % base == 0)
    n /= base;
  return n == 1;
}

} // namespace

bool TLinuxPartition::GroupCarriesCopies(TGroupNo g) const
{
  if (!Super.HasRoCompat(EXT2_FEATURE_RO_COMPAT_SPARSE_SUPER))
    return true;
  const uint32_t index = g - 1;
  return index <= 1 || IsPowerOf(index, 3) || IsPowerOf(index, 5) || IsPowerOf(index, 7);
}

void TLinuxPartition::Flush() { WriteBack(true); }

// The counts in the descriptors and the superblock wait for Flush or Close:
// stale on the device after a crash, they are what e2fsck recounts, and two
// writes fewer for every file a command makes.
void TLinuxPartition::WriteInOrder()
{
  if (!Handle.IsOpen() || !HasGroupList)
    return;
  SettleCaches();
  MetaCache->WriteBack(TMetadataKind::Bitmap);
  MetaCache->WriteBack(TMetadataKind::Table);
  if (ApplyPendingFrees())
    MetaCache->WriteBack(TMetadataKind::Bitmap);
}

void TLinuxPartition::WriteBack(bool superblock)
{
  if (!Handle.IsOpen() || !HasGroupList)
    return;
  WriteInOrder();
  WriteDescriptors();
  if (superblock)
    SaveSuperblock();
}

void TLinuxPartition::Sync()
{
  Flush();
  if (Handle.IsOpen() && !Handle.Sync())
    RaiseWriteFailed();
}

void TLinuxPartition::MarkBeingWritten()
{
  if (BeingWritten || !Handle.IsOpen() || !Writable)
    return;
  BeingWritten = true;
  Super.Set_s_state(static_cast<uint16_t>(Super.s_state() & ~EXT2_VALID_FS));
  SuperblockModified = true;
  const int64_t sectors = 1024 / BytesPerSector;
  WriteSectors(sectors, sectors, Super.Data());
  if (!Handle.Sync())
    RaiseWriteFailed();
}

void TLinuxPartition::CloseWriting()
{
  if (!Handle.IsOpen())
    return;
  WriteBack(false);
  if (!BeingWritten && !SuperblockModified && !SuperblockCopiesModified)
    return;
  MarkBeingWritten();
  // Everything else is on stable storage before the state says clean.
  if (!Handle.Sync())
    RaiseWriteFailed();
  Super.Set_s_state(StateAtOpen);
  SuperblockModified = true;
  SaveSuperblock(true);
  if (!Handle.Sync())
    RaiseWriteFailed();
  BeingWritten = false;
}

void TLinuxPartition::SettleCaches()
{
  for (auto& [type, cache] : Caches)
    cache->SettleAll();
}

void TLinuxPartition::SettleCachedBlock(TBlockNo number)
{
  if (number == 0)
    return;
  for (auto& [type, cache] : Caches)
    cache->Settle(number);
}

void TLinuxPartition::DropCachedBlock(TBlockNo number)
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

void TLinuxPartition::KeepOffUnchecked()
{
  StateKeptReadOnly = false;
  const uint16_t state = Super.s_state();
  const bool clean = (state & EXT2_VALID_FS) != 0 && (state & EXT2_ERROR_FS) == 0;
  if (clean || Forced)
    return;
  const std::string why = (state & EXT2_ERROR_FS) != 0 ? "its state says errors were found on it"
                                                        : "its state says it was not cleanly unmounted";
  DebugLog("Writing disabled on " + DisplayName() + ": " + why + "; check it with e2fsck -f first", dlOff);
  StateKeptReadOnly = true;
  ReopenReadOnly();
}

void TLinuxPartition::ReopenReadOnly()
{
  Writable = false;
  Handle.Close();
  if (!Handle.Open(Path, TAccess::Read, TShare::Read, TDisposition::OpenExisting)) {
    const uint32_t code = GetLastError();
    const int error = LastErrno();
    ShowErrorMessage("Error opening device err=" + std::to_string(code));
    throw EDeviceOpenError(Path, code, error);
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
  ReopenReadOnly();
}
