#pragma once
// The entries of one host directory, as its search reports them.
#include "platform/HostDirectory.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

class TFileData
{
public:
  uint32_t Time = 0; // packed DOS date and time of the last write
  int64_t Size = 0;
  uint32_t Attr = 0;
  std::string Name;
  uint32_t Mode = 0;  // the host's st_mode (a link is a link)
  time_t MTime = 0;   // the host's modification time

  bool IsDirectory() const { return Attr & faDirectory; }
  bool IsVolumeId() const { return Attr & faVolumeID; }
  bool IsFile() const { return !IsDirectory() && !IsVolumeId(); }
  // A symbolic link, fifo, socket or device: no data to copy.
  bool IsSpecial() const;
};

class TFileList
{
public:
  uint32_t Attributes = 0;

  void Scan(const std::string& pattern);
  const std::string& Pattern() const { return LastPattern; }
  int Count() const { return static_cast<int>(Entries.size()); }
  const TFileData& Items(int index) const { return *Entries.at(static_cast<size_t>(index)); }
  // The platform code when the directory could not be read at all, else 0
  // (an empty or missing match is simply an empty list).
  uint32_t ScanError() const { return Error; }

private:
  std::vector<std::unique_ptr<TFileData>> Entries;
  std::string LastPattern;
  uint32_t Error = 0;
};
