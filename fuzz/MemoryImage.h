#pragma once
// An input held in an anonymous memory file sealed against growing and
// shrinking, so an engine that writes past the end of its image gets an
// error instead of a larger file. The volume opens it by its /proc path.
#include <cstddef>
#include <cstdint>
#include <string>

class TMemoryImage
{
public:
  TMemoryImage(const uint8_t* data, size_t size);
  ~TMemoryImage();
  TMemoryImage(const TMemoryImage&) = delete;
  TMemoryImage& operator=(const TMemoryImage&) = delete;

  bool IsValid() const { return Fd >= 0; }
  const std::string& Path() const { return FdPath; }
  // Overwrites bytes in place (inside the sealed size only).
  void Write(uint64_t offset, const uint8_t* data, size_t size);

private:
  int Fd = -1;
  std::string FdPath;
};
