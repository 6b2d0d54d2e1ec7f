/*
 * Detects a LUKS container by magic and version: the header at offset 0 is tried first, then the
 * offsets where a second copy may lie, under that copy's own magic. No checksum is verified, so a
 * hit does not prove the header intact.
 */
#include "blocks/LuksHeader.h"

#include <cstring>

namespace {

constexpr size_t HeaderBytes = 512;
// Where LUKS2 may keep the second copy of its header: right after the first,
// which is one of these sizes.
constexpr uint64_t SecondCopies[] = {0x4000, 0x8000, 0x10000, 0x20000, 0x40000, 0x80000, 0x100000, 0x200000,
                                     0x400000};

// A field that fills its whole width has no ending NUL, so the scan stops at bytes.
std::string Field(const uint8_t* at, size_t bytes)
{
  const auto* text = reinterpret_cast<const char*>(at);
  return std::string(text, strnlen(text, bytes));
}

std::optional<TLuksHeader> HeaderAt(IBlockSource& source, uint64_t offset, const char* magic)
{
  uint8_t header[HeaderBytes];
  if (offset > source.Size() || source.Size() - offset < HeaderBytes)
    return std::nullopt;
  source.Read(offset, header, HeaderBytes);
  if (std::memcmp(header, magic, 6) != 0)
    return std::nullopt;
  TLuksHeader luks;
  luks.Version = header[6] << 8 | header[7];
  if (luks.Version != 1 && luks.Version != 2)
    return std::nullopt;
  luks.Uuid = Field(header + 168, 40);
  // In LUKS1 these bytes belong to the cipher fields.
  if (luks.Version == 2)
    luks.Label = Field(header + 24, 48);
  return luks;
}

} // namespace

std::optional<TLuksHeader> ReadLuksHeader(IBlockSource& source)
{
  if (auto first = HeaderAt(source, 0, "LUKS\xba\xbe"))
    return first;
  // Only LUKS2 keeps a second copy, hence the version test.
  for (const uint64_t offset : SecondCopies)
    if (auto second = HeaderAt(source, offset, "SKUL\xba\xbe"); second && second->Version == 2)
      return second;
  return std::nullopt;
}
