#pragma once
// The machine's hard disks as a BIOS would number and describe them:
// BIOS drive 80h + n is the n-th whole disk of /sys/block in name order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TBiosDisk
{
  uint32_t Cylinders = 0;
  uint32_t Heads = 0;
  uint32_t SectorsPerTrack = 0;
  bool operator==(const TBiosDisk&) const = default;
};

// The usual translation when a disk tells no geometry of its own:
// 255 heads, 63 sectors a track, cylinders from the size (at least one).
TBiosDisk TranslatedGeometry(uint64_t sizeBytes);

// Whole-disk names under sysBlock in name order: sd*, vd*, hd*, xvd*, nvme*n*,
// mmcblk* (without its boot areas), loop devices with a backing file.
std::vector<std::string> WholeDiskNames(const std::string& sysBlock);

// Every whole disk with its geometry: the kernel's heads and sectors
// (HDIO_GETGEO) and size (BLKGETSIZE64) where the device node opens,
// otherwise the translation of the size that sysfs tells. Nothing when
// sysBlock cannot be listed at all.
std::optional<std::vector<TBiosDisk>> SystemBiosDisks(const std::string& sysBlock = "/sys/block",
                                                      const std::string& devDir = "/dev");
