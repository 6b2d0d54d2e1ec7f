#pragma once
// One ext2 volume on a partition, a drive letter or an image file: what a
// front end opens and closes. It holds the volume's pieces, each with one
// concern, and hands them out: the device with its container's bounds, the
// geometry (superblock, descriptors, group layout), the block reader (with
// the replay overlay and the caches), the groups with their bitmaps and the
// allocator, the write-back that orders what leaves for the device, and what
// the volume's own checks found.
#include "volume/BlockReader.h"
#include "volume/VolumeChecks.h"
#include "volume/VolumeDevice.h"
#include "volume/VolumeGeometry.h"
#include "volume/VolumeGroups.h"
#include "volume/WriteBack.h"

#include <cstdint>
#include <string>

class TLinuxPartition
{
public:
  // A partition: partitionLength bytes from startOffset of the device; one
  // of length 0 is refused at Open.
  TLinuxPartition(const std::string& devicePath, int driveIndex, int partitionNumber, int64_t startOffset,
                  int64_t partitionLength, int sectorSize, const std::string& namePrefix);
  // An image file or a device: all of it is the volume, in 512-byte sectors.
  explicit TLinuxPartition(const std::string& imagePath);
  // All of a block source (a logical volume, a LUKS container's payload):
  // read through it, never written; named by its name.
  explicit TLinuxPartition(std::shared_ptr<IBlockSource> source);
  // Closes (writing back what changed), then reports leaked block buffers.
  ~TLinuxPartition();
  TLinuxPartition(const TLinuxPartition&) = delete;
  TLinuxPartition& operator=(const TLinuxPartition&) = delete;

  void EnableWriting() { Dev.EnableWriting(); }
  bool IsWritable() const { return Dev.IsWritable(); }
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
  bool IsOpen() const { return Dev.IsOpen(); }
  std::string DisplayName() const { return Dev.DisplayName(); }
  // The superblock and what the checks found, at level Medium of the log.
  void DumpSuperblock() const;

  // From now on every read sees the blocks of the journal's committed
  // transactions in place of what the device holds (the journal replayed in
  // memory): the superblock and the descriptors are read again, the groups,
  // the metadata cache and the other caches forgotten. Only on a volume
  // opened read-only; the device is never written.
  void ReplayInMemory(TReplayedBlocks blocks);

  // The cache of type T (an IVolumeCache made from the volume) that the
  // volume keeps until it closes; made on first use.
  template <class T> T& Cache() { return Reader.Caches().Get<T>(*this); }

  TVolumeDevice& Device() { return Dev; }
  const TVolumeDevice& Device() const { return Dev; }
  TVolumeGeometry& Geometry() { return Geo; }
  const TVolumeGeometry& Geometry() const { return Geo; }
  TBlockReader& Blocks() { return Reader; }
  const TBlockReader& Blocks() const { return Reader; }
  TVolumeGroups& Groups() { return GroupSet; }
  TWriteBack& WriteBack() { return Writer; }
  const TWriteBack& WriteBack() const { return Writer; }
  TVolumeChecks& Checks() { return Health; }
  const TVolumeChecks& Checks() const { return Health; }

private:
  void ReadSuperblock();
  void LoadDescriptors();
  void DestroyGroups();
  // Read-only (IsWritable false) with a level-0 line, as e2fsck warns, when
  // the superblock claims more bytes than the container holds.
  void KeepWithinContainer();
  // Reopens read-only (IsWritable false, a level-0 line) when the volume has
  // features that writing would not keep right.
  void KeepWritingSafe();
  void KeepOffUnchecked();
  // Reopens read-only (a level-0 line) when a group descriptor is damaged or
  // fails its checksum: the write-back would put it over every backup.
  void KeepOffDamagedDescriptors();
  // What a failed Close leaves: dropped unwritten, the device closed.
  void Abandon();

  TVolumeDevice Dev;
  TVolumeGeometry Geo;
  TBlockReader Reader;
  TVolumeGroups GroupSet;
  TWriteBack Writer;
  TVolumeChecks Health;
  bool Abandoned = false;
  bool Forced = false;
  bool StateKeptReadOnly = false;
};
