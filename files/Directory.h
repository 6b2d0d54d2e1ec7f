#pragma once
// The entries of one directory inode, read through the block-map walker.
#include <cstdint>
#include <string>
#include <vector>

class TINode;
class TINodeRecord;
class TLinuxPartition;

struct TDirEntry
{
  std::string Name;
  uint32_t InodeNumber = 0;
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

  TINode& DirINode;
  TINodeRecord& Rec;
  TLinuxPartition& Volume;
};

// The record length an entry of this name takes: 8 + name, rounded up to 4.
inline int DirEntryLength(size_t nameLength) { return static_cast<int>((8 + nameLength + 3) & ~size_t{3}); }
