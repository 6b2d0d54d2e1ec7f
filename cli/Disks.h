#pragma once
// Whole disks given on the command line stand in for drives 0, 1, ... so that
// the explorer's discovery runs over them unchanged.
#include "discovery/ScanForPartitions.h"

#include <string>
#include <vector>

// Each disk must open for reading; the drive letters are left out.
void StandInDisks(const std::vector<std::string>& disks);

// The discovery driver with the explorer's default options, disks that do not
// open passed over with a warning; layout picks the drive-layout scan instead
// of the partition tables.
TVolumeList DiscoverVolumes(bool layout);
