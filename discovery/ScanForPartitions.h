#pragma once
// The one entry to disk discovery: runs the scan the options choose and
// appends one unopened volume per partition found.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TLinuxPartition;

// The options discovery reads, filled afresh by the caller at every call.
struct TScanOptions
{
  int ScanType = 0;    // 0: read the partition tables; else ask for the drive layout
  int NonStandard = 0; // above 0: the type the table scan seeks instead of 0x83
  bool Floppy = true;  // the table scan goes on to the drive letters
  std::string Prefix = "hd";
  bool LookInside = true; // partitions of any type holding ext2/3/4 are kept too
  // Drives that do not open are logged and passed over, instead of a box
  // that ends the pass; those refused for lack of rights are listed in
  // *Refused (host paths) when it is given.
  bool SkipUnopened = false;
  std::vector<std::string>* Refused = nullptr;
};

using TVolumeList = std::vector<std::unique_ptr<TLinuxPartition>>;

// Returns the number of volumes appended to the caller's list. An error
// raised by a scan or a volume passes out; volumes already appended stay.
int32_t ScanForPartitions(const TScanOptions& options, TVolumeList& volumes);
