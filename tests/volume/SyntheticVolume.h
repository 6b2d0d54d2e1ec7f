#pragma once
// Byte-level volumes for what mke2fs cannot make: a revision-0 superblock and
// descriptor table with chosen geometry, written into a sparse image file.
#include <cstdint>
#include <string>

struct TSyntheticGeometry
{
  uint32_t BlocksCount = 20000;
  uint32_t FirstDataBlock = 1;
  uint32_t LogBlockSize = 0;
  uint32_t BlocksPerGroup = 8192;
  uint32_t InodesPerGroup = 1712;
  uint32_t RevLevel = 0;
  uint16_t InodeSize = 128;
  uint32_t Incompat = 0;
  int16_t MaxMountCount = 20;
};

class TSyntheticVolume
{
public:
  // Writes the image: superblock at byte 1024, one descriptor per group with
  // the bitmaps and inode table back to back after the descriptor table.
  TSyntheticVolume(const std::string& path, const TSyntheticGeometry& geometry);

  int BlockSize() const { return 1024 << Geometry.LogBlockSize; }
  int Groups() const;
  uint32_t GroupBase(int g) const; // first block of group g (from 1)
  uint32_t BlockBitmap(int g) const;
  uint32_t InodeTable(int g) const;

  void WriteAt(int64_t offset, const std::string& bytes) const;
  std::string ReadAt(int64_t offset, size_t count) const;
  void Put32(int64_t offset, uint32_t value) const;
  void Put16(int64_t offset, uint16_t value) const;
  // Byte position of inode n's record.
  int64_t InodeOffset(uint32_t n) const;

  std::string Path;
  TSyntheticGeometry Geometry;
};
