#pragma once
// What a volume is made of, from its superblock and descriptor table: block
// and record sizes, the groups and where their metadata lies. Read at Open
// (and again when a journal is replayed in memory), checked before use.
#include "volume/GroupDescriptor.h"
#include "volume/GroupLayout.h"
#include "volume/Numbers.h"
#include "volume/Superblock.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class TBlockReader;
class TVolumeDevice;

// A buffer obtained from the block reader, handed back through ReleaseBlocks.
using TBlockBuffer = std::unique_ptr<uint8_t[]>;

class TVolumeGeometry
{
public:
  TSuperblock& Superblock() { return Super; }
  const TSuperblock& Superblock() const { return Super; }
  // Group g counted from 1; raises when g is outside 1..GroupCount.
  TGroupDescriptor GroupDescriptor(TGroupNo g);
  // Where the groups and their fixed metadata lie.
  const TGroupLayout& Layout() const { return GroupLayout; }

  int BlockSize() const { return BytesPerBlock; }
  // The bytes of count blocks, as a buffer is sized.
  size_t BlockBytes(int count) const { return static_cast<size_t>(count) * static_cast<size_t>(BytesPerBlock); }
  int SectorsPerBlock() const { return BlockSectors; }
  int EntriesPerIndirectBlock() const { return BytesPerBlock / 4; }
  TGroupNo GroupOfINode(TINodeNo n) const;
  uint32_t GroupCount() const { return Groups; }
  int DescriptorBlocks() const { return DescBlocks; }
  int BlockBitmapBlocks() const { return BlockBitmapBlockCount; }
  int InodeBitmapBlocks() const { return InodeBitmapBlockCount; }
  int InodeTableBlocks() const { return InodeTableBlockCount; }
  int MetadataBlocksPerGroup() const { return MetadataBlocks; }
  // Bytes of one on-disk inode record: 128, or s_inode_size from revision 1 on.
  int InodeSize() const { return InodeRecordSize; }
  // Directory entries carry a file-type byte (revision 1 with filetype).
  bool HasFileType() const { return Super.HasIncompat(EXT2_FEATURE_INCOMPAT_FILETYPE); }
  // Regular files keep the high half of their size at offset 108.
  bool HasLargeFiles() const { return Super.s_rev_level() >= 1; }
  // Whether group g holds a copy of the superblock and descriptor table.
  bool GroupCarriesCopies(TGroupNo g) const;
  // 1, or 2 when the primary superblock was damaged and its backup is read.
  uint32_t SuperblockGroup() const { return SuperGroup; }

  // Reads the superblock (the first backup when the primary is damaged) and
  // sets the block size from it; raises "Could not find valid Superblock".
  void ReadSuperblock(TVolumeDevice& device, TBlockReader& reader, const std::string& name);
  // Checks everything derived from the superblock against itself and the
  // container's bytes (-1: unknown), so that a hostile image gives a clear
  // error instead of a division by zero or a giant allocation.
  void Check(int64_t containerBytes);
  // The descriptor table, counted by the reader until ReleaseDescriptors.
  void LoadDescriptors(TBlockReader& reader);
  void ReleaseDescriptors(TBlockReader& reader);
  // What a failed Close leaves: the table dropped, its count with the reader's.
  void DropDescriptors() { Descriptors.reset(); }
  // The descriptor table as read, DescriptorBlocks() long; null when closed.
  uint8_t* DescriptorTable() const { return Descriptors.get(); }
  // The classic table in one read, then each meta group's block (meta_bg).
  void ReadDescriptorTable(TBlockReader& reader, uint8_t* table, const TGroupLayout& layout) const;

private:
  bool ReadBackupSuperblock(TVolumeDevice& device, const std::string& name);

  TSuperblock Super;
  TBlockBuffer Descriptors;
  int DescBlocks = 0;
  int BlockBitmapBlockCount = 0;
  int InodeBitmapBlockCount = 0;
  int InodeTableBlockCount = 0;
  int BytesPerBlock = 1024;
  int BlockSectors = 2;
  uint32_t Groups = 0;
  int MetadataBlocks = 0;
  int InodeRecordSize = 128;
  TGroupLayout GroupLayout;
  uint32_t SuperGroup = 1;
};
