// Changing a directory: removing an entry in place, and rewriting the whole
// directory from an entry list (adding and renaming). An addition to a
// directory this volume has just written appends in place instead, with the
// same result a rewrite would give.
#include "volume/Block.h"
#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "volume/UnixTime.h"
#include "files/FileMap.h"
#include "files/DirRecord.h"
#include "files/Directory.h"
#include "files/DirectoryTail.h"
#include "files/INode.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t EXT2_INDEX_FL = 0x1000; // hashed index, which a rewrite does not keep

// Where one entry of a list lands: block (from 0), offset, final record length.
struct TPlace
{
  int Block;
  int Offset;
  int RecLen;
};

// Entries packed in list order; a block is started when the next record does
// not fit, and each block's last record reaches the block's end.
std::vector<TPlace> Layout(const TEntryList& list, int blockSize)
{
  std::vector<TPlace> places;
  places.reserve(list.size());
  int block = 0;
  int fill = 0;
  for (const TDirEntry& e : list) {
    int recLen = DirEntryLength(e.Name.size());
    if (recLen > blockSize - fill) {
      places.back().RecLen += blockSize - fill;
      ++block;
      fill = 0;
    }
    places.push_back({block, fill, recLen});
    fill += recLen;
  }
  if (!places.empty())
    places.back().RecLen += blockSize - fill;
  return places;
}

std::array<uint8_t, 64> MapOf(const TINodeRecord& rec)
{
  std::array<uint8_t, 64> map{};
  std::memcpy(map.data(), rec.Data() + 4, 4);
  std::memcpy(map.data() + 4, rec.BlockBytes(), 60);
  return map;
}

uint8_t EntryTypeOfMode(uint16_t mode)
{
  switch (mode & S_IFMT_MASK) {
  case S_IFREG_TYPE: return EXT2_FT_REG_FILE;
  case S_IFDIR_TYPE: return EXT2_FT_DIR;
  case S_IFCHR_TYPE: return EXT2_FT_CHRDEV;
  case S_IFBLK_TYPE: return EXT2_FT_BLKDEV;
  case S_IFIFO_TYPE: return EXT2_FT_FIFO;
  case S_IFSOCK_TYPE: return EXT2_FT_SOCK;
  case S_IFLNK_TYPE: return EXT2_FT_SYMLINK;
  default: return EXT2_FT_UNKNOWN;
  }
}

// A directory whose records could not all be read is not rewritten.
void CheckWhole(const TDirectory& directory)
{
  if (directory.Damaged)
    throw EEngineError("Directory " + std::to_string(directory.DirINode.InodeNumber.Value()) +
                       " has damaged entries and is left unchanged");
}

[[noreturn]] void RaiseExists(const std::string& name)
{
  throw EEngineError("An entry named \"" + name + "\" already exists");
}

// The removal leaf: an entry naming the inode is merged into the entry before
// it (which ends the walk) or, first in its block, has its inode set to 0.
class TEntryRemover : public TFileMapPolicy
{
public:
  TEntryRemover(TLinuxPartition& volume, TINodeNo dirInode, TINodeNo inode)
    : Volume(volume), DirInode(dirInode), Inode(inode), FileTypes(volume.Geometry().HasFileType())
  {
  }

  uint64_t Leaf(TBlockNo blockNumber, uint64_t /*remaining*/) override
  {
    TBlock block(Volume, blockNumber);
    Scan(block);
    block.Release();
    return static_cast<uint64_t>(Volume.Geometry().BlockSize());
  }

  bool Stop() override { return Merged; }

  int Removed = 0;

private:
  void Scan(TBlock& block)
  {
    uint8_t* data = block.Data();
    const int size = block.Size();
    int previous = -1;
    for (int offset = 0; offset < size;) {
      TDirRecord rec;
      std::string why;
      if (!rec.Read(data, size, offset, FileTypes, &why)) {
        LogBadDirRecord(DirInode, block.BlockNumber(), offset, why);
        return;
      }
      if (rec.Inode == Inode) {
        ++Removed;
        block.Modified = true;
        if (previous >= 0) {
          uint8_t* prev = data + previous;
          Put16(prev + 4, static_cast<uint16_t>(Get16(prev + 4) + rec.RecLen));
          Merged = true;
          return;
        }
        Put32(data + offset, 0);
      } else {
        previous = offset;
      }
      offset += rec.RecLen;
    }
  }

  TLinuxPartition& Volume;
  TINodeNo DirInode;
  TINodeNo Inode;
  bool FileTypes;
  bool Merged = false;
};

// Edits a directory's records in place, block by block, each block written
// at once when an edit marked it. Edit returns true to stop the walk.
class TRecordEditor : public TFileMapPolicy
{
public:
  TRecordEditor(TLinuxPartition& volume, TINodeNo dirInode)
    : Volume(volume), DirInode(dirInode), FileTypes(volume.Geometry().HasFileType())
  {
  }

  uint64_t Leaf(TBlockNo blockNumber, uint64_t /*remaining*/) override
  {
    if (Stopped)
      return static_cast<uint64_t>(Volume.Geometry().BlockSize());
    TBlock block(Volume, blockNumber);
    uint8_t* data = block.Data();
    const int size = block.Size();
    for (int offset = 0; offset < size && !Stopped;) {
      TDirRecord rec;
      std::string why;
      if (!rec.Read(data, size, offset, FileTypes, &why)) {
        LogBadDirRecord(DirInode, block.BlockNumber(), offset, why);
        break;
      }
      const std::string name(reinterpret_cast<const char*>(data + offset + 8), static_cast<size_t>(rec.NameLen));
      Stopped = Edit(data + offset, rec, name, block.Modified);
      offset += rec.RecLen;
    }
    First = false;
    block.Release();
    return static_cast<uint64_t>(Volume.Geometry().BlockSize());
  }

protected:
  virtual bool Edit(uint8_t* record, const TDirRecord& rec, const std::string& name, bool& modified) = 0;

  TLinuxPartition& Volume;
  TINodeNo DirInode;
  const bool FileTypes;
  bool First = true; // in the first block, "." and ".." lead
  bool Stopped = false;
};

// Every entry but "." and ".." gets inode 0, in place: the records stay as
// they are (a hashed index keeps its shape), and no entry names anything.
class TEntryClearer : public TRecordEditor
{
public:
  using TRecordEditor::TRecordEditor;

private:
  bool Edit(uint8_t* record, const TDirRecord& rec, const std::string& name, bool& modified) override
  {
    if (rec.Inode != 0 && !(First && (name == "." || name == ".."))) {
      Put32(record, 0);
      modified = true;
    }
    return false;
  }
};

// The first entry of a name points at another inode, in place.
class TEntryRepointer : public TRecordEditor
{
public:
  TEntryRepointer(TLinuxPartition& volume, TINodeNo dirInode, const std::string& name, TINodeNo to, uint8_t type)
    : TRecordEditor(volume, dirInode), Name(name), To(to), Type(type)
  {
  }

  TINodeNo Was;

private:
  bool Edit(uint8_t* record, const TDirRecord& rec, const std::string& name, bool& modified) override
  {
    if (rec.Inode == 0 || name != Name)
      return false;
    Was = TINodeNo(rec.Inode);
    Put32(record, To.Value());
    if (FileTypes)
      record[7] = Type;
    modified = true;
    return true;
  }

  const std::string& Name;
  TINodeNo To;
  uint8_t Type;
};

} // namespace

void CheckEntryName(const std::string& name)
{
  if (name.empty())
    throw EEngineError("A name may not be empty");
  if (name.size() > 255)
    throw EEngineError("A name may be at most 255 bytes long");
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    throw EEngineError("A name may not hold \"/\" or a zero byte");
  if (name == "." || name == "..")
    throw EEngineError("\"" + name + "\" is a reserved name");
}

TDirectoryTail* TDirectory::Tail()
{
  TDirectoryTail* tail = Volume.Cache<TDirectoryTails>().Find(DirINode.InodeNumber);
  if (tail && tail->Map != MapOf(Rec)) {
    Volume.Cache<TDirectoryTails>().Forget(DirINode.InodeNumber);
    tail = nullptr;
  }
  return tail;
}

TDirectoryTail* TDirectory::Survey(const std::string& name, TEntryList& list)
{
  CheckEntryName(name);
  if (TDirectoryTail* tail = Tail()) {
    if (tail->Names.count(name))
      RaiseExists(name);
    return tail;
  }
  ReadEntries(list);
  CheckWhole(*this);
  for (const TDirEntry& e : list)
    if (e.Name == name)
      RaiseExists(name);
  return nullptr;
}

void TDirectory::CheckNewEntry(const std::string& name)
{
  TEntryList list;
  Survey(name, list);
}

uint8_t TDirectory::EntryTypeOf(TINodeNo inodeNumber)
{
  if (!Volume.Geometry().HasFileType())
    return EXT2_FT_UNKNOWN;
  TINode inode(Volume, inodeNumber);
  return EntryTypeOfMode(inode.Rec.i_mode());
}

int TDirectory::RemoveEntry(TINodeNo inodeNumber)
{
  TEntryRemover remover(Volume, DirINode.InodeNumber, inodeNumber);
  WalkFileMap(DirINode, remover);
  if (remover.Removed > 0)
    Volume.Cache<TDirectoryTails>().Forget(DirINode.InodeNumber);
  return remover.Removed;
}

void TDirectory::ClearEntries()
{
  TEntryClearer clearer(Volume, DirINode.InodeNumber);
  WalkFileMap(DirINode, clearer);
  Volume.Cache<TDirectoryTails>().Forget(DirINode.InodeNumber);
}

TINodeNo TDirectory::RepointEntry(const std::string& name, TINodeNo inodeNumber)
{
  if (name == "." || name == "..")
    return TINodeNo();
  TEntryRepointer repointer(Volume, DirINode.InodeNumber, name, inodeNumber, EntryTypeOf(inodeNumber));
  WalkFileMap(DirINode, repointer);
  return repointer.Was;
}

void TDirectory::AddEntry(TINodeNo inodeNumber, const std::string& name)
{
  TEntryList list;
  TDirectoryTail* tail = Survey(name, list);
  const TDirEntry entry{name, inodeNumber, EntryTypeOf(inodeNumber)};
  if (tail) {
    Append(*tail, entry);
    return;
  }
  list.push_back(entry);
  WriteEntries(list);
}

void TDirectory::RenameEntry(TINodeNo inodeNumber, const std::string& newName)
{
  CheckEntryName(newName);
  TEntryList list;
  ReadEntries(list);
  CheckWhole(*this);
  auto match = std::find_if(list.begin(), list.end(), [&](const TDirEntry& e) { return e.InodeNumber == inodeNumber; });
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it != match && it->Name == newName)
      RaiseExists(newName);
  if (match != list.end())
    match->Name = newName;
  WriteEntries(list);
}

void TDirectory::WriteEntries(const TEntryList& list)
{
  if (list.empty())
    throw EEngineError("A directory needs at least one entry");
  for (const TDirEntry& e : list)
    if (e.Name.size() > 255)
      throw EEngineError("A name may be at most 255 bytes long");
  const int blockSize = Volume.Geometry().BlockSize();
  const std::vector<TPlace> places = Layout(list, blockSize);
  const int blocks = places.back().Block + 1;

  // The blocks are made sure of before anything changes, so a full volume
  // leaves the directory as it was.
  TFileMap& map = DirINode.Map();
  const int64_t needed = blocks + static_cast<int64_t>(map.MapBlocksFor(static_cast<uint64_t>(blocks)));
  // The old blocks are not handed out again before the new map is on the
  // device (a crash would leave the directory naming someone else's data):
  // the new copy needs room of its own. Frees still held back count once
  // written.
  if (needed > Volume.Groups().FreeBlockCount())
    Volume.WriteBack().WriteInOrder();
  if (needed > Volume.Groups().FreeBlockCount())
    throw EEngineError("No more free Blocks in group 1");

  Rec.Set_i_flags(Rec.i_flags() & ~EXT2_INDEX_FL);
  DirINode.Truncate();
  TDirectoryTail tail;
  bool listable = true;
  const bool fileTypes = Volume.Geometry().HasFileType();
  size_t next = 0;
  for (int b = 0; b < blocks; ++b) {
    const TBlockNo number = DirINode.AddBlock();
    // A new block's slack would keep whatever its last owner left there.
    TBlock block(Volume, number, TBlock::TWhole{});
    block.Clear();
    for (; next < list.size() && places[next].Block == b; ++next) {
      const TDirEntry& e = list[next];
      WriteDirRecord(block.Data() + places[next].Offset, e.InodeNumber, places[next].RecLen, e.Name, e.FileType,
                     fileTypes);
      tail.LastEntry = places[next].Offset;
      tail.LastLength = DirEntryLength(e.Name.size());
      tail.Names.insert(e.Name);
      listable = listable && e.InodeNumber > 0 && !e.Name.empty();
    }
    block.Release();
    tail.LastBlock = number;
  }
  // Only a directory that lists as it was written can be appended to in place.
  if (listable) {
    tail.Map = MapOf(Rec);
    Volume.Cache<TDirectoryTails>().Remember(DirINode.InodeNumber, std::move(tail));
  }
}

void TDirectory::Append(TDirectoryTail& tail, const TDirEntry& entry)
{
  const int blockSize = Volume.Geometry().BlockSize();
  const bool fileTypes = Volume.Geometry().HasFileType();
  const int recLen = DirEntryLength(entry.Name.size());
  const int end = tail.LastEntry + tail.LastLength;
  if (recLen <= blockSize - end) {
    TBlock block(Volume, tail.LastBlock);
    Put16(block.Data() + tail.LastEntry + 4, static_cast<uint16_t>(tail.LastLength));
    WriteDirRecord(block.Data() + end, entry.InodeNumber, blockSize - end, entry.Name, entry.FileType, fileTypes);
    block.Modified = true;
    block.Release();
    tail.LastEntry = end;
  } else {
    const TBlockNo number = DirINode.AddBlock();
    TBlock block(Volume, number, TBlock::TWhole{});
    block.Clear();
    WriteDirRecord(block.Data(), entry.InodeNumber, blockSize, entry.Name, entry.FileType, fileTypes);
    block.Modified = true;
    block.Release();
    tail.LastBlock = number;
    tail.LastEntry = 0;
  }
  tail.LastLength = recLen;
  tail.Names.insert(entry.Name);
  Rec.Set_i_mtime(static_cast<uint32_t>(UnixTimeNow()));
  DirINode.Modified = true;
  tail.Map = MapOf(Rec);
}
