// Handing out and taking back inodes and blocks on the loaded groups' bitmaps.
// Every bit change keeps the group's and the superblock's free counts in step
// and marks what Close and Flush must write back.
#include "volume/Block.h"
#include "volume/BlockGroup.h"
#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "volume/VolumeGroups.h"

#include <algorithm>

namespace {

// The inode and block bitmaps differ only in where they lie, how far a search
// may go and what the log says; everything else is this one piece.
class TBitmap
{
public:
  TBitmap(TBlockGroup& group, bool inodes) : Group(group), Inodes(inodes), Volume(group.Volume())
  {
    const TSuperblock& s = Volume.Geometry().Superblock();
    Bits = inodes ? group.InodeBitmap() : group.BlockBitmap();
    SearchFrom = inodes ? &group.INodeSearchFrom : &group.BlockSearchFrom;
    const int64_t perGroup = inodes ? s.s_inodes_per_group() : s.s_blocks_per_group();
    // Bits of a final partial byte are never handed out.
    int64_t limit = perGroup / 8 * 8;
    if (inodes) {
      if (group.GroupNumber() == 1)
        FirstBit = std::min(FirstINodeBit(s), limit);
    } else {
      // Bits past the end of the volume (the last group's tail) never name a block.
      int64_t firstBlock = s.s_first_data_block() + static_cast<int64_t>(group.GroupNumber().Value() - 1) * perGroup;
      limit = std::min(limit, static_cast<int64_t>(s.s_blocks_count()) - firstBlock);
    }
    Limit = std::max<int64_t>(limit, 0);
  }

  // Inodes 1 to 16 are never handed out, nor any below s_first_ino: group 1's
  // search starts at this bit.
  static int64_t FirstINodeBit(const TSuperblock& s)
  {
    if (s.s_rev_level() >= 1 && s.s_first_ino() > 17)
      return static_cast<int64_t>(s.s_first_ino()) - 1;
    return 16;
  }

  // Free bits that a search would never hand out (group 1's reserved start).
  int FreeBelowFirstBit() const
  {
    int free = 0;
    for (int64_t bit = 0; bit < FirstBit; ++bit)
      free += Test(static_cast<int>(bit)) ? 0 : 1;
    return free;
  }

  bool Allocated(int bit) const
  {
    bool set = Test(bit);
    if (DebugLogWants(dlHigh))
      DebugLog(std::string(Item()) + (set ? " is allocated" : " is free"), dlHigh);
    return set;
  }

  void SetAllocated(int bit, bool state)
  {
    if (Allocated(bit) == state)
      return;
    uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    TGroupDescriptor d = Group.Descriptor();
    TSuperblock& s = Volume.Geometry().Superblock();
    uint32_t groupFree = Inodes ? d.bg_free_inodes_count() : d.bg_free_blocks_count();
    uint32_t volumeFree = Inodes ? s.s_free_inodes_count() : s.s_free_blocks_count();
    if (state) {
      Bits[bit / 8] |= mask;
      // Counts that already say 0 stay 0 rather than wrap.
      groupFree = groupFree > 0 ? groupFree - 1 : 0;
      volumeFree = volumeFree > 0 ? volumeFree - 1 : 0;
    } else {
      Bits[bit / 8] &= static_cast<uint8_t>(~mask);
      groupFree = std::min(groupFree + 1, 0xFFFFu);
      ++volumeFree;
      *SearchFrom = std::min(*SearchFrom, bit / 8);
    }
    if (Inodes) {
      d.Set_bg_free_inodes_count(static_cast<uint16_t>(groupFree));
      s.Set_s_free_inodes_count(volumeFree);
    } else {
      d.Set_bg_free_blocks_count(static_cast<uint16_t>(groupFree));
      s.Set_s_free_blocks_count(volumeFree);
    }
    Volume.WriteBack().MarkDescriptorsModified();
    Volume.WriteBack().MarkSuperblockModified();
    Group.MarkBitmapChanged(Inodes);
  }

  int AllocateFirstFree()
  {
    int bit = FirstFree();
    if (bit < 0)
      throw EEngineError(std::string("No more free ") + Item() + "s in group " + std::to_string(Group.GroupNumber().Value()));
    if (Allocated(bit))
      DebugLog(std::string(Item()) + " is already allocated!!!!!!", dlOff);
    SetAllocated(bit, true);
    if (!Allocated(bit))
      DebugLog(std::string(Item()) + " is not allocated!!!!!!", dlOff);
    return bit;
  }

private:
  const char* Item() const { return Inodes ? "INode" : "Block"; }
  bool Test(int bit) const { return (Bits[bit / 8] >> (bit % 8)) & 1; }

  // Whole bytes in use are passed over eight bits at a time; the bytes below
  // the group's search start are known to be full.
  int FirstFree()
  {
    const int bytes = static_cast<int>((Limit + 7) / 8);
    int byte = std::max(*SearchFrom, static_cast<int>(FirstBit / 8));
    for (; byte < bytes; ++byte) {
      uint8_t b = Bits[byte];
      if (byte == FirstBit / 8)
        b |= static_cast<uint8_t>((1u << (FirstBit % 8)) - 1);
      if (b == 0xFF)
        continue;
      int bit = 8 * byte + __builtin_ctz(static_cast<unsigned>(~b & 0xFF));
      if (bit >= Limit)
        break;
      *SearchFrom = byte;
      return bit;
    }
    *SearchFrom = std::min(byte, bytes);
    return -1;
  }

  TBlockGroup& Group;
  bool Inodes;
  TLinuxPartition& Volume;
  uint8_t* Bits = nullptr;
  int* SearchFrom = nullptr;
  int64_t FirstBit = 0;
  int64_t Limit = 0;
};

// A group lock held for one bitmap change, given back on every path.
class TGroupLock
{
public:
  TGroupLock(TLinuxPartition& volume, TGroupNo g) : Volume(volume), Number(g), Group(volume.Groups().LockBlockGroup(g)) {}
  ~TGroupLock()
  {
    try {
      Volume.Groups().UnLockBlockGroup(Number);
    } catch (...) {
    }
  }
  TGroupLock(const TGroupLock&) = delete;
  TGroupLock& operator=(const TGroupLock&) = delete;

  TLinuxPartition& Volume;
  TGroupNo Number;
  TBlockGroup& Group;
};

int64_t FreeCount(TLinuxPartition& volume, TGroupNo g, bool inodes)
{
  TGroupDescriptor d = volume.Geometry().GroupDescriptor(g);
  return inodes ? d.bg_free_inodes_count() : d.bg_free_blocks_count();
}

// What a group can still hand out. Group 1 counts its reserved inodes 12 to
// 16 as free although no search hands them out; left in, they would keep the
// allocator on a group that has nothing to give while others have plenty.
int64_t UsableCount(TLinuxPartition& volume, TGroupNo g, bool inodes)
{
  int64_t count = FreeCount(volume, g, inodes);
  if (inodes && g == 1 && count > 0) {
    TGroupLock lock(volume, TGroupNo(1));
    count = std::max<int64_t>(0, count - TBitmap(lock.Group, true).FreeBelowFirstBit());
  }
  return count;
}

TGroupNo BestGroup(TLinuxPartition& volume, bool inodes)
{
  const bool log = DebugLogWants(dlHigh);
  const char* label = inodes ? "Free INodes " : "Free Blocks ";
  TGroupNo best(1);
  int64_t most = UsableCount(volume, TGroupNo(1), inodes);
  for (TGroupNo g(1); g <= volume.Geometry().GroupCount(); ++g) {
    int64_t count = UsableCount(volume, g, inodes);
    if (log) {
      DebugLog("Group " + std::to_string(g.Value()), dlHigh);
      DebugLog(label + std::to_string(count), dlHigh);
    }
    if (count > most) {
      best = g;
      most = count;
    }
  }
  if (log)
    DebugLog("Group " + std::to_string(best.Value()) + " wins", dlHigh);
  return best;
}

// The bit of the preferred group (or of the best one when it has nothing free).
int AllocateBit(TLinuxPartition& volume, TGroupNo& preference, bool inodes)
{
  if (preference == 0 ||
      (preference <= volume.Geometry().GroupCount() && UsableCount(volume, preference, inodes) == 0))
    preference = BestGroup(volume, inodes);
  TGroupLock lock(volume, preference);
  return TBitmap(lock.Group, inodes).AllocateFirstFree();
}

// The blocks a group keeps for the filesystem: the superblock and descriptor
// copies with the room reserved for the table's growth, the bitmaps and the
// inode table.
bool IsMetadataBlock(TLinuxPartition& volume, TGroupNo g, TBlockNo b)
{
  const TSuperblock& s = volume.Geometry().Superblock();
  const uint64_t start = s.s_first_data_block() + static_cast<uint64_t>(g.Value() - 1) * s.s_blocks_per_group();
  if (volume.Geometry().GroupCarriesCopies(g)) {
    uint64_t copies = 1 + static_cast<uint64_t>(volume.Geometry().DescriptorBlocks());
    if (s.HasCompat(EXT2_FEATURE_COMPAT_RESIZE_INODE))
      copies += s.s_reserved_gdt_blocks();
    if (b - start < copies)
      return true;
  }
  const TGroupDescriptor d = volume.Geometry().GroupDescriptor(g);
  auto within = [b](uint64_t area, int count) { return b >= area && b - area < static_cast<uint64_t>(count); };
  return within(d.bg_block_bitmap(), volume.Geometry().BlockBitmapBlocks()) ||
         within(d.bg_inode_bitmap(), volume.Geometry().InodeBitmapBlocks()) ||
         within(d.bg_inode_table(), volume.Geometry().InodeTableBlocks());
}

} // namespace

// --- TBlockGroup ---

int TBlockGroup::AllocateINode() { return TBitmap(*this, true).AllocateFirstFree(); }
bool TBlockGroup::INodeAllocated(int bit) { return TBitmap(*this, true).Allocated(bit); }
void TBlockGroup::SetINodeAllocated(int bit, bool state) { TBitmap(*this, true).SetAllocated(bit, state); }
int TBlockGroup::AllocateBlock() { return TBitmap(*this, false).AllocateFirstFree(); }
bool TBlockGroup::BlockAllocated(int bit) { return TBitmap(*this, false).Allocated(bit); }
void TBlockGroup::SetBlockAllocated(int bit, bool state) { TBitmap(*this, false).SetAllocated(bit, state); }

// --- TVolumeGroups ---

TGroupNo TVolumeGroups::BestGroupForINode() { return BestGroup(Volume, true); }
TGroupNo TVolumeGroups::BestGroupForBlock() { return BestGroup(Volume, false); }

TINodeNo TVolumeGroups::TakeFreeINode(TGroupNo& preference)
{
  const TSuperblock& super = Volume.Geometry().Superblock();
  const int bit = AllocateBit(Volume, preference, true);
  return TINodeNo((preference.Value() - 1) * super.s_inodes_per_group() + static_cast<uint32_t>(bit) + 1);
}

TBlockNo TVolumeGroups::AllocateBlock(TGroupNo& preference)
{
  const TSuperblock& super = Volume.Geometry().Superblock();
  for (;;) {
    const int bit = AllocateBit(Volume, preference, false);
    const TBlockNo b(super.s_first_data_block() + static_cast<uint64_t>(preference.Value() - 1) * super.s_blocks_per_group() +
                     static_cast<uint32_t>(bit));
    // A damaged bitmap may show the filesystem's own blocks as free: they stay
    // in use (the bit is set now) and the search goes on.
    if (!IsMetadataBlock(Volume, preference, b))
      return b;
    DebugWarning("Block " + std::to_string(b.Value()) + " holds filesystem metadata but was marked free; kept in use");
  }
}

void TVolumeGroups::FreeINode(TINodeNo n)
{
  const TSuperblock& super = Volume.Geometry().Superblock();
  if (n < 1 || n > super.s_inodes_count())
    throw EEngineError("INode number " + std::to_string(n.Value()) + " is out of range!");
  PendingINodeFrees.push_back(n);
}

void TVolumeGroups::FreeBlock(TBlockNo b)
{
  const TSuperblock& super = Volume.Geometry().Superblock();
  if (b == 0)
    return;
  const uint64_t first = super.s_first_data_block();
  // A number outside the volume would clear a bit of the bitmap's padding.
  if (b < first || b >= super.BlocksCount())
    RaiseBlockOutOfRange(b);
  const TGroupNo g(static_cast<uint32_t>((b.Value() - first) / super.s_blocks_per_group() + 1));
  // A corrupt map may name the filesystem's own blocks: freed, they would be
  // handed out and overwritten.
  if (IsMetadataBlock(Volume, g, b)) {
    DebugWarning("Block " + std::to_string(b.Value()) + " holds filesystem metadata; not freed");
    return;
  }
  Volume.Blocks().Caches().Drop(b);
  PendingBlockFrees.push_back(b);
}

bool TVolumeGroups::ApplyPendingFrees()
{
  if (PendingBlockFrees.empty() && PendingINodeFrees.empty())
    return false;
  const std::vector<TBlockNo> blocks = std::move(PendingBlockFrees);
  const std::vector<TINodeNo> inodes = std::move(PendingINodeFrees);
  PendingBlockFrees.clear();
  PendingINodeFrees.clear();
  const TSuperblock& super = Volume.Geometry().Superblock();
  const uint64_t first = super.s_first_data_block();
  const uint64_t perGroup = super.s_blocks_per_group();
  for (TBlockNo b : blocks) {
    TGroupLock lock(Volume, TGroupNo(static_cast<uint32_t>((b.Value() - first) / perGroup + 1)));
    lock.Group.SetBlockAllocated(static_cast<int>((b.Value() - first) % perGroup), false);
  }
  for (TINodeNo n : inodes) {
    TGroupLock lock(Volume, Volume.Geometry().GroupOfINode(n));
    lock.Group.SetINodeAllocated(static_cast<int>((n.Value() - 1) % super.s_inodes_per_group()), false);
  }
  return true;
}

int TVolumeGroups::FreeBlockCount()
{
  int64_t total = 0;
  for (TGroupNo g(1); g <= Volume.Geometry().GroupCount(); ++g)
    total += FreeCount(Volume, g, false);
  return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}
