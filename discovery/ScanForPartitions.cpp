/*
 * Turns one set of options into a partition scan and then into volume objects. The settings go
 * into a TPartitionList first, one scan method fills it, and its entries are then walked by index,
 * each becoming a volume at the end of the caller's list.
 */
#include "discovery/ScanForPartitions.h"

#include "discovery/PartitionList.h"
#include "volume/DebugLog.h"
#include "volume/LinuxPartition.h"

#include <cstdio>

namespace {
constexpr uint32_t LinuxType = 0x83;
}

int32_t ScanForPartitions(const TScanOptions& options, TVolumeList& volumes)
{
  DebugLog("Looking for Linux Partitions", dlLow);
  TPartitionList list;
  list.ScanFloppies = options.Floppy;
  list.LookInside = options.LookInside;
  list.SkipUnopened = options.SkipUnopened;
  // A nonzero ScanType wins over NonStandard, which the layout scan never sees.
  if (options.ScanType != 0) {
    list.ScanDriveLayout(LinuxType);
  } else if (options.NonStandard > 0) {
    char hex[16];
    // Two digits at least: 5 prints as 05, 131 as 83.
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(options.NonStandard));
    DebugWarning(std::string("Using non-standard partition type 0x") + hex);
    list.ScanPartitionTables(static_cast<uint32_t>(options.NonStandard));
  } else {
    list.ScanPartitionTables(LinuxType);
  }
  DebugLog("Found " + std::to_string(list.Count()) + " Linux partitions", dlLow);
  if (options.Refused)
    options.Refused->insert(options.Refused->end(), list.RefusedDrives.begin(), list.RefusedDrives.end());
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TPartition& p = list.Partitions(i);
    volumes.push_back(std::make_unique<TLinuxPartition>(p.DevicePath, p.DriveIndex, p.PartitionNumber,
                                                        p.StartingOffset, p.PartitionLength,
                                                        static_cast<int>(p.BytesPerSector), options.Prefix));
    volumes.back()->Device().SetTableType(p.TableType);
  }
  // Counts this scan only, not what volumes held before.
  return list.Count();
}
