#pragma once
// What a partition or whole disk holds, found by its superblock rather than
// by the type byte of a table.
#include <cstdint>
#include <string>

class TFileHandle;

// "ext2", "ext3" or "ext4" as libblkid names what lies at offset (length
// bytes); empty when it finds none of them or cannot read the device.
std::string ProbeExtFilesystem(TFileHandle& device, int64_t offset, int64_t length);
