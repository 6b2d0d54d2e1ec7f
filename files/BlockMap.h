#pragma once
// The one walk over an inode's block map that every reader and writer shares:
// twelve direct pointers, then the single, double and triple indirect trees,
// in file order, stopping as soon as the bytes accounted for reach the size.
// What happens at each block is a policy; the walk itself never changes.
#include <cstdint>

class TBlock;
class TINode;

class TBlockMapPolicy
{
public:
  virtual ~TBlockMapPolicy() = default;

  // Direct pointers that are 0: visited as holes (true) or passed over without
  // counting (false).
  virtual bool VisitsZeroDirect() const { return false; }

  // A data block; remaining = size - bytes accounted so far (may be 0 for the
  // first direct block). Returns how many bytes this block accounts for.
  virtual uint64_t Leaf(uint32_t block, uint64_t remaining) = 0;

  // A zero pointer: a hole of `bytes` bytes (the blocks below it, bounded by
  // what is left of the size). Returns the bytes it accounts for; by default
  // the hole holds nothing to act on.
  virtual uint64_t Hole(uint64_t bytes) { return bytes; }

  // A nonzero pointer, data or pointer block, that the policy leaves out: it
  // is accounted as a hole and nothing below it is visited.
  virtual bool PassesOver(uint32_t /*block*/) { return false; }

  // Checked after every visit besides the size.
  virtual bool Stop() { return false; }

  // A pointer block at level 1 to 3 is about to be locked (its number is not
  // yet checked): a policy that holds back work does it now, so an error
  // there leaves it done as a walk block by block would.
  virtual void BeforePointerBlock(uint32_t /*block*/, int /*level*/) {}

  // A pointer block at level 1 to 3, after its entries were visited (post
  // order), while it is still locked: freeing releases it here.
  virtual void PointerBlockDone(TBlock& /*block*/, int /*level*/) {}

  // The walk ended without an error (the policy may flush what it holds).
  virtual void Finish() {}
};

// Walks inode's block map, bounded by size (TINode::Size() by default).
// Returns the bytes accounted for. Errors of the block locks pass out; the
// locks taken are released on the way.
uint64_t WalkBlockMap(TINode& inode, TBlockMapPolicy& policy);
uint64_t WalkBlockMap(TINode& inode, TBlockMapPolicy& policy, uint64_t size);
