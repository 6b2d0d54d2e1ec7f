#pragma once
// Whole disks given on the command line stand in for drives 0, 1, ... so that
// the explorer's discovery runs over them unchanged.
#include "blocks/BlockSource.h"
#include "discovery/ScanForPartitions.h"

#include <string>
#include <vector>

// Each disk must open for reading, an image through its format; the drive
// letters are left out.
void StandInDisks(const std::vector<std::string>& disks);

// What a disk named on the command line is when it is an image of a format
// (qcow2, VDI...): its facts, first "image" with the format and sizes;
// nothing for a raw disk or a device.
TSourceFacts ImageFactsOf(const std::string& disk);

// The discovery driver with the explorer's default options, disks that do not
// open passed over with a warning; layout picks the drive-layout scan instead
// of the partition tables.
TVolumeList DiscoverVolumes(bool layout);
