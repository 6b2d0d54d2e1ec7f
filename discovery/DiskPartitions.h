#pragma once
// Every partition of the disks standing in as drives 0, 1, ... (the device
// table's physical drives), whatever its type: where containers are sought.
#include <cstdint>
#include <map>
#include <vector>

struct TPartitionSpan
{
  int Number = 0;     // as the kernel numbers it (logical from 5)
  int64_t Start = 0;  // bytes from the disk's start
  int64_t Length = 0;
};

// By drive index; a disk without a partition table has no entry.
std::map<int, std::vector<TPartitionSpan>> PartitionsOfDrives();
