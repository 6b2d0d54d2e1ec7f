#pragma once
// What a new inode holds besides file data: its owner and times, a symbolic
// link's target, a device's number. For records the caller fills before an
// entry names them.
#include <cstdint>
#include <string>

class TINode;

// uid and gid with their high halves (past 65,535).
void SetOwner(TINode& inode, uint32_t uid, uint32_t gid);

struct TStamp
{
  int64_t Seconds = 0;
  uint32_t Nanoseconds = 0;
};
// Access and modification time: seconds as the 32-bit fields and their
// epoch bits hold them (1901 to 2446), nanoseconds where the record's extra
// fields have room; elsewhere the seconds alone (1901 to 2038). A time
// outside the range is clamped to its nearest end, as Linux does, and the
// result is then false.
bool SetTimes(TINode& inode, TStamp access, TStamp modification);
bool SetModificationTime(TINode& inode, TStamp modification);

// A symbolic link's target: in the inode itself when shorter than 60 bytes
// (a fast link), else in one data block. Raises "Link target too long for
// this volume" when it does not fit a block, before anything changes.
void SetLinkTarget(TINode& inode, const std::string& target);

// A character or block device's number, in the old 16-bit form when both
// halves fit a byte, else in the new one.
void SetDeviceNumber(TINode& inode, uint32_t major, uint32_t minor);

struct TDeviceNumber
{
  uint32_t Major = 0;
  uint32_t Minor = 0;
};
// The number as SetDeviceNumber (and Linux) keeps it: the old 8:8 form in the
// first pointer, or the new 12:20 form in the second.
TDeviceNumber DeviceNumberOf(const TINode& inode);
