/*
 * Walks the attribute entries between a record's extra fields and its end, copying names but
 * leaving values as pointers into the record, good only while the caller keeps those bytes.
 * Entries read before a damaged one are still returned.
 */
#include "files/INodeAttributes.h"

#include "volume/LittleEndian.h"

namespace {

constexpr int BaseRecord = 128;
constexpr int EntryHeader = 16;

} // namespace

int ExtraINodeSize(const uint8_t* record, int inodeSize)
{
  return inodeSize > BaseRecord ? Get16(record + BaseRecord) : 0;
}

std::vector<TInodeAttribute> InodeBodyAttributes(const uint8_t* record, int inodeSize, std::string* problem)
{
  std::vector<TInodeAttribute> attributes;
  const int extra = ExtraINodeSize(record, inodeSize);
  const int start = BaseRecord + extra;
  // An extra size of 32 puts the magic number at offset 160 and the first entry at 164.
  if (extra == 0 || extra % 4 != 0 || start + 4 > inodeSize || Get32(record + start) != EXT4_XATTR_MAGIC)
    return attributes;
  const int first = start + 4; // value offsets count from here
  int at = first;
  auto fail = [&](const std::string& why) {
    if (problem)
      *problem = why;
    return attributes;
  };
  while (at + 4 <= inodeSize && Get32(record + at) != 0) {
    if (at + EntryHeader > inodeSize)
      return fail("attribute entry at offset " + std::to_string(at) + " runs past the record");
    const uint8_t* entry = record + at;
    TInodeAttribute a;
    const int nameLength = entry[0];
    a.Index = entry[1];
    const int valueOffset = Get16(entry + 2);
    a.ValueInode = Get32(entry + 4);
    a.ValueSize = Get32(entry + 8);
    if (at + EntryHeader + nameLength > inodeSize)
      return fail("attribute name at offset " + std::to_string(at) + " runs past the record");
    a.Name.assign(reinterpret_cast<const char*>(entry + EntryHeader), static_cast<size_t>(nameLength));
    if (a.ValueInode == 0) {
      // The size is compared by itself first, so that a huge 32-bit value cannot turn negative in
      // the cast and pass the sum.
      if (a.ValueSize > static_cast<uint32_t>(inodeSize) || first + valueOffset + static_cast<int>(a.ValueSize) > inodeSize)
        return fail("value of attribute \"" + a.Name + "\" runs past the record");
      a.Value = record + first + valueOffset;
    }
    attributes.push_back(std::move(a));
    // Entries start on 4-byte boundaries: a 5-byte name takes 16 + 5 bytes, rounded up to 24.
    at += (EntryHeader + nameLength + 3) & ~3;
  }
  return attributes;
}
