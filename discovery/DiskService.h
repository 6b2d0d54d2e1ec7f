#pragma once
// Disks listed by the system's disk service (UDisks2 on a desktop) for the
// disks the user may not open directly: what each block device is and
// holds, without opening it. The service itself lives in the window (it
// speaks D-Bus); discovery only turns its list into volumes.
#include "discovery/ScanForPartitions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TServiceBlock
{
  std::string Object;        // the service's name for it (a D-Bus object path)
  std::string Device;        // /dev/sda1
  std::string Disk;          // the whole disk's device; itself for a whole disk
  int64_t Size = 0;          // bytes
  int64_t Offset = 0;        // of a partition, in its disk
  int32_t Number = 0;        // the kernel's partition number; 0 for a whole disk
  std::string PartitionType; // "0x83" on MBR, a GUID on GPT
  std::string TableType;     // of the disk's table: "dos", "gpt"; empty without one
  bool HasTable = false;     // a whole disk holding a partition table
  bool IsContainer = false;  // an extended partition
  std::string IdType;        // what it holds: "ext4", "vfat", ...
  bool Removable = false;
  std::vector<std::string> MountPoints;
};

class IDiskService
{
public:
  virtual ~IDiskService() = default;
  // Every block device the service knows; nothing when there is no service.
  virtual std::optional<std::vector<TServiceBlock>> ListBlocks() = 0;
};

// For each refused disk (host paths) the service knows, one volume per
// partition of it (or the disk itself when it has no table) that the
// options want: of the wanted type, or, looking inside, holding ext2/3/4.
// Disks handled so are taken out of refused. Returns the blocks of the
// volumes appended, in their order.
std::vector<TServiceBlock> AddServiceVolumes(const std::vector<TServiceBlock>& blocks, const TScanOptions& options,
                                             std::vector<std::string>& refused, TVolumeList& volumes);
