/*
 * Keeps one slot per block group and fills it when the group is first locked. Create must run
 * before a group can be locked. Destroy releases the loaded groups before dropping them, while
 * Forget drops them as they are. Locking or unlocking a group outside the slots raises.
 */
#include "volume/VolumeGroups.h"

#include "volume/BlockGroup.h"
#include "volume/DebugLog.h"
#include "volume/EngineError.h"

TVolumeGroups::TVolumeGroups(TLinuxPartition& volume) : Volume(volume) {}

// Defined here, where TBlockGroup is a complete type, because the slots' unique_ptr must delete
// it.
TVolumeGroups::~TVolumeGroups() = default;

void TVolumeGroups::Create(uint32_t count)
{
  GroupSlots.clear();
  GroupSlots.resize(count);
  HasGroupList = true;
}

void TVolumeGroups::Destroy()
{
  if (!HasGroupList)
    return;
  for (auto& slot : GroupSlots) {
    if (slot) {
      slot->Release();
      slot.reset();
    }
  }
  GroupSlots.clear();
  HasGroupList = false;
}

void TVolumeGroups::Forget()
{
  GroupSlots.clear();
  HasGroupList = false;
  PendingBlockFrees.clear();
  PendingINodeFrees.clear();
}

TBlockGroup& TVolumeGroups::LockBlockGroup(TGroupNo g)
{
  if (g < 1 || g > GroupSlots.size() || !HasGroupList)
    throw EEngineError("lock attempt on non-existant group");
  auto& slot = GroupSlots[g.Value() - 1];
  if (!slot) {
    if (DebugLogWants(dlMedium))
      DebugLog("LockBlockGroup " + std::to_string(g.Value()), dlMedium);
    slot = std::make_unique<TBlockGroup>(Volume, g);
  }
  slot->Lock();
  return *slot;
}

void TVolumeGroups::UnLockBlockGroup(TGroupNo g)
{
  if (g < 1 || g > GroupSlots.size() || !HasGroupList)
    throw EEngineError("unlock attempt on non-existant group");
  if (DebugLogWants(dlMedium))
    DebugLog("UnLockBlockGroup " + std::to_string(g.Value()), dlMedium);
  // A group that was never locked has an empty slot, and unlocking it does nothing.
  if (auto& slot = GroupSlots[g.Value() - 1])
    slot->Unlock();
}

TBlockGroup* TVolumeGroups::LoadedBlockGroup(TGroupNo g)
{
  if (g < 1 || g > GroupSlots.size() || !HasGroupList)
    return nullptr;
  return GroupSlots[g.Value() - 1].get();
}
