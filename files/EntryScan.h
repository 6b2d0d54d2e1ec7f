#pragma once
// Reading a directory's records, for listings and lookups alike: each record
// is checked before it is used (a malformed one ends the scan of its block
// with a level-0 line), an entry naming an inode past the last one is passed
// over, and on metadata_csum volumes each block's checksum is checked (a
// mismatch is a warning, the block still read) and its tail entry is no entry.
#include "volume/Numbers.h"

#include <cstdint>
#include <string_view>

class TINode;
class TLinuxPartition;

// Where the entries go; returning true ends the scan.
class IEntrySink
{
public:
  virtual ~IEntrySink() = default;
  virtual bool Take(std::string_view name, TINodeNo inode, uint8_t fileType) = 0;
};

class TEntryScan
{
public:
  TEntryScan(TINode& dir, IEntrySink& sink);

  // One directory block of the volume; true when the sink ended the scan.
  bool Block(TBlockNo block);
  // One run of records filling size bytes (a block, or a part of an inline
  // directory, named by block 0 in messages).
  bool Records(const uint8_t* data, int size, TBlockNo where);
  // An entry from elsewhere ("." and ".." of an inline directory).
  bool Add(std::string_view name, TINodeNo inode, uint8_t fileType);

  // Set when records were passed over (malformed, or naming inodes past the
  // last one).
  bool Skipped = false;

private:
  TLinuxPartition& Volume;
  IEntrySink& Sink;
  TINodeNo DirInode;
  bool FileTypes;
  uint32_t InodeCount;
  bool Checked;
  uint32_t Seed;
};

// Every entry of the directory in disk order, inline or in blocks, until the
// sink ends the scan; returns whether it did. skipped tells of records passed
// over.
bool ScanEntries(TINode& dir, IEntrySink& sink, bool& skipped);
