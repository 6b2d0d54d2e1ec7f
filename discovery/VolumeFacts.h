#pragma once
// What a volume is, in the words its node shows: the device or image name,
// the filesystem kind and size, and whether it is writable.
#include <cstdint>
#include <string>

class TLinuxPartition;

struct TVolumeFacts
{
  std::string Name;   // the image's file name, or the partition's display name
  std::string Kind;   // "ext2", "ext3", "ext4"; empty when it cannot be told
  int64_t Bytes = -1; // the filesystem's size, else the partition's; -1 unknown
  bool Writable = false;
  std::string Image;  // an image format's line ("qcow2, 20 GiB virtual, 1.3 GiB on disk"); empty for raw
};

// An open volume answers from its superblock; an unopened one is read
// directly (never through an authorization prompt), else knownKind and the
// partition's length stand in.
TVolumeFacts DescribeVolume(const TLinuxPartition& volume, const std::string& knownKind = {});

// "ext2", "ext3" or "ext4" by the features of a 1024-byte superblock, told
// apart as libblkid does; empty without the ext2 magic.
std::string ExtKindOf(const uint8_t* superblock);
// Blocks × block size of a 1024-byte superblock (the 64-bit count where the
// volume has one); -1 without the magic.
int64_t ExtBytesOf(const uint8_t* superblock);
