/*
 * Builds the disk images that the scan tests read. PatchImage does the byte-level writing;
 * WriteRecord and PlaceFilesystem turn a sector number or a host file into an offset and bytes for
 * it. An sfdisk table needs an image of its full size, so SizeImage comes first, then the table,
 * then the filesystems.
 */
#include "DiskImages.h"

#include "support/Run.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

TBootRecord::TBootRecord() : Sector(512, '\0')
{
  Sector[510] = '\x55';
  Sector[511] = '\xAA';
}

TBootRecord& TBootRecord::Entry(int slot, uint8_t type, uint32_t start, uint32_t count, uint8_t boot)
{
  // Entries are 16 bytes from byte 446 on: slot 1 starts at 462, with its type at 466, start at
  // 470 and count at 474. Slots run from 0 to 3; a slot 4 would begin on the signature at 510.
  const size_t at = 446 + 16 * static_cast<size_t>(slot);
  Sector[at] = static_cast<char>(boot);
  Sector[at + 4] = static_cast<char>(type);
  for (int i = 0; i < 4; ++i) {
    Sector[at + 8 + i] = static_cast<char>(start >> (8 * i));
    Sector[at + 12 + i] = static_cast<char>(count >> (8 * i));
  }
  return *this;
}

TBootRecord& TBootRecord::NoSignature()
{
  Sector[510] = Sector[511] = '\0';
  return *this;
}

void SizeImage(const std::string& image, int64_t bytes)
{
  if (!std::filesystem::exists(image))
    WriteHostFile(image, {});
  std::filesystem::resize_file(image, static_cast<uintmax_t>(bytes));
}

void PatchImage(const std::string& image, int64_t offset, const std::string& bytes)
{
  if (!std::filesystem::exists(image))
    WriteHostFile(image, {});
  // Opening for reading as well keeps the old contents; writing alone would truncate the file.
  std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(offset);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot patch " + image);
}

void WriteRecord(const std::string& image, int64_t sector, const TBootRecord& record)
{
  PatchImage(image, sector * 512, record.Bytes());
}

void Sfdisk(const std::string& image, const std::string& script)
{
  TRunResult r = Run({"sfdisk", "--quiet", "--no-reread", "--no-tell-kernel", "--wipe", "never", image}, script);
  if (r.ExitCode != 0)
    throw std::runtime_error("sfdisk failed: " + r.Output);
}

void SfdiskManyPartitions(const std::string& image, int count)
{
  // One MiB lies before the first partition and one after the last, for the GPT and its backup:
  // 113 partitions take 115 MiB.
  SizeImage(image, int64_t(count + 2) << 20);
  std::string script = "label: gpt\n";
  for (int i = 0; i < count; ++i)
    script += "start=" + std::to_string(2048 + i * 2048) + ", size=2048\n";
  Sfdisk(image, script);
}

void PlaceFilesystem(const std::string& disk, int64_t offset, const std::string& filesystem)
{
  PatchImage(disk, offset, ReadHostFile(filesystem));
}

int OpenDescriptorCount()
{
  // The iterator's own descriptor is counted too, so compare two calls rather than read one as an
  // exact number.
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}
