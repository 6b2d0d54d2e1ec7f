#include "cli/Disks.h"

#include "cli/CliError.h"
#include "blocks/ImageFormats.h"
#include "discovery/DiskContent.h"
#include "volume/LinuxPartition.h"
#include "platform/DeviceTable.h"
#include "platform/ErrorCodes.h"
#include "platform/FileHandle.h"

void StandInDisks(const std::vector<std::string>& disks)
{
  // The scans end a pass silently at a drive that does not open; a disk
  // named on the command line deserves an error naming it and the reason.
  for (const std::string& disk : disks) {
    TFileHandle handle;
    if (!handle.Open(disk, TAccess::Read, TShare::Read, TDisposition::OpenExisting))
      throw ECliError(SystemErrorLine(disk, GetLastError(), LastErrno()));
    // An image whose header or backing file cannot be read, said as such.
    try {
      OpenDriveDisk(handle);
    } catch (const ESourceError& error) {
      throw ECliError(error.what());
    }
  }
  TDeviceTable::Instance().SetPhysicalDrives(disks);
  TDeviceTable::Instance().SetDriveLetters({});
}

TVolumeList DiscoverVolumes(bool layout)
{
  TScanOptions options;
  options.ScanType = layout ? 1 : 0;
  // A disk of the machine the user may not read is a warning and the scan
  // goes on to the next (a named DISK that does not open is an error above).
  options.SkipUnopened = true;
  TVolumeList volumes;
  ScanForPartitions(options, volumes);
  return volumes;
}

TSourceFacts ImageFactsOf(const std::string& disk)
{
  TFileHandle handle;
  if (!handle.Open(disk, TAccess::Read, TShare::Read, TDisposition::OpenExisting))
    return {};
  const TSharedSource opened = OpenDriveDisk(handle);
  return IsImageFormat(*opened) ? opened->Facts() : TSourceFacts{};
}
