#pragma once
// Whether the kernel has a filesystem mounted from the bytes a volume would
// write: the device itself or one of its partitions, or, for an image file,
// a loop device backed by it. Writing under a mounted filesystem corrupts it.
#include <cstdint>
#include <optional>
#include <string>

// Where the kernel keeps what is looked at; tests point them at stand-ins.
struct TMountTables
{
  std::string SysRoot = "/sys";
  std::string MountInfo = "/proc/self/mountinfo";
};

// The mount point of a filesystem mounted from [offset, offset + length) of
// the device or image at hostPath (length 0: to its end); nothing when
// none is. A device the kernel holds exclusively without a mount point
// listed (in a RAID set, a device mapper) is named as "in use by the system".
std::optional<std::string> MountedAt(const std::string& hostPath, int64_t offset, int64_t length,
                                     const TMountTables& tables = {});
