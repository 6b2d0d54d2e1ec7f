#pragma once
// Disk control requests, answered on Linux by the block-device ioctls and
// libblkid, or derived from an image file standing in for a drive.
#include <cstdint>

class TFileHandle;

// A control code as the platform forms it from its four parts.
constexpr uint32_t ControlCode(uint32_t deviceType, uint32_t function, uint32_t method, uint32_t access)
{
  return deviceType << 16 | access << 14 | function << 2 | method;
}

constexpr uint32_t IOCTL_DISK_GET_DRIVE_GEOMETRY = ControlCode(7, 0, 0, 0);
constexpr uint32_t IOCTL_DISK_GET_DRIVE_LAYOUT = ControlCode(7, 3, 0, 1);
constexpr uint32_t IOCTL_STORAGE_CHECK_VERIFY = ControlCode(0x2D, 0x200, 0, 1);
constexpr uint32_t FSCTL_LOCK_VOLUME = ControlCode(9, 6, 0, 0);
constexpr uint32_t FSCTL_UNLOCK_VOLUME = ControlCode(9, 7, 0, 0);

// Media type codes of the geometry record (floppy formats are 1 to 10).
enum : uint32_t {
  MEDIA_UNKNOWN = 0,
  MEDIA_F5_1PT2_512 = 1,
  MEDIA_F3_1PT44_512 = 2,
  MEDIA_F3_2PT88_512 = 3,
  MEDIA_F3_720_512 = 5,
  MEDIA_F5_360_512 = 6,
  MEDIA_F5_320_512 = 7,
  MEDIA_F5_180_512 = 9,
  MEDIA_F5_160_512 = 10,
  MEDIA_REMOVABLE = 11,
  MEDIA_FIXED = 12,
};

// The records exchanged, laid out as the platform defines them.
struct TDiskGeometry
{
  int64_t Cylinders = 0;
  uint32_t MediaType = 0;
  uint32_t TracksPerCylinder = 0;
  uint32_t SectorsPerTrack = 0;
  uint32_t BytesPerSector = 0;
};
static_assert(sizeof(TDiskGeometry) == 24);

struct TPartitionInformation
{
  int64_t StartingOffset = 0;
  int64_t PartitionLength = 0;
  uint32_t HiddenSectors = 0;
  uint32_t PartitionNumber = 0;
  uint8_t PartitionType = 0;
  uint8_t BootIndicator = 0;
  uint8_t RecognizedPartition = 0;
  uint8_t RewritePartition = 0;
};
static_assert(sizeof(TPartitionInformation) == 32);

// A partition count and a disk signature, then PartitionCount entries.
struct TDriveLayoutHeader
{
  uint32_t PartitionCount = 0;
  uint32_t Signature = 0;
};
constexpr uint32_t DriveLayoutEntryOffset = 8;
static_assert(alignof(TPartitionInformation) <= DriveLayoutEntryOffset);

// Sends a control code to an open device. Requests without output take no
// buffer. False on failure, with the code in GetLastError(): 122 when the
// output buffer is too small, 21 when no medium answers, 1 for an unknown code.
bool DeviceIoControl(TFileHandle& device, uint32_t code, void* output, uint32_t outputSize, uint32_t* returned);

// A GPT partition type GUID (any case) as the one-byte code of a master boot
// record: 0x83 for the Linux filesystem types, 0xEE for types without one.
uint8_t GptTypeCode(const char* guid);
