#include "files/BlockMap.h"

#include "volume/Block.h"
#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "volume/LittleEndian.h"
#include "files/BlockMapEntries.h"
#include "files/INode.h"
#include "files/PointerCache.h"

#include <algorithm>
#include <vector>

namespace {

class TWalk
{
public:
  TWalk(TINode& inode, const TBlockTree& tree, TFileMapPolicy& policy, uint64_t size)
    : Volume(inode.Volume), Tree(tree), Policy(policy), Size(size),
      BlockSize(static_cast<uint64_t>(inode.Volume.Geometry().BlockSize()))
  {
  }

  uint64_t Run(const TINodeRecord& rec)
  {
    for (int i = 0; i < TBlockTree::DirectBlocks; ++i) {
      const TBlockNo block(rec.i_block(i));
      if (block == 0 && !Policy.VisitsZeroDirect())
        continue; // passed over: nothing accounted, nothing to check
      Visit(block, 0);
      if (Done())
        return Finish();
    }
    // Checked before each tree too: passed-over direct pointers check nothing.
    for (int level = 1; level <= TBlockTree::Trees && !Done(); ++level)
      Visit(TBlockNo(rec.i_block(TBlockTree::DirectBlocks + level - 1)), level);
    return Finish();
  }

private:
  bool Done() { return Accounted >= Size || Policy.Stop(); }

  uint64_t Finish()
  {
    Policy.Finish();
    return Accounted;
  }

  void Visit(TBlockNo block, int level)
  {
    uint64_t remaining = Size > Accounted ? Size - Accounted : 0;
    if (block == 0 || Policy.PassesOver(block)) {
      // A hole: everything below a zero pointer is zero, so it is accounted in
      // one step instead of a walk over zeros.
      Accounted += Policy.Hole(std::min(Tree.Span(level) * BlockSize, remaining));
      return;
    }
    if (level == 0) {
      Accounted += Policy.Leaf(block, remaining);
      return;
    }
    Policy.BeforeMapBlock(block, level);
    TBlock pointers(Volume, block);
    const int entries = static_cast<int>(Tree.EntriesPerBlock());
    for (int e = 1; e <= entries; ++e) {
      Visit(PointerEntry(pointers, e), level - 1);
      if (Done())
        break;
    }
    Policy.MapBlockDone(pointers, level);
    pointers.Release();
  }

  TLinuxPartition& Volume;
  const TBlockTree& Tree;
  TFileMapPolicy& Policy;
  const uint64_t Size;
  const uint64_t BlockSize;
  uint64_t Accounted = 0;
};

// Entries from `from` (counted from 1) of a pointer block, or of the direct
// pointers, that go on as the first one does: each the block after the one
// before, or all 0.
uint64_t RunFrom(TBlockNo first, uint64_t count, uint64_t from, TBlockNo (*entry)(const void*, uint64_t),
                 const void* where)
{
  uint64_t length = 1;
  for (uint64_t i = from + 1; i <= count; ++i, ++length) {
    const TBlockNo next = entry(where, i);
    if (first == 0 ? next != 0 : next != first + length)
      break;
  }
  return length;
}

// A block map entry holds 32 bits.
uint32_t EntryOf(TBlockNo block)
{
  if (block > UINT32_MAX)
    RaiseBlockOutOfRange(block);
  return static_cast<uint32_t>(block.Value());
}

} // namespace

TBlockTree BlockTreeOf(const TLinuxPartition& volume)
{
  return TBlockTree(static_cast<uint64_t>(volume.Geometry().EntriesPerIndirectBlock()));
}

TBlockMap::TBlockMap(TINode& inode) : INode(inode), Volume(inode.Volume), Tree(BlockTreeOf(inode.Volume)) {}

uint64_t TBlockMap::Walk(TFileMapPolicy& policy, uint64_t size)
{
  return TWalk(INode, Tree, policy, size).Run(INode.Rec);
}

TFileRun TBlockMap::Lookup(TFileBlock logical)
{
  TBlockTree::TPath path;
  if (!Tree.Locate(logical, path))
    return TFileRun{TFileRun::Hole, {}, 0};
  auto run = [](TBlockNo first, uint64_t length) {
    return first == TBlockNo(0) ? TFileRun{TFileRun::Hole, {}, length} : TFileRun{TFileRun::Mapped, first, length};
  };
  const TINodeRecord& rec = INode.Rec;
  if (path.Levels == 0) {
    auto direct = [](const void* r, uint64_t i) {
      return TBlockNo(static_cast<const TINodeRecord*>(r)->i_block(static_cast<int>(i) - 1));
    };
    const TBlockNo first(rec.i_block(path.Slot));
    return run(first, RunFrom(first, TBlockTree::DirectBlocks, static_cast<uint64_t>(path.Slot) + 1, direct, &rec));
  }
  TBlockNo pointer(rec.i_block(path.Slot));
  for (int level = path.Levels; level >= 1; --level) {
    // Nothing below a zero pointer: a hole to the end of its span.
    if (pointer == 0)
      return run(TBlockNo(), Tree.Span(level) - path.Within % Tree.Span(level));
    TBlock block(Volume, pointer);
    const TBlockNo next = PointerEntry(block, path.Entry[level]);
    if (level == 1) {
      auto entry = [](const void* b, uint64_t i) { return PointerEntry(*static_cast<const TBlock*>(b), static_cast<int>(i)); };
      const uint64_t length =
        RunFrom(next, Tree.EntriesPerBlock(), static_cast<uint64_t>(path.Entry[1]), entry, &block);
      block.Release();
      return run(next, length);
    }
    block.Release();
    pointer = next;
  }
  return run(TBlockNo(), 1); // not reached: every tree has a level 1
}

TBlockNo TBlockMap::Append(TFileBlock logical, int& mapBlocks)
{
  TBlockTree::TPath path;
  if (!Tree.Locate(logical, path))
    throw EEngineError("File is too big for this block size!");
  TINodeRecord& rec = INode.Rec;
  TPointerCache& pointers = Volume.Cache<TPointerCache>();
  auto entryAt = [&](int level, TBlockNo block, bool fresh) {
    return pointers.Block(level, block, fresh) + 4 * static_cast<size_t>(path.Entry[level] - 1);
  };

  // The pointer blocks on the path that exist already, from the top:
  // chain[i] is the block at level Levels - i.
  std::vector<TBlockNo> chain;
  for (TBlockNo pointer(rec.i_block(path.Slot)); pointer != 0 && static_cast<int>(chain.size()) < path.Levels;) {
    const int level = path.Levels - static_cast<int>(chain.size());
    chain.push_back(pointer);
    if (level > 1)
      pointer = TBlockNo(Get32(entryAt(level, pointer, false)));
  }
  const int missing = path.Levels - static_cast<int>(chain.size());

  // Every block this call needs is taken before anything links them, so that
  // a full volume leaves the map as it was. Pointer blocks come first, each
  // right before the blocks it leads to.
  std::vector<TBlockNo> fresh;
  try {
    for (int i = 0; i <= missing; ++i)
      fresh.push_back(Volume.Groups().AllocateBlock(INode.GoalGroup));
  } catch (...) {
    for (TBlockNo b : fresh)
      Volume.Groups().FreeBlock(b);
    throw;
  }
  const TBlockNo data = fresh.back();
  if (DebugLogWants(dlHigh))
    DebugLog("New Block " + std::to_string(data.Value()), dlHigh);

  // New pointer blocks start as zeros holding their one entry; the block
  // above them then names them. All of them reach the device when the cache
  // lets them go (the next path, a lock on them, Flush or Close). fresh[i]
  // lies at level missing - i.
  TBlockNo child = data;
  for (int i = missing - 1; i >= 0; --i) {
    Put32(entryAt(missing - i, fresh[static_cast<size_t>(i)], true), EntryOf(child));
    child = fresh[static_cast<size_t>(i)];
  }
  if (chain.empty()) {
    rec.Set_i_block(path.Slot, EntryOf(child));
  } else {
    const int level = missing + 1;
    Put32(entryAt(level, chain.back(), false), EntryOf(child));
    pointers.MarkDirty(level);
  }
  mapBlocks = missing;
  return data;
}

void TBlockMap::Clear()
{
  for (int i = 0; i < EXT2_N_BLOCKS; ++i)
    INode.Rec.Set_i_block(i, 0);
}

void TBlockMap::Dump() const
{
  auto text = [](uint32_t v) { return std::to_string(static_cast<int32_t>(v)); };
  const TINodeRecord& r = INode.Rec;
  std::string direct;
  for (int i = 0; i < TBlockTree::DirectBlocks; ++i)
    direct += text(r.i_block(i)) + " ";
  DebugLog("direct blocks     : " + direct, dlHigh);
  DebugLog("indirect          : " + text(r.i_block(EXT2_IND_BLOCK)), dlHigh);
  DebugLog("double indirect   : " + text(r.i_block(EXT2_DIND_BLOCK)), dlHigh);
  DebugLog("triple indirect   : " + text(r.i_block(EXT2_TIND_BLOCK)), dlHigh);
}

