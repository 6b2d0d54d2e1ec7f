/*
 * Presents a VHD image as a flat disk. The constructor takes type and size from the footer; a
 * fixed image then needs nothing more, while OpenDynamic loads the block table and, for a
 * differencing image, finds and opens the parent. Read cuts a request into steps and ReadInBlock
 * fetches them from the file, or sector by sector from file and parent as the block's bitmap says.
 * A null Parent is how the later code tells a dynamic image from a differencing one. Numbers in
 * the format are big-endian.
 */
#include "blocks/VhdSource.h"

#include "blocks/ByteOrder.h"
#include "blocks/ImageTables.h"
#include "blocks/SourceBounds.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr size_t FooterBytes = 512, DynamicHeaderBytes = 1024;
constexpr uint64_t Sector = 512;
constexpr uint32_t TypeFixed = 2, TypeDynamic = 3, TypeDifferencing = 4;
constexpr uint32_t Unallocated = 0xFFFFFFFF;
// Larger than any block size a tool makes (2 MiB is usual), small enough to
// keep one bitmap in memory.
constexpr uint32_t MaxBlockBytes = 256u << 20;
// Windows relative and absolute names (UTF-16LE), and a file URL (UTF-8).
constexpr uint32_t LocatorRelative = 0x57327275, LocatorAbsolute = 0x57326B75, LocatorMacX = 0x4D616358;

bool HasCookie(const uint8_t* footer) { return std::memcmp(footer, "conectix", 8) == 0; }

// The ones' complement of the byte sum with the checksum field taken as zero.
uint32_t Checksum(const uint8_t* record, size_t bytes, size_t field)
{
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes; ++i)
    if (i < field || i >= field + 4)
      sum += record[i];
  // If the other bytes add up to 0x1234, the result is 0xFFFFEDCB.
  return ~sum;
}

const char* TypeName(uint32_t type)
{
  return type == TypeFixed ? "fixed" : type == TypeDynamic ? "dynamic" : "differencing";
}

// UTF-16 to UTF-8, stopping at a NUL; surrogate pairs joined, a lone one dropped.
std::string FromUtf16(const uint8_t* p, size_t bytes, bool bigEndian)
{
  std::string text;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    uint32_t c = bigEndian ? GetBE16(p + i) : Get16(p + i);
    if (c == 0)
      break;
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes) {
      const uint32_t low = bigEndian ? GetBE16(p + i + 2) : Get16(p + i + 2);
      // The high half is dropped alone: i has not moved past the second unit, so that one is
      // decoded in its own right next.
      if (low < 0xDC00 || low >= 0xE000)
        continue;
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      continue;
    }
    // One to four bytes by size, six bits in each trailing byte: 0xE9 becomes C3 A9.
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (c >> 18));
      text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

} // namespace

bool TVhdSource::Recognises(IBlockSource& file)
{
  // The footer ends the file; a dynamic image has its copy at the head too,
  // which still tells a cut image.
  const uint64_t size = file.Size();
  uint8_t tail[8], head[8];
  // The cookie alone decides here; the checksum waits for the constructor, which can report the
  // damage.
  return (size >= FooterBytes && ReadIfInside(file, size - FooterBytes, tail, sizeof tail) && HasCookie(tail)) ||
         (ReadIfInside(file, 0, head, sizeof head) && HasCookie(head));
}

TSharedSource TVhdSource::Open(TSharedSource file, const TOpenContext& context)
{
  return std::make_shared<TVhdSource>(std::move(file), context);
}

TVhdSource::TVhdSource(TSharedSource file, const TOpenContext& context) : File(std::move(file))
{
  std::array<uint8_t, FooterBytes> f{};
  CheckTable(*File, 0, FooterBytes, "VHD footer");
  File->Read(File->Size() - FooterBytes, f.data(), f.size());
  // A dynamic image keeps a copy of its footer at its head, for a tail cut off or damaged.
  if (!HasCookie(f.data()) || Checksum(f.data(), f.size(), 64) != GetBE32(f.data() + 64)) {
    std::array<uint8_t, FooterBytes> copy{};
    File->Read(0, copy.data(), copy.size());
    if (!HasCookie(copy.data()) || Checksum(copy.data(), copy.size(), 64) != GetBE32(copy.data() + 64))
      RaiseDamaged(*File, "the VHD footer fails its checksum");
    // From here on the copy stands in for the footer, so the fields below come from whichever
    // record passed.
    f = copy;
  }
  Type = GetBE32(f.data() + 60);
  VirtualSize = GetBE64(f.data() + 48);
  // Virtual PC and older qemu size the disk by its geometry, not the size
  // field (which they may round); the others by the size field.
  const uint32_t geometry = GetBE32(f.data() + 56);
  // Cylinders, heads and sectors per track are packed in 16, 8 and 8 bits: 0x03E8103F is 1000 * 16
  // * 63 sectors, or 516096000 bytes.
  const uint64_t chs = uint64_t{geometry >> 16} * ((geometry >> 8) & 0xFF) * (geometry & 0xFF) * Sector;
  const bool byGeometry = std::memcmp(f.data() + 28, "vpc ", 4) == 0 || std::memcmp(f.data() + 28, "qemu", 4) == 0;
  // This value is 65535 cylinders, 16 heads and 255 sectors, the most a geometry expresses. A
  // larger disk carries it too, so the size field is kept.
  if (byGeometry && geometry != 0xFFFF10FF)
    VirtualSize = chs;
  if (Type == TypeFixed) {
    if (VirtualSize > File->Size() - FooterBytes)
      RaiseDamaged(*File, "the fixed VHD image holds " + std::to_string(File->Size() - FooterBytes) +
                            " bytes of a " + std::to_string(VirtualSize) + "-byte disk (cut short?)");
    // BlockBytes stays 0 and Bat empty for a fixed image, so Read and Plain must branch on the
    // type before they divide by the block size.
    return;
  }
  if (Type != TypeDynamic && Type != TypeDifferencing)
    RaiseDamaged(*File, "VHD disk type " + std::to_string(Type) + " is not known");
  // Type and VirtualSize must be set by now, as OpenDynamic checks the table against them.
  OpenDynamic(GetBE64(f.data() + 16), context);
}

void TVhdSource::OpenDynamic(uint64_t headerOffset, const TOpenContext& context)
{
  std::array<uint8_t, DynamicHeaderBytes> h{};
  CheckTable(*File, headerOffset, DynamicHeaderBytes, "VHD dynamic disk header");
  File->Read(headerOffset, h.data(), h.size());
  if (std::memcmp(h.data(), "cxsparse", 8) != 0)
    RaiseDamaged(*File, "the VHD dynamic disk header at offset " + std::to_string(headerOffset) +
                          " has no cxsparse cookie");
  const uint64_t batOffset = GetBE64(h.data() + 16);
  const uint32_t entries = GetBE32(h.data() + 28);
  BlockBytes = GetBE32(h.data() + 32);
  if (BlockBytes < Sector || BlockBytes > MaxBlockBytes || (BlockBytes & (BlockBytes - 1)) != 0)
    RaiseDamaged(*File, "the VHD block size (" + std::to_string(BlockBytes) + " bytes) is not possible");
  // Also bounds VirtualSize, so rounding it up to whole blocks below cannot overflow.
  if (uint64_t{entries} * BlockBytes < VirtualSize)
    RaiseDamaged(*File, "the VHD block table (" + std::to_string(entries) + " blocks) does not cover " +
                          std::to_string(VirtualSize) + " bytes");
  // One bit per sector, padded to whole sectors: a 2 MiB block has 4096 sectors and a 512-byte
  // bitmap, a 4 MiB block 1024 bytes.
  BitmapBytes = static_cast<uint32_t>((BlockBytes / Sector / 8 + Sector - 1) / Sector * Sector);
  // Entries past the disk's end are never read: only those that cover it are sized.
  const uint64_t used = (VirtualSize + BlockBytes - 1) / BlockBytes;
  CheckTable(*File, batOffset, used * 4, "VHD block table");
  std::vector<uint8_t> raw(static_cast<size_t>(used * 4));
  File->Read(batOffset, raw.data(), raw.size());
  Bat.resize(static_cast<size_t>(used));
  for (size_t i = 0; i < Bat.size(); ++i)
    Bat[i] = GetBE32(raw.data() + 4 * i);
  if (Type != TypeDifferencing)
    return;

  // The parent by the first locator that names it, relative before absolute.
  for (const uint32_t wanted : {LocatorRelative, LocatorAbsolute, LocatorMacX}) {
    for (int i = 0; i < 8 && ParentName.empty(); ++i) {
      // Eight locators of 24 bytes start at 576: a platform code, then the name's length at 8 and
      // its file offset at 16.
      const uint8_t* entry = h.data() + 576 + 24 * i;
      if (GetBE32(entry) != wanted)
        continue;
      // The length comes from the image, so it is capped before a buffer is made from it.
      const uint32_t length = std::min<uint32_t>(GetBE32(entry + 8), 4096);
      const uint64_t at = GetBE64(entry + 16);
      CheckTable(*File, at, length, "VHD parent locator");
      std::vector<uint8_t> name(length);
      File->Read(at, name.data(), name.size());
      if (wanted == LocatorMacX) {
        ParentName.assign(name.begin(), name.end());
        if (ParentName.rfind("file://", 0) == 0)
          ParentName.erase(0, 7);
        ParentName = ParentName.substr(0, ParentName.find('\0'));
      } else {
        ParentName = FromUtf16(name.data(), name.size(), false);
        // Windows separators become slashes first, so that ".\base.vhd" matches the test below and
        // ends as "base.vhd".
        std::replace(ParentName.begin(), ParentName.end(), '\\', '/');
        if (ParentName.rfind("./", 0) == 0)
          ParentName.erase(0, 2);
      }
    }
    if (!ParentName.empty())
      break;
  }
  // Without a usable locator, the name in the header itself serves. It is big-endian UTF-16,
  // unlike the locators' names.
  if (ParentName.empty())
    ParentName = FromUtf16(h.data() + 64, 512, true);
  Parent = context.OpenNamed(ParentName, "parent", "vpc");
  // ReadInBlock reads the parent at this disk's own offsets, so the parent must reach at least as
  // far.
  if (Parent->Size() < VirtualSize)
    RaiseDamaged(*File, "the parent " + ParentName + " is smaller than the disk");
}

uint64_t TVhdSource::HostOf(uint64_t block) const
{
  const uint32_t entry = Bat[block];
  if (entry == Unallocated)
    return 0;
  // The entry counts sectors and points at the bitmap, with the data right behind it: entry 4 with
  // a 512-byte bitmap gives 2048 + 512 = 2560.
  return uint64_t{entry} * Sector + BitmapBytes;
}

void TVhdSource::ReadInBlock(uint64_t offset, uint8_t* out, size_t bytes)
{
  const uint64_t block = offset / BlockBytes;
  const uint64_t host = HostOf(block);
  const uint64_t within = offset % BlockBytes;
  // The whole block is absent, so there is no bitmap to consult.
  if (host == 0) {
    if (Parent)
      Parent->Read(offset, out, bytes);
    else
      std::memset(out, 0, bytes);
    return;
  }
  if (!Parent) {
    // A dynamic image's block reads whole: its bitmap only tells what was written.
    File->Read(host + within, out, bytes);
    return;
  }
  // The last bitmap is kept, so successive reads within one block fetch it once.
  if (BitmapAt != block) {
    Bitmap.resize(BitmapBytes);
    // HostOf has added the bitmap's length, so subtracting it leads back to the bitmap.
    File->Read(host - BitmapBytes, Bitmap.data(), Bitmap.size());
    BitmapAt = block;
  }
  // Runs of sectors that are all here or all in the parent, one read each.
  uint64_t at = within;
  const uint64_t end = within + bytes;
  while (at < end) {
    // The highest bit comes first: sector 10 is bit 5 of byte 1, mask 0x20.
    const auto here = [&](uint64_t sector) { return (Bitmap[sector / 8] >> (7 - sector % 8)) & 1; };
    const int mine = here(at / Sector);
    // A read may start inside a sector: from 700 the first boundary is 1024, and later steps are
    // whole sectors.
    uint64_t next = (at / Sector + 1) * Sector;
    while (next < end && here(next / Sector) == mine)
      next += Sector;
    next = std::min(next, end);
    uint8_t* to = out + (at - within);
    if (mine)
      File->Read(host + at, to, static_cast<size_t>(next - at));
    else
      Parent->Read(block * BlockBytes + at, to, static_cast<size_t>(next - at));
    at = next;
  }
}

void TVhdSource::Read(uint64_t offset, void* buffer, size_t bytes)
{
  // Also keeps the block numbers below within Bat, which HostOf indexes unchecked.
  CheckInside(*this, offset, bytes);
  auto* out = static_cast<uint8_t*>(buffer);
  if (Type == TypeFixed) {
    File->Read(offset, out, bytes);
    return;
  }
  while (bytes > 0) {
    const uint64_t within = offset % BlockBytes;
    const uint64_t host = HostOf(offset / BlockBytes);
    size_t run = static_cast<size_t>(std::min<uint64_t>(bytes, BlockBytes - within));
    // A dynamic image's blocks that follow on in the file, or holes that follow holes, are one step.
    while (!Parent && run < bytes) {
      const uint64_t next = HostOf((offset + run) / BlockBytes);
      // A hole must be followed by a hole; stored data must go on at the very file offset where
      // this run ends.
      if (host == 0 ? next != 0 : next != host + within + run)
        break;
      run += static_cast<size_t>(std::min<uint64_t>(bytes - run, BlockBytes));
    }
    // With a parent, run stays within one block, because each block has a bitmap of its own.
    // ReadInBlock then handles holes as well.
    if (Parent || host != 0)
      ReadInBlock(offset, out, run);
    else
      std::memset(out, 0, run);
    out += run;
    offset += run;
    bytes -= run;
  }
}

std::optional<TPlainRun> TVhdSource::Plain(uint64_t offset, uint64_t bytes) const
{
  if (offset > Size() || bytes > Size() - offset || bytes == 0)
    return std::nullopt;
  // A fixed image's data starts at offset 0 of the file, so the offsets are the same.
  if (Type == TypeFixed)
    return File->Plain(offset, bytes);
  // Neighbouring sectors may lie in different files, so no single run is promised.
  if (Parent)
    return std::nullopt;
  return PlainOfBlocks(*File, offset, bytes, BlockBytes, [this](uint64_t block) { return HostOf(block); });
}

TSourceFacts TVhdSource::Facts() const
{
  TSourceFacts facts = {ImageLine("VHD", *this, *File), {"type", TypeName(Type)}};
  if (Type == TypeFixed)
    return facts;
  // Counted over the entries that cover the disk, as Bat holds no others.
  const auto allocated = std::count_if(Bat.begin(), Bat.end(), [](uint32_t e) { return e != Unallocated; });
  facts.push_back({"block size", BytesText(BlockBytes)});
  facts.push_back({"blocks allocated", std::to_string(allocated) + " of " + std::to_string(Bat.size())});
  if (Parent)
    facts.push_back({"parent", ParentName});
  return facts;
}
