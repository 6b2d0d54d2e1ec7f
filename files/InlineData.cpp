/*
 * Finds the two pieces of an inode's inline data and supplies a file map for such inodes that
 * names no blocks and raises an error on every change. The pieces are pointers into the record,
 * not copies, so they must not outlive it.
 */
#include "files/InlineData.h"

#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/INode.h"
#include "files/INodeAttributes.h"

TInlineData FindInlineData(const uint8_t* record, int inodeSize)
{
  TInlineData data;
  data.Head = record + 40;
  // All entries are read before the loop starts, so Problem can be set by a damaged later entry
  // even though the data is found.
  for (const TInodeAttribute& a : InodeBodyAttributes(record, inodeSize, &data.Problem)) {
    // A value kept in an inode of its own has a null pointer here and does not count as found.
    if (a.Index == EXT4_XATTR_INDEX_SYSTEM && a.Name == "data" && a.Value) {
      data.Tail = a.Value;
      data.TailSize = a.ValueSize;
      data.Found = true;
      break;
    }
  }
  return data;
}

bool KeepsDataInline(const TINode& inode)
{
  return (inode.Rec.i_flags() & EXT4_INLINE_DATA_FL) &&
         inode.Volume.Geometry().Superblock().HasIncompat(EXT4_FEATURE_INCOMPAT_INLINE_DATA);
}

TInlineData InlineDataOf(TINode& inode) { return FindInlineData(inode.Rec.Data(), inode.Volume.Geometry().InodeSize()); }

TFileRun TInlineDataMap::Lookup(TFileBlock) { return {}; }

uint64_t TInlineDataMap::Walk(TFileMapPolicy& policy, uint64_t)
{
  policy.Finish();
  return 0;
}

void TInlineDataMap::RefuseChange() const
{
  throw EEngineError("INode " + std::to_string(INode.InodeNumber.Value()) + " keeps its data inline, which cannot be changed");
}

// RefuseChange never returns, which is why this and Append need no return value.
uint64_t TInlineDataMap::MapBlocksFor(uint64_t) const { RefuseChange(); }

TBlockNo TInlineDataMap::Append(TFileBlock, int&) { RefuseChange(); }

void TInlineDataMap::Clear() { RefuseChange(); }

void TInlineDataMap::Dump() const
{
  const TInlineData data = InlineDataOf(INode);
  DebugLog("inline data       : " + std::to_string(data.Capacity()) + " bytes" +
             (data.Found ? "" : " (no system.data attribute)"),
           dlHigh);
}
