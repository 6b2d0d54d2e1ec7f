#include "files/BlockMap.h"

#include "engine/Block.h"
#include "engine/LinuxPartition.h"
#include "files/INode.h"

#include <algorithm>

namespace {

class TWalk
{
public:
  TWalk(TINode& inode, TBlockMapPolicy& policy, uint64_t size)
    : Volume(inode.Volume), Policy(policy), Size(size), BlockSize(static_cast<uint64_t>(inode.Volume.BlockSize())),
      Pointers(inode.PtrsPerBlock)
  {
  }

  uint64_t Run(const TINodeRecord& rec)
  {
    for (int i = 0; i < EXT2_NDIR_BLOCKS; ++i) {
      uint32_t block = rec.i_block(i);
      if (block == 0 && !Policy.VisitsZeroDirect())
        continue; // passed over: nothing accounted, nothing to check
      Visit(block, 0);
      if (Done())
        return Finish();
    }
    // Checked before each tree too: passed-over direct pointers check nothing.
    for (int level = 1; level <= 3 && !Done(); ++level)
      Visit(rec.i_block(EXT2_IND_BLOCK + level - 1), level);
    return Finish();
  }

private:
  bool Done() { return Accounted >= Size || Policy.Stop(); }

  uint64_t Finish()
  {
    Policy.Finish();
    return Accounted;
  }

  // The bytes of data that a pointer at this level covers.
  uint64_t Span(int level) const
  {
    uint64_t blocks = 1;
    for (int l = 0; l < level; ++l)
      blocks *= static_cast<uint64_t>(Pointers);
    return blocks * BlockSize;
  }

  void Visit(uint32_t block, int level)
  {
    uint64_t remaining = Size > Accounted ? Size - Accounted : 0;
    if (block == 0 || Policy.PassesOver(block)) {
      // A hole: everything below a zero pointer is zero, so it is accounted in
      // one step instead of a walk over zeros.
      Accounted += Policy.Hole(std::min(Span(level), remaining));
      return;
    }
    if (level == 0) {
      Accounted += Policy.Leaf(block, remaining);
      return;
    }
    Policy.BeforePointerBlock(block, level);
    TBlock pointers(Volume, block);
    for (int e = 1; e <= Pointers; ++e) {
      Visit(pointers.Entry(e), level - 1);
      if (Done())
        break;
    }
    Policy.PointerBlockDone(pointers, level);
    pointers.Release();
  }

  TLinuxPartition& Volume;
  TBlockMapPolicy& Policy;
  const uint64_t Size;
  const uint64_t BlockSize;
  const int Pointers;
  uint64_t Accounted = 0;
};

} // namespace

uint64_t WalkBlockMap(TINode& inode, TBlockMapPolicy& policy, uint64_t size)
{
  return TWalk(inode, policy, size).Run(inode.Rec);
}

uint64_t WalkBlockMap(TINode& inode, TBlockMapPolicy& policy) { return WalkBlockMap(inode, policy, inode.Size()); }
