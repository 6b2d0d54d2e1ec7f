// The partition-table scan: reads the master and extended boot records of
// every drive itself. Tables come from untrusted disks: every field is read
// from inside the one 512-byte sector, sector arithmetic wraps in 32 bits
// like the on-disk fields, and chains end at a fixed depth.
#include "discovery/DriveDevice.h"
#include "discovery/PartitionList.h"
#include "discovery/ScanReports.h"
#include "engine/DebugLog.h"
#include "engine/platform/ErrorCodes.h"
#include "engine/platform/FileHandle.h"

#include <cstdio>

namespace {

constexpr int TableSectorSize = 512;
constexpr uint16_t BootSignature = 0xAA55;
constexpr uint8_t ExtendedType = 0x05;
constexpr int MaxChainDepth = 32;
// Every extended entry of a master record may start a chain of full depth;
// beyond that only a table whose links branch back into the chain reads on.
constexpr int MaxTablesPerDrive = 4 * MaxChainDepth + 1;
constexpr int DriveLetters = 26;

struct TTableEntry
{
  uint8_t BootIndicator;
  uint8_t Type;
  int32_t RelativeStart;
  int32_t SectorCount;
};

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

TTableEntry EntryOf(const uint8_t (&table)[TableSectorSize], int slot)
{
  const uint8_t* e = table + 446 + 16 * slot;
  return {e[0], e[4], static_cast<int32_t>(Le32(e + 8)), static_cast<int32_t>(Le32(e + 12))};
}

int32_t Add32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

std::string Hex(uint32_t value, int digits)
{
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

const char* TypeName(uint8_t type)
{
  switch (type) {
  case 0x04: return "FAT 16";
  case 0x05: return "Extended...";
  case 0x06: return "VFAT";
  case 0x07: return "NTFS";
  case 0x82: return "Linux Swap";
  case 0x83: return "Linux";
  default: return "Unknown";
  }
}

// Locks a drive letter's volume for the time it is scanned.
class TVolumeLock
{
public:
  explicit TVolumeLock(TFileHandle& device) : Device(device) { LockVolume(Device); }
  ~TVolumeLock() { UnlockVolume(Device); }
  TVolumeLock(const TVolumeLock&) = delete;
  TVolumeLock& operator=(const TVolumeLock&) = delete;

private:
  TFileHandle& Device;
};

bool OpenDrive(TFileHandle& device, const std::string& path)
{
  return device.Open(path, TAccess::Read, TShare::Read, TDisposition::OpenExisting);
}

} // namespace

// The drive being scanned and the numbering of its partitions.
class TDriveScanState
{
public:
  TDriveScanState(TPartitionList& list, int32_t driveIndex, const std::string& devicePath, TFileHandle& device,
                  const TDiskGeometry& geometry, uint32_t wantedType)
      : List(list), DriveIndex(driveIndex), DevicePath(devicePath), Device(device), Geometry(geometry),
        WantedType(wantedType)
  {
  }

  // Reads the table at sector, keeps its wanted entries and follows its
  // extended entries; false when no table with the signature was read.
  bool ReadPartitionTable(int32_t sector, int depth);
  // A record covering the whole disk, for a disk without a table.
  void AddWholeDisk();

  int32_t NextPartitionNumber = 1;
  int32_t ExtendedBase = 0;

private:
  void LogEntry(int slot, const TTableEntry& entry) const;
  void FollowExtended(int32_t sector, int depth, const TTableEntry& entry);

  TPartitionList& List;
  const int32_t DriveIndex;
  const std::string& DevicePath;
  TFileHandle& Device;
  const TDiskGeometry Geometry;
  const uint32_t WantedType;
  int TablesRead = 0;
};

bool TDriveScanState::ReadPartitionTable(int32_t sector, int depth)
{
  DebugLog("Looking for table at sector " + std::to_string(sector), dlMedium);
  ++TablesRead;
  if (!Device.Seek(int64_t(sector) * TableSectorSize)) {
    DebugWarning("Seek error " + std::to_string(GetLastError()));
    return false;
  }
  // A short read at the end of a disk leaves zeros, and so no signature.
  uint8_t table[TableSectorSize] = {};
  uint32_t moved = 0;
  if (!Device.Read(table, TableSectorSize, &moved))
    return false;
  const uint16_t signature = static_cast<uint16_t>(table[510] | table[511] << 8);
  DebugLog("Signature is " + Hex(signature, 4), dlMedium);
  if (signature != BootSignature)
    return false;

  for (int slot = 0; slot < 4; ++slot) {
    DebugLog("Processing partitions", dlMedium);
    const TTableEntry entry = EntryOf(table, slot);
    if (entry.Type == 0)
      continue;
    LogEntry(slot, entry);
    if (entry.Type == WantedType) {
      TPartition partition(DriveIndex, DevicePath, Geometry);
      partition.PartitionType = entry.Type;
      partition.BootIndicator = entry.BootIndicator == 0x80;
      partition.RecognizedPartition = true;
      partition.PartitionNumber = NextPartitionNumber;
      partition.StartingOffset = int64_t(Add32(entry.RelativeStart, sector)) * Geometry.BytesPerSector;
      partition.PartitionLength = int64_t(entry.SectorCount) * Geometry.BytesPerSector;
      List.Append(std::move(partition));
    }
    // The link entry of an extended boot record takes no number.
    if (!(entry.Type == ExtendedType && NextPartitionNumber > 4))
      ++NextPartitionNumber;
  }

  for (int slot = 0; slot < 4; ++slot) {
    const TTableEntry entry = EntryOf(table, slot);
    if (entry.Type == ExtendedType)
      FollowExtended(sector, depth, entry);
  }
  return true;
}

void TDriveScanState::FollowExtended(int32_t sector, int depth, const TTableEntry& entry)
{
  DebugLog("Processing extended partition....", dlMedium);
  if (depth >= MaxChainDepth || TablesRead >= MaxTablesPerDrive) {
    DebugWarning("More than 32 partitions detected! This is most likely a bug!");
    return;
  }
  if (NextPartitionNumber < 5)
    NextPartitionNumber = 5;
  if (depth == 1)
    ExtendedBase = sector;
  // Data entries are relative to their own table, links to the first extended record.
  const int32_t next = Add32(depth >= 2 ? ExtendedBase : sector, entry.RelativeStart);
  if (!ReadPartitionTable(next, depth + 1))
    DebugLog("Did not seem to be a valid extended partition", dlMedium);
}

void TDriveScanState::LogEntry(int slot, const TTableEntry& entry) const
{
  if (!DebugLogWants(dlMedium))
    return;
  DebugLog("Partition           " + std::to_string(slot + 1) + " /dev/hdx" + std::to_string(NextPartitionNumber),
           dlMedium);
  DebugLog(" partition type      " + Hex(entry.Type, 2), dlMedium);
  DebugLog(TypeName(entry.Type), dlMedium);
  DebugLog(" starting sector     " + std::to_string(entry.RelativeStart), dlMedium);
  DebugLog(" number of sectors   " + std::to_string(entry.SectorCount), dlMedium);
  DebugLog("", dlMedium);
}

void TDriveScanState::AddWholeDisk()
{
  const uint32_t tracks = static_cast<uint32_t>(Geometry.Cylinders) * Geometry.TracksPerCylinder;
  const int32_t sectors = static_cast<int32_t>(tracks * Geometry.SectorsPerTrack);
  TPartition partition(DriveIndex, DevicePath, Geometry);
  partition.PartitionType = WantedType;
  partition.RecognizedPartition = true;
  partition.PartitionLength = int64_t(sectors) * Geometry.BytesPerSector;
  List.Append(std::move(partition));
}

namespace {

void ScanPhysicalDrives(TPartitionList& list, uint32_t wantedType)
{
  for (int n = 0;; ++n) {
    const std::string path = PhysicalDriveName(n);
    DebugLog(path, dlMedium);
    TFileHandle device;
    if (!OpenDrive(device, path)) {
      const uint32_t code = GetLastError();
      // Linux will not open a drive without a medium at all; elsewhere it
      // opens and then fails the media check.
      if (code == ERROR_NOT_READY) {
        DebugWarning("Media not present");
        continue;
      }
      ReportOpenFailure(path, code);
      return;
    }
    if (!CheckMedia(device)) {
      DebugWarning("Media not present");
      continue;
    }
    const auto geometry = GetDriveGeometry(device);
    if (!geometry) {
      ReportGeometryFailure(GetLastError());
      return;
    }
    DebugLog(MediaTypeText(geometry->MediaType), dlMedium);
    TDriveScanState(list, n, path, device, *geometry, wantedType).ReadPartitionTable(0, 0);
  }
}

// Ends at the first letter that fails; a disk without a table is taken whole.
void ScanDriveLetters(TPartitionList& list, uint32_t wantedType)
{
  for (int i = 0; i < DriveLetters; ++i) {
    const std::string path = DriveLetterName(i);
    DebugLog(path, dlMedium);
    TFileHandle device;
    if (!OpenDrive(device, path)) {
      const uint32_t code = GetLastError();
      if (code == ERROR_NOT_READY)
        DebugLog("Drive not ready (no disk?)", dlMedium);
      else
        ReportOpenFailure(path, code);
      return;
    }
    TVolumeLock lock(device);
    const auto geometry = GetDriveGeometry(device);
    if (!geometry) {
      const uint32_t code = GetLastError();
      if (code != ERROR_NOT_READY) // an empty floppy drive ends the pass quietly
        ReportGeometryFailure(code);
      return;
    }
    DebugLog(MediaTypeText(geometry->MediaType), dlMedium);
    if (geometry->MediaType != MEDIA_UNKNOWN || CheckMedia(device)) {
      TDriveScanState drive(list, i, path, device, *geometry, wantedType);
      drive.ReadPartitionTable(0, 0);
      DebugLog("PartNo = " + std::to_string(drive.NextPartitionNumber), dlMedium);
      if (drive.NextPartitionNumber == 1)
        drive.AddWholeDisk();
    } else {
      DebugWarning("Media not present");
    }
  }
}

} // namespace

void TPartitionList::ScanPartitionTables(uint32_t wantedType)
{
  ScanPhysicalDrives(*this, wantedType);
  if (ScanFloppies)
    ScanDriveLetters(*this, wantedType);
}
