#pragma once
// Resolves the drive names "\\.\PHYSICALDRIVEn" and "\\.\X:" to host paths.
// By default they name the machine's whole disks; tests fill the table with
// image files standing in for drives and can make a name fail with a code.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Opens devices the user may not open directly, through a system service
// that asks for authorization (UDisks2, in the window): only the names it
// handles, so a scan of every disk never prompts.
class IDeviceBroker
{
public:
  virtual ~IDeviceBroker() = default;
  virtual bool Handles(const std::string& name) const = 0;
  // An open descriptor (the caller owns it), or -1 with *error a platform code.
  virtual int Open(const std::string& name, bool writable, uint32_t* error) = 0;
};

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
  // The host path a name stands for, injected failures aside (the name
  // itself when it has none).
  std::string HostPathOf(const std::string& name) const;

  // The broker for opens refused for lack of rights (none: they fail).
  // Returns the previous one. Reset leaves it alone.
  IDeviceBroker* SetBroker(IDeviceBroker* broker);
  IDeviceBroker* Broker() const { return DeviceBroker; }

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
  IDeviceBroker* DeviceBroker = nullptr;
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
