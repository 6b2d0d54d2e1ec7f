#pragma once
// Tells whether two open handles reach the same disk: a removable disk is
// both a physical drive and a drive letter.
#include <cstdint>
#include <utility>

class TFileHandle;

// The device number of a block device, or the file's device and inode.
using TDeviceIdentity = std::pair<uint64_t, uint64_t>;
TDeviceIdentity IdentityOf(const TFileHandle& device);
