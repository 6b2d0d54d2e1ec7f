#pragma once
// Where a file's data lies: the one interface between logical blocks of a
// file and blocks of the volume. Every reader and writer of file data goes
// through it; the kind of map (the ext2 block map, the ext4 extent tree) is
// chosen per inode by FileMapOf and no caller knows which it has.
#include "volume/Numbers.h"

#include <cstdint>
#include <memory>

class TBlock;
class TINode;
class TLinuxPartition;

// What lies at a block of a file and how far the same goes on.
struct TFileRun
{
  enum TKind {
    Mapped,    // data in blocks Physical, Physical + 1, ...
    Hole,      // nothing stored: reads as zeros
    Unwritten, // blocks Physical... allocated but not yet written: reads as zeros
  };
  TKind Kind = Hole;
  TBlockNo Physical{};
  // Blocks the run covers from the block asked for on: at least 1 below
  // TFileMap::MaxBlocks, 0 past it. A run need not be the longest one.
  uint64_t Length = 0;
};

// What happens at each place of a walk over a map (TFileMap::Walk), in file
// order; the walk itself never changes.
class TFileMapPolicy
{
public:
  virtual ~TFileMapPolicy() = default;

  // Block maps: direct pointers that are 0 are visited as holes (true) or
  // passed over without counting (false).
  virtual bool VisitsZeroDirect() const { return false; }

  // A data block; remaining = size - bytes accounted so far (may be 0 for the
  // first block). Returns how many bytes this block accounts for.
  virtual uint64_t Leaf(TBlockNo block, uint64_t remaining) = 0;

  // A hole of `bytes` bytes (what the map leaves unstored, bounded by what is
  // left of the size). Returns the bytes it accounts for; by default the hole
  // holds nothing to act on.
  virtual uint64_t Hole(uint64_t bytes) { return bytes; }

  // An allocated block not yet written (extent trees), `bytes` of the file:
  // by default read as a hole.
  virtual uint64_t Unwritten(TBlockNo /*block*/, uint64_t bytes) { return Hole(bytes); }

  // A nonzero block number, data or map block, that the policy leaves out: it
  // is accounted as a hole and nothing below it is visited.
  virtual bool PassesOver(TBlockNo /*block*/) { return false; }

  // Checked after every visit besides the size.
  virtual bool Stop() { return false; }

  // A block of the map itself (pointer block, extent tree node) at level 1 or
  // more (1: it names data blocks) is about to be locked (its number is not
  // yet checked): a policy that holds back work does it now, so an error
  // there leaves it done as a walk block by block would.
  virtual void BeforeMapBlock(TBlockNo /*block*/, int /*level*/) {}

  // A map block after everything below it was visited (post order), while it
  // is still locked: freeing releases it here.
  virtual void MapBlockDone(TBlock& /*block*/, int /*level*/) {}

  // The walk ended without an error (the policy may flush what it holds).
  virtual void Finish() {}
};

class TFileMap
{
public:
  virtual ~TFileMap() = default;

  // --- Reading ---
  // What lies at block `logical` of the file. Errors of the block locks pass
  // out.
  virtual TFileRun Lookup(TFileBlock logical) = 0;
  // Visits the map in file order, bounded by size bytes; returns the bytes
  // accounted for. Errors of the block locks pass out; the locks taken are
  // released on the way.
  virtual uint64_t Walk(TFileMapPolicy& policy, uint64_t size) = 0;

  // --- Sizes ---
  // The most data blocks a map of this kind holds.
  virtual uint64_t MaxBlocks() const = 0;
  // The blocks of the map itself that a file of `dataBlocks` blocks needs.
  virtual uint64_t MapBlocksFor(uint64_t dataBlocks) const = 0;

  // --- Writing (a map that cannot be written raises EEngineError) ---
  // Maps logical block `logical` (the first one past the end) to a newly
  // allocated block and returns it; the map blocks it needed are allocated
  // first (from the inode's goal group) and counted in `mapBlocks`. On an
  // error nothing was allocated or linked.
  virtual TBlockNo Append(TFileBlock logical, int& mapBlocks) = 0;
  // Empties the map in the record (what it named is freed by a walk first).
  virtual void Clear() = 0;

  // The level-3 lines of the inode dump that show the map.
  virtual void Dump() const = 0;
};

// The map of this inode's record, as its flags say.
std::unique_ptr<TFileMap> FileMapOf(TINode& inode);

// The sizes of the map a file made on this volume gets (a new record's, a
// block map), for checks made before the file exists: MaxBlocks, and
// MapBlocksFor(dataBlocks).
struct TNewFileMapSizes
{
  uint64_t MaxBlocks = 0;
  uint64_t MapBlocks = 0;
};
TNewFileMapSizes NewFileMapSizes(const TLinuxPartition& volume, uint64_t dataBlocks);

// inode.Map().Walk(policy, size), bounded by TINode::Size() by default.
uint64_t WalkFileMap(TINode& inode, TFileMapPolicy& policy);
uint64_t WalkFileMap(TINode& inode, TFileMapPolicy& policy, uint64_t size);
