#include "files/ExtentMap.h"

#include "volume/Block.h"
#include "volume/Checksum.h"
#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/INode.h"
#include "files/INodeChecksums.h"

#include <algorithm>
#include <cstring>

namespace {

TExtentSource SourceOf(TINode& inode, TFileMapPolicy* policy, TExtentBlockChecks* checks)
{
  TLinuxPartition& volume = inode.Volume;
  const TSuperblock& s = volume.Geometry().Superblock();
  TExtentSource source;
  source.Inode = inode.InodeNumber;
  source.BlockSize = volume.Geometry().BlockSize();
  source.FirstDataBlock = TBlockNo(s.s_first_data_block());
  source.BlocksCount = TBlockNo(s.BlocksCount());
  const size_t blockSize = static_cast<size_t>(volume.Geometry().BlockSize());
  source.ReadBlock = [&volume, policy, blockSize](TBlockNo block, int level, uint8_t* buffer) {
    if (policy)
      policy->BeforeMapBlock(block, level);
    TBlock node(volume, block);
    std::memcpy(buffer, node.Data(), blockSize);
    node.Release();
  };
  const bool checked = s.HasMetadataChecksums();
  const uint32_t seed = checked ? INodeSeed(MetadataChecksumSeed(s), inode.InodeNumber.Value(), inode.Rec.i_generation()) : 0;
  const TINodeNo number = inode.InodeNumber;
  source.CheckBlock = [checked, seed, number, blockSize, checks](TBlockNo block, const uint8_t* data) {
    if (checks)
      ++checks->Blocks;
    if (!checked || ExtentBlockChecksum(data, static_cast<int>(blockSize), seed) != TChecksum::Fails)
      return;
    if (checks) {
      ++checks->Failed;
      return; // counted for a report that names it itself
    }
    DebugWarning("Checksum mismatch in extent block " + std::to_string(block.Value()) + " of inode " +
                 std::to_string(number.Value()));
  };
  source.Report = [](const std::string& line) { DebugLog(line, dlOff); };
  return source;
}

} // namespace

TExtentMap::TExtentMap(TINode& inode) : INode(inode) {}

TExtentMap::~TExtentMap() = default;

TExtentCursor TExtentMap::Cursor(TFileMapPolicy* policy) const
{
  return TExtentCursor(INode.Rec.BlockBytes(), SourceOf(INode, policy, nullptr));
}

TFileRun TExtentMap::Lookup(TFileBlock logical)
{
  if (logical.Value() >= MaxBlocks())
    return {};
  if (!Search)
    Search = std::make_unique<TExtentLookup>(INode.Rec.BlockBytes(), SourceOf(INode, nullptr, nullptr));
  const TExtentPlace place = Search->Find(logical);
  if (!place.Found)
    return {TFileRun::Hole, {}, place.End.Value() - logical.Value()};
  const uint64_t into = logical.Value() - place.Extent.Logical.Value();
  return {place.Extent.Unwritten ? TFileRun::Unwritten : TFileRun::Mapped, TBlockNo(place.Extent.Physical.Value() + into),
          place.Extent.Length - into};
}

uint64_t TExtentMap::Walk(TFileMapPolicy& policy, uint64_t size)
{
  const uint64_t blockSize = static_cast<uint64_t>(INode.Volume.Geometry().BlockSize());
  TExtentCursor cursor = Cursor(&policy);
  uint64_t accounted = 0;
  TFileBlock next{}; // the first block of the file not yet accounted for
  auto left = [&] { return size > accounted ? size - accounted : 0; };
  auto done = [&] { return accounted >= size || policy.Stop(); };
  TExtent e;
  while (!done() && cursor.Next(e)) {
    if (e.Logical > next) {
      accounted += policy.Hole(std::min((e.Logical.Value() - next.Value()) * blockSize, left()));
      if (done())
        break;
    }
    next = e.End();
    if (e.Unwritten) {
      accounted += policy.Unwritten(e.Physical, std::min(e.Length * blockSize, left()));
      continue;
    }
    for (uint64_t k = 0; k < e.Length && !done(); ++k) {
      const TBlockNo block(e.Physical.Value() + k);
      accounted += policy.PassesOver(block) ? policy.Hole(std::min(blockSize, left())) : policy.Leaf(block, left());
    }
  }
  // What the size claims past the last extent reads as a hole.
  if (!done())
    accounted += policy.Hole(left());
  policy.Finish();
  return accounted;
}

void TExtentMap::RefuseChange() const
{
  throw EEngineError("INode " + std::to_string(INode.InodeNumber.Value()) + " keeps its data in an extent tree, which cannot be changed");
}

uint64_t TExtentMap::MapBlocksFor(uint64_t) const { RefuseChange(); }

TBlockNo TExtentMap::Append(TFileBlock, int&) { RefuseChange(); }

void TExtentMap::Clear() { RefuseChange(); }

void TExtentMap::Dump() const
{
  TExtentCursor cursor = Cursor(nullptr);
  const TExtentHeader& h = cursor.RootHeader();
  DebugLog("extent header     : " + std::to_string(h.Entries) + (h.Entries == 1 ? " entry" : " entries") + ", room for " + std::to_string(h.Max) +
             ", depth " + std::to_string(h.Depth),
           dlHigh);
  TExtent e;
  while (cursor.Next(e))
    DebugLog("extent            : logical " + std::to_string(e.Logical.Value()) + ", length " + std::to_string(e.Length) +
               ", physical " + std::to_string(e.Physical.Value()) + (e.Unwritten ? ", unwritten" : ""),
             dlHigh);
  if (cursor.BlocksRead() > 0)
    DebugLog("extent blocks     : " + std::to_string(cursor.BlocksRead()), dlHigh);
}

TExtentBlockChecks CheckExtentBlocks(TINode& inode)
{
  TExtentBlockChecks checks;
  TExtentCursor cursor(inode.Rec.BlockBytes(), SourceOf(inode, nullptr, &checks));
  TExtent e;
  while (cursor.Next(e)) {
  }
  return checks;
}
