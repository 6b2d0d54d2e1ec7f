#pragma once
// How a write command changes a volume: the change, then the volume's
// metadata written back to stable storage, also when the change failed
// part-way: the device then holds what memory holds, so a program killed or
// a power lost after the command loses nothing of it.
#include "volume/DebugLog.h"
#include "volume/LinuxPartition.h"

#include <exception>
#include <string>

template <class Change> void Durably(TLinuxPartition& volume, Change&& change)
{
  try {
    change();
  } catch (...) {
    try {
      volume.WriteBack().Sync();
    } catch (const std::exception& error) {
      DebugLog(std::string("Write-back after a failed change: ") + error.what(), dlOff);
    }
    throw;
  }
  volume.WriteBack().Sync();
}
