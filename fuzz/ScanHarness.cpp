/*
 * Presents the input as the sole physical drive, with no drive letters, and scans it once per scan
 * type. Each pass gets its own list, and an engine error in the first does not stop the second.
 */
#include "fuzz/Harnesses.h"
#include "fuzz/MemoryImage.h"
#include "fuzz/Quiet.h"

#include "discovery/ScanForPartitions.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "platform/DeviceTable.h"

int FuzzScan(const uint8_t* data, size_t size)
{
  TMemoryImage image(data, size);
  if (!image.IsValid())
    return 0;
  TQuietSeams seams;
  TScopedDeviceTable table;
  table->SetPhysicalDrives({image.Path()});
  table->SetDriveLetters({});
  for (int scanType : {0, 1}) {
    TScanOptions options;
    options.ScanType = scanType;
    options.Floppy = false;
    TVolumeList volumes;
    try {
      ScanForPartitions(options, volumes);
    } catch (const EEngineError&) {
    }
  }
  return 0;
}
