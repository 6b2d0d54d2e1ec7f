/*
 * Runs a partition scan that keeps every type and groups the result by drive index, in scan order.
 */
#include "discovery/DiskPartitions.h"

#include "discovery/PartitionList.h"

std::map<int, std::vector<TPartitionSpan>> PartitionsOfDrives()
{
  TPartitionList list;
  list.KeepEvery = true;
  list.SkipUnopened = true;
  list.ScanPartitionTables(0x83);
  std::map<int, std::vector<TPartitionSpan>> drives;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TPartition& p = list.Partitions(i);
    // Entries without a partition number are left out.
    if (p.PartitionNumber > 0)
      drives[p.DriveIndex].push_back({p.PartitionNumber, p.StartingOffset, p.PartitionLength});
  }
  return drives;
}
