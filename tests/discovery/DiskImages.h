#pragma once
// Disk images for the scans: partition tables written byte by byte (for
// what sfdisk will not write) or by sfdisk, and filesystems placed in them.
#include <cstdint>
#include <string>

// One 512-byte master or extended boot record.
class TBootRecord
{
public:
  TBootRecord(); // four empty slots and the 0xAA55 signature
  TBootRecord& Entry(int slot, uint8_t type, uint32_t start, uint32_t count, uint8_t boot = 0);
  TBootRecord& NoSignature();
  const std::string& Bytes() const { return Sector; }

private:
  std::string Sector;
};

// Makes a sparse image of the given size (keeping what it holds).
void SizeImage(const std::string& image, int64_t bytes);
// Writes bytes at an offset of an image, growing it when needed.
void PatchImage(const std::string& image, int64_t offset, const std::string& bytes);
void WriteRecord(const std::string& image, int64_t sector, const TBootRecord& record);

// Writes a table with sfdisk from its script (see sfdisk(8), "Input format").
void Sfdisk(const std::string& image, const std::string& script);

// A GPT disk of count one-MiB partitions (more than the layout buffer holds).
void SfdiskManyPartitions(const std::string& image, int count);

// Copies a whole filesystem image into a disk image at a byte offset.
void PlaceFilesystem(const std::string& disk, int64_t offset, const std::string& filesystem);

// Open descriptors of this process: to show a scan closed every device.
int OpenDescriptorCount();
