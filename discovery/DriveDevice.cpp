/*
 * Turns each device request into one DeviceIoControl call on a drive the caller has opened, and
 * formats names and values as text. Nothing is kept between calls, and a failed request leaves its
 * code in GetLastError(), so a caller that wants it reads it before making another request.
 */
#include "discovery/DriveDevice.h"

#include "platform/FileHandle.h"

std::string PhysicalDriveName(int number) { return "\\\\.\\PHYSICALDRIVE" + std::to_string(number); }

// The index must stay within 0 to 25 to give a letter: 2 gives "\\.\C:".
std::string DriveLetterName(int index) { return std::string("\\\\.\\") + char('A' + index) + ":"; }

std::optional<TDiskGeometry> GetDriveGeometry(TFileHandle& device)
{
  TDiskGeometry geometry;
  uint32_t returned = 0;
  if (!DeviceIoControl(device, IOCTL_DISK_GET_DRIVE_GEOMETRY, &geometry, sizeof geometry, &returned))
    return std::nullopt;
  return geometry;
}

bool CheckMedia(TFileHandle& device)
{
  uint32_t returned = 0;
  return DeviceIoControl(device, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, &returned);
}

bool LockVolume(TFileHandle& device)
{
  uint32_t returned = 0;
  return DeviceIoControl(device, FSCTL_LOCK_VOLUME, nullptr, 0, &returned);
}

bool UnlockVolume(TFileHandle& device)
{
  uint32_t returned = 0;
  return DeviceIoControl(device, FSCTL_UNLOCK_VOLUME, nullptr, 0, &returned);
}

std::string MediaTypeText(uint32_t mediaType)
{
  // Indexed by the media type's own value, so the order is fixed: 12 is the fixed disk.
  static const char* const texts[] = {
      "Unknown",
      "5.25, 1.2MB,  512 bytes/sector",
      "3.5,  1.44MB, 512 bytes/sector",
      "3.5,  2.88MB, 512 bytes/sector",
      "3.5,  20.8MB, 512 bytes/sector",
      "3.5,  720KB,  512 bytes/sector",
      "5.25, 360KB,  512 bytes/sector",
      "5.25, 320KB,  512 bytes/sector",
      "5.25, 320KB,  1024 bytes/sector",
      "5.25, 180KB,  512 bytes/sector",
      "5.25, 160KB,  512 bytes/sector",
      "Removable media other than floppy",
      "Fixed hard disk media",
  };
  // A value past the table, such as 13, reads as "Unknown".
  return mediaType < std::size(texts) ? texts[mediaType] : texts[0];
}

std::string FormatOffset(int64_t value) { return std::to_string(value); }
