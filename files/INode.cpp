#include "files/INode.h"

#include "volume/BlockGroup.h"
#include "volume/Checksum.h"
#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/FileMap.h"
#include "files/InlineData.h"
#include "files/INodeChecksums.h"

#include <unordered_set>

namespace {

TINodeNo Checked(TLinuxPartition& volume, TINodeNo n)
{
  if (n < 1 || n > volume.Geometry().Superblock().s_inodes_count())
    throw EEngineError("INode number " + std::to_string(n.Value()) + " is out of range!");
  return n;
}

// The inodes of an open volume whose checksum mismatch was reported: each
// once, however often it is opened.
class TReportedINodes : public IVolumeCache
{
public:
  explicit TReportedINodes(TLinuxPartition&) {}
  bool First(uint32_t n) { return Numbers.insert(n).second; }

private:
  std::unordered_set<uint32_t> Numbers;
};

} // namespace

TINode::TINode(TLinuxPartition& volume, TINodeNo inodeNumber)
  : Volume(volume), InodeNumber(Checked(volume, inodeNumber)), Group(volume.Geometry().GroupOfINode(inodeNumber)),
    Index(static_cast<int>((inodeNumber.Value() - 1) % volume.Geometry().Superblock().s_inodes_per_group())), GoalGroup(Group)
{
  TBlockGroup& group = volume.Groups().LockBlockGroup(Group);
  try {
    Rec = TINodeRecord(group.INodeRecord(Index, RecordBlock));
  } catch (...) {
    volume.Groups().UnLockBlockGroup(Group);
    throw;
  }
  if (Checksum() == TChecksum::Fails && volume.Cache<TReportedINodes>().First(InodeNumber.Value()))
    DebugWarning("Checksum mismatch in inode " + std::to_string(InodeNumber.Value()));
}

TChecksum TINode::Checksum() const
{
  const TSuperblock& s = Volume.Geometry().Superblock();
  if (!s.HasMetadataChecksums())
    return TChecksum::None;
  return INodeChecksum(Rec.Data(), Volume.Geometry().InodeSize(), MetadataChecksumSeed(s), InodeNumber.Value());
}

TINode::TModified& TINode::TModified::operator=(bool value)
{
  Value = value;
  if (value)
    Owner.RecordBlock.MarkChanged();
  return *this;
}

TINode::~TINode()
{
  if (Modified)
    RecordBlock.MarkChanged();
  try {
    Volume.Groups().UnLockBlockGroup(Group);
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

// The high half counts for regular files, and for every kind on large_dir
// volumes (directories past 4 GiB); elsewhere the field is the old i_dir_acl.
bool TINode::HasSizeHigh() const
{
  return Volume.Geometry().HasLargeFiles() &&
         (Rec.IsRegular() || Volume.Geometry().Superblock().HasIncompat(EXT4_FEATURE_INCOMPAT_LARGEDIR));
}

TLargeINode TINode::Large() const { return TLargeINode(Rec.Data(), Volume.Geometry().InodeSize()); }

uint64_t TINode::Size() const
{
  uint64_t size = Rec.i_size();
  if (HasSizeHigh())
    size |= static_cast<uint64_t>(Rec.i_size_high()) << 32;
  return size;
}

void TINode::SetSize(uint64_t size)
{
  Rec.Set_i_size(static_cast<uint32_t>(size));
  if (HasSizeHigh())
    Rec.Set_i_size_high(static_cast<uint32_t>(size >> 32));
}

bool TINode::IsFastSymbolicLink() const
{
  // A link kept inline has its target in i_block and "system.data".
  if (!Rec.IsSymbolicLink() || KeepsDataInline(*this))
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
