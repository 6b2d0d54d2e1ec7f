#pragma once
// An LVM2 physical volume as its first sectors describe it: the label
// ("LABELONE" in one of the first four sectors), the PV header with its UUID
// and areas, and the metadata areas with the copies of the group's text.
#include "blocks/BlockSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TLvmArea
{
  uint64_t Offset = 0; // bytes from the start of the physical volume
  uint64_t Size = 0;   // 0: up to the end of the volume (a data area)
};

// One copy of the volume group's metadata text found in a metadata area.
struct TLvmMetadataCopy
{
  std::string Text;
  uint64_t AreaOffset = 0;  // the metadata area it came from
  bool Current = true;      // the copy the area header points at; else an
                            // older one found earlier in the area's ring
  bool ChecksumOk = true;   // older copies carry no checksum: true
};

struct TLvmPhysicalLabel
{
  std::string Uuid; // 32 characters, without the dashes the text puts in
  uint64_t DeviceSize = 0;
  std::vector<TLvmArea> DataAreas;
  std::vector<TLvmArea> MetadataAreas;
};

// LVM's CRC-32 (the reflected polynomial, its own start value, no final inversion).
uint32_t LvmChecksum(uint32_t crc, const uint8_t* data, size_t bytes);
inline constexpr uint32_t LvmChecksumStart = 0xf597a6cf;

// The label of source, or nothing when it has none (or a damaged one).
std::optional<TLvmPhysicalLabel> ReadLvmLabel(IBlockSource& source);

// Every copy of the metadata text in the label's areas: the current copy of
// each area (with its checksum checked) and the older ones still in the
// area's ring. Areas whose header is damaged add a line to warnings.
std::vector<TLvmMetadataCopy> ReadLvmMetadata(IBlockSource& source, const TLvmPhysicalLabel& label,
                                              std::vector<std::string>& warnings);

// "soqqJy-yhvZ-..." as the metadata text writes a UUID of 32 characters.
std::string DashedLvmUuid(const std::string& uuid);
