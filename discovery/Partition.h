#pragma once
// One partition a scan found: where it lies on which drive, with a copy of
// that drive's geometry.
#include "platform/DeviceControl.h"

#include <cstdint>
#include <cstdio>
#include <string>

// "0x83": a partition-table type byte as fdisk and blkid write it.
inline std::string MbrTypeText(uint32_t type)
{
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x", type);
  return text;
}

class TPartition
{
public:
  TPartition(int32_t driveIndex, std::string devicePath, const TDiskGeometry& geometry)
      : DriveIndex(driveIndex), DevicePath(std::move(devicePath)), Cylinders(geometry.Cylinders),
        MediaType(geometry.MediaType), TracksPerCylinder(geometry.TracksPerCylinder),
        SectorsPerTrack(geometry.SectorsPerTrack), BytesPerSector(geometry.BytesPerSector)
  {
  }

  int32_t DriveIndex;          // drive number, or letter index (0 is A)
  int32_t PartitionNumber = 0; // 0 for a whole disk
  std::string DevicePath;      // the drive name to open
  int64_t Cylinders;
  uint32_t MediaType;
  uint32_t TracksPerCylinder;
  uint32_t SectorsPerTrack;
  uint32_t BytesPerSector; // the unit of the offsets, and the volume's sector size
  uint32_t PartitionType = 0;
  // The type as the table holds it: "0x83" on MBR, the type GUID on GPT;
  // empty for a disk without a table.
  std::string TableType;
  bool BootIndicator = false;
  bool RecognizedPartition = false;
  bool RewritePartition = false;
  int64_t StartingOffset = 0; // bytes from the start of the drive
  int64_t PartitionLength = 0;
  uint32_t HiddenSectors = 0;
  std::string FilesystemType; // "ext2", "ext3", "ext4" as probed; empty when not looked at or none
};
