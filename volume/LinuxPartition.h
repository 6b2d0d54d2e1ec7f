#pragma once
// One ext2 volume on a partition, a drive letter or an image file. The only way
// the rest of the program reaches the disk: it owns the device handle, the
// superblock, the descriptor table, the block groups and the cache of their
// metadata blocks.
#include "volume/GroupChecksums.h"
#include "volume/GroupDescriptor.h"
#include "volume/GroupLayout.h"
#include "volume/MetadataCache.h"
#include "volume/Numbers.h"
#include "volume/ReplayedBlocks.h"
#include "volume/SuperblockLines.h"
#include "volume/Superblock.h"
#include "volume/VolumeCache.h"
#include "platform/FileHandle.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

class TBlockGroup;

// A buffer obtained from LoadBlocks, handed back through ReleaseBlocks.
using TBlockBuffer = std::unique_ptr<uint8_t[]>;

// Where a run of blocks lies on the device: Bytes at Offset of Descriptor.
struct TDeviceSpan
{
  int Descriptor;
  int64_t Offset;
  uint64_t Bytes;
};

class TLinuxPartition
{
public:
  // A partition: partitionLength bytes from startOffset of the device; one
  // of length 0 is refused at Open.
  TLinuxPartition(const std::string& devicePath, int driveIndex, int partitionNumber, int64_t startOffset,
                  int64_t partitionLength, int sectorSize, const std::string& namePrefix);
  // An image file or a device: all of it is the volume, in 512-byte sectors.
  explicit TLinuxPartition(const std::string& imagePath);
  // Closes (writing back what changed), then reports leaked block buffers.
  ~TLinuxPartition();
  TLinuxPartition(const TLinuxPartition&) = delete;
  TLinuxPartition& operator=(const TLinuxPartition&) = delete;

  void EnableWriting() { Writable = true; }
  bool IsWritable() const { return Writable; }
  // Writes also a volume whose state says it was not cleanly unmounted or has
  // errors (which otherwise opens read-only, advising e2fsck).
  void ForceWriting() { Forced = true; }
  // The last Open made the volume read-only for its state alone.
  bool NeedsCheck() const { return StateKeptReadOnly; }

  // Opens the device and reads the superblock and descriptor table; does
  // nothing when already open. Raises EEngineError, leaving the volume closed.
  // A superblock that claims more bytes than the container (the partition,
  // image or device) holds opens read-only, with a level-0 line naming both.
  void Open();
  // Writes back changed metadata blocks, descriptors and superblock, then
  // closes the device. Safe on a closed volume; a write error passes out at
  // once, and what was not written back is dropped (the volume is closed all
  // the same).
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
  TGroupDescriptor GroupDescriptor(TGroupNo g);

  // Where the groups and their fixed metadata lie (set by Open).
  const TGroupLayout& Layout() const { return GroupLayout; }
  // What the metadata checksums checked so far showed.
  const TChecksumReport& Checksums() const { return ChecksumReport; }
  // The start value of the metadata checksums (metadata_csum).
  uint32_t ChecksumSeed() const { return Seed; }
  // Reads and checks the bitmaps not checked yet (for the
  // superblock's report); nothing without metadata_csum.
  void CheckBitmaps();
  // What of group g was ever initialised, as far as its descriptor can be
  // believed: bitmaps, and the inodes at the start of the table ever used.
  struct TGroupInit
  {
    bool BlockBitmap;
    bool InodeBitmap;
    int UsedInodes;
  };
  TGroupInit GroupInit(TGroupNo g);
  // Checks the checksums of group g's bitmaps as read (nullptr: not read,
  // nothing to check) and notes them in the report, a mismatch with its line;
  // each bitmap once per open.
  void CheckBitmapChecksums(TGroupNo g, const uint8_t* blockBitmap, const uint8_t* inodeBitmap);
  // The volume's journal has changes not replayed, or lies on another device:
  // what is read may lack its newest changes, and nothing is written.
  bool JournalNotReplayed() const { return UnreplayedJournal; }
  // What became of the journal, for the superblock's report; empty for a
  // journal Open alone looked at.
  const TJournalReport& JournalReport() const { return Journal; }
  void SetJournalReport(TJournalReport report) { Journal = std::move(report); }
  // The opener replays the journal itself (OpenWithJournal): Open does not
  // warn that it was not.
  void PlanJournalReplay(bool planned) { JournalReplayPlanned = planned; }

  int BlockSize() const { return BytesPerBlock; }
  // The bytes of count blocks, as a buffer is sized.
  size_t BlockBytes(int count) const { return static_cast<size_t>(count) * static_cast<size_t>(BytesPerBlock); }
  void SetBlockSize(int n);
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

  void MarkDescriptorsModified() { DescriptorsModified = DescriptorCopiesModified = true; }
  void MarkSuperblockModified() { SuperblockModified = SuperblockCopiesModified = true; }
  bool AreDescriptorsModified() const { return DescriptorsModified; }
  bool IsSuperblockModified() const { return SuperblockModified; }
  // Whether group g holds a copy of the superblock and descriptor table.
  bool GroupCarriesCopies(TGroupNo g) const;

  // Bytes of the container from the volume's start, as measured at Open: the
  // partition's length, cut at the device's end; an image's or a device's
  // size. -1 when closed or the device cannot tell.
  int64_t ContainerBytes() const;

  // Raw transfers of count × SectorSize bytes at sector first (relative to the
  // partition start). Nothing happens on a closed volume. Both stay inside the
  // container: a read running over its end gets zeros for the bytes past it
  // (as an image's missing tail), one wholly past it raises, and a write
  // reaching past it raises before anything is written.
  void ReadSectors(int64_t first, int64_t count, void* buffer);
  void WriteSectors(int64_t first, int64_t count, const void* buffer);

  // A new buffer holding count blocks from block first; empty when closed.
  TBlockBuffer LoadBlocks(TBlockNo first, int count);
  // A buffer for count blocks the caller fills whole, nothing read; counted
  // like LoadBlocks, empty when closed.
  TBlockBuffer UnreadBlocks(int count);
  // Reads count blocks into a caller's buffer, counted like LoadBlocks.
  void LoadBlocksInto(uint8_t* buffer, TBlockNo first, int count);
  // Reads count blocks into a buffer the caller owns, not counted (the
  // metadata cache's).
  void ReadBlocksInto(uint8_t* buffer, TBlockNo first, int count) { ReadBlocks(buffer, first, count, false); }
  // Reads count blocks quietly: false, with nothing counted or logged, on a
  // failure or a short read, which the caller then repeats block by block to
  // get each block's own messages. True is counted like LoadBlocksInto.
  bool TryLoadBlocksInto(uint8_t* buffer, TBlockNo first, int count);
  // Where blocks first .. first + count - 1 lie on the device, for a copy the
  // kernel makes from there, when reading them gives the device's bytes as
  // they are: the volume is open, the blocks lie inside it and no journal
  // copy stands in for any of them. Else nothing, and they are to be read.
  std::optional<TDeviceSpan> PlainSpan(TBlockNo first, int count) const;
  void ReleaseBlocks(TBlockBuffer& buffer, int count);
  void SaveBlocks(const void* buffer, TBlockNo first, int count);
  int AllocatedBlocks() const { return Allocated; }
  // For buffers counted by LoadBlocksInto.
  void UncountBlocks(int count) { Allocated -= count; }

  void DumpSuperblock() const;

  TBlockGroup& LockBlockGroup(TGroupNo g);
  void UnLockBlockGroup(TGroupNo g);
  // The loaded group g without changing its count (holders of a lock only).
  TBlockGroup* LoadedBlockGroup(TGroupNo g);
  // Every group's bitmaps and inode-table blocks (set up by Open).
  TMetadataCache& Metadata() { return *MetaCache; }
  // The bound of that cache in bytes, from the next Open on (tests make it
  // tiny so that blocks are forgotten and read again all the time).
  void SetMetadataCacheSize(size_t bytes) { MetadataBytes = bytes; }

  // Bytes of the device (image file or disk), as far as it can tell.
  int64_t DeviceSize() const;

  // --- Writing: allocation, freeing, write-back ---
  // Errors are EEngineError with the texts below; what an operation did before
  // an error stays done unless it says otherwise.

  // A free inode / block by the bitmaps, now in use. The preference (a group,
  // 0 for none) is replaced by the group with the most free items when it has
  // none free, and holds the group used on return. Raises "No more free
  // INodes in group N" / "No more free Blocks in group N" when that group's
  // bitmap is full. Inodes are handed out by AllocateINode (files/), which
  // also passes over live inodes a damaged bitmap shows free.
  // An item freed is handed out again only once the write-back that frees it
  // on the device is done (Flush, WriteInOrder).
  TINodeNo TakeFreeINode(TGroupNo& preference);
  TBlockNo AllocateBlock(TGroupNo& preference);
  // Clear the bit (an item already free changes nothing) at the next
  // write-back, after everything that stopped naming the item is written.
  // FreeBlock(0) does nothing; a block outside the volume raises "Block
  // number N is out of range!".
  void FreeINode(TINodeNo n);
  void FreeBlock(TBlockNo b);
  TGroupNo BestGroupForINode();
  TGroupNo BestGroupForBlock();
  // Free blocks by the groups' counts, as the allocator sees them.
  int FreeBlockCount();

  // Writes back what Close writes back (changed metadata blocks, descriptor
  // tables, superblock copies) and keeps the volume open. A write error
  // passes out.
  // The order is the one a crash at any write leaves sound: data and pointer
  // blocks, bitmaps that allocate, inode records, then the frees of the
  // command (bits cleared only now, so nothing freed was handed out again
  // while the device still named it), descriptors and superblock.
  void Flush();
  // Flush without the descriptors and the superblock (whose counts alone
  // change): what a change must find on the device before it writes
  // something that names it (a new entry naming a new inode).
  void WriteInOrder();
  // Flush, then the device asked to keep what was written on stable storage,
  // so a power loss after a finished command loses nothing of it either.
  // Raises "Write failed: NAME: reason" when the device cannot.
  void Sync();

  // The cache of type T (an IVolumeCache made from the volume) that the
  // volume keeps until it closes; made on first use.
  template <class T> T& Cache();
  // From now on every read sees the blocks of the journal's committed
  // transactions in place of what the device holds (the journal replayed in
  // memory): the superblock and the descriptors are read again, the groups,
  // the metadata cache and the other caches forgotten. Only on a volume opened read-only; the device is
  // never written.
  void ReplayInMemory(TReplayedBlocks blocks);
  // The replayed view, or nullptr when the volume is read as it stands.
  const TReplayedBlocks* Replayed() const { return Replay.Empty() ? nullptr : &Replay; }
  // One block as the device holds it, never replayed (the journal's own blocks).
  void ReadDeviceBlock(TBlockNo block, uint8_t* buffer);

  // Tell every cache about a block (see VolumeCache.h); every TBlock settles
  // its number before reading.
  void SettleCachedBlock(TBlockNo number);
  void DropCachedBlock(TBlockNo number);

private:
  uint32_t SeekSectors(int64_t first, int64_t count);
  // Reads want bytes at offset (from the volume's start) quietly: false when
  // any of them lies past the container or the read fails or falls short.
  bool ReadWhole(int64_t offset, void* buffer, uint32_t want);
  // "... of NAME: offset N lies past the end of the partition (M bytes)".
  std::string PastTheEnd(int64_t offset) const;
  // "partition", "device" or "image", for messages.
  const char* ContainerKind() const;
  void MeasureContainer();
  // Read-only (IsWritable false) with a level-0 line, as e2fsck warns, when
  // the superblock claims more bytes than the container holds.
  void KeepWithinContainer();
  // What a failed Close leaves: dropped unwritten, the device closed.
  void Abandon();
  // A device read, write or sync that failed: "WHAT: NAME: reason" with the
  // system's reason, logged once at level 0 (the error's own line), raised.
  [[noreturn]] void RaiseIoFailed(const std::string& what) const;
  [[noreturn]] void RaiseWriteFailed() const;
  // Every block read of the volume passes through here: the one place where
  // a replayed journal can stand in for what the device holds. Quiet: no
  // log lines, false on a failure or short read; else logs and raises.
  bool ReadBlocks(uint8_t* buffer, TBlockNo first, int count, bool quiet);
  void ReadSuperblock();
  bool ReadBackupSuperblock();
  void CheckJournal();
  void CheckDescriptorChecksums();
  void ReadDescriptorTable(uint8_t* table, const TGroupLayout& layout);
  // On a read-only volume, the descriptors whose bitmaps or table lie outside
  // the volume are taken from the backup table in group 2 where that one's
  // are inside; returns the groups so taken.
  std::vector<TGroupNo> TakeBackupDescriptors();
  void NoteBitmapChecksum(TGroupNo g, bool blockBitmap, bool holds);
  void CheckGeometry();
  void LoadDescriptors();
  void DestroyGroups();
  void SaveDescriptors();
  void SaveSuperblock(bool copies = true);
  void WriteDescriptors(bool copies = true);
  // Read-only (IsWritable false, a level-0 line naming the mount point) when
  // the kernel has a filesystem mounted from the volume's bytes.
  void KeepOffMounted();
  // Reopens read-only (IsWritable false, a level-0 line) when the volume has
  // features that writing would not keep right.
  void KeepWritingSafe();
  void SettleCaches();
  // Puts the replayed copies of blocks first .. first + count - 1 into buffer.
  // Quietly: false, with nothing logged, when a copy cannot be read.
  bool OverlayReplayed(uint8_t* buffer, uint64_t first, uint64_t count, bool quiet);
  void OverlayReplayedSuperblock();
  void WriteBack(bool superblock);
  bool ApplyPendingFrees();
  // The first write of an open marks the volume as being written (s_state's
  // clean bit cleared on the device and synced); Close sets it back.
  void MarkBeingWritten();
  void KeepOffUnchecked();
  void ReopenReadOnly();
  // Close's write-back: everything, then the superblock with the state it
  // had at open (clean), each synced.
  void CloseWriting();

  int Drive;
  int Partition;
  std::string Path;
  int BytesPerSector;
  int64_t Start;
  int64_t Length;
  bool WholeDevice = false; // the image constructor: no partition length
  int64_t ContainerEnd = -1; // device offset where the container ends, -1 unknown
  bool Abandoned = false;
  bool Writable = false;
  bool Forced = false;
  bool StateKeptReadOnly = false;
  bool BeingWritten = false;
  uint16_t StateAtOpen = 0;
  std::vector<TBlockNo> PendingBlockFrees;
  std::vector<TINodeNo> PendingINodeFrees;
  std::string Prefix;
  TFileHandle Handle;
  TSuperblock Super;
  bool SuperblockModified = false;
  bool SuperblockCopiesModified = false;
  TBlockBuffer Descriptors;
  int DescBlocks = 0;
  bool DescriptorsModified = false;
  bool DescriptorCopiesModified = false;
  int Allocated = 0;
  int BlockBitmapBlockCount = 0;
  int InodeBitmapBlockCount = 0;
  int InodeTableBlockCount = 0;
  int BytesPerBlock = 1024;
  int BlockSectors = 2;
  uint32_t Groups = 0;
  int MetadataBlocks = 0;
  int InodeRecordSize = 128;
  TGroupLayout GroupLayout;
  TChecksumReport ChecksumReport;
  uint32_t Seed = 0;
  bool UnreplayedJournal = false;
  uint32_t SuperblockGroup = 1; // 2 when the primary was damaged
  std::vector<bool> DescriptorHolds; // by group, with group checksums
  bool JournalReplayPlanned = false;
  TJournalReport Journal;
  std::vector<std::unique_ptr<TBlockGroup>> GroupSlots;
  bool HasGroupList = false;
  size_t MetadataBytes = TMetadataCache::DefaultBytes;
  std::unique_ptr<TMetadataCache> MetaCache;
  std::vector<uint8_t> BitmapsChecked; // by group: 1 block bitmap, 2 inode bitmap
  std::vector<std::pair<std::type_index, std::unique_ptr<IVolumeCache>>> Caches;
  TReplayedBlocks Replay;
};

template <class T> T& TLinuxPartition::Cache()
{
  for (auto& [type, cache] : Caches)
    if (type == typeid(T))
      return static_cast<T&>(*cache);
  Caches.emplace_back(typeid(T), std::make_unique<T>(*this));
  return static_cast<T&>(*Caches.back().second);
}
