#include "files/Directory.h"

#include "engine/Block.h"
#include "engine/DebugLog.h"
#include "engine/LinuxPartition.h"
#include "engine/LittleEndian.h"
#include "files/FileMap.h"
#include "files/DirRecord.h"
#include "files/INode.h"

namespace {

// The listing leaf: zero direct pointers are passed over, every block counts
// BlockSize, and each record is checked before it is used.
class TEntryReader : public TFileMapPolicy
{
public:
  TEntryReader(TLinuxPartition& volume, TINodeNo dirInode, TEntryList& list)
    : Volume(volume), DirInode(dirInode), List(list), FileTypes(volume.HasFileType()),
      InodeCount(volume.Superblock().s_inodes_count())
  {
  }

  uint64_t Leaf(TBlockNo blockNumber, uint64_t /*remaining*/) override
  {
    TBlock block(Volume, blockNumber);
    Parse(block);
    block.Release();
    return static_cast<uint64_t>(Volume.BlockSize());
  }

private:
  void Parse(const TBlock& block)
  {
    const uint8_t* data = block.Data();
    const int size = block.Size();
    const bool dump = DebugLogWants(dlHigh);
    int offset = 0;
    while (offset < size) {
      TDirRecord rec;
      std::string why;
      if (!rec.Read(data, size, offset, FileTypes, &why)) {
        Malformed(block, offset, why);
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
      if (inode != 0 && nameLen > 0) {
        if (inode > InodeCount) {
          DebugLog("Directory inode " + std::to_string(DirInode) + ": entry \"" + name + "\" names inode " +
                       std::to_string(inode) + " beyond the last inode " + std::to_string(InodeCount) +
                       "; passed over",
                   dlOff);
          Skipped = true;
        } else {
          List.push_back({std::move(name), inode, rec.FileType});
        }
      }
      offset += recLen;
    }
  }

  void Malformed(const TBlock& block, int offset, const std::string& what)
  {
    LogBadDirRecord(DirInode, block.BlockNumber(), offset, what);
    Skipped = true;
  }

public:
  bool Skipped = false;

private:
  TLinuxPartition& Volume;
  TINodeNo DirInode;
  TEntryList& List;
  bool FileTypes;
  uint32_t InodeCount;
};

} // namespace

TDirectory::TDirectory(TLinuxPartition& volume, TINode& dirINode) : DirINode(dirINode), Rec(dirINode.Rec), Volume(volume)
{
}

void TDirectory::ReadEntries(TEntryList& list)
{
  list.clear();
  TEntryReader reader(Volume, DirINode.InodeNumber, list);
  WalkFileMap(DirINode, reader);
  Damaged = reader.Skipped;
}
