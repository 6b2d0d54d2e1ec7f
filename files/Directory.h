#pragma once
// The entries of one directory inode, read through the block-map walker.
#include "volume/Numbers.h"

#include <cstdint>
#include <string>
#include <vector>

struct TDirectoryTail;

class TINode;
class TINodeRecord;
class TLinuxPartition;

struct TDirEntry
{
  std::string Name;
  TINodeNo InodeNumber;
  // The file-type byte of filetype volumes (0 elsewhere), kept so that a
  // rewrite of the directory keeps it.
  uint8_t FileType = 0;
};

// In disk order, "." and ".." included.
using TEntryList = std::vector<TDirEntry>;

// Directory-entry file types (filetype feature).
enum : uint8_t {
  EXT2_FT_UNKNOWN = 0,
  EXT2_FT_REG_FILE = 1,
  EXT2_FT_DIR = 2,
  EXT2_FT_CHRDEV = 3,
  EXT2_FT_BLKDEV = 4,
  EXT2_FT_FIFO = 5,
  EXT2_FT_SOCK = 6,
  EXT2_FT_SYMLINK = 7,
};

class TDirectory
{
public:
  TDirectory(TLinuxPartition& volume, TINode& dirINode);

  // Clears list, then appends every entry naming an inode, in disk order.
  // Malformed records end the scan of their block with a level-0 line; the
  // entries before them are kept.
  void ReadEntries(TEntryList& list);

  // Changing (DirectoryChanges.cpp). Names are checked with CheckEntryName;
  // a name already in the directory raises "An entry named \"x\" already
  // exists". Nothing changes when an error is raised before writing.
  //
  // Removes in place every entry naming the inode up to the first one merged
  // into its predecessor; returns how many went.
  int RemoveEntry(TINodeNo inodeNumber);
  // Sets the inode of every entry but "." and ".." to 0 in place, block by
  // block, each written at once: a tree delete empties a directory on the
  // device before anything it named is freed there.
  void ClearEntries();
  // Points the first entry of that name (not "." or "..") at the inode, in
  // place: its one block is written at once, with the file type byte of the
  // new inode's kind. Returns the inode it named before, 0 when none did.
  TINodeNo RepointEntry(const std::string& name, TINodeNo inodeNumber);
  // Appends the entry at the end of the list and rewrites the directory.
  void AddEntry(TINodeNo inodeNumber, const std::string& name);
  // Renames the first entry naming the inode and rewrites the directory.
  void RenameEntry(TINodeNo inodeNumber, const std::string& newName);
  // Replaces the directory's contents by the list, packed in order. The blocks
  // it needs are made sure of before the old ones go: a full volume raises "No
  // more free Blocks in group 1" with the directory unchanged. A hashed index
  // is dropped.
  void WriteEntries(const TEntryList& list);
  // Raises what AddEntry would raise for this name, changing nothing.
  void CheckNewEntry(const std::string& name);

  TINode& DirINode;
  TINodeRecord& Rec;
  TLinuxPartition& Volume;
  // Set by ReadEntries when it passed over records (malformed, or naming
  // inodes past the last one): a rewrite from the list would lose them.
  bool Damaged = false;

private:
  TDirectoryTail* Tail();
  // Raises when the name cannot be added; returns the tail to append to, or
  // nullptr with the entries read into list for a rewrite.
  TDirectoryTail* Survey(const std::string& name, TEntryList& list);
  uint8_t EntryTypeOf(TINodeNo inodeNumber);
  void Append(TDirectoryTail& tail, const TDirEntry& entry);
};

// Refuses a name that cannot be an entry: empty, longer than 255 bytes,
// holding "/" or a zero byte, "." or "..".
void CheckEntryName(const std::string& name);

// The record length an entry of this name takes: 8 + name, rounded up to 4.
inline int DirEntryLength(size_t nameLength) { return static_cast<int>((8 + nameLength + 3) & ~size_t{3}); }
