#pragma once
// What a partition or whole disk holds, found by its superblock rather than
// by the type byte of a table.
#include <cstdint>
#include <string>

class IBlockSource;

// "ext2", "ext3" or "ext4" as libblkid names what lies at offset (length
// bytes) of disk; empty when it finds none of them or cannot read it. Bytes
// an image format transforms are told by the superblock's features as
// libblkid tells them.
std::string ProbeExtFilesystem(IBlockSource& disk, int64_t offset, int64_t length);
