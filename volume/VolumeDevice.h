#pragma once
// The bytes that hold a volume: a partition of a device, an image file or a
// whole device, with the container's bounds. Every byte the volume reads or
// writes passes through ReadAt and WriteAt, at offsets from the volume's
// start, and never past the container's end. An image of a VM format
// (qcow2, VDI...) is read through its block source, as the disk it holds,
// and never written.
#include "blocks/BlockSource.h"
#include "platform/FileHandle.h"

#include <cstdint>
#include <optional>
#include <string>

// Where a run of bytes lies on the device: Bytes at Offset of Descriptor.
struct TDeviceSpan
{
  int Descriptor;
  int64_t Offset;
  uint64_t Bytes;
};

class TVolumeDevice
{
public:
  // partitionLength bytes from startOffset of the device; a whole device or
  // image (wholeDevice) has no length of its own.
  TVolumeDevice(const std::string& devicePath, int driveIndex, int partitionNumber, int64_t startOffset,
                int64_t partitionLength, int sectorSize, const std::string& namePrefix, bool wholeDevice);
  // All of a block source given as it is (a logical volume, a LUKS
  // container's payload), named by its name: read through it, never written.
  explicit TVolumeDevice(TSharedSource source);

  // Writing is asked for before Open; the checks of Open may take it back.
  void EnableWriting() { Writable = true; }
  bool IsWritable() const { return Writable; }
  // Opens for reading, or for writing when enabled and no filesystem is
  // mounted from these bytes (else read-only, with a level-0 line naming the
  // mount point), and measures the container. Raises EDeviceOpenError.
  void Open();
  // Writing refused from now on: the device is opened again, read-only.
  void ReopenReadOnly();
  void Close();
  bool IsOpen() const { return Given ? GivenOpen : Handle.IsOpen(); }

  std::string DisplayName() const;
  const std::string& DevicePath() const { return Path; }
  int64_t PartitionLength() const { return Length; }
  int SectorSize() const { return BytesPerSector; }
  int64_t StartOffset() const { return Start; }
  int DriveIndex() const { return Drive; }
  int PartitionNumber() const { return Partition; }
  const std::string& NamePrefix() const { return Prefix; }
  bool IsWholeDevice() const { return WholeDevice; }
  // The partition's type as its table holds it ("0x83", a GPT type GUID);
  // empty for an image or a disk without a table. Set by discovery.
  const std::string& TableType() const { return PartitionTableType; }
  void SetTableType(std::string type) { PartitionTableType = std::move(type); }

  // Bytes of the container from the volume's start, as measured at Open: the
  // partition's length, cut at the device's end; an image's or a device's
  // size. -1 when closed or the device cannot tell.
  int64_t ContainerBytes() const;
  // Bytes of the device (image file or disk), as far as it can tell.
  int64_t DeviceSize() const;
  // "partition", "device" or "image", for messages.
  const char* ContainerKind() const;

  // Raw transfers of count × SectorSize bytes at sector first (relative to the
  // partition start). Nothing happens on a closed device. Both stay inside the
  // container: a read running over its end gets zeros for the bytes past it
  // (as an image's missing tail), one wholly past it raises, and a write
  // reaching past it raises before anything is written.
  void ReadSectors(int64_t first, int64_t count, void* buffer);
  void WriteSectors(int64_t first, int64_t count, const void* buffer);
  // Reads want bytes at offset quietly: false when any of them lies past the
  // container or the read fails or falls short.
  bool ReadWhole(int64_t offset, void* buffer, uint32_t want);
  // Asks the device to keep what was written on stable storage; raises
  // "Write failed: NAME: reason" when it cannot.
  void Sync();
  // Where bytes [offset, offset + bytes) lie on the device, when they lie
  // inside the container of an open device (in an image of a format: when
  // they lie in the file as they are).
  std::optional<TDeviceSpan> PlainSpan(int64_t offset, uint64_t bytes) const;

  // The image format the open device is read through; nullptr for a raw
  // image or a device.
  const IBlockSource* ImageFormat() const { return Image.get(); }

private:
  // The one place where bytes move. A seek that fails raises "Seek failed",
  // or gives false when quiet; moved tells how many bytes moved.
  bool ReadAt(int64_t offset, void* buffer, uint32_t want, uint32_t& moved, bool quiet);
  bool WriteAt(int64_t offset, const void* buffer, uint32_t want, uint32_t& moved);
  bool SeekTo(int64_t offset, bool quiet);
  void MeasureContainer();
  void KeepOffMounted();
  // Reads the open file through its image format when it has one (writing
  // then refused with a level-0 line); raises EEngineError when the format
  // cannot be read.
  void FindImageFormat();
  // "NAME: offset N lies past the end of the partition (M bytes)".
  std::string PastTheEnd(int64_t offset) const;
  // A read, write or sync that failed: "WHAT: NAME: reason" with the system's
  // reason, logged once at level 0 (the error's own line), raised.
  [[noreturn]] void RaiseIoFailed(const std::string& what) const;

  int Drive;
  int Partition;
  std::string Path;
  int BytesPerSector;
  int64_t Start;
  int64_t Length;
  std::string Prefix;
  std::string PartitionTableType;
  bool WholeDevice;
  bool Writable = false;
  int64_t ContainerEnd = -1; // device offset where the container ends, -1 unknown
  TFileHandle Handle;
  TSharedSource Image; // the virtual disk of an image format, else empty
  TSharedSource Given; // the source the volume was made over, which Image is while open
  std::string GivenKind;
  bool GivenOpen = false;
};
