#pragma once
// One ext2 volume on a partition, a drive letter or an image file. The only way
// the rest of the program reaches the disk: it owns the device handle, the
// superblock, the descriptor table and the loaded block groups.
#include "engine/GroupDescriptor.h"
#include "engine/Superblock.h"
#include "engine/platform/FileHandle.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBlockGroup;
class TINodeRecord;

// A buffer obtained from LoadBlocks, handed back through ReleaseBlocks.
using TBlockBuffer = std::unique_ptr<uint8_t[]>;

class TLinuxPartition
{
public:
  TLinuxPartition(const std::string& devicePath, int driveIndex, int partitionNumber, int64_t startOffset,
                  int64_t partitionLength, int sectorSize, const std::string& namePrefix);
  // Closes (writing back what changed), then reports leaked block buffers.
  ~TLinuxPartition();
  TLinuxPartition(const TLinuxPartition&) = delete;
  TLinuxPartition& operator=(const TLinuxPartition&) = delete;

  void EnableWriting() { Writable = true; }
  bool IsWritable() const { return Writable; }

  // Opens the device and reads the superblock and descriptor table; does
  // nothing when already open. Raises EEngineError, leaving the volume closed.
  void Open();
  // Writes back modified groups, descriptors and superblock, then closes the
  // device. Safe on a closed volume; a write error passes out at once.
  void Close();
  bool IsOpen() const { return Handle.IsOpen(); }

  std::string DisplayName() const;
  const std::string& DevicePath() const { return Path; }
  int64_t PartitionLength() const { return Length; }
  int SectorSize() const { return BytesPerSector; }
  int64_t StartOffset() const { return Start; }
  int DriveIndex() const { return Drive; }
  int PartitionNumber() const { return Partition; }
  const std::string& NamePrefix() const { return Prefix; }

  TSuperblock& Superblock() { return Super; }
  const TSuperblock& Superblock() const { return Super; }
  // Group g counted from 1; raises when g is outside 1..GroupCount.
  TGroupDescriptor GroupDescriptor(int g);

  int BlockSize() const { return BytesPerBlock; }
  void SetBlockSize(int n);
  int SectorsPerBlock() const { return BlockSectors; }
  int EntriesPerIndirectBlock() const { return BytesPerBlock / 4; }
  int GroupOfINode(uint32_t n) const;
  int GroupCount() const { return Groups; }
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

  void MarkDescriptorsModified() { DescriptorsModified = true; }
  void MarkSuperblockModified() { SuperblockModified = true; }
  bool AreDescriptorsModified() const { return DescriptorsModified; }
  bool IsSuperblockModified() const { return SuperblockModified; }
  // Whether group g holds a copy of the superblock and descriptor table.
  bool GroupCarriesCopies(int g) const;

  // Raw transfers of count × SectorSize bytes at sector first (relative to the
  // partition start). Nothing happens on a closed volume.
  void ReadSectors(int64_t first, int64_t count, void* buffer);
  void WriteSectors(int64_t first, int64_t count, const void* buffer);

  // A new buffer holding count blocks from block first; empty when closed.
  TBlockBuffer LoadBlocks(uint32_t first, int count);
  // Reads count blocks into a caller's buffer, counted like LoadBlocks.
  void LoadBlocksInto(uint8_t* buffer, uint32_t first, int count);
  void ReleaseBlocks(TBlockBuffer& buffer, int count);
  void SaveBlocks(const void* buffer, uint32_t first, int count);
  int AllocatedBlocks() const { return Allocated; }
  // For buffers counted by LoadBlocksInto.
  void UncountBlocks(int count) { Allocated -= count; }

  void DumpSuperblock() const;
  void DumpINode(const TINodeRecord& record) const;

  TBlockGroup& LockBlockGroup(int g);
  void UnLockBlockGroup(int g);
  // The loaded group g without changing its count (holders of a lock only).
  TBlockGroup* LoadedBlockGroup(int g);

  // Bytes of the device (image file or disk), as far as it can tell.
  int64_t DeviceSize() const;

private:
  uint32_t SeekSectors(int64_t first, int64_t count);
  void ReadSuperblock();
  void CheckGeometry();
  void LoadDescriptors();
  void DestroyGroups();
  void SaveDescriptors();
  void SaveSuperblock();

  int Drive;
  int Partition;
  std::string Path;
  int BytesPerSector;
  int64_t Start;
  int64_t Length;
  bool Writable = false;
  std::string Prefix;
  TFileHandle Handle;
  TSuperblock Super;
  bool SuperblockModified = false;
  TBlockBuffer Descriptors;
  int DescBlocks = 0;
  bool DescriptorsModified = false;
  int Allocated = 0;
  int BlockBitmapBlockCount = 0;
  int InodeBitmapBlockCount = 0;
  int InodeTableBlockCount = 0;
  int BytesPerBlock = 1024;
  int BlockSectors = 2;
  int Groups = 0;
  int MetadataBlocks = 0;
  int InodeRecordSize = 128;
  std::vector<std::unique_ptr<TBlockGroup>> GroupSlots;
  bool HasGroupList = false;
};
