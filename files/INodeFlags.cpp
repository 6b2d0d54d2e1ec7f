/*
 * Spells a flag word out as text by testing it against a table whose order, lowest bit first, is
 * the order of the output. Bits the table does not cover are gathered and appended as one
 * hexadecimal number, so no set bit is dropped.
 */
#include "files/INodeFlags.h"

#include <cstdio>

namespace {

struct TFlagName
{
  uint32_t Bit;
  const char* Name;
};

constexpr TFlagName FlagNames[] = {
  {0x1, "secure deletion"},
  {0x2, "undelete"},
  {0x4, "compressed"},
  {0x8, "synchronous updates"},
  {0x10, "immutable"},
  {0x20, "append only"},
  {0x40, "no dump"},
  {0x80, "no access time"},
  {0x100, "dirty compressed"},
  {0x200, "compressed clusters"},
  {0x400, "no compression"},
  {0x800, "encrypted"},
  {0x1000, "hashed index"},
  {0x2000, "AFS magic"},
  {0x4000, "journalled data"},
  {0x8000, "no tail merging"},
  {0x10000, "synchronous directory"},
  {0x20000, "top of hierarchy"},
  {0x40000, "huge file"},
  {0x80000, "extents"},
  {0x100000, "verity"},
  {0x200000, "attribute value inode"},
  {0x400000, "blocks past end"},
  {0x1000000, "snapshot"},
  {0x2000000, "DAX"},
  {0x4000000, "snapshot deleted"},
  {0x8000000, "snapshot shrunk"},
  {0x10000000, "inline data"},
  {0x20000000, "project inherit"},
  {0x40000000, "casefold"},
  {0x80000000, "reserved"},
};

} // namespace

std::string INodeFlagNames(uint32_t flags)
{
  std::string text;
  uint32_t rest = flags;
  for (const auto& [bit, name] : FlagNames) {
    if (!(flags & bit))
      continue;
    // For 0x8C0000 this clears 0x40000 and 0x80000 and leaves 0x800000, giving "huge file,
    // extents, 0x800000".
    rest &= ~bit;
    text += text.empty() ? "" : ", ";
    text += name;
  }
  if (rest != 0) {
    // "0x", eight digits and the terminator take at most 11 bytes.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", rest);
    text += text.empty() ? "" : ", ";
    text += hex;
  }
  return text;
}
