#include "files/INode.h"

#include "engine/BlockGroup.h"
#include "engine/EngineError.h"
#include "engine/LinuxPartition.h"
#include "files/FileMap.h"

namespace {

TINodeNo Checked(TLinuxPartition& volume, TINodeNo n)
{
  if (n < 1 || n > volume.Superblock().s_inodes_count())
    throw EEngineError("INode number " + std::to_string(n) + " is out of range!");
  return n;
}

} // namespace

TINode::TINode(TLinuxPartition& volume, TINodeNo inodeNumber)
  : Volume(volume), InodeNumber(Checked(volume, inodeNumber)), Group(volume.GroupOfINode(inodeNumber)),
    Index(static_cast<int>((inodeNumber - 1) % volume.Superblock().s_inodes_per_group())), GoalGroup(Group),
    PtrsPerBlock(volume.EntriesPerIndirectBlock()), PtrsPerBlock2(int64_t{PtrsPerBlock} * PtrsPerBlock),
    PtrsPerBlock3(PtrsPerBlock2 * PtrsPerBlock)
{
  Rec = TINodeRecord(volume.LockBlockGroup(Group).INodeRecord(Index));
}

TINode::TModified& TINode::TModified::operator=(bool value)
{
  Value = value;
  if (value)
    if (TBlockGroup* group = Owner.Volume.LoadedBlockGroup(Owner.Group))
      group->MarkChanged(Owner.Rec.Data(), static_cast<size_t>(Owner.Volume.InodeSize()));
  return *this;
}

TINode::~TINode()
{
  if (Modified)
    if (TBlockGroup* group = Volume.LoadedBlockGroup(Group))
      group->MarkChanged(Rec.Data(), static_cast<size_t>(Volume.InodeSize()));
  try {
    Volume.UnLockBlockGroup(Group);
  } catch (...) {
    // Only a closed volume refuses; nothing is left to unlock then.
  }
}

TFileMap& TINode::Map()
{
  if (!FileMap)
    FileMap = FileMapOf(*this);
  return *FileMap;
}

uint64_t TINode::Size() const
{
  uint64_t size = Rec.i_size();
  if (Rec.IsRegular() && Volume.HasLargeFiles())
    size |= static_cast<uint64_t>(Rec.i_size_high()) << 32;
  return size;
}

void TINode::SetSize(uint64_t size)
{
  Rec.Set_i_size(static_cast<uint32_t>(size));
  if (Rec.IsRegular() && Volume.HasLargeFiles())
    Rec.Set_i_size_high(static_cast<uint32_t>(size >> 32));
}

bool TINode::IsFastSymbolicLink() const
{
  if (!Rec.IsSymbolicLink())
    return false;
  // A fast link keeps its target in the block map and counts no data block
  // (an extended-attribute block may still be counted). The count alone
  // decides, as in the kernel: a map of link text must never be taken for
  // block numbers, whatever the size claims.
  return Rec.i_blocks() == AttributeBlockSectors();
}

bool TINode::HasDataBlocks() const
{
  switch (Rec.FileType()) {
  case S_IFREG_TYPE:
  case S_IFDIR_TYPE: return true;
  case S_IFLNK_TYPE: return !IsFastSymbolicLink();
  default: return false;
  }
}
