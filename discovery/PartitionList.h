#pragma once
// Runs one scan and owns the partitions it found, in the order found.
#include "discovery/Partition.h"

#include <cstdint>
#include <string>
#include <vector>

class TPartitionList
{
public:
  // Whether the partition-table scan goes on to the drive letters.
  bool ScanFloppies = false;
  // Whether every partition and whole disk is probed for an ext2/3/4
  // superblock and kept when it holds one, whatever its type.
  bool LookInside = false;
  // Whether every partition is kept, whatever its type or content (for the
  // containers a partition may hold: LUKS, LVM2).
  bool KeepEvery = false;
  // Whether a drive that cannot be opened is logged and passed over instead
  // of ending the pass with a box. Those refused for lack of rights are
  // listed in RefusedDrives (host paths).
  bool SkipUnopened = false;
  std::vector<std::string> RefusedDrives;

  int32_t Count() const { return static_cast<int32_t>(Records.size()); }
  const TPartition& Partitions(int32_t index) const { return Records[static_cast<size_t>(index)]; }

  // Reads the partition tables of the physical drives (and the drive
  // letters with ScanFloppies) and keeps the entries of the wanted type.
  void ScanPartitionTables(uint32_t wantedType);
  // Asks each physical drive for its partition list instead.
  void ScanDriveLayout(uint32_t wantedType);

  // With SkipUnopened: logs the failure and returns true (the pass goes on).
  bool Refused(const std::string& drive, uint32_t code);

private:
  friend class TDriveScanState;
  void Append(TPartition partition) { Records.push_back(std::move(partition)); }

  std::vector<TPartition> Records;
};
