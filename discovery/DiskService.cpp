/*
 * Turns the disk service's block list into volumes for disks that could not be opened directly.
 * AddServiceVolumes takes each refused disk the list knows, picks its wanted blocks by type code
 * or by reported filesystem, and appends a volume for each. The caller's refused and volumes lists
 * are both changed in place.
 */
#include "discovery/DiskService.h"

#include "discovery/DriveDevice.h"
#include "volume/DebugLog.h"
#include "volume/LinuxPartition.h"
#include "platform/DeviceControl.h"
#include "platform/DeviceTable.h"

#include <algorithm>

namespace {

constexpr uint32_t LinuxType = 0x83;
constexpr int MaxDrives = 256;

bool IsExt(const std::string& kind) { return kind == "ext2" || kind == "ext3" || kind == "ext4"; }

// The partition's one-byte type: "0x83" on MBR, a GUID mapped on GPT.
uint32_t TypeCode(const TServiceBlock& block)
{
  if (block.TableType == "gpt")
    return GptTypeCode(block.PartitionType.c_str());
  try {
    // Base 16 accepts the 0x prefix, so "0x83" gives 131. Empty or non-hex text throws and becomes
    // 0, which matches no wanted type, as those are positive.
    return static_cast<uint32_t>(std::stoul(block.PartitionType, nullptr, 16));
  } catch (const std::exception&) {
    return 0;
  }
}

// The physical-drive number whose device is disk, as the scans number them.
int DriveIndexOf(const std::string& disk)
{
  for (int n = 0; n < MaxDrives; ++n) {
    const std::string name = PhysicalDriveName(n);
    const std::string host = TDeviceTable::Instance().HostPathOf(name);
    if (host == disk)
      return n;
    // A name that maps to itself has no device behind it, which ends the numbering.
    if (host == name) // past the last drive
      break;
  }
  return 0;
}

} // namespace

std::vector<TServiceBlock> AddServiceVolumes(const std::vector<TServiceBlock>& blocks, const TScanOptions& options,
                                             std::vector<std::string>& refused, TVolumeList& volumes)
{
  const uint32_t wanted = options.NonStandard > 0 ? static_cast<uint32_t>(options.NonStandard) : LinuxType;
  std::vector<TServiceBlock> added;
  std::vector<std::string> handled;
  for (const std::string& disk : refused) {
    const auto whole = std::find_if(blocks.begin(), blocks.end(),
                                    [&](const TServiceBlock& b) { return b.Device == disk && b.Number == 0; });
    // A disk the service does not list stays in refused.
    if (whole == blocks.end())
      continue;
    // Marked even if none of its blocks turns out to be wanted.
    handled.push_back(disk);
    const int drive = DriveIndexOf(disk);
    for (const TServiceBlock& block : blocks) {
      // A disk with a table is represented by its partitions, so the whole-disk block is passed
      // over.
      if (block.Disk != disk || block.IsContainer || (block.Number == 0 && block.HasTable))
        continue;
      // A whole disk has no partition type, so it can qualify only by its content when looking
      // inside.
      const bool typed = block.Number > 0 && TypeCode(block) == wanted;
      if (!typed && !(options.LookInside && IsExt(block.IdType)))
        continue;
      DebugLog("Listed by UDisks2: " + block.Device + (block.IdType.empty() ? "" : " (" + block.IdType + ")"), dlLow);
      volumes.push_back(std::make_unique<TLinuxPartition>(block.Device, drive, block.Number, 0, block.Size, 512,
                                                          options.Prefix));
      volumes.back()->Device().SetTableType(block.PartitionType);
      added.push_back(block);
    }
  }
  // Removed only after the loop, since erasing from refused while iterating over it would
  // invalidate the iteration.
  refused.erase(std::remove_if(refused.begin(), refused.end(),
                               [&](const std::string& d) {
                                 return std::find(handled.begin(), handled.end(), d) != handled.end();
                               }),
                refused.end());
  return added;
}
