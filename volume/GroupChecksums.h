#pragma once
// What the checksums of the superblock, a group descriptor and a group's two
// bitmaps should be, so the volume can tell whether the stored ones hold.
#include "volume/GroupDescriptor.h"
#include "volume/Numbers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TSuperblock;

// No checksum to check (the feature is off, or the object was never
// initialised), or whether the stored one holds.
enum class TChecksumState { Absent, Holds, Mismatch };

// crc32c of the superblock up to s_checksum (metadata_csum).
uint32_t SuperblockChecksum(const TSuperblock& superblock);
TChecksumState SuperblockChecksumState(const TSuperblock& superblock);

// The 16-bit checksum of group g's descriptor (g from 1): crc32c from the seed
// with metadata_csum, crc16 from the UUID with gdt_csum; the stored checksum
// field itself does not count.
uint16_t DescriptorChecksum(const TSuperblock& superblock, uint32_t seed, TGroupNo g, const TGroupDescriptor& d);
TChecksumState DescriptorChecksumState(const TSuperblock& superblock, uint32_t seed, TGroupNo g,
                                       const TGroupDescriptor& d);

// crc32c of a bitmap's bytes (metadata_csum): clusters per group / 8 bytes of
// a block bitmap, inodes per group / 8 of an inode bitmap.
uint32_t BitmapChecksum(uint32_t seed, const uint8_t* bitmap, size_t bytes);

// What a volume found of its checksums, for the superblock dump and the
// properties: the superblock's at open, every descriptor's at open, each
// bitmap's when its group was read.
struct TChecksumReport
{
  TChecksumState Superblock = TChecksumState::Absent;
  bool DescriptorsChecked = false;
  uint32_t DescriptorsRead = 0;
  std::vector<uint32_t> BadDescriptors; // groups, from 1
  bool BitmapsChecked = false;
  uint32_t BitmapsRead = 0;
  std::vector<std::string> BadBitmaps; // "group 3 block bitmap"
};
