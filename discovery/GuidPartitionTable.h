#pragma once
// The GUID partition table of a disk, read and checked as the kernel does:
// the primary header at sector 1, or the backup at the last sector when the
// primary is damaged; both CRCs must hold.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class IBlockSource;

struct TGuidPartition
{
  int32_t Number;       // table index + 1: the kernel's number, gaps kept
  std::string TypeGuid; // lower case, as blkid prints it
  int64_t FirstSector;
  int64_t SectorCount;
};

// Nothing when neither header is valid. sectorSize is the disk's logical sector.
std::optional<std::vector<TGuidPartition>> ReadGuidPartitionTable(IBlockSource& disk, uint32_t sectorSize,
                                                                  int64_t diskBytes);

// Whether a master boot record is protective or hybrid: an 0xEE entry that
// starts at sector 1. The kernel then takes the GUID table alone.
bool LeadsToGuidTable(const uint8_t* masterBootRecord);
