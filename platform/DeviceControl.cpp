#include "platform/DeviceControl.h"

#include "platform/DeviceTable.h"
#include "platform/ErrorCodes.h"
#include "platform/FileHandle.h"

#include <blkid/blkid.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <linux/major.h>
#include <memory>
#include <string>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

struct TFloppyFormat
{
  int64_t Bytes;
  uint32_t MediaType;
  uint32_t Cylinders, Heads, Sectors;
};

// Formats told apart by size alone; all have 512-byte sectors.
constexpr TFloppyFormat FloppyFormats[] = {
    {1228800, MEDIA_F5_1PT2_512, 80, 2, 15}, {1474560, MEDIA_F3_1PT44_512, 80, 2, 18},
    {2949120, MEDIA_F3_2PT88_512, 80, 2, 36}, {737280, MEDIA_F3_720_512, 80, 2, 9},
    {368640, MEDIA_F5_360_512, 40, 2, 9},     {327680, MEDIA_F5_320_512, 40, 2, 8},
    {184320, MEDIA_F5_180_512, 40, 1, 9},     {163840, MEDIA_F5_160_512, 40, 1, 8},
};

const TFloppyFormat* FloppyOfSize(int64_t bytes)
{
  for (const auto& format : FloppyFormats)
    if (format.Bytes == bytes)
      return &format;
  return nullptr;
}

bool Fail(uint32_t code)
{
  SetLastError(code);
  return false;
}

bool FailErrno() { return Fail(ErrorFromErrno(errno)); }

// The size in bytes; a drive without a medium reports none.
bool MediumSize(const TFileHandle& device, int64_t* size)
{
  if (!device.Size(size))
    return false;
  return *size > 0 || Fail(ERROR_NOT_READY);
}

bool IsRemovable(int fd)
{
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return false;
  std::ifstream in("/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) +
                   "/removable");
  std::string flag;
  std::getline(in, flag);
  return flag == "1";
}

bool IsFloppyDevice(int fd)
{
  struct stat st {};
  return ::fstat(fd, &st) == 0 && major(st.st_rdev) == FLOPPY_MAJOR;
}

void SetFloppyGeometry(const TFloppyFormat& format, TDiskGeometry* geometry)
{
  *geometry = {format.Cylinders, format.MediaType, format.Heads, format.Sectors, 512};
}

// A whole disk: the kernel's sector size and heads and sectors a track, the
// cylinders from the size, so that they cover the disk however large it is.
bool BlockDeviceGeometry(const TFileHandle& device, TDiskGeometry* geometry)
{
  const int fd = device.Descriptor();
  int64_t size = 0;
  if (!MediumSize(device, &size))
    return false;
  int sectorSize = 0;
  if (::ioctl(fd, BLKSSZGET, &sectorSize) != 0)
    return FailErrno();
  if (IsFloppyDevice(fd)) {
    if (const auto* format = FloppyOfSize(size)) {
      SetFloppyGeometry(*format, geometry);
      return true;
    }
  }
  hd_geometry hd {};
  uint32_t heads = 255, sectors = 63;
  if (::ioctl(fd, HDIO_GETGEO, &hd) == 0 && hd.heads && hd.sectors) {
    heads = hd.heads;
    sectors = hd.sectors;
  }
  geometry->BytesPerSector = static_cast<uint32_t>(sectorSize);
  geometry->TracksPerCylinder = heads;
  geometry->SectorsPerTrack = sectors;
  geometry->Cylinders = size / (int64_t(heads) * sectors * sectorSize);
  geometry->MediaType = IsFloppyDevice(fd) ? MEDIA_UNKNOWN : IsRemovable(fd) ? MEDIA_REMOVABLE : MEDIA_FIXED;
  return true;
}

// An image file: a floppy's geometry when it has a floppy's size, else the
// usual 255 heads and 63 sectors a track over 512-byte sectors.
bool ImageGeometry(const TFileHandle& device, TDiskGeometry* geometry)
{
  int64_t size = 0;
  if (!MediumSize(device, &size))
    return false;
  if (const auto* format = FloppyOfSize(size)) {
    SetFloppyGeometry(*format, geometry);
    return true;
  }
  const bool letter = TDeviceTable::IsDriveLetterName(device.Name());
  *geometry = {size / (255 * 63 * 512), letter ? MEDIA_REMOVABLE : MEDIA_FIXED, 255, 63, 512};
  return true;
}

bool GetGeometry(TFileHandle& device, void* output, uint32_t outputSize, uint32_t* returned)
{
  if (outputSize < sizeof(TDiskGeometry))
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  TDiskGeometry geometry;
  if (!(device.IsBlockDevice() ? BlockDeviceGeometry(device, &geometry) : ImageGeometry(device, &geometry)))
    return false;
  std::memcpy(output, &geometry, sizeof geometry);
  *returned = sizeof geometry;
  return true;
}

} // namespace

// The Linux data types all hold filesystems: home, server data, variable
// data, temporary files, root and /usr of the common architectures.
uint8_t GptTypeCode(const char* guid)
{
  static const struct
  {
    const char* Guid;
    uint8_t Code;
  } known[] = {
      {"0fc63daf-8483-4772-8e79-3d69d8477de4", 0x83}, // Linux filesystem
      {"933ac7e1-2eb4-4f13-b844-0e14e2aef915", 0x83}, // Linux home
      {"3b8f8425-20e0-4f3b-907f-1a25a76f98e8", 0x83}, // Linux server data
      {"4d21b016-b534-45c2-a9fb-5c16e091fd2d", 0x83}, // Linux variable data
      {"7ec6f557-3bc5-4aca-b293-16ef5df639d1", 0x83}, // Linux temporary data
      {"4f68bce3-e8cd-4db1-96e7-fbcaf984b709", 0x83}, // Linux root, x86-64
      {"44479540-f297-41b2-9af7-d131d5f0458a", 0x83}, // Linux root, x86
      {"b921b045-1df0-41c3-af44-4c6f280d3fae", 0x83}, // Linux root, arm64
      {"69dad710-2ce4-4e3c-b16c-21a1d49abed3", 0x83}, // Linux root, arm
      {"8484680c-9521-48c6-9c11-b0720656f69e", 0x83}, // Linux /usr, x86-64
      {"b0e01050-ee5f-4390-949a-9101b17104e9", 0x83}, // Linux /usr, arm64
      {"0657fd6d-a4ab-43c4-84e5-0933c84b4f4f", 0x82}, // Linux swap
      {"e6d6d379-f507-44c2-a23c-238f2a3df928", 0x8E}, // Linux LVM
      {"a19d880f-05fc-4d3b-a006-743f0f84911e", 0xFD}, // Linux RAID
      {"ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", 0x07}, // basic data
      {"c12a7328-f81f-11d2-ba4b-00a0c93ec93b", 0xEF}, // EFI system
  };
  if (guid)
    for (const auto& type : known)
      if (::strcasecmp(guid, type.Guid) == 0)
        return type.Code;
  return 0xEE; // any other GPT partition: still a partition, of no MBR type
}

namespace {

struct TProbeDeleter
{
  void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};

TPartitionInformation Entry(blkid_partition partition, bool gpt)
{
  TPartitionInformation entry;
  const int64_t start = blkid_partition_get_start(partition); // in 512-byte units
  entry.StartingOffset = start * 512;
  entry.PartitionLength = blkid_partition_get_size(partition) * 512;
  entry.HiddenSectors = start > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(start);
  entry.PartitionNumber = static_cast<uint32_t>(blkid_partition_get_partno(partition));
  const unsigned long long flags = blkid_partition_get_flags(partition);
  if (gpt) {
    entry.PartitionType = GptTypeCode(blkid_partition_get_type_string(partition));
    entry.BootIndicator = (flags & (1ull << 2)) != 0; // legacy BIOS bootable
  } else {
    entry.PartitionType = static_cast<uint8_t>(blkid_partition_get_type(partition));
    entry.BootIndicator = flags == 0x80;
  }
  entry.RecognizedPartition = !blkid_partition_is_extended(partition);
  return entry;
}

// The partition list libblkid reads from the disk: a count, the signature
// of a master boot record, and one entry per partition.
bool GetLayout(TFileHandle& device, void* output, uint32_t outputSize, uint32_t* returned)
{
  int64_t size = 0;
  if (!MediumSize(device, &size))
    return false;
  std::unique_ptr<blkid_struct_probe, TProbeDeleter> probe(blkid_new_probe());
  if (!probe || blkid_probe_set_device(probe.get(), device.Descriptor(), 0, 0) != 0)
    return FailErrno();
  TDriveLayoutHeader header;
  blkid_partlist list = blkid_probe_get_partitions(probe.get());
  const int count = list ? blkid_partlist_numof_partitions(list) : 0;
  header.PartitionCount = count > 0 ? static_cast<uint32_t>(count) : 0;
  bool gpt = false;
  if (blkid_parttable table = list ? blkid_partlist_get_table(list) : nullptr) {
    const char* type = blkid_parttable_get_type(table);
    gpt = type && std::strcmp(type, "gpt") == 0;
    if (const char* id = blkid_parttable_get_id(table); id && !gpt)
      header.Signature = static_cast<uint32_t>(std::strtoul(id, nullptr, 16));
  }
  const uint64_t needed = DriveLayoutEntryOffset + uint64_t(header.PartitionCount) * sizeof(TPartitionInformation);
  if (outputSize < needed)
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  auto* bytes = static_cast<uint8_t*>(output);
  std::memcpy(bytes, &header, sizeof header);
  for (uint32_t i = 0; i < header.PartitionCount; ++i) {
    const TPartitionInformation entry = Entry(blkid_partlist_get_partition(list, static_cast<int>(i)), gpt);
    std::memcpy(bytes + DriveLayoutEntryOffset + i * sizeof entry, &entry, sizeof entry);
  }
  *returned = static_cast<uint32_t>(needed);
  return true;
}

// A medium is there when the drive tells its size and gives up sector 0.
bool CheckVerify(TFileHandle& device)
{
  int64_t size = 0;
  if (!MediumSize(device, &size))
    return false;
  char sector[512];
  ssize_t n = ::pread(device.Descriptor(), sector, sizeof sector, 0);
  if (n < 0)
    return FailErrno();
  return n > 0 || Fail(ERROR_NOT_READY);
}

} // namespace

bool DeviceIoControl(TFileHandle& device, uint32_t code, void* output, uint32_t outputSize, uint32_t* returned)
{
  *returned = 0;
  if (!device.IsOpen())
    return Fail(ERROR_INVALID_HANDLE);
  switch (code) {
  case IOCTL_DISK_GET_DRIVE_GEOMETRY: return GetGeometry(device, output, outputSize, returned);
  case IOCTL_DISK_GET_DRIVE_LAYOUT: return GetLayout(device, output, outputSize, returned);
  case IOCTL_STORAGE_CHECK_VERIFY: return CheckVerify(device);
  case FSCTL_LOCK_VOLUME:
  case FSCTL_UNLOCK_VOLUME: return true; // nothing else on the machine takes such a lock
  default: return Fail(ERROR_INVALID_FUNCTION);
  }
}
