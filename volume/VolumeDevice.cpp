/*
 * Gives sector and byte access to one volume, either through a file handle or through a block
 * source. Open settles which: a source given at construction, a recognised image format, or the
 * plain handle. It may also take back the wish to write, and last it measures where the container
 * ends, which the later bounds checks rely on. ReadSectors, ReadWhole and WriteSectors check those
 * bounds, then hand over to ReadAt and WriteAt, which turn volume offsets into device offsets.
 * Whether Image is set selects the route and bars writing.
 */
#include "volume/VolumeDevice.h"

#include "blocks/ImageFormats.h"
#include "blocks/RawSource.h"
#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/Messages.h"
#include "platform/DeviceTable.h"
#include "platform/ErrorCodes.h"
#include "platform/MountCheck.h"

#include <algorithm>
#include <cstring>

TVolumeDevice::TVolumeDevice(const std::string& devicePath, int driveIndex, int partitionNumber, int64_t startOffset,
                             int64_t partitionLength, int sectorSize, const std::string& namePrefix, bool wholeDevice)
  : Drive(driveIndex), Partition(partitionNumber), Path(devicePath), BytesPerSector(sectorSize), Start(startOffset),
    Length(partitionLength), Prefix(namePrefix), WholeDevice(wholeDevice)
{
}

// Name and kind are fetched before the move empties the parameter. Drive -1 makes DisplayName
// return the source's name, and a start of 0 with wholeDevice set makes the container the whole
// source.
TVolumeDevice::TVolumeDevice(TSharedSource source) : TVolumeDevice(source->Name(), -1, 0, 0, 0, 512, "", true)
{
  GivenKind = source->Kind();
  Given = std::move(source);
}

std::string TVolumeDevice::DisplayName() const
{
  if (Drive < 0)
    return Path;
  // 97 is 'a', so drive 1, partition 2 and prefix "hd" give "hdb2".
  std::string letter(1, static_cast<char>(97 + Drive));
  std::string number = std::to_string(Partition);
  if (Path.find("\\\\.\\") != std::string::npos && Path.find(':') != std::string::npos)
    return "fd" + letter + number;
  return Prefix + letter + number;
}

namespace {

[[noreturn]] void RaiseOpenFailed(const std::string& path)
{
  // Both codes are fetched first, because showing the message could change them.
  const uint32_t code = GetLastError();
  const int error = LastErrno();
  ShowErrorMessage("Error opening device err=" + std::to_string(code));
  throw EDeviceOpenError(path, code, error);
}

} // namespace

void TVolumeDevice::Open()
{
  // A given source needs no handle. Clearing Writable here also keeps a later Open from logging
  // the refusal again, unless writing is enabled anew.
  if (Given) {
    if (Writable) {
      DebugLog("Writing disabled on " + DisplayName() + ": " + Given->WriteRefusal(), dlOff);
      Writable = false;
    }
    Image = Given;
    GivenOpen = true;
    MeasureContainer();
    return;
  }
  // Must come before the open, since it may clear Writable, which picks the access mode.
  if (Writable)
    KeepOffMounted();
  if (!Handle.Open(Path, Writable ? TAccess::ReadWrite : TAccess::Read, TShare::Read, TDisposition::OpenExisting))
    RaiseOpenFailed(Path);
  // The format is known only once the file is open, perhaps already for writing; a file with a
  // format is then opened again read-only.
  FindImageFormat();
  if (Image && Writable) {
    DebugLog(Image->WriteRefusal(), dlOff);
    ReopenReadOnly();
  }
  // Comes last because DeviceSize depends on Image: with a format it is the virtual disk's size,
  // not the file's.
  MeasureContainer();
}

void TVolumeDevice::FindImageFormat()
{
  Image.reset();
  // The source takes over a duplicate, so Handle stays open for the plain route when no format is
  // found.
  TFileHandle reader = Handle.Duplicate();
  if (!reader.IsOpen())
    return; // reads go to the handle and say what fails
  try {
    const std::string path = Handle.HostPath();
    TSharedSource disk = OpenImageFormat(std::make_shared<TRawSource>(std::move(reader)), TOpenContext(path));
    // A raw source is dropped here; Image stays empty and reads go straight to Handle.
    if (IsImageFormat(*disk))
      Image = std::move(disk);
  } catch (const ESourceError& error) {
    // Closed before raising, so that IsOpen is false after the failure.
    Handle.Close();
    RaiseLogged(error.what());
  }
}

void TVolumeDevice::ReopenReadOnly()
{
  Writable = false;
  if (Given)
    return;
  Handle.Close();
  if (!Handle.Open(Path, TAccess::Read, TShare::Read, TDisposition::OpenExisting))
    RaiseOpenFailed(Path);
  // The image source was built on a duplicate of the old handle, so it is built again from the
  // read-only one.
  FindImageFormat();
}

void TVolumeDevice::Close()
{
  Image.reset();
  GivenOpen = false;
  Handle.Close();
}

void TVolumeDevice::KeepOffMounted()
{
  uint32_t error = 0;
  const auto target = TDeviceTable::Instance().Resolve(Path, &error);
  if (!target)
    return; // the open that follows reports it
  // A mount does not fail the open: Writable is cleared and Open goes on read-only.
  if (const auto point = MountedAt(target->HostPath, Start, Length)) {
    DebugLog("Writing disabled on " + DisplayName() + ": the filesystem is mounted at " + *point, dlOff);
    Writable = false;
  }
}

int64_t TVolumeDevice::DeviceSize() const
{
  if (Image && IsOpen())
    return static_cast<int64_t>(Image->Size());
  int64_t size = 0;
  if (!Handle.IsOpen() || !Handle.Size(&size))
    return -1;
  return size;
}

int64_t TVolumeDevice::ContainerBytes() const
{
  if (!IsOpen() || ContainerEnd < 0)
    return -1;
  // A volume that starts past the device's end has 0 bytes, not a negative count; -1 is kept for
  // unknown.
  return std::max<int64_t>(ContainerEnd - Start, 0);
}

void TVolumeDevice::MeasureContainer()
{
  // With start 1000, length 5000 and a device of 4000 bytes the end is 4000, leaving 3000 bytes.
  // If the size is unknown (-1), a partition keeps the end its length gives, while a whole device
  // stays at -1, which turns the bounds checks off.
  const int64_t device = DeviceSize();
  ContainerEnd = WholeDevice ? device : Start + Length;
  // A partition is cut at the device's end, as the kernel cuts it.
  if (device >= 0 && ContainerEnd > device)
    ContainerEnd = device;
}

const char* TVolumeDevice::ContainerKind() const
{
  // The pointer refers to GivenKind's own text, so it must not outlive this object or a change to
  // that string.
  if (Given)
    return GivenKind.c_str();
  return !WholeDevice && Partition > 0 ? "partition" : Handle.IsBlockDevice() ? "device" : "image";
}

std::string TVolumeDevice::PastTheEnd(int64_t offset) const
{
  return DisplayName() + ": offset " + std::to_string(offset) + " lies past the end of the " + ContainerKind() + " (" +
         std::to_string(ContainerBytes()) + " bytes)";
}

bool TVolumeDevice::SeekTo(int64_t offset, bool quiet)
{
  // Start is added here for the handle route; ReadAt adds it itself for an image.
  if (Handle.Seek(Start + offset))
    return true;
  if (quiet)
    return false;
  DebugLog("Seek failed error=" + std::to_string(GetLastError()), dlOff);
  throw EEngineError("Seek failed");
}

bool TVolumeDevice::ReadAt(int64_t offset, void* buffer, uint32_t want, uint32_t& moved, bool quiet)
{
  moved = 0;
  if (!Image)
    return SeekTo(offset, quiet) && Handle.Read(buffer, want, &moved);
  // As a file's end: what lies past the virtual disk is not read.
  const uint64_t at = static_cast<uint64_t>(Start + offset), size = Image->Size();
  // Comparing first keeps the unsigned size - at from wrapping. With size 1000 and want 512, a
  // read at 900 gets 100 bytes and one at 1000 gets none.
  const uint32_t inside = at < size ? static_cast<uint32_t>(std::min<uint64_t>(want, size - at)) : 0;
  try {
    Image->Read(at, buffer, inside);
  } catch (const ESourceError& error) {
    if (quiet)
      return false;
    RaiseLogged(std::string("Read failed: ") + error.what());
  }
  moved = inside;
  return true;
}

bool TVolumeDevice::WriteAt(int64_t offset, const void* buffer, uint32_t want, uint32_t& moved)
{
  moved = 0;
  if (Image)
    RaiseLogged("Write failed: " + Image->WriteRefusal());
  return SeekTo(offset, false) && Handle.Write(buffer, want, &moved);
}

void TVolumeDevice::ReadSectors(int64_t first, int64_t count, void* buffer)
{
  if (!IsOpen())
    return;
  const uint32_t want = static_cast<uint32_t>(count * BytesPerSector);
  const int64_t offset = first * BytesPerSector;
  // Never the neighbour's bytes: what lies past the container is not read.
  uint32_t inside = want;
  // A read of zero bytes skips the check, so it does not raise even at the container's very end.
  if (ContainerEnd >= 0 && want > 0) {
    // With the container's end at 10240, start 0 and 512-byte sectors, reading 4 sectors from
    // sector 19 leaves 512 bytes inside; the other 1536 are zeroed below.
    const int64_t left = ContainerEnd - (Start + offset);
    if (left <= 0)
      RaiseLogged("Read failed: " + PastTheEnd(offset));
    inside = static_cast<uint32_t>(std::min<int64_t>(want, left));
  }
  uint32_t moved = 0;
  if (!ReadAt(offset, buffer, inside, moved, false))
    RaiseIoFailed("Read failed");
  if (moved < want) {
    DebugLog("Possible error, only " + std::to_string(moved) + " bytes read", dlLow);
    // Past the end of an image: zeros, never stale memory.
    std::memset(static_cast<uint8_t*>(buffer) + moved, 0, want - moved);
  }
}

bool TVolumeDevice::ReadWhole(int64_t offset, void* buffer, uint32_t want)
{
  uint32_t moved = 0;
  // Nothing is zero-filled here, unlike in ReadSectors: after false the buffer's contents must not
  // be used.
  return IsOpen() && (ContainerEnd < 0 || Start + offset + want <= ContainerEnd) &&
         ReadAt(offset, buffer, want, moved, true) && moved == want;
}

void TVolumeDevice::WriteSectors(int64_t first, int64_t count, const void* buffer)
{
  if (!IsOpen())
    return;
  const int64_t offset = first * BytesPerSector;
  // A write ending exactly at the container's end passes. One that runs over is refused whole, not
  // cut as a read is.
  if (ContainerEnd >= 0 && Start + offset + count * BytesPerSector > ContainerEnd)
    RaiseLogged("Write refused: " + PastTheEnd(offset));
  const uint32_t want = static_cast<uint32_t>(count * BytesPerSector);
  uint32_t moved = 0;
  if (!WriteAt(offset, buffer, want, moved))
    RaiseIoFailed("Write failed");
  if (moved < want)
    DebugLog("Possible error, only " + std::to_string(moved) + " bytes written", dlLow);
}

void TVolumeDevice::Sync()
{
  // Nothing is ever written through an image, so there is nothing to flush for one.
  if (Handle.IsOpen() && !Image && !Handle.Sync())
    RaiseIoFailed("Write failed");
}

std::optional<TDeviceSpan> TVolumeDevice::PlainSpan(int64_t offset, uint64_t bytes) const
{
  // Inside the container only: past its end the reads' own rules hold.
  if (!IsOpen() || bytes == 0 ||
      (ContainerEnd >= 0 && static_cast<uint64_t>(Start) + static_cast<uint64_t>(offset) + bytes > static_cast<uint64_t>(ContainerEnd)))
    return std::nullopt;
  // The offset returned for an image is the one its source reports, which need not equal Start +
  // offset.
  if (Image) {
    const auto run = Image->Plain(static_cast<uint64_t>(Start + offset), bytes);
    if (!run)
      return std::nullopt;
    return TDeviceSpan{run->Descriptor, run->Offset, run->Bytes};
  }
  // The descriptor is Handle's own, so the span is of use only until the device is closed or
  // reopened.
  return TDeviceSpan{Handle.Descriptor(), Start + offset, bytes};
}

void TVolumeDevice::RaiseIoFailed(const std::string& what) const
{
  // Fetched before the logging and text building below, which could overwrite them.
  const uint32_t code = GetLastError();
  const int error = LastErrno();
  DebugFailure(what + " error=" + std::to_string(code));
  RaiseLogged(what + ": " + DisplayName() + ": " + ErrorText(code, error));
}
