#pragma once
// The tool's stand-in for the Windows 95 virtual device VWIN32. A handle opened
// on "\\.\vwin32" serves DeviceIoControl call 4 (INT 13h) from the machine's
// hard disks, read when the handle opens.
#include "probe/BiosDisks.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Platform error codes of the calls below, as the Windows calls would give them.
struct TVwin32Error
{
  enum : uint32_t {
    InvalidFunction = 1,
    FileNotFound = 2,
    InvalidHandle = 6,
    InvalidParameter = 87,
  };
};

// Where the device learns the disks; nothing means there is no disk service
// to reach, like VWIN32 on a system that lacks it.
using TDiskSource = std::function<std::optional<std::vector<TBiosDisk>>()>;

class TVwin32Handle
{
public:
  // A failed open is not reported here: the handle is not Valid() and every
  // call on it fails with InvalidHandle.
  static TVwin32Handle Open(const std::string& name);

  TVwin32Handle(TVwin32Handle&& other) noexcept;
  TVwin32Handle& operator=(TVwin32Handle&& other) noexcept;
  TVwin32Handle(const TVwin32Handle&) = delete;
  TVwin32Handle& operator=(const TVwin32Handle&) = delete;
  ~TVwin32Handle()
  {
    if (Valid())
      Close();
  }

  bool Valid() const { return Disks.has_value(); }

  // In and out are DIOC_REGISTERS records of at least 28 bytes (they may be the
  // same). False on failure, with the code in LastError().
  bool DeviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                       uint32_t* returned);

  // False (InvalidHandle) when there is nothing to close.
  bool Close();

  // The code of the last failed open, call or close on this thread.
  static uint32_t LastError();
  // Handles opened and not yet closed.
  static int OpenHandles();

  // Replaces where the disks come from (an empty function: the machine's own);
  // returns the previous source.
  static TDiskSource SetDiskSource(TDiskSource source);

private:
  TVwin32Handle() = default;
  std::optional<std::vector<TBiosDisk>> Disks;
};

// Swaps in a disk source for one scope.
class TScopedDiskSource
{
public:
  explicit TScopedDiskSource(TDiskSource source) : Previous(TVwin32Handle::SetDiskSource(std::move(source))) {}
  ~TScopedDiskSource() { TVwin32Handle::SetDiskSource(std::move(Previous)); }
  TScopedDiskSource(const TScopedDiskSource&) = delete;
  TScopedDiskSource& operator=(const TScopedDiskSource&) = delete;

private:
  TDiskSource Previous;
};
