/*
 * Recognises an LVM2 physical volume from its first four sectors and pulls out the raw metadata
 * text it holds. ReadLvmLabel accepts the first sector whose label passes every check and returns
 * its area lists; ReadLvmMetadata then takes that label, verifies each area's header and reads the
 * text the header points at. Only when that text fails its checksum is the rest of the ring
 * searched for older copies. Damage met in an area becomes a warning and the next area is tried;
 * the text itself is not parsed here.
 */
#include "blocks/LvmLabel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace {

constexpr size_t SectorBytes = 512;
constexpr size_t LabelSectors = 4;
// Sixteen characters are compared, without the terminating NUL.
constexpr char AreaMagic[] = " LVM2 x[5A%r0N*>";
constexpr uint32_t LocationIgnored = 1;
constexpr size_t MaxAreas = 8;

// Assembled byte by byte, so p needs no alignment and the host's byte order does not matter.
uint32_t Le32(const uint8_t* p)
{
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p)
{
  return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

// Built once, on first use. Each entry is what eight shift steps make of one byte: 128 shifts down
// to 1 in seven steps and the eighth gives 0xedb88320.
const std::array<uint32_t, 256>& CrcTable()
{
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// Reads the (offset, size) pairs of one list of the PV header, which ends
// with a pair of zeros; false when the list runs out of the sector.
bool ReadAreas(const uint8_t* sector, size_t& at, std::vector<TLvmArea>& areas)
{
  while (at + 16 <= SectorBytes) {
    const TLvmArea area{Le64(sector + at), Le64(sector + at + 8)};
    // Moves past the closing pair of zeros too, so a second call with the same at starts on the
    // next list.
    at += 16;
    // Both must be zero: a size of 0 alone is a valid data area that runs to the volume's end.
    if (area.Offset == 0 && area.Size == 0)
      return true;
    if (areas.size() == MaxAreas)
      return false;
    areas.push_back(area);
  }
  return false;
}

std::string ReadRing(IBlockSource& source, uint64_t areaStart, uint64_t areaSize, uint64_t offset, uint64_t size)
{
  // The text may wrap from the ring's end to just after the area header.
  std::string text(size, '\0');
  // Needs offset < areaSize, which the caller has checked, or the subtraction would wrap. With
  // areaSize 4096, offset 3584 and size 1000, 512 bytes come from the ring's end and 488 from just
  // after the header.
  const uint64_t first = std::min(size, areaSize - offset);
  source.Read(areaStart + offset, text.data(), first);
  if (first < size)
    source.Read(areaStart + SectorBytes, text.data() + first, size - first);
  return text;
}

bool LooksLikeGroupStart(const std::string& bytes)
{
  // "name {\n": what every copy of a group's text starts with.
  size_t i = 0;
  // strchr also finds the terminating NUL of its list, so the separate test is what stops the name
  // at a NUL byte.
  while (i < bytes.size() && (std::isalnum(static_cast<unsigned char>(bytes[i])) || std::strchr("_+.-", bytes[i])) &&
         bytes[i] != '\0')
    ++i;
  return i > 0 && bytes.compare(i, 3, " {\n") == 0;
}

// Older copies before the current one: LVM writes each new copy at the next
// sector boundary after the last, so they start on sector boundaries.
void FindOlderCopies(IBlockSource& source, uint64_t areaStart, uint64_t areaSize, uint64_t currentOffset,
                     std::vector<TLvmMetadataCopy>& copies)
{
  std::string sector(SectorBytes, '\0');
  for (uint64_t at = SectorBytes; at + SectorBytes <= areaSize; at += SectorBytes) {
    // The caller has already stored this copy, with its failed checksum.
    if (at == currentOffset)
      continue;
    source.Read(areaStart + at, sector.data(), SectorBytes);
    if (!LooksLikeGroupStart(sector))
      continue;
    // The copy runs to its NUL, inside the ring (a wrapped old copy is left).
    std::string text;
    uint64_t end = at;
    bool closed = false;
    while (end + SectorBytes <= areaSize && !closed) {
      source.Read(areaStart + end, sector.data(), SectorBytes);
      // A sector without a NUL is taken whole and the copy goes on in the next one.
      const size_t nul = sector.find('\0');
      text.append(sector, 0, nul == std::string::npos ? SectorBytes : nul);
      closed = nul != std::string::npos;
      end += SectorBytes;
    }
    if (closed)
      copies.push_back({std::move(text), areaStart, false, true});
    // The loop's own step then lands on the first sector after the copy. A 700-byte copy at 512
    // leaves end at 1536 and at becomes 1024, so the search resumes at 1536.
    at = end - SectorBytes;
  }
}

} // namespace

// The result can be passed back as crc to continue over further data; zero bytes return crc
// unchanged.
uint32_t LvmChecksum(uint32_t crc, const uint8_t* data, size_t bytes)
{
  const auto& table = CrcTable();
  for (size_t i = 0; i < bytes; ++i)
    crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return crc;
}

std::optional<TLvmPhysicalLabel> ReadLvmLabel(IBlockSource& source)
{
  if (source.Size() < LabelSectors * SectorBytes)
    return std::nullopt;
  uint8_t sectors[LabelSectors * SectorBytes];
  source.Read(0, sectors, sizeof sectors);
  for (size_t s = 0; s < LabelSectors; ++s) {
    const uint8_t* sector = sectors + s * SectorBytes;
    if (std::memcmp(sector, "LABELONE", 8) != 0 || std::memcmp(sector + 24, "LVM2 001", 8) != 0)
      continue;
    // The label must name the sector it lies in, and its checksum covers everything from byte 20
    // on, the PV header included.
    if (Le64(sector + 8) != s || Le32(sector + 16) != LvmChecksum(LvmChecksumStart, sector + 20, SectorBytes - 20))
      continue;
    size_t at = Le32(sector + 20);
    // The PV header must start after the 32-byte label header and leave room for 40 bytes: the
    // UUID and the device size.
    if (at < 32 || at + 40 > SectorBytes)
      continue;
    TLvmPhysicalLabel label;
    label.Uuid.assign(reinterpret_cast<const char*>(sector + at), 32);
    label.DeviceSize = Le64(sector + at + 32);
    at += 40;
    // The data areas come first on disk and at carries over between the calls, so the order cannot
    // be swapped.
    if (!ReadAreas(sector, at, label.DataAreas) || !ReadAreas(sector, at, label.MetadataAreas))
      continue;
    return label;
  }
  return std::nullopt;
}

std::vector<TLvmMetadataCopy> ReadLvmMetadata(IBlockSource& source, const TLvmPhysicalLabel& label,
                                              std::vector<std::string>& warnings)
{
  std::vector<TLvmMetadataCopy> copies;
  for (const TLvmArea& area : label.MetadataAreas) {
    const std::string where = source.Name() + ": the metadata area at offset " + std::to_string(area.Offset);
    // The offset is compared before it is subtracted, so the last test cannot wrap. Two sectors
    // are the least that hold a header and some ring.
    if (area.Size < 2 * SectorBytes || area.Offset > source.Size() || area.Size > source.Size() - area.Offset) {
      warnings.push_back(where + " lies outside the volume");
      continue;
    }
    uint8_t header[SectorBytes];
    source.Read(area.Offset, header, SectorBytes);
    // The header's checksum covers all that follows its own four bytes, and the header must also
    // record the offset at which it was found.
    if (Le32(header) != LvmChecksum(LvmChecksumStart, header + 4, SectorBytes - 4) ||
        std::memcmp(header + 4, AreaMagic, 16) != 0 || Le64(header + 24) != area.Offset) {
      warnings.push_back(where + " has a damaged header");
      continue;
    }
    // The smaller of the label's and the header's sizes keeps ring reads inside the area checked
    // above.
    const uint64_t ringSize = std::min(area.Size, Le64(header + 32));
    const uint8_t* location = header + 40;
    const uint64_t offset = Le64(location);
    const uint64_t size = Le64(location + 8);
    const uint32_t checksum = Le32(location + 16);
    const uint32_t flags = Le32(location + 20);
    if (flags & LocationIgnored)
      continue;
    // The order matters: once offset is at least 512 and below ringSize, ringSize exceeds 512 and
    // the last subtraction cannot wrap. A size of 0 means no text and is skipped without a
    // warning.
    if (size == 0 || offset < SectorBytes || offset >= ringSize || size > ringSize - SectorBytes) {
      if (size != 0)
        warnings.push_back(where + " points outside itself");
      continue;
    }
    std::string text = ReadRing(source, area.Offset, ringSize, offset, size);
    const bool ok = LvmChecksum(LvmChecksumStart, reinterpret_cast<const uint8_t*>(text.data()), text.size()) ==
                    checksum;
    // A copy that fails its checksum is still returned, marked as such, ahead of any older ones
    // from the same area.
    copies.push_back({std::move(text), area.Offset, true, ok});
    if (!ok)
      FindOlderCopies(source, area.Offset, ringSize, offset, copies);
  }
  return copies;
}

std::string DashedLvmUuid(const std::string& uuid)
{
  if (uuid.size() != 32)
    return uuid;
  std::string out;
  size_t at = 0;
  // The parts add up to 32, so the result has 38 characters with its six dashes.
  for (const size_t part : {6u, 4u, 4u, 4u, 4u, 4u, 6u}) {
    if (!out.empty())
      out += '-';
    out += uuid.substr(at, part);
    at += part;
  }
  return out;
}
