/*
 * Builds the list of hard disks from which the INT 13h code answers. It filters the block device
 * names down to whole disks, sorts them and works out a geometry for each, so a disk's place in
 * the result decides its BIOS drive number. A node that cannot be opened or questioned is no
 * error: the disk stays in the list with a translated geometry.
 */
#include "probe/BiosDisks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t SectorBytes = 512;
constexpr uint32_t BiosMaxSectors = 63; // six bits of CL

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool IsWholeDisk(const std::string& name, const fs::path& sysEntry)
{
  if (StartsWith(name, "sd") || StartsWith(name, "vd") || StartsWith(name, "hd") || StartsWith(name, "xvd"))
    return true;
  // The search starts at index 4 to pass over the n of the prefix: "nvme0n1" matches at index 5,
  // while the controller name "nvme0" does not match.
  if (StartsWith(name, "nvme"))
    return name.find('n', 4) != std::string::npos;
  if (StartsWith(name, "mmcblk"))
    return name.find("boot") == std::string::npos && name.find("rpmb") == std::string::npos;
  // A loop device with no file attached has no backing_file entry, so idle ones take up no drive
  // number.
  if (StartsWith(name, "loop"))
    return fs::exists(sysEntry / "loop" / "backing_file");
  return false;
}

uint64_t SysfsSizeBytes(const fs::path& sysEntry)
{
  std::ifstream in(sysEntry / "size");
  uint64_t sectors = 0;
  in >> sectors; // always 512-byte units, whatever the logical block size
  // A missing or unreadable size file leaves the stream failed and gives 0, which later becomes
  // one cylinder.
  return in ? sectors * SectorBytes : 0;
}

// Heads and sectors must not be zero, since their product is a divisor; the callers pass either
// values tested for zero or 255 and 63.
TBiosDisk FromHeadsAndSectors(uint64_t sizeBytes, uint32_t heads, uint32_t sectors)
{
  sectors = std::min(sectors, BiosMaxSectors);
  // SectorBytes is 64 bits wide, so the product does not overflow. With 255 heads and 63 sectors a
  // cylinder is 8,225,280 bytes, so a disk of 1,000,000,000 bytes has 121 cylinders and the
  // remainder is dropped.
  uint64_t cylinders = sizeBytes / (SectorBytes * heads * sectors);
  cylinders = std::clamp<uint64_t>(cylinders, 1, UINT32_MAX);
  return {static_cast<uint32_t>(cylinders), heads, sectors};
}

// Owns the descriptor while the geometry is queried; a copy would close the same descriptor a
// second time.
class TReadOnlyNode
{
public:
  explicit TReadOnlyNode(const fs::path& path) : Fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  ~TReadOnlyNode()
  {
    if (Fd >= 0)
      close(Fd);
  }
  TReadOnlyNode(const TReadOnlyNode&) = delete;
  TReadOnlyNode& operator=(const TReadOnlyNode&) = delete;
  int Fd;
};

TBiosDisk DiskGeometry(const fs::path& node, const fs::path& sysEntry)
{
  uint64_t size = SysfsSizeBytes(sysEntry);
  TReadOnlyNode device(node); // needs read access to the node: usually root or group disk
  if (device.Fd < 0)
    return TranslatedGeometry(size);
  uint64_t deviceSize = 0;
  if (ioctl(device.Fd, BLKGETSIZE64, &deviceSize) == 0)
    size = deviceSize;
  hd_geometry geo{};
  // Loop devices have no geometry at all; the cylinder field is 16 bits and wraps,
  // so cylinders always come from the size.
  if (ioctl(device.Fd, HDIO_GETGEO, &geo) != 0 || geo.heads == 0 || geo.sectors == 0)
    return TranslatedGeometry(size);
  return FromHeadsAndSectors(size, geo.heads, geo.sectors);
}

} // namespace

TBiosDisk TranslatedGeometry(uint64_t sizeBytes) { return FromHeadsAndSectors(sizeBytes, 255, 63); }

std::vector<std::string> WholeDiskNames(const std::string& sysBlock)
{
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code passed in, a folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(sysBlock, ec)) {
    std::string name = entry.path().filename().string();
    if (IsWholeDisk(name, entry.path()))
      names.push_back(name);
  }
  // Directory order is unspecified, so sorting keeps the drive numbers repeatable. The order is
  // plain text order: "sdaa" comes before "sdb".
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::vector<TBiosDisk>> SystemBiosDisks(const std::string& sysBlock, const std::string& devDir)
{
  std::error_code ec;
  // Keeps "no disk service" apart from "no disks": an empty list still lets a VWIN32 handle open,
  // nullopt does not.
  if (!fs::is_directory(sysBlock, ec))
    return std::nullopt;
  std::vector<TBiosDisk> disks;
  for (const auto& name : WholeDiskNames(sysBlock))
    disks.push_back(DiskGeometry(fs::path(devDir) / name, fs::path(sysBlock) / name));
  return disks;
}
