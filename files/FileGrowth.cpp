// The write side of an inode: a fresh record, one more block at the end of the
// block map, and the release of every block the map holds.
#include "volume/Block.h"
#include "volume/BlockGroup.h"
#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "volume/UnixTime.h"
#include "files/DirectoryTail.h"
#include "files/FileMap.h"
#include "files/INode.h"
#include "files/LargeINode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint64_t TwoGiB = uint64_t{1} << 31;
// i_extra_isize of new records: every field up to the project id.
constexpr int NewINodeExtraSize = 32;

// The freeing leaf: every block is freed, pointer blocks after everything
// below them; holes free nothing.
class TBlockFreer : public TFileMapPolicy
{
public:
  explicit TBlockFreer(TLinuxPartition& volume) : Volume(volume) {}

  uint64_t Leaf(TBlockNo block, uint64_t /*remaining*/) override
  {
    Volume.Groups().FreeBlock(block);
    return static_cast<uint64_t>(Volume.Geometry().BlockSize());
  }

  void MapBlockDone(TBlock& block, int /*level*/) override { Volume.Groups().FreeBlock(block.BlockNumber()); }

  // A corrupt map naming a block outside the volume holds nothing there to
  // free; stopping at it would leave the inode half freed.
  bool PassesOver(TBlockNo block) override
  {
    const TSuperblock& s = Volume.Geometry().Superblock();
    if (block >= s.s_first_data_block() && block < s.BlocksCount())
      return false;
    DebugWarning("Block number " + std::to_string(block.Value()) + " is out of range; not freed");
    return true;
  }

private:
  TLinuxPartition& Volume;
};

} // namespace

void TINode::InitNew(uint16_t mode)
{
  // The whole record starts from zero: the last owner's bytes (uid and gid
  // high halves, osd fields, in-inode attributes past 128) must not survive
  // into the new file.
  std::memset(Rec.Data(), 0, static_cast<size_t>(Volume.Geometry().InodeSize()));
  FileMap.reset(); // the flags said what kind of map it was
  Rec.Set_i_mode(mode);
  const auto now = static_cast<uint32_t>(UnixTimeNow());
  Rec.Set_i_atime(now);
  Rec.Set_i_ctime(now);
  Rec.Set_i_mtime(now);
  // As the kernel makes records past 128 bytes: the extra fields it counts
  // hold the nanoseconds and the creation time, and in-inode attributes
  // begin after them.
  if (Volume.Geometry().InodeSize() >= 128 + NewINodeExtraSize) {
    Put16(Rec.Data() + 128, NewINodeExtraSize);
    Put32(Rec.Data() + 0x90, now);
  }
  Modified = true;
}

TBlockNo TINode::AddBlock()
{
  const uint64_t blockSize = static_cast<uint64_t>(Volume.Geometry().BlockSize());
  return AddBlockAt(TFileBlock(Size() / blockSize + (Size() % blockSize > 0 ? 1 : 0)));
}

TBlockNo TINode::AddBlockAt(TFileBlock block)
{
  const uint64_t n = block.Value();
  const uint64_t blockSize = static_cast<uint64_t>(Volume.Geometry().BlockSize());
  if (n * blockSize < Size())
    throw EEngineError("Block " + std::to_string(n) + " of INode " + std::to_string(InodeNumber.Value()) +
                       " lies inside the file: blocks are only appended");
  if (DebugLogWants(dlLow))
    DebugLog("New Block needs to to go in " + std::to_string(n + 1), dlLow);

  TFileMap& map = Map();
  if (n >= map.MaxBlocks())
    throw EEngineError("File is too big for this block size!");
  const uint64_t newSize = (n + 1) * blockSize;
  TSuperblock& super = Volume.Geometry().Superblock();
  const bool large = newSize > TwoGiB - 1;
  if (large && (!Rec.IsRegular() || super.s_rev_level() < 1))
    throw EEngineError(Rec.IsRegular() ? "Files of 2 GiB and more need a revision 1 filesystem!"
                                       : "Directory is too big!");
  // i_blocks counts 512-byte units in 32 bits (2 TiB).
  if (Rec.i_blocks() > UINT32_MAX - 4 * (blockSize / 512))
    throw EEngineError("File is too big for this block size!");

  int mapBlocks = 0;
  const TBlockNo data = map.Append(block, mapBlocks);
  Rec.Set_i_blocks(Rec.i_blocks() + static_cast<uint32_t>(static_cast<uint64_t>(mapBlocks + 1) * (blockSize / 512)));
  SetSize(newSize);
  if (large && !super.HasRoCompat(EXT2_FEATURE_RO_COMPAT_LARGE_FILE)) {
    // As the kernel does: the first file past 2 GiB turns the feature on.
    super.Set_s_feature_ro_compat(super.s_feature_ro_compat() | EXT2_FEATURE_RO_COMPAT_LARGE_FILE);
    Volume.WriteBack().MarkSuperblockModified();
  }
  Rec.Set_i_mtime(static_cast<uint32_t>(UnixTimeNow()));
  Modified = true;
  return data;
}

void TINode::Truncate()
{
  FreeINodeBlocks(*this);
  SetSize(0);
  // An attribute block stays with the inode and stays counted.
  Rec.Set_i_blocks(AttributeBlockSectors());
  Rec.Set_i_mtime(static_cast<uint32_t>(UnixTimeNow()));
  Modified = true;
}

uint32_t TINode::AttributeBlockSectors() const
{
  if (Rec.i_file_acl() == 0 && TLargeINode(Rec.Data(), Volume.Geometry().InodeSize()).FileAclHigh() == 0)
    return 0;
  // A bigalloc volume gives the attribute block a cluster of its own.
  const TSuperblock& s = Volume.Geometry().Superblock();
  const int shift = s.HasRoCompat(EXT4_FEATURE_RO_COMPAT_BIGALLOC) ? static_cast<int>(s.s_log_frag_size() - s.s_log_block_size()) : 0;
  return static_cast<uint32_t>((Volume.Geometry().BlockSize() << std::clamp(shift, 0, 16)) / 512);
}

void FreeINodeBlocks(TINode& inode)
{
  TLinuxPartition& volume = inode.Volume;
  // Device nodes, fifos, sockets and fast links hold no block numbers in
  // their map; walking it would free whatever the bytes happen to name.
  if (inode.HasDataBlocks()) {
    // The whole map, not only what the size covers: a directory's pointer
    // blocks may outlive the entries they held, and would leak.
    TBlockFreer freer(volume);
    WalkFileMap(inode, freer, inode.Map().MaxBlocks() * static_cast<uint64_t>(volume.Geometry().BlockSize()));
  }
  inode.Map().Clear();
  inode.Modified = true;
  volume.Cache<TDirectoryTails>().Forget(inode.InodeNumber);
}

void ReleaseAttributeBlock(TINode& inode)
{
  TLinuxPartition& volume = inode.Volume;
  constexpr uint32_t AttributeMagic = 0xEA020000;
  const TBlockNo b(inode.Rec.i_file_acl());
  if (b == 0)
    return;
  if (b >= volume.Geometry().Superblock().BlocksCount()) {
    DebugWarning("INode " + std::to_string(inode.InodeNumber.Value()) + ": attribute block " + std::to_string(b.Value()) +
                 " lies outside the volume; left alone");
    inode.Rec.Set_i_file_acl(0);
    inode.Modified = true;
    return;
  }
  TBlock block(volume, b);
  if (Get32(block.Data()) != AttributeMagic) {
    DebugWarning("INode " + std::to_string(inode.InodeNumber.Value()) + ": block " + std::to_string(b.Value()) +
                 " is no attribute block; left alone");
  } else {
    // Inodes with the same attributes share one block; the last one frees it.
    uint32_t references = Get32(block.Data() + 4);
    if (references > 1) {
      Put32(block.Data() + 4, references - 1);
      block.Modified = true;
    } else {
      volume.Groups().FreeBlock(b);
    }
  }
  block.Release();
  inode.Rec.Set_i_file_acl(0);
  inode.Modified = true;
}
