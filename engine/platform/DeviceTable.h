#pragma once
// Resolves the drive names "\\.\PHYSICALDRIVEn" and "\\.\X:" to host paths.
// By default they name the machine's whole disks; tests fill the table with
// image files standing in for drives and can make a name fail with a code.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TDeviceTarget
{
  std::string HostPath;
  bool StandIn = false; // an image file standing in for a drive
};

class TDeviceTable
{
public:
  static TDeviceTable& Instance();

  // Names that are neither drive form resolve to themselves (image or host files).
  static bool IsPhysicalDriveName(const std::string& name, int* number = nullptr);
  static bool IsDriveLetterName(const std::string& name, char* letter = nullptr);

  // The target of a name, or nothing with the platform code in *error.
  std::optional<TDeviceTarget> Resolve(const std::string& name, uint32_t* error) const;

  // Test control. SetPhysicalDrives / SetDriveLetters replace the machine's
  // disks by the given files (drive 0, 1, ... and A:, B:, ...).
  void SetPhysicalDrives(std::vector<std::string> paths);
  void SetDriveLetters(std::vector<std::string> paths);
  void InjectFailure(const std::string& name, uint32_t code);
  void Reset(); // back to the machine's own disks, no failures

  // The machine's disks as the drive names see them (from /sys/block).
  static std::vector<std::string> SystemWholeDisks(const std::string& sysBlock = "/sys/block");
  // Contiguous from A:, since the letter pass ends at the first letter that
  // fails: the floppy drives, then removable disks that hold a medium.
  static std::vector<std::string> SystemDriveLetters(const std::string& sysBlock = "/sys/block");

private:
  std::optional<std::vector<std::string>> PhysicalDrives;
  std::optional<std::vector<std::string>> DriveLetters;
  std::map<std::string, uint32_t> Failures;
};

// Swaps in a test table for one scope.
class TScopedDeviceTable
{
public:
  TScopedDeviceTable() { TDeviceTable::Instance().Reset(); }
  ~TScopedDeviceTable() { TDeviceTable::Instance().Reset(); }
  TScopedDeviceTable(const TScopedDeviceTable&) = delete;
  TScopedDeviceTable& operator=(const TScopedDeviceTable&) = delete;
  TDeviceTable& operator*() { return TDeviceTable::Instance(); }
  TDeviceTable* operator->() { return &TDeviceTable::Instance(); }
};
