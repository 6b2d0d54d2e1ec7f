#pragma once
// One inode of a volume: holds a lock on its block group and its inode-table
// block for its lifetime, and refers to its record inside that block (not a
// copy).
#include "volume/MetadataCache.h"
#include "volume/Numbers.h"
#include "files/INodeRecord.h"
#include "files/INodeChecksums.h"
#include "files/LargeINode.h"

#include <cstdint>
#include <memory>

class TFileMap;
class TLinuxPartition;

class TINode
{
public:
  // Raises for an inode number outside 1..s_inodes_count or a group that
  // cannot be loaded; then no lock is held.
  TINode(TLinuxPartition& volume, TINodeNo inodeNumber);
  ~TINode();
  TINode(const TINode&) = delete;
  TINode& operator=(const TINode&) = delete;

  TLinuxPartition& Volume;
  const TINodeNo InodeNumber;
  const TGroupNo Group;
  const int Index; // in the group, from 0
  TINodeRecord Rec;
  // Setting it marks the record's block of the inode table changed at once, so
  // that a write-back in the middle of a command (before an entry names the
  // inode) takes the record as it stands.
  class TModified
  {
  public:
    explicit TModified(TINode& owner) : Owner(owner) {}
    TModified& operator=(bool value);
    operator bool() const { return Value; }

  private:
    TINode& Owner;
    bool Value = false;
  };
  TModified Modified{*this};
  // Where new blocks are looked for first (TLinuxPartition::AllocateBlock).
  TGroupNo GoalGroup;

  // The size in bytes: i_size, with the high half (HasSizeHigh) for regular
  // files on revision-1 volumes and for every kind on large_dir volumes.
  uint64_t Size() const;
  bool HasSizeHigh() const;
  void SetSize(uint64_t size);
  // The record's fields past 128 bytes: the times every output shows (1901
  // to 2446 with the epoch bits, nanoseconds where the record has room).
  TLargeINode Large() const;
  // False for inodes whose block map holds no blocks: device nodes and fifos
  // and sockets (the map holds a device number or nothing) and fast symbolic
  // links (the map holds the target text).
  bool HasDataBlocks() const;
  bool IsFastSymbolicLink() const;
  // Whether the record's checksum holds (metadata_csum volumes); a mismatch
  // is also reported once per open volume when the inode is first opened.
  TChecksum Checksum() const;
  // Where the inode's data lies (FileMapOf), made on first use.
  TFileMap& Map();

  // Writing (FileGrowth.cpp).
  // Fills the record of a newly allocated inode: every byte of it cleared,
  // then the mode as given and the times now.
  void InitNew(uint16_t mode);
  // Appends one data block (and the pointer blocks it needs) and returns its
  // number; the caller fills it. i_size grows by BlockSize. Raises "File is too
  // big for this block size!" past the map, "Files of 2 GiB and more need a
  // revision 1 filesystem!" on revision 0, or the allocator's "No more free
  // Blocks in group N"; on any of them nothing was allocated or linked.
  TBlockNo AddBlock();
  // The same for block n of the file, at or past its end: the blocks between
  // stay holes, and i_size becomes (n + 1) * BlockSize.
  TBlockNo AddBlockAt(TFileBlock n);
  // Frees every block and empties the inode (an attribute block stays).
  void Truncate();
  // i_blocks taken by an extended-attribute block.
  uint32_t AttributeBlockSectors() const;

private:
  TMetadataPin RecordBlock;
  std::unique_ptr<TFileMap> FileMap;
};

// Freeing an inode's blocks (FileGrowth.cpp).
//
// Frees every block the inode's map reaches within its size (pointer blocks
// after what they lead to) and zeroes the fifteen pointers; i_size and
// i_blocks stay. Maps that hold no block numbers (device nodes, fifos,
// sockets, fast symbolic links) are not walked.
void FreeINodeBlocks(TINode& inode);
// Takes the inode's reference off its extended-attribute block (i_file_acl),
// freeing the block with its last reference, and clears i_file_acl.
void ReleaseAttributeBlock(TINode& inode);
