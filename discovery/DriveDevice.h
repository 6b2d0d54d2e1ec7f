#pragma once
// The device requests both scans make of a drive, and the texts they log.
#include "platform/DeviceControl.h"

#include <cstdint>
#include <optional>
#include <string>

class TFileHandle;

// "\\.\PHYSICALDRIVEn" and "\\.\X:" for letter index i (0 is A).
std::string PhysicalDriveName(int number);
std::string DriveLetterName(int index);

// Nothing on failure, with the code in GetLastError().
std::optional<TDiskGeometry> GetDriveGeometry(TFileHandle& device);
bool CheckMedia(TFileHandle& device); // a medium is present and readable
bool LockVolume(TFileHandle& device);
bool UnlockVolume(TFileHandle& device);

std::string MediaTypeText(uint32_t mediaType);
std::string FormatOffset(int64_t value); // whole decimal, exact for every value
