#pragma once
// A file that lives in memory only: no name in any folder, nothing on a disk,
// gone when closed. For a library that reads only through a path (given
// /proc/self/fd/N), e.g. a container's header copied out of a partition.
#include <cstddef>
#include <cstdint>
#include <string>

class TMemoryFile
{
public:
  // label shows in /proc only. IsOpen() tells whether it was made.
  explicit TMemoryFile(const char* label);
  ~TMemoryFile();
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  bool IsOpen() const { return Fd >= 0; }
  // Sets the size (the new bytes are zeros taking no memory) and writes.
  bool SetSize(uint64_t bytes);
  bool Write(uint64_t offset, const void* data, size_t bytes);
  // A path that opens this file, valid while it is open.
  std::string Path() const;

private:
  int Fd = -1;
};
