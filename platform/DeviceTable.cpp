/*
 * Turns a drive name into a host path and tells whether that path came from a preset list or from
 * the machine. Resolve looks at the injected failures first, then at the two drive forms, whose
 * number or letter becomes an index into a list; other names pass through unchanged. Without a
 * preset list the index is taken from a fresh scan of sysBlock at each call, so the answer follows
 * disks as they come and go.
 */
#include "platform/DeviceTable.h"

#include "platform/ErrorCodes.h"
#include "platform/SysFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// sd*, vd*, nvme*n*, mmcblk*, and loop devices with a backing file; no ram, zram or sr.
bool IsWholeDiskName(const std::string& name, const fs::path& sysEntry)
{
  if (StartsWith(name, "sd") || StartsWith(name, "vd") || StartsWith(name, "hd") || StartsWith(name, "xvd"))
    return true;
  // The search starts behind "nvme", whose own n would match: nvme0n1 has one at position 5, while
  // the bare controller nvme0 has none.
  if (StartsWith(name, "nvme"))
    return name.find('n', 4) != std::string::npos;
  // The boot and rpmb areas of a card, such as mmcblk0boot0, are listed as block devices of their
  // own beside mmcblk0.
  if (StartsWith(name, "mmcblk"))
    return name.find("boot") == std::string::npos && name.find("rpmb") == std::string::npos;
  if (StartsWith(name, "loop"))
    return fs::exists(sysEntry / "loop" / "backing_file");
  return false;
}

std::vector<std::string> SortedBlockNames(const fs::path& sysBlock)
{
  std::vector<std::string> names;
  // With ec given, a folder that cannot be opened yields an empty list instead of an exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysBlock, ec))
    names.push_back(entry.path().filename().string());
  // Directory order is arbitrary, and callers use the position as the drive number. The order is
  // by bytes, so sdaa comes before sdb.
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace

TDeviceTable& TDeviceTable::Instance()
{
  static TDeviceTable table;
  return table;
}

bool TDeviceTable::IsPhysicalDriveName(const std::string& name, int* number)
{
  static const std::string prefix = "\\\\.\\PHYSICALDRIVE";
  // At most six digits are taken, so the number stays at or below 999999 and cannot overflow an
  // int.
  if (!StartsWith(name, prefix.c_str()) || name.size() == prefix.size() || name.size() > prefix.size() + 6)
    return false;
  int n = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i])))
      return false;
    n = n * 10 + (name[i] - '0');
  }
  if (number)
    *number = n;
  return true;
}

bool TDeviceTable::IsDriveLetterName(const std::string& name, char* letter)
{
  // Four characters of prefix, the letter at index 4 and the colon at index 5 make exactly six.
  if (name.size() != 6 || !StartsWith(name, "\\\\.\\") || name[5] != ':')
    return false;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[4])));
  if (c < 'A' || c > 'Z')
    return false;
  if (letter)
    *letter = c;
  return true;
}

std::vector<std::string> TDeviceTable::SystemWholeDisks(const std::string& sysBlock)
{
  std::vector<std::string> disks;
  for (const auto& name : SortedBlockNames(sysBlock))
    if (IsWholeDiskName(name, fs::path(sysBlock) / name))
      disks.push_back("/dev/" + name);
  return disks;
}

std::vector<std::string> TDeviceTable::SystemDriveLetters(const std::string& sysBlock)
{
  std::vector<std::string> letters;
  for (const char* floppy : {"fd0", "fd1"})
    if (fs::exists(fs::path(sysBlock) / floppy))
      letters.push_back(std::string("/dev/") + floppy);
  for (const auto& name : SortedBlockNames(sysBlock)) {
    fs::path sys = fs::path(sysBlock) / name;
    if (StartsWith(name, "fd") || !IsWholeDiskName(name, sys))
      continue;
    // A reader without a card would end the letter pass before the disks after it.
    if (ReadSysFile(sys / "removable") == "1" && ReadSysFile(sys / "size") != "0")
      letters.push_back("/dev/" + name);
  }
  // IsDriveLetterName yields A to Z only, so an entry past index 25 could not be reached.
  if (letters.size() > 26)
    letters.resize(26);
  return letters;
}

std::optional<TDeviceTarget> TDeviceTable::Resolve(const std::string& name, uint32_t* error) const
{
  // The key is the name exactly as injected: a failure set for "\\.\C:" does not catch "\\.\c:",
  // though both resolve to the same drive.
  if (auto failure = Failures.find(name); failure != Failures.end()) {
    *error = failure->second;
    return std::nullopt;
  }
  int number = 0;
  char letter = 0;
  const std::vector<std::string>* list = nullptr;
  // Declared out here because list may point to it until the return copies the path.
  std::vector<std::string> system;
  size_t index = 0;
  bool standIn = false;
  if (IsPhysicalDriveName(name, &number)) {
    index = static_cast<size_t>(number);
    // A preset list that is empty still counts as set: every drive number then fails as not found.
    standIn = PhysicalDrives.has_value();
    list = standIn ? &*PhysicalDrives : &(system = SystemWholeDisks());
  } else if (IsDriveLetterName(name, &letter)) {
    index = static_cast<size_t>(letter - 'A');
    standIn = DriveLetters.has_value();
    list = standIn ? &*DriveLetters : &(system = SystemDriveLetters());
  } else {
    return TDeviceTarget{name, false};
  }
  if (index >= list->size()) {
    *error = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  return TDeviceTarget{(*list)[index], standIn};
}

std::string TDeviceTable::HostPathOf(const std::string& name) const
{
  // The failures are cleared in a copy, so the table itself keeps them.
  TDeviceTable unfailing = *this;
  unfailing.Failures.clear();
  uint32_t error = 0;
  const auto target = unfailing.Resolve(name, &error);
  return target ? target->HostPath : name;
}

// The table never deletes a broker: whoever installs one keeps it alive, and can put the returned
// one back.
IDeviceBroker* TDeviceTable::SetBroker(IDeviceBroker* broker) { return std::exchange(DeviceBroker, broker); }

void TDeviceTable::SetPhysicalDrives(std::vector<std::string> paths) { PhysicalDrives = std::move(paths); }
void TDeviceTable::SetDriveLetters(std::vector<std::string> paths) { DriveLetters = std::move(paths); }
void TDeviceTable::InjectFailure(const std::string& name, uint32_t code) { Failures[name] = code; }

void TDeviceTable::Reset()
{
  PhysicalDrives.reset();
  DriveLetters.reset();
  Failures.clear();
}
