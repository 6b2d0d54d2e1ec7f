// The drive-layout scan: asks each physical drive for the partition list
// the operating system keeps, instead of reading the tables itself.
#include "blocks/RawSource.h"
#include "discovery/DiskContent.h"
#include "discovery/DriveDevice.h"
#include "discovery/GuidPartitionTable.h"
#include "discovery/PartitionList.h"
#include "discovery/ScanReports.h"
#include "volume/DebugLog.h"
#include "volume/Messages.h"
#include "platform/ErrorCodes.h"
#include "platform/FileHandle.h"

#include <algorithm>
#include <cstring>

namespace {
// Room for 112 entries: a longer list does not fit and fails with code 122.
constexpr uint32_t LayoutBufferSize = 3620;
constexpr uint32_t LayoutCapacity = (LayoutBufferSize - DriveLayoutEntryOffset) / sizeof(TPartitionInformation);

// The GUID table of a disk whose master record leads to one (a backup
// table left at the end of a disk since made MBR does not count), for the
// types the layout gives as one byte.
std::vector<TGuidPartition> GuidEntries(IBlockSource& disk, const TDiskGeometry& geometry)
{
  uint8_t record[512] = {};
  try {
    if (disk.Size() < sizeof record)
      return {};
    disk.Read(0, record, sizeof record);
    if (!LeadsToGuidTable(record))
      return {};
    return ReadGuidPartitionTable(disk, geometry.BytesPerSector ? geometry.BytesPerSector : 512,
                                  static_cast<int64_t>(disk.Size()))
      .value_or(std::vector<TGuidPartition>{});
  } catch (const std::exception&) {
    return {}; // the layout's own type byte then
  }
}

std::string TableTypeOf(const std::vector<TGuidPartition>& guid, const TPartitionInformation& entry)
{
  for (const TGuidPartition& p : guid)
    if (p.Number == static_cast<int32_t>(entry.PartitionNumber))
      return p.TypeGuid;
  return MbrTypeText(entry.PartitionType);
}
} // namespace

void TPartitionList::ScanDriveLayout(uint32_t wantedType)
{
  for (int n = 0;; ++n) {
    const std::string path = PhysicalDriveName(n);
    TFileHandle device;
    if (!device.Open(path, TAccess::Read, TShare::None, TDisposition::OpenExisting)) {
      const uint32_t code = GetLastError();
      if (Refused(path, code))
        continue;
      ReportOpenFailure(path, code);
      return;
    }
    const auto geometry = GetDriveGeometry(device);
    if (!geometry) {
      ReportGeometryFailure(GetLastError());
      return;
    }
    DebugLog("Buffer length is " + std::to_string(LayoutBufferSize), dlMedium);
    alignas(8) uint8_t buffer[LayoutBufferSize] = {};
    uint32_t returned = 0;
    if (!DeviceIoControl(device, IOCTL_DISK_GET_DRIVE_LAYOUT, buffer, LayoutBufferSize, &returned)) {
      ShowErrorMessage("Error reading drive layout. errorcode = " + std::to_string(GetLastError()));
      return;
    }
    TDriveLayoutHeader header;
    std::memcpy(&header, buffer, sizeof header);
    DebugLog("There seems to be " + std::to_string(header.PartitionCount) + " partitions", dlMedium);
    const uint32_t count = std::min(header.PartitionCount, LayoutCapacity);
    // The system's list is of the device's own bytes, and so are the probes.
    TRawSource disk(device.Duplicate());
    const std::vector<TGuidPartition> guid = GuidEntries(disk, *geometry);
    for (uint32_t i = 0; i < count; ++i) {
      TPartitionInformation entry;
      std::memcpy(&entry, buffer + DriveLayoutEntryOffset + i * sizeof entry, sizeof entry);
      DebugLog("Partition " + std::to_string(i), dlMedium);
      if (entry.PartitionType == 0) {
        DebugLog("is not a partition", dlMedium);
        continue;
      }
      DebugLog("is type " + std::to_string(entry.PartitionType), dlMedium);
      const bool typed = entry.PartitionType == wantedType;
      // An extended container holds no filesystem of its own; LUKS and LVM2
      // are the stack's to open.
      const TDiskContent content = (typed || LookInside) && entry.RecognizedPartition
                                     ? RecogniseContent(disk, entry.StartingOffset, entry.PartitionLength)
                                     : TDiskContent{};
      std::string kind = content.IsExt() ? content.Name : std::string();
      if (typed || !kind.empty()) {
        TPartition partition(n, path, *geometry);
        partition.PartitionType = entry.PartitionType;
        partition.TableType = TableTypeOf(guid, entry);
        partition.BootIndicator = entry.BootIndicator != 0;
        partition.RecognizedPartition = entry.RecognizedPartition != 0;
        partition.RewritePartition = entry.RewritePartition != 0;
        partition.PartitionNumber = static_cast<int32_t>(entry.PartitionNumber);
        partition.StartingOffset = entry.StartingOffset;
        partition.PartitionLength = entry.PartitionLength;
        partition.HiddenSectors = entry.HiddenSectors;
        partition.FilesystemType = std::move(kind);
        Append(std::move(partition));
      }
      DebugLog("Starting offset " + FormatOffset(entry.StartingOffset), dlMedium);
      DebugLog("Length          " + FormatOffset(entry.PartitionLength), dlMedium);
    }
  }
}
