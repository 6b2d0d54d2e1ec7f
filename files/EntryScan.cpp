/*
 * Walks a directory's records and hands the usable entries to a sink until the sink returns true.
 * ScanEntries picks the way: inline data goes through ScanInline, anything else through the file
 * map, whose leaves arrive at TEntryScan::Block. Both ways meet in Records, which splits bytes
 * into entries, and in Add, which checks the inode number before the sink sees it. The sink's true
 * travels back up the same calls as the stop signal, while Skipped gathers what was passed over.
 */
#include "files/EntryScan.h"

#include "volume/Block.h"
#include "volume/Checksum.h"
#include "volume/DebugLog.h"
#include "volume/EscapedText.h"
#include "volume/LinuxPartition.h"
#include "volume/LittleEndian.h"
#include "files/DirRecord.h"
#include "files/Directory.h"
#include "files/FileMap.h"
#include "files/INode.h"
#include "files/InlineData.h"
#include "files/INodeChecksums.h"

#include <string>

namespace {

constexpr int DirectoryTailSize = 12;

// The walk over the directory's blocks: zero direct pointers are passed
// over, every block counts BlockSize.
class TBlockWalk : public TFileMapPolicy
{
public:
  explicit TBlockWalk(TEntryScan& scan, TLinuxPartition& volume) : Scan(scan), Volume(volume) {}

  // Ended carries the result to Stop. A block cut short by a malformed record gives false, so it
  // does not end the walk and later blocks are still read.
  uint64_t Leaf(TBlockNo blockNumber, uint64_t /*remaining*/) override
  {
    Ended = Scan.Block(blockNumber);
    return static_cast<uint64_t>(Volume.Geometry().BlockSize());
  }

  bool Stop() override { return Ended; }

  bool Ended = false;

private:
  TEntryScan& Scan;
  TLinuxPartition& Volume;
};

// An inline directory: its parent's number in the first 4 bytes of i_block,
// records in the other 56 and in the value of "system.data", each part a
// block of its own. "." and ".." are not stored; they come first.
bool ScanInline(TINode& dir, TEntryScan& scan)
{
  const TInlineData data = InlineDataOf(dir);
  // The chain keeps the order of the entries and stops at the first one the sink accepts. Records
  // gets the bytes after the parent's number, so offsets in its messages count from there.
  if (scan.Add(".", dir.InodeNumber, EXT2_FT_UNKNOWN) || scan.Add("..", TINodeNo(Get32(data.Head)), EXT2_FT_UNKNOWN) ||
      scan.Records(data.Head + 4, static_cast<int>(data.HeadSize) - 4, TBlockNo(0)))
    return true;
  if (data.Tail && data.TailSize > 0 && scan.Records(data.Tail, static_cast<int>(data.TailSize), TBlockNo(0)))
    return true;
  // Reported only after the readable entries were delivered; a sink that ended the scan earlier
  // never gets here.
  if (!data.Problem.empty()) {
    DebugLog("Inline directory inode " + std::to_string(dir.InodeNumber.Value()) + ": " + data.Problem, dlOff);
    scan.Skipped = true;
  }
  return false;
}

} // namespace

// Members are initialised in the order the class declares them: Checked must stay declared before
// Seed, which is computed from it.
TEntryScan::TEntryScan(TINode& dir, IEntrySink& sink)
  : Volume(dir.Volume), Sink(sink), DirInode(dir.InodeNumber), FileTypes(dir.Volume.Geometry().HasFileType()),
    InodeCount(dir.Volume.Geometry().Superblock().s_inodes_count()), Checked(dir.Volume.Geometry().Superblock().HasMetadataChecksums()),
    Seed(Checked ? INodeSeed(MetadataChecksumSeed(dir.Volume.Geometry().Superblock()), dir.InodeNumber.Value(), dir.Rec.i_generation()) : 0)
{
}

bool TEntryScan::Block(TBlockNo blockNumber)
{
  TBlock block(Volume, blockNumber);
  int size = block.Size();
  if (Checked) {
    if (DirectoryBlockChecksum(block.Data(), size, Seed) == TChecksum::Fails)
      DebugWarning("Checksum mismatch in directory block " + std::to_string(blockNumber.Value()) + " of inode " +
                   std::to_string(DirInode.Value()));
    // The tail is cut off before the records are read: 4096 bytes become 4084.
    if (HasDirectoryTail(block.Data(), size))
      size -= DirectoryTailSize;
  }
  const bool ended = Records(block.Data(), size, blockNumber);
  // The names given to the sink point into the block's bytes, so the release must wait until
  // Records is done. A sink that keeps a name must copy it.
  block.Release();
  return ended;
}

bool TEntryScan::Records(const uint8_t* data, int size, TBlockNo where)
{
  const bool dump = DebugLogWants(dlHigh);
  int offset = 0;
  while (offset < size) {
    TDirRecord rec;
    std::string why;
    // Later lines rely on this check: the name must lie within size and RecLen must move the
    // offset forward, as neither is tested again.
    if (!rec.Read(data, size, offset, FileTypes, &why)) {
      LogBadDirRecord(DirInode, where, offset, why);
      Skipped = true;
      return false;
    }
    const uint8_t* entry = data + offset;
    const std::string_view name(reinterpret_cast<const char*>(entry + 8), static_cast<size_t>(rec.NameLen));
    if (dump) {
      DebugLog("INode    " + std::to_string(static_cast<int32_t>(rec.Inode)), dlHigh);
      DebugLog("rec len  " + std::to_string(rec.RecLen), dlHigh);
      DebugLog("name len " + std::to_string(rec.NameLen), dlHigh);
      // A name that ends at the block's end has no byte after it.
      const int next = offset + 8 + rec.NameLen;
      DebugLog("name     " + EscapedName(name) + " " + (next < size ? std::to_string(data[next]) : std::string()),
               dlHigh);
    }
    // A record with inode 0 holds no entry. It is passed over without setting Skipped, and its
    // length still leads to the next record.
    if (rec.Inode != 0 && rec.NameLen > 0 && Add(name, TINodeNo(rec.Inode), rec.FileType))
      return true;
    offset += rec.RecLen;
  }
  return false;
}

bool TEntryScan::Add(std::string_view name, TINodeNo inode, uint8_t fileType)
{
  // Inode numbers start at 1, so the count itself is still valid: with 8192 inodes, 8192 passes
  // and 8193 does not.
  if (inode > InodeCount) {
    // Mended by passing it over: the listing of the rest is complete.
    DebugWarning("Directory inode " + std::to_string(DirInode.Value()) + ": entry \"" + EscapedName(name) + "\" names inode " +
                 std::to_string(inode.Value()) + " beyond the last inode " + std::to_string(InodeCount) + "; passed over");
    Skipped = true;
    return false;
  }
  return Sink.Take(name, inode, fileType);
}

bool ScanEntries(TINode& dir, IEntrySink& sink, bool& skipped)
{
  TEntryScan scan(dir, sink);
  bool ended;
  if (KeepsDataInline(dir)) {
    ended = ScanInline(dir, scan);
  } else {
    TBlockWalk walk(scan, dir.Volume);
    WalkFileMap(dir, walk);
    ended = walk.Ended;
  }
  skipped = scan.Skipped;
  return ended;
}
