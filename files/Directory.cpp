#include "files/Directory.h"

#include "engine/Block.h"
#include "engine/Checksum.h"
#include "engine/DebugLog.h"
#include "engine/LinuxPartition.h"
#include "engine/LittleEndian.h"
#include "files/FileMap.h"
#include "files/DirRecord.h"
#include "files/INode.h"
#include "files/InlineData.h"
#include "files/InodeChecksums.h"

namespace {

// The listing leaf: zero direct pointers are passed over, every block counts
// BlockSize, and each record is checked before it is used. On metadata_csum
// volumes each block's checksum is checked (a mismatch is a warning, the
// block still read) and the tail entry that holds it is not an entry.
class TEntryReader : public TFileMapPolicy
{
public:
  TEntryReader(TINode& dir, TEntryList& list)
    : Volume(dir.Volume), DirInode(dir.InodeNumber), List(list), FileTypes(dir.Volume.HasFileType()),
      InodeCount(dir.Volume.Superblock().s_inodes_count()), Checked(dir.Volume.Superblock().HasMetadataChecksums()),
      Seed(Checked ? INodeSeed(MetadataChecksumSeed(dir.Volume.Superblock()), dir.InodeNumber, dir.Rec.i_generation()) : 0)
  {
  }

  uint64_t Leaf(TBlockNo blockNumber, uint64_t /*remaining*/) override
  {
    TBlock block(Volume, blockNumber);
    int size = block.Size();
    if (Checked) {
      if (DirectoryBlockChecksum(block.Data(), size, Seed) == TChecksum::Fails)
        DebugWarning("Checksum mismatch in directory block " + std::to_string(blockNumber.Value()) + " of inode " +
                     std::to_string(DirInode));
      if (HasDirectoryTail(block.Data(), size))
        size -= DirectoryTailSize;
    }
    Parse(block.Data(), size, blockNumber);
    block.Release();
    return static_cast<uint64_t>(Volume.BlockSize());
  }

  // One run of records filling size bytes (a block, or a part of an inline
  // directory, named by block 0 in messages).
  void Parse(const uint8_t* data, int size, TBlockNo where)
  {
    const bool dump = DebugLogWants(dlHigh);
    int offset = 0;
    while (offset < size) {
      TDirRecord rec;
      std::string why;
      if (!rec.Read(data, size, offset, FileTypes, &why)) {
        LogBadDirRecord(DirInode, where, offset, why);
        Skipped = true;
        return;
      }
      const uint8_t* entry = data + offset;
      const TINodeNo inode = rec.Inode;
      const int recLen = rec.RecLen;
      const int nameLen = rec.NameLen;
      std::string name(reinterpret_cast<const char*>(entry + 8), static_cast<size_t>(nameLen));
      if (dump) {
        DebugLog("INode    " + std::to_string(static_cast<int32_t>(inode)), dlHigh);
        DebugLog("rec len  " + std::to_string(recLen), dlHigh);
        DebugLog("name len " + std::to_string(nameLen), dlHigh);
        // A name that ends at the block's end has no byte after it.
        int next = offset + 8 + nameLen;
        DebugLog("name     " + name + " " + (next < size ? std::to_string(data[next]) : std::string()), dlHigh);
      }
      if (inode != 0 && nameLen > 0)
        Add(std::move(name), inode, rec.FileType);
      offset += recLen;
    }
  }

  void Add(std::string name, TINodeNo inode, uint8_t fileType)
  {
    if (inode > InodeCount) {
      DebugLog("Directory inode " + std::to_string(DirInode) + ": entry \"" + name + "\" names inode " +
                 std::to_string(inode) + " beyond the last inode " + std::to_string(InodeCount) + "; passed over",
               dlOff);
      Skipped = true;
      return;
    }
    List.push_back({std::move(name), inode, fileType});
  }

  bool Skipped = false;

private:
  static constexpr int DirectoryTailSize = 12;

  TLinuxPartition& Volume;
  TINodeNo DirInode;
  TEntryList& List;
  bool FileTypes;
  uint32_t InodeCount;
  bool Checked;
  uint32_t Seed;
};

// An inline directory: its parent's number in the first 4 bytes of i_block,
// records in the other 56 and in the value of "system.data", each part a
// block of its own. "." and ".." are not stored; they are listed first.
void ReadInlineEntries(TINode& dir, TEntryReader& reader)
{
  const TInlineData data = InlineDataOf(dir);
  reader.Add(".", dir.InodeNumber, EXT2_FT_UNKNOWN);
  reader.Add("..", Get32(data.Head), EXT2_FT_UNKNOWN);
  reader.Parse(data.Head + 4, static_cast<int>(data.HeadSize) - 4, 0);
  if (data.Tail && data.TailSize > 0)
    reader.Parse(data.Tail, static_cast<int>(data.TailSize), 0);
  if (!data.Problem.empty()) {
    DebugLog("Inline directory inode " + std::to_string(dir.InodeNumber) + ": " + data.Problem, dlOff);
    reader.Skipped = true;
  }
}

} // namespace

TDirectory::TDirectory(TLinuxPartition& volume, TINode& dirINode) : DirINode(dirINode), Rec(dirINode.Rec), Volume(volume)
{
}

void TDirectory::ReadEntries(TEntryList& list)
{
  list.clear();
  TEntryReader reader(DirINode, list);
  if (KeepsDataInline(DirINode))
    ReadInlineEntries(DirINode, reader);
  else
    WalkFileMap(DirINode, reader);
  Damaged = reader.Skipped;
}
