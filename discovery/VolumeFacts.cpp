/*
 * Works out a volume's name, kind, size and writability for display. DescribeVolume starts with
 * what the volume object and the caller know, then fetches a 1024-byte superblock, from memory for
 * an open volume or from the device for an unopened one. ExtKindOf and ExtBytesOf decode that
 * buffer, and their answers replace the first values when it is recognised as ext2, ext3 or ext4.
 */
#include "discovery/VolumeFacts.h"

#include "blocks/ImageFormats.h"
#include "discovery/DiskContent.h"
#include "volume/LinuxPartition.h"
#include "platform/DeviceTable.h"
#include "platform/FileHandle.h"

#include <array>

namespace {

// The top byte is widened first: shifted as an int, a byte of 0x80 or more would run into the sign
// bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

constexpr uint32_t HasJournal = 0x0004;
constexpr uint32_t JournalDevice = 0x0008; // an external journal: no filesystem
constexpr uint32_t Incompat64Bit = 0x0080;
// What ext3 (and so ext2 with a journal) knows: file types, recovery, meta_bg;
// sparse superblocks, large files, the old btree flag.
constexpr uint32_t Ext3Incompat = 0x0002 | 0x0004 | 0x0010;
constexpr uint32_t Ext3RoCompat = 0x0001 | 0x0002 | 0x0004;

bool HasMagic(const uint8_t* s) { return (s[56] | s[57] << 8) == 0xEF53; }

std::string FileName(const std::string& path)
{
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first of an image format's facts: "qcow2, 20 GiB virtual, 1.3 GiB on disk".
std::string ImageLineOf(const IBlockSource& disk)
{
  if (!IsImageFormat(disk))
    return {};
  const TSourceFacts facts = disk.Facts();
  return facts.empty() ? std::string() : facts.front().second;
}

} // namespace

std::string ExtKindOf(const uint8_t* s)
{
  if (!HasMagic(s))
    return {};
  const uint32_t compat = Le32(s + 92), incompat = Le32(s + 96), roCompat = Le32(s + 100);
  if (incompat & JournalDevice)
    return {};
  // One feature bit beyond ext3's set is enough: incompat 0x0042 leaves 0x0040, so ext4.
  if ((incompat & ~Ext3Incompat) || (roCompat & ~Ext3RoCompat))
    return "ext4";
  return compat & HasJournal ? "ext3" : "ext2";
}

int64_t ExtBytesOf(const uint8_t* s)
{
  // The shift field is bounded before use, since a shift of 64 or more on a 64-bit value is
  // undefined.
  if (!HasMagic(s) || Le32(s + 24) > 16)
    return -1;
  uint64_t blocks = Le32(s + 4);
  if (Le32(s + 96) & Incompat64Bit)
    blocks |= uint64_t(Le32(s + 0x150)) << 32;
  // The field counts doublings of 1024: 2 means 4096-byte blocks, so 262144 blocks give 1 GiB.
  return static_cast<int64_t>(blocks << (10 + Le32(s + 24)));
}

TVolumeFacts DescribeVolume(const TLinuxPartition& volume, const std::string& knownKind)
{
  TVolumeFacts facts;
  facts.Name = volume.Device().DriveIndex() < 0 ? FileName(volume.Device().DevicePath()) : volume.DisplayName();
  facts.Writable = volume.IsWritable();
  facts.Kind = knownKind;
  facts.Bytes = volume.Device().PartitionLength() > 0 ? volume.Device().PartitionLength() : -1;
  std::array<uint8_t, 1024> super{};
  if (volume.IsOpen()) {
    super = volume.Geometry().Superblock().Bytes;
    if (const IBlockSource* image = volume.Device().ImageFormat())
      facts.Image = ImageLineOf(*image);
  } else if (const IDeviceBroker* broker = TDeviceTable::Instance().Broker();
             broker && broker->Handles(volume.Device().DevicePath())) {
    return facts; // reading it would ask for authorization
  } else {
    TFileHandle device;
    if (!device.Open(volume.Device().DevicePath(), TAccess::Read, TShare::ReadWrite, TDisposition::OpenExisting))
      return facts;
    // Through the image format the drive or file has, as the volume reads it.
    try {
      const TSharedSource disk = OpenDriveDisk(device);
      facts.Image = ImageLineOf(*disk);
      const uint64_t at = uint64_t(volume.Device().StartOffset()) + 1024;
      // Too short to hold a superblock there: the source's own size serves if no partition length
      // is known.
      if (at + super.size() > disk->Size()) {
        if (facts.Bytes < 0)
          facts.Bytes = int64_t(disk->Size());
        return facts;
      }
      disk->Read(at, super.data(), super.size());
    } catch (const ESourceError&) {
      // The image line may already be set; kind and size keep their earlier values.
      return facts;
    }
  }
  if (const std::string kind = ExtKindOf(super.data()); !kind.empty()) {
    facts.Kind = kind;
    facts.Bytes = ExtBytesOf(super.data());
  }
  return facts;
}
