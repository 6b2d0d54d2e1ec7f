/*
 * Writes owner, times, link target and device number straight into an inode's record and then
 * marks the inode modified, so that the change reaches the inode table. The two time setters share
 * one helper, which clamps and encodes a single time but leaves the marking to them. Only a long
 * link target needs a block outside the record.
 */
#include "files/INodeContents.h"

#include "volume/Block.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "volume/LittleEndian.h"
#include "files/INode.h"
#include "files/LargeINode.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int FastLinkRoom = 60; // the fifteen block pointers

constexpr int64_t Oldest = std::numeric_limits<int32_t>::min(); // 1901-12-13
constexpr int64_t LatestSmall = std::numeric_limits<int32_t>::max(); // 2038-01-19
constexpr int64_t LatestExtra = Oldest + (int64_t{1} << 34) - 1; // 2446-05-10, with the two epoch bits

// The extra time field: epoch bits below the nanoseconds.
uint32_t ExtraTime(int64_t seconds, uint32_t nanoseconds)
{
  // Taking off the sign-extended low half leaves a multiple of 2^32. For 2147483648 the low half
  // reads as -2147483648, the difference is 2^32 and the epoch is 1.
  const int64_t epoch = (seconds - static_cast<int32_t>(static_cast<uint32_t>(seconds))) >> 32;
  return static_cast<uint32_t>(epoch & 3) | (std::min<uint32_t>(nanoseconds, 999999999) << 2);
}

// False when the time lies outside what the record holds and was clamped to
// its nearest end, as Linux clamps it.
bool SetTime(TINode& inode, int field, int extraField, TStamp t)
{
  const int inodeSize = inode.Volume.Geometry().InodeSize();
  uint8_t* record = inode.Rec.Data();
  const bool extra = TLargeINode(record, inodeSize).Has(extraField, 4);
  const int64_t seconds = std::clamp(t.Seconds, Oldest, extra ? LatestExtra : LatestSmall);
  Put32(record + field, static_cast<uint32_t>(seconds));
  // A clamped time gets zero nanoseconds, since the fraction belonged to the time that was asked
  // for.
  if (extra)
    Put32(record + extraField, ExtraTime(seconds, seconds == t.Seconds ? t.Nanoseconds : 0));
  return seconds == t.Seconds;
}

} // namespace

void SetOwner(TINode& inode, uint32_t uid, uint32_t gid)
{
  uint8_t* record = inode.Rec.Data();
  // A uid of 70000 is kept as 4464 here and 1 in the high half at 0x78.
  Put16(record + 2, static_cast<uint16_t>(uid));
  Put16(record + 24, static_cast<uint16_t>(gid));
  Put16(record + 0x78, static_cast<uint16_t>(uid >> 16));
  Put16(record + 0x7A, static_cast<uint16_t>(gid >> 16));
  inode.Modified = true;
}

bool SetTimes(TINode& inode, TStamp access, TStamp modification)
{
  // Both results are taken before they are combined, so that a clamped access time does not keep
  // the modification time from being written.
  const bool accessHeld = SetTime(inode, 8, 0x8C, access);
  const bool modificationHeld = SetTime(inode, 16, 0x88, modification);
  inode.Modified = true;
  return accessHeld && modificationHeld;
}

bool SetModificationTime(TINode& inode, TStamp modification)
{
  const bool held = SetTime(inode, 16, 0x88, modification);
  inode.Modified = true;
  return held;
}

void SetLinkTarget(TINode& inode, const std::string& target)
{
  TLinuxPartition& volume = inode.Volume;
  const size_t blockSize = static_cast<size_t>(volume.Geometry().BlockSize());
  // The kernel reads a slow link's target up to its first zero byte.
  if (target.empty() || target.size() >= blockSize || target.find('\0') != std::string::npos)
    throw EEngineError("Link target too long for this volume");
  // At most 59 bytes go here, so the cleared map always ends the target with a zero byte.
  if (target.size() < FastLinkRoom) {
    uint8_t* map = inode.Rec.BlockBytes();
    std::memset(map, 0, FastLinkRoom);
    std::memcpy(map, target.data(), target.size());
  } else {
    TBlock block(volume, inode.AddBlock(), TBlock::TWhole{});
    std::memset(block.Data(), 0, blockSize);
    std::memcpy(block.Data(), target.data(), target.size());
    block.Modified = true;
    block.Release();
  }
  // This has to follow AddBlock, which grows i_size by a whole block; the size must end as the
  // target's length.
  inode.SetSize(target.size());
  inode.Modified = true;
}

void SetDeviceNumber(TINode& inode, uint32_t major, uint32_t minor)
{
  // Device 8:1 becomes 0x801 in the first pointer. Clearing the second matters for 0:0, where the
  // reader finds zero in the first and goes on to it.
  if (major < 256 && minor < 256) {
    inode.Rec.Set_i_block(0, major << 8 | minor);
    inode.Rec.Set_i_block(1, 0);
  } else {
    inode.Rec.Set_i_block(0, 0);
    // The minor's low byte stays at the bottom and its other bits go above the major: 259:300
    // gives 0x2C | 0x10300 | 0x100000 = 0x11032C.
    inode.Rec.Set_i_block(1, (minor & 0xFF) | (major & 0xFFF) << 8 | (minor & ~0xFFu) << 12);
  }
  inode.Modified = true;
}

TDeviceNumber DeviceNumberOf(const TINode& inode)
{
  if (const uint32_t old = inode.Rec.i_block(0); old != 0)
    return {(old >> 8) & 0xFF, old & 0xFF};
  const uint32_t dev = inode.Rec.i_block(1);
  return {(dev & 0xFFF00) >> 8, (dev & 0xFF) | ((dev >> 12) & 0xFFF00)};
}
