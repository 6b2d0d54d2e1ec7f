/*
 * Finds the data of a sparse extent in two steps: the grain directory, loaded on construction,
 * points to grain tables, which EntryOf reads when needed and keeps in a cache. A table entry is a
 * sector number, except that 0 is a hole and 1 means a grain of zeros if the header's flag says
 * so. Read copies stored grains, has ReadCompressed inflate packed ones and passes holes to the
 * caller. The last inflated grain is kept, so small reads in sequence do not inflate it again.
 */
#include "blocks/VmdkSparse.h"

#include "blocks/ByteOrder.h"
#include "blocks/Decompress.h"
#include "blocks/VmdkDescriptor.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint32_t Magic = 0x564D444B; // "KDMV"
constexpr uint64_t Sector = 512;
constexpr uint64_t DirectoryAtEnd = ~uint64_t{0};
constexpr uint32_t FlagZeroedGrains = 1u << 2, FlagCompressed = 1u << 16;
constexpr uint16_t CompressDeflate = 1;
// Far past what VMware and qemu write (64 KiB grains, 512 entries a table),
// and small enough that one grain and one table stay cheap to hold.
constexpr uint64_t MaxGrainSectors = 1u << 16;
constexpr uint32_t MaxTableEntries = 1u << 16;
constexpr uint64_t MaxCapacitySectors = uint64_t{1} << 40; // 512 TiB

struct THeader
{
  uint32_t Flags;
  uint64_t Capacity, Grain, DescriptorAt, DescriptorSectors;
  uint32_t TableEntries;
  uint64_t DirectoryAt;
  uint16_t Compression;
};

// Fields are picked out by byte offset because the stored header is packed: the compression field
// starts at the odd offset 77, where a plain struct would not put it.
THeader Decode(const uint8_t* h)
{
  return {Get32(h + 8),  Get64(h + 12), Get64(h + 20), Get64(h + 28),
          Get64(h + 36), Get32(h + 44), Get64(h + 56), Get16(h + 77)};
}

} // namespace

bool TVmdkSparse::HasMagic(IBlockSource& file)
{
  uint8_t magic[4];
  return ReadIfInside(file, 0, magic, sizeof magic) && Get32(magic) == Magic;
}

TVmdkSparse::TVmdkSparse(TSharedSource file) : Stored(std::move(file)), Tables(4 << 20)
{
  std::array<uint8_t, Sector> raw{};
  CheckTable(*Stored, 0, Sector, "VMDK header");
  Stored->Read(0, raw.data(), raw.size());
  THeader h = Decode(raw.data());
  if (h.DirectoryAt == DirectoryAtEnd) {
    // A stream-optimized image writes its directory last and names it in a
    // footer, a copy of the header, one sector before the end-of-stream marker.
    const uint64_t size = Stored->Size();
    // Header, footer and end marker take a sector each, and the test keeps size - 2 * Sector from
    // wrapping.
    if (size < 3 * Sector)
      RaiseDamaged(*Stored, "the VMDK image has no footer (cut short?)");
    Stored->Read(size - 2 * Sector, raw.data(), raw.size());
    if (Get32(raw.data()) != Magic)
      RaiseDamaged(*Stored, "the VMDK footer at offset " + std::to_string(size - 2 * Sector) +
                              " is not there (cut short?)");
    const THeader footer = Decode(raw.data());
    // Only the directory's place comes from the footer; the other fields stay as the header at the
    // front gave them.
    h.DirectoryAt = footer.DirectoryAt;
    if (h.DirectoryAt == DirectoryAtEnd)
      RaiseDamaged(*Stored, "the VMDK footer names no grain directory");
  }
  // Zero has to be refused here because h.Grain is a divisor below; the last test lets only powers
  // of two through.
  if (h.Grain == 0 || h.Grain > MaxGrainSectors || (h.Grain & (h.Grain - 1)) != 0)
    RaiseDamaged(*Stored, "the VMDK grain size (" + std::to_string(h.Grain) + " sectors) is not possible");
  if (h.TableEntries == 0 || h.TableEntries > MaxTableEntries)
    RaiseDamaged(*Stored, "the VMDK grain tables' " + std::to_string(h.TableEntries) +
                            " entries are not possible");
  if (h.Capacity > MaxCapacitySectors)
    RaiseDamaged(*Stored, "the VMDK capacity (" + std::to_string(h.Capacity) + " sectors) is not possible");
  IsCompressed = (h.Flags & FlagCompressed) != 0;
  // The compression field is looked at only when the flag is set; otherwise its value does not
  // matter.
  if (IsCompressed && h.Compression != CompressDeflate)
    RaiseDamaged(*Stored, "the VMDK compression " + std::to_string(h.Compression) + " is not known");
  ZeroedGrains = (h.Flags & FlagZeroedGrains) != 0;
  Capacity = h.Capacity * Sector;
  Grain = h.Grain * Sector;
  TableEntries = h.TableEntries;

  // Both divisions round up, so a partly used last grain or table still counts. A disk of 2097152
  // sectors with 128-sector grains has 16384 grains, which at 512 entries a table need 32 tables
  // and a directory of 128 bytes.
  const uint64_t grains = (h.Capacity + h.Grain - 1) / h.Grain;
  const uint64_t tables = (grains + TableEntries - 1) / TableEntries;
  // Tested in sectors because the multiplication by 512 could wrap for a large 64-bit number and
  // then pass as a valid offset.
  if (h.DirectoryAt > Stored->Size() / Sector)
    RaiseDamaged(*Stored, "the VMDK grain directory's sector " + std::to_string(h.DirectoryAt) +
                            " lies past the end of the image");
  CheckTable(*Stored, h.DirectoryAt * Sector, tables * 4, "VMDK grain directory");
  std::vector<uint8_t> gd(static_cast<size_t>(tables * 4));
  Stored->Read(h.DirectoryAt * Sector, gd.data(), gd.size());
  Directory.resize(static_cast<size_t>(tables));
  for (size_t i = 0; i < Directory.size(); ++i)
    Directory[i] = Get32(gd.data() + 4 * i);

  if (h.DescriptorAt != 0 && h.DescriptorSectors != 0) {
    const uint64_t bytes = std::min<uint64_t>(h.DescriptorSectors * Sector, MaxVmdkDescriptorBytes);
    // A descriptor that starts past the end of the file is left empty instead of raising, as
    // grains can be found without it.
    if (h.DescriptorAt <= Stored->Size() / Sector) {
      CheckTable(*Stored, h.DescriptorAt * Sector, bytes, "VMDK descriptor");
      Descriptor.resize(static_cast<size_t>(bytes));
      Stored->Read(h.DescriptorAt * Sector, Descriptor.data(), Descriptor.size());
      // Cuts the text at its first NUL; without one, find gives npos and the minimum keeps the
      // full length.
      Descriptor.resize(std::min(Descriptor.size(), Descriptor.find('\0')));
    }
  }
}

uint32_t TVmdkSparse::EntryOf(uint64_t grain) const
{
  // The directory is indexed unchecked, so grain must lie inside the capacity. With 512 entries a
  // table, grain 1000 is entry 488 of table 1.
  const uint32_t table = Directory[static_cast<size_t>(grain / TableEntries)];
  // A table that was never written makes each grain it would cover a hole.
  if (table == 0)
    return 0;
  // Widened first, since a 32-bit product would wrap from sector 8388608, which is 4 GiB into the
  // file.
  const uint64_t at = uint64_t{table} * Sector;
  TTableCache::TTable entries = Tables.Find(at);
  if (!entries) {
    CheckTable(*Stored, at, uint64_t{TableEntries} * 4, "VMDK grain table");
    std::vector<uint8_t> raw(size_t{TableEntries} * 4);
    Stored->Read(at, raw.data(), raw.size());
    std::vector<uint64_t> decoded(TableEntries);
    for (size_t i = 0; i < decoded.size(); ++i)
      decoded[i] = Get32(raw.data() + 4 * i);
    entries = Tables.Insert(at, std::move(decoded));
  }
  // The cache holds 64-bit values, but these came from 32-bit ones, so the cast loses nothing.
  return static_cast<uint32_t>((*entries)[static_cast<size_t>(grain % TableEntries)]);
}

void TVmdkSparse::ReadCompressed(uint64_t grain, uint32_t sector, uint64_t within, uint8_t* out, size_t bytes)
{
  // Inflates only when another grain is asked for. The caller keeps within + bytes inside one
  // grain, which the copy at the end depends on.
  if (InflatedGrain != grain) {
    // The grain's logical sector (8 bytes), the stream's length (4), the stream.
    const uint64_t at = uint64_t{sector} * Sector;
    uint8_t head[12];
    CheckTable(*Stored, at, sizeof head, "VMDK compressed grain");
    Stored->Read(at, head, sizeof head);
    const uint32_t length = Get32(head + 8);
    // Deflate never grows data by more than a few bytes a block.
    if (length > Grain + Grain / 8 + 1024)
      RaiseDamaged(*Stored, "the VMDK compressed grain at offset " + std::to_string(at) + " says it holds " +
                              std::to_string(length) + " bytes");
    CheckTable(*Stored, at + sizeof head, length, "VMDK compressed grain");
    Stream.resize(length);
    Stored->Read(at + sizeof head, Stream.data(), Stream.size());
    Inflated.resize(static_cast<size_t>(Grain));
    // Marks the buffer as holding no grain before it is overwritten. If inflating then fails, a
    // later call cannot take half-written bytes for the old grain.
    InflatedGrain = UINT64_MAX;
    // The last grain of a disk that is not whole grains is stored short.
    const size_t wanted = static_cast<size_t>(std::min(Grain, Capacity - grain * Grain));
    std::fill(Inflated.begin() + static_cast<std::ptrdiff_t>(wanted), Inflated.end(), 0);
    if (!Inflate(Stream.data(), Stream.size(), Inflated.data(), wanted, true))
      RaiseDamaged(*Stored, "the VMDK compressed grain at offset " + std::to_string(at) + " does not inflate");
    InflatedGrain = grain;
  }
  std::memcpy(out, Inflated.data() + within, bytes);
}

// Does not check the range itself: the caller must keep it inside the extent's capacity, or
// EntryOf would index past the directory.
void TVmdkSparse::Read(uint64_t offset, uint8_t* out, size_t bytes, const THoleReader& hole)
{
  while (bytes > 0) {
    const uint64_t grain = offset / Grain;
    const uint64_t within = offset % Grain;
    const uint32_t entry = EntryOf(grain);
    // The first piece stops at the grain's border, so in the loops below offset + run is on a
    // border and each step adds a whole grain or the rest of the request.
    size_t run = static_cast<size_t>(std::min<uint64_t>(bytes, Grain - within));
    // Without the flag, 1 is an ordinary sector number.
    const bool zero = entry == 1 && ZeroedGrains;
    if (entry == 0 || zero) {
      // Holes that follow holes are one step.
      while (run < bytes && EntryOf((offset + run) / Grain) == entry)
        run += static_cast<size_t>(std::min<uint64_t>(bytes - run, Grain));
      // A grain of zeros hides whatever a parent has there, whereas a hole leaves the choice to
      // the callback.
      if (zero)
        std::memset(out, 0, run);
      else
        hole(offset, out, run);
    } else if (IsCompressed) {
      ReadCompressed(grain, entry, within, out, run);
    } else {
      const uint64_t host = uint64_t{entry} * Sector;
      // Grains that follow on in the file are one read.
      while (run < bytes && uint64_t{EntryOf((offset + run) / Grain)} * Sector == host + within + run)
        run += static_cast<size_t>(std::min<uint64_t>(bytes - run, Grain));
      Stored->Read(host + within, out, run);
    }
    out += run;
    offset += run;
    bytes -= run;
  }
}

std::optional<TPlainRun> TVmdkSparse::Plain(uint64_t offset, uint64_t bytes) const
{
  // Deflated grains have no stored bytes that equal the disk's.
  if (IsCompressed)
    return std::nullopt;
  return PlainOfBlocks(*Stored, offset, bytes, Grain, [this](uint64_t grain) -> uint64_t {
    const uint32_t entry = EntryOf(grain);
    // Offset 0 is the header's place and never a grain's, so it can stand for no stored data, both
    // for holes and for grains of zeros.
    return entry == 1 && ZeroedGrains ? 0 : uint64_t{entry} * Sector;
  });
}
