/*
 * Imitates the Windows device calls over a list of disks held in memory. Opening checks the name
 * and takes a snapshot of the disks, whose presence is what makes a handle valid; each call then
 * runs the BIOS service on that snapshot. Error codes are kept for each thread, while the disk
 * source and the count of open handles are shared by the whole process.
 */
#include "probe/Vwin32.h"

#include "probe/DiocRegisters.h"
#include "probe/Int13.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Success does not reset this code, so it has a meaning only straight after a failure.
thread_local uint32_t LastErrorCode = 0;
int OpenCount = 0;
TDiskSource Source;

bool Fail(uint32_t code)
{
  LastErrorCode = code;
  return false;
}

// Device names are not case-sensitive.
bool IsVwin32Name(const std::string& name)
{
  static const std::string device = "\\\\.\\vwin32";
  return name.size() == device.size() &&
         std::equal(name.begin(), name.end(), device.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace

TVwin32Handle TVwin32Handle::Open(const std::string& name)
{
  TVwin32Handle handle;
  if (!IsVwin32Name(name)) {
    Fail(TVwin32Error::FileNotFound);
    return handle;
  }
  handle.Disks = Source ? Source() : SystemBiosDisks();
  if (!handle.Disks) {
    Fail(TVwin32Error::FileNotFound);
    return handle;
  }
  ++OpenCount;
  return handle;
}

// A moved-from optional still holds a value, so without the reset both handles would count as
// valid and OpenCount would drop twice for one open.
TVwin32Handle::TVwin32Handle(TVwin32Handle&& other) noexcept : Disks(std::move(other.Disks)) { other.Disks.reset(); }

TVwin32Handle& TVwin32Handle::operator=(TVwin32Handle&& other) noexcept
{
  if (this != &other) {
    if (Valid())
      Close();
    Disks = std::move(other.Disks);
    other.Disks.reset();
  }
  return *this;
}

bool TVwin32Handle::DeviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                                    uint32_t* returned)
{
  if (returned)
    *returned = 0;
  if (!Disks)
    return Fail(TVwin32Error::InvalidHandle);
  if (code != VWIN32_DIOC_DOS_INT13)
    return Fail(TVwin32Error::InvalidFunction);
  if (!in || !out || inSize < sizeof(DIOC_REGISTERS) || outSize < sizeof(DIOC_REGISTERS))
    return Fail(TVwin32Error::InvalidParameter);

  // Working on a local copy allows in and out to be the same record.
  DIOC_REGISTERS regs;
  std::memcpy(&regs, in, sizeof regs);
  BiosDiskService(*Disks, regs);
  std::memcpy(out, &regs, sizeof regs);
  if (returned)
    *returned = sizeof regs;
  // True says only that the call reached the BIOS service; a failure of the service itself shows
  // in the carry flag of the returned registers.
  return true;
}

bool TVwin32Handle::Close()
{
  if (!Disks)
    return Fail(TVwin32Error::InvalidHandle);
  Disks.reset();
  --OpenCount;
  return true;
}

uint32_t TVwin32Handle::LastError() { return LastErrorCode; }
int TVwin32Handle::OpenHandles() { return OpenCount; }

TDiskSource TVwin32Handle::SetDiskSource(TDiskSource source)
{
  // After the swap the parameter holds the previous source, which TScopedDiskSource keeps and puts
  // back.
  std::swap(Source, source);
  return source;
}
