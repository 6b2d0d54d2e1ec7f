// The partition-table scan: reads the master and extended boot records and
// GUID partition tables of every drive itself, and numbers partitions as the
// kernel does (sdX N). Tables come from untrusted disks: every field is read
// from inside its sector, sectors are 64-bit, partitions are cut at the end
// of the disk, and chains end at a fixed depth.
#include "discovery/DeviceIdentity.h"
#include "discovery/DiskContent.h"
#include "discovery/DriveDevice.h"
#include "discovery/GuidPartitionTable.h"
#include "discovery/PartitionList.h"
#include "discovery/ScanReports.h"
#include "volume/DebugLog.h"
#include "platform/ErrorCodes.h"
#include "platform/FileHandle.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

constexpr int TableBytes = 512;
constexpr uint16_t BootSignature = 0xAA55;
constexpr int MaxChainDepth = 32;
// Every extended entry of a master record may start a chain of full depth.
constexpr int MaxTablesPerDrive = 4 * MaxChainDepth + 1;
constexpr int DriveLetters = 26;
constexpr int32_t FirstLogical = 5;

struct TTableEntry
{
  uint8_t BootIndicator;
  uint8_t Type;
  uint32_t RelativeStart;
  uint32_t SectorCount;

  bool IsEmpty() const { return Type == 0 || SectorCount == 0; }
  // The kernel follows all three as chains of logical partitions.
  bool IsExtended() const { return Type == 0x05 || Type == 0x0F || Type == 0x85; }
};

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

TTableEntry EntryOf(const uint8_t (&table)[TableBytes], int slot)
{
  const uint8_t* e = table + 446 + 16 * slot;
  return {e[0], e[4], Le32(e + 8), Le32(e + 12)};
}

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
  // disk: what the drive holds, read through its image format when it has one.
  TDriveScanState(TPartitionList& list, int32_t driveIndex, const std::string& devicePath, IBlockSource& disk,
                  const TDiskGeometry& geometry, uint32_t wantedType)
      : List(list), DriveIndex(driveIndex), DevicePath(devicePath), Disk(disk), Geometry(geometry),
        WantedType(wantedType), SectorBytes(geometry.BytesPerSector ? geometry.BytesPerSector : 512),
        DiskBytes(static_cast<int64_t>(disk.Size()))
  {
  }

  // Reads the master boot record and what it leads to (extended chains or
  // the GUID table), keeping the wanted partitions; false when no table
  // with the signature was read at sector 0.
  bool ReadMasterRecord() { return ReadPartitionTable(0, 0, 0); }
  // A record covering the whole disk, for a disk without partitions.
  void AddWholeDisk();
  // The disk has no partitions and holds an ext2/3/4 filesystem itself.
  bool HoldsFilesystemWhole() { return List.LookInside && !ProbeAt(0, DiskBytes).empty(); }

  int EntriesMet = 0; // non-empty entries of any kind
  // The number a further partition of the drive would take: one past the
  // highest given (an extended partition's included, as the kernel gives it
  // one); 1 when none was.
  int32_t NextNumber() const { return HighestNumber + 1; }

private:
  bool ReadPartitionTable(int64_t sector, int depth, int64_t tableSectors);
  void ReadGuidTable();
  void LogEntry(int slot, const TTableEntry& entry, int32_t number) const;
  void FollowExtended(int64_t sector, int depth, int64_t sectors);
  bool InsideExtended(int64_t sector, int64_t tableSectors, const TTableEntry& entry) const;
  // typeGuid: the type as a GPT entry holds it; empty for MBR entries.
  void Consider(int32_t number, uint32_t type, int64_t startSector, int64_t sectorCount, bool boot,
                const std::string& typeGuid = {});
  // The filesystem there; containers are the stack's to open.
  std::string ProbeAt(int64_t offset, int64_t length)
  {
    const TDiskContent content = RecogniseContent(Disk, offset, length);
    return content.IsExt() ? content.Name : std::string();
  }

  TPartitionList& List;
  const int32_t DriveIndex;
  const std::string& DevicePath;
  IBlockSource& Disk;
  const TDiskGeometry Geometry;
  const uint32_t WantedType;
  const int64_t SectorBytes;
  const int64_t DiskBytes;
  int32_t NextLogical = FirstLogical;
  int32_t HighestNumber = 0;
  int64_t ExtendedStart = 0;   // the extended partition of the master record being walked
  int64_t ExtendedSectors = 0;
  int TablesRead = 0;
};

bool TDriveScanState::ReadPartitionTable(int64_t sector, int depth, int64_t tableSectors)
{
  DebugLog("Looking for table at sector " + std::to_string(sector), dlMedium);
  ++TablesRead;
  // A short read at the end of a disk leaves zeros, and so no signature.
  uint8_t table[TableBytes] = {};
  const int64_t at = sector * SectorBytes;
  if (at >= DiskBytes)
    return false;
  Disk.Read(uint64_t(at), table, size_t(std::min<int64_t>(TableBytes, DiskBytes - at)));
  const uint16_t signature = static_cast<uint16_t>(table[510] | table[511] << 8);
  DebugLog("Signature is " + Hex(signature, 4), dlMedium);
  if (signature != BootSignature)
    return false;

  // A protective or hybrid master record: the kernel reads the GUID table
  // alone and so do we; its entries are only logged.
  const bool guid = depth == 0 && LeadsToGuidTable(table);
  for (int slot = 0; slot < 4; ++slot) {
    DebugLog("Processing partitions", dlMedium);
    const TTableEntry entry = EntryOf(table, slot);
    if (entry.IsEmpty())
      continue;
    // Primary entries keep their slot's number, empty slots included;
    // logical partitions count from 5, links take no number.
    const int32_t number = depth == 0 ? slot + 1 : entry.IsExtended() ? 0 : NextLogical;
    LogEntry(slot, entry, number ? number : NextLogical);
    if (guid)
      continue;
    ++EntriesMet;
    if (depth == 0)
      HighestNumber = std::max(HighestNumber, number);
    if (entry.IsExtended())
      continue;
    if (depth > 0) {
      // The third and fourth entries of an extended record often hold garbage.
      if (slot >= 2 && !InsideExtended(sector, tableSectors, entry))
        continue;
      HighestNumber = std::max(HighestNumber, NextLogical++);
    }
    Consider(number, entry.Type, sector + entry.RelativeStart, entry.SectorCount, entry.BootIndicator == 0x80);
  }
  if (guid) {
    ReadGuidTable();
    return true;
  }

  for (int slot = 0; slot < 4; ++slot) {
    const TTableEntry entry = EntryOf(table, slot);
    if (entry.IsEmpty() || !entry.IsExtended())
      continue;
    if (depth == 0) {
      ExtendedStart = entry.RelativeStart;
      ExtendedSectors = entry.SectorCount;
      FollowExtended(ExtendedStart, depth, ExtendedSectors);
    } else {
      // A link, relative to the first extended record; only the first is followed.
      FollowExtended(ExtendedStart + entry.RelativeStart, depth, entry.SectorCount);
      break;
    }
  }
  return true;
}

bool TDriveScanState::InsideExtended(int64_t sector, int64_t tableSectors, const TTableEntry& entry) const
{
  const int64_t start = sector + entry.RelativeStart;
  return int64_t(entry.RelativeStart) + entry.SectorCount <= tableSectors && start >= ExtendedStart &&
         start + entry.SectorCount <= ExtendedStart + ExtendedSectors;
}

void TDriveScanState::FollowExtended(int64_t sector, int depth, int64_t sectors)
{
  DebugLog("Processing extended partition....", dlMedium);
  if (depth >= MaxChainDepth || TablesRead >= MaxTablesPerDrive) {
    DebugWarning("More than 32 partitions detected! This is most likely a bug!");
    return;
  }
  if (!ReadPartitionTable(sector, depth + 1, sectors))
    DebugLog("Did not seem to be a valid extended partition", dlMedium);
}

void TDriveScanState::ReadGuidTable()
{
  DebugLog("Reading the GUID partition table", dlMedium);
  const auto table = ReadGuidPartitionTable(Disk, static_cast<uint32_t>(SectorBytes), DiskBytes);
  if (!table) {
    DebugWarning(DevicePath + ": the GUID partition table is damaged in both copies");
    return;
  }
  for (const TGuidPartition& p : *table) {
    ++EntriesMet;
    HighestNumber = std::max(HighestNumber, p.Number);
    const uint8_t type = GptTypeCode(p.TypeGuid.c_str());
    if (DebugLogWants(dlMedium)) {
      DebugLog("GUID partition      " + std::to_string(p.Number) + " /dev/hdx" + std::to_string(p.Number), dlMedium);
      DebugLog(" partition type      " + p.TypeGuid + " (" + Hex(type, 2) + ")", dlMedium);
      DebugLog(" starting sector     " + std::to_string(p.FirstSector), dlMedium);
      DebugLog(" number of sectors   " + std::to_string(p.SectorCount), dlMedium);
      DebugLog("", dlMedium);
    }
    Consider(p.Number, type, p.FirstSector, p.SectorCount, false, p.TypeGuid);
  }
}

void TDriveScanState::Consider(int32_t number, uint32_t type, int64_t startSector, int64_t sectorCount, bool boot,
                               const std::string& typeGuid)
{
  const int64_t start = startSector * SectorBytes;
  int64_t length = sectorCount * SectorBytes;
  // As the kernel does: a partition past the end is left out, one that runs
  // over it is cut at the end.
  if (start >= DiskBytes) {
    DebugLog("Partition " + std::to_string(number) + " starts past the end of the disk", dlLow);
    return;
  }
  if (length > DiskBytes - start) {
    length = DiskBytes - start;
    DebugLog("Partition " + std::to_string(number) + " runs past the end of the disk: cut to " +
                 std::to_string(length) + " bytes",
             dlLow);
  }
  const bool typed = type == WantedType;
  std::string kind = typed || List.LookInside ? ProbeAt(start, length) : std::string();
  if (!typed && kind.empty() && !List.KeepEvery)
    return;
  if (!typed)
    DebugLog("Partition " + std::to_string(number) + " of type " + Hex(type, 2) + " holds " + kind, dlLow);
  TPartition partition(DriveIndex, DevicePath, Geometry);
  partition.PartitionType = type;
  partition.TableType = typeGuid.empty() ? MbrTypeText(type) : typeGuid;
  partition.BootIndicator = boot;
  partition.RecognizedPartition = true;
  partition.PartitionNumber = number;
  partition.StartingOffset = start;
  partition.PartitionLength = length;
  partition.FilesystemType = std::move(kind);
  List.Append(std::move(partition));
}

void TDriveScanState::LogEntry(int slot, const TTableEntry& entry, int32_t number) const
{
  if (!DebugLogWants(dlMedium))
    return;
  DebugLog("Partition           " + std::to_string(slot + 1) + " /dev/hdx" + std::to_string(number), dlMedium);
  DebugLog(" partition type      " + Hex(entry.Type, 2), dlMedium);
  DebugLog(TypeName(entry.Type), dlMedium);
  DebugLog(" starting sector     " + std::to_string(entry.RelativeStart), dlMedium);
  DebugLog(" number of sectors   " + std::to_string(entry.SectorCount), dlMedium);
  DebugLog("", dlMedium);
}

void TDriveScanState::AddWholeDisk()
{
  TPartition partition(DriveIndex, DevicePath, Geometry);
  partition.PartitionType = WantedType;
  partition.RecognizedPartition = true;
  partition.PartitionLength = DiskBytes;
  partition.FilesystemType = ProbeAt(0, DiskBytes);
  List.Append(std::move(partition));
}

namespace {

// Scans what the drive holds. An image whose format cannot be read, or a disk
// whose bytes cannot, is a warning naming it; the scan goes on to the next
// drive, keeping the partitions found so far.
template <typename Scan> void ScanDisk(const TFileHandle& device, Scan scan)
{
  try {
    const TSharedSource disk = OpenDriveDisk(device);
    scan(*disk);
  } catch (const ESourceError& error) {
    DebugWarning(error.what());
  }
}

void ScanPhysicalDrives(TPartitionList& list, uint32_t wantedType, std::set<TDeviceIdentity>& scanned)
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
      if (list.Refused(path, code))
        continue;
      ReportOpenFailure(path, code);
      return;
    }
    scanned.insert(IdentityOf(device));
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
    ScanDisk(device, [&](IBlockSource& disk) {
      TDriveScanState drive(list, n, path, disk, *geometry, wantedType);
      drive.ReadMasterRecord();
      if (drive.EntriesMet == 0 && drive.HoldsFilesystemWhole())
        drive.AddWholeDisk();
    });
  }
}

// Ends at the first letter that fails; a disk without a table is taken whole.
// A removable disk already scanned as a physical drive is not scanned again.
void ScanDriveLetters(TPartitionList& list, uint32_t wantedType, const std::set<TDeviceIdentity>& scanned)
{
  for (int i = 0; i < DriveLetters; ++i) {
    const std::string path = DriveLetterName(i);
    DebugLog(path, dlMedium);
    TFileHandle device;
    if (!OpenDrive(device, path)) {
      const uint32_t code = GetLastError();
      if (code == ERROR_NOT_READY)
        DebugLog("Drive not ready (no disk?)", dlMedium);
      else if (list.Refused(path, code))
        continue;
      else
        ReportOpenFailure(path, code);
      return;
    }
    if (scanned.count(IdentityOf(device))) {
      DebugLog("Scanned already as a physical drive", dlMedium);
      continue;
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
      ScanDisk(device, [&](IBlockSource& disk) {
        TDriveScanState drive(list, i, path, disk, *geometry, wantedType);
        drive.ReadMasterRecord();
        DebugLog("PartNo = " + std::to_string(drive.NextNumber()), dlMedium);
        if (drive.EntriesMet == 0)
          drive.AddWholeDisk();
      });
    } else {
      DebugWarning("Media not present");
    }
  }
}

} // namespace

void TPartitionList::ScanPartitionTables(uint32_t wantedType)
{
  std::set<TDeviceIdentity> scanned;
  ScanPhysicalDrives(*this, wantedType, scanned);
  if (ScanFloppies)
    ScanDriveLetters(*this, wantedType, scanned);
}
