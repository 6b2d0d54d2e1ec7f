/*
 * Maps a virtual disk onto the blocks of its image file through a table held in memory.
 * Construction does the checking in a fixed order: the header, then the region table, which leads
 * to the metadata and the BAT. The metadata supplies the block, sector and disk sizes, and without
 * them neither ChunkRatio nor the number of BAT entries can be worked out. Afterwards Read and
 * Plain both translate block numbers through HostOf, so they need none of the file's tables again.
 */
#include "blocks/VhdxSource.h"

#include "blocks/ByteOrder.h"
#include "blocks/ImageTables.h"
#include "blocks/SourceBounds.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint64_t KiB = 1024, MiB = 1024 * KiB;
constexpr uint64_t HeaderAt[2] = {64 * KiB, 128 * KiB};
constexpr uint64_t RegionTableAt = 192 * KiB, RegionTableBytes = 64 * KiB;
constexpr size_t HeaderBytes = 4096;
// GUIDs as stored: the first three fields little-endian.
constexpr uint8_t BatRegion[16] = {0x66, 0x77, 0xC2, 0x2D, 0x23, 0xF6, 0x00, 0x42,
                                   0x9D, 0x64, 0x11, 0x5E, 0x9B, 0xFD, 0x4A, 0x08};
constexpr uint8_t MetadataRegion[16] = {0x06, 0xA2, 0x7C, 0x8B, 0x90, 0x47, 0x9A, 0x4B,
                                        0xB8, 0xFE, 0x57, 0x5F, 0x05, 0x0F, 0x88, 0x6E};
constexpr uint8_t FileParameters[16] = {0x37, 0x67, 0xA1, 0xCA, 0x36, 0xFA, 0x43, 0x4D,
                                        0xB3, 0xB6, 0x33, 0xF0, 0xAA, 0x44, 0xE7, 0x6B};
constexpr uint8_t VirtualDiskSize[16] = {0x24, 0x42, 0xA5, 0x2F, 0x1B, 0xCD, 0x76, 0x48,
                                         0xB2, 0x11, 0x5D, 0xBE, 0xD8, 0x3B, 0xF4, 0xB8};
constexpr uint8_t LogicalSectorSize[16] = {0x1D, 0xBF, 0x41, 0x81, 0x6F, 0xA9, 0x09, 0x47,
                                           0xBA, 0x47, 0xF2, 0x33, 0xA8, 0xFA, 0xAB, 0x5F};
constexpr uint64_t StateMask = 7, FullyPresent = 6;
constexpr uint32_t HasParent = 2;
// The format's own limits: 64 TiB disks, blocks of 1 to 256 MiB.
constexpr uint64_t MaxDiskBytes = 64ull << 40;

// Reflected CRC-32C worked out bit by bit: 0x82F63B78 is the Castagnoli polynomial with its bits
// reversed, which is why the register shifts right.
uint32_t Crc32c(const uint8_t* data, size_t bytes)
{
  uint32_t crc = ~0u;
  for (size_t i = 0; i < bytes; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in without a branch.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A record whose checksum at offset 4 is CRC-32C of it with that field zero.
bool ChecksumHolds(std::vector<uint8_t> record)
{
  const uint32_t stored = Get32(record.data() + 4);
  // The record came by value, so clearing the field leaves the caller's bytes alone. The stored
  // sum has to be taken out before this.
  std::memset(record.data() + 4, 0, 4);
  return Crc32c(record.data(), record.size()) == stored;
}

} // namespace

bool TVhdxSource::Recognises(IBlockSource& file)
{
  uint8_t id[8];
  return ReadIfInside(file, 0, id, sizeof id) && std::memcmp(id, "vhdxfile", 8) == 0;
}

TSharedSource TVhdxSource::Open(TSharedSource file, const TOpenContext&)
{
  return std::make_shared<TVhdxSource>(std::move(file));
}

TVhdxSource::TVhdxSource(TSharedSource file) : File(std::move(file))
{
  // Comes first so that an image with a pending log is refused before its tables, which that log
  // could still change, are read.
  ReadHeader();
  CheckTable(*File, RegionTableAt, RegionTableBytes, "VHDX region table");
  std::vector<uint8_t> regions(RegionTableBytes);
  File->Read(RegionTableAt, regions.data(), regions.size());
  if (std::memcmp(regions.data(), "regi", 4) != 0 || !ChecksumHolds(regions)) {
    // The table's copy follows it.
    CheckTable(*File, RegionTableAt + RegionTableBytes, RegionTableBytes, "VHDX region table");
    // The copy goes into the same buffer, so the code below works the same whichever table was
    // good.
    File->Read(RegionTableAt + RegionTableBytes, regions.data(), regions.size());
    if (std::memcmp(regions.data(), "regi", 4) != 0 || !ChecksumHolds(regions))
      RaiseDamaged(*File, "both VHDX region tables fail their checksums");
  }
  // The cap keeps each entry inside the buffer: 16 bytes of header and 2047 entries of 32 bytes
  // make 65520 of the table's 65536.
  const uint32_t entries = std::min<uint32_t>(Get32(regions.data() + 8), 2047);
  uint64_t batAt = 0, batBytes = 0;
  bool metadata = false;
  for (uint32_t i = 0; i < entries; ++i) {
    // An entry holds the region's GUID at 0, its file offset at 16, its length at 24 and its flags
    // at 28.
    const uint8_t* entry = regions.data() + 16 + 32 * i;
    if (std::memcmp(entry, MetadataRegion, 16) == 0) {
      // The metadata is read at once, but the BAT's place is only noted: the two may be listed in
      // either order, and the BAT cannot be sized until the metadata is known.
      ReadMetadata(Get64(entry + 16), Get32(entry + 24));
      metadata = true;
    } else if (std::memcmp(entry, BatRegion, 16) == 0) {
      batAt = Get64(entry + 16);
      batBytes = Get32(entry + 24);
    } else if (Get32(entry + 28) & 1) {
      // Bit 0 of the flags marks a region a reader must understand; an unknown region without it
      // is skipped.
      RaiseDamaged(*File, "the VHDX image needs a region this reader does not know");
    }
  }
  if (!metadata || batBytes == 0)
    RaiseDamaged(*File, "the VHDX region table names no metadata or no BAT");
  // Payload blocks for each sector bitmap entry in the BAT. With 512-byte sectors and 32 MiB
  // blocks this is 4 GiB / 32 MiB = 128. The sizes ReadMetadata accepts keep the result at 16 or
  // more, so dividing by it is valid.
  ChunkRatio = (uint64_t{1} << 23) * SectorBytes / BlockBytes;
  const uint64_t blocks = (VirtualSize + BlockBytes - 1) / BlockBytes;
  // A bitmap entry follows each full run of ChunkRatio payload entries, and one after the last
  // block is not asked for. At a ratio of 128, 128 blocks need 128 entries and 129 blocks need
  // 130.
  const uint64_t needed = blocks + (blocks == 0 ? 0 : (blocks - 1) / ChunkRatio);
  if (needed * 8 > batBytes)
    RaiseDamaged(*File, "the VHDX BAT (" + std::to_string(batBytes) + " bytes) does not cover the disk");
  CheckTable(*File, batAt, needed * 8, "VHDX BAT");
  std::vector<uint8_t> raw(static_cast<size_t>(needed * 8));
  File->Read(batAt, raw.data(), raw.size());
  Bat.resize(static_cast<size_t>(needed));
  for (size_t i = 0; i < Bat.size(); ++i)
    Bat[i] = Get64(raw.data() + 8 * i);
}

void TVhdxSource::ReadHeader()
{
  bool found = false;
  std::vector<uint8_t> chosen;
  for (const uint64_t at : HeaderAt) {
    std::vector<uint8_t> h(HeaderBytes);
    // A header that fails is passed over, since one good header of the two is enough.
    if (!ReadIfInside(*File, at, h.data(), h.size()) || std::memcmp(h.data(), "head", 4) != 0 ||
        !ChecksumHolds(h))
      continue;
    // Testing found lets the first good header win even with sequence number 0; on equal numbers
    // the earlier header stays.
    if (!found || Get64(h.data() + 8) > Sequence) {
      Sequence = Get64(h.data() + 8);
      chosen = h;
      found = true;
    }
  }
  if (!found)
    RaiseDamaged(*File, "neither VHDX header holds (a signature or checksum fails)");
  if (Get16(chosen.data() + 66) != 1)
    RaiseDamaged(*File, "VHDX version " + std::to_string(Get16(chosen.data() + 66)) + " is not supported");
  static const uint8_t none[16] = {};
  // The log's GUID sits at offset 48 and is zero when nothing is left to replay.
  if (std::memcmp(chosen.data() + 48, none, 16) != 0)
    RaiseDamaged(*File, "the VHDX image was not closed cleanly and its log needs replaying: not supported");
}

void TVhdxSource::ReadMetadata(uint64_t offset, uint64_t bytes)
{
  // The lower bound also keeps m.size() - 32 below from wrapping; the upper one limits the
  // allocation.
  if (bytes < 32 || bytes > MiB)
    RaiseDamaged(*File, "the VHDX metadata region (" + std::to_string(bytes) + " bytes) is not possible");
  CheckTable(*File, offset, bytes, "VHDX metadata region");
  std::vector<uint8_t> m(static_cast<size_t>(bytes));
  File->Read(offset, m.data(), m.size());
  if (std::memcmp(m.data(), "metadata", 8) != 0)
    RaiseDamaged(*File, "the VHDX metadata region has no signature");
  // Trusts the stored count only as far as whole entries fit: a 64 KiB region has room for (65536
  // - 32) / 32 = 2047.
  const size_t entries = std::min<size_t>(Get16(m.data() + 10), (m.size() - 32) / 32);
  uint32_t flags = 0;
  // Finds an item's data, whose offset counts from the start of the region. Testing at before
  // subtracting it avoids a wrap, and length is the least the caller will read through the
  // returned pointer.
  const auto item = [&](const uint8_t* entry, size_t length) -> const uint8_t* {
    const uint64_t at = Get32(entry + 16), itemBytes = Get32(entry + 20);
    if (itemBytes < length || at > m.size() || itemBytes > m.size() - at)
      RaiseDamaged(*File, "a VHDX metadata item lies outside its region");
    return m.data() + at;
  };
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* entry = m.data() + 32 + 32 * i;
    if (std::memcmp(entry, FileParameters, 16) == 0) {
      const uint8_t* p = item(entry, 8);
      BlockBytes = Get32(p);
      flags = Get32(p + 4);
    } else if (std::memcmp(entry, VirtualDiskSize, 16) == 0) {
      VirtualSize = Get64(item(entry, 8));
    } else if (std::memcmp(entry, LogicalSectorSize, 16) == 0) {
      SectorBytes = Get32(item(entry, 4));
    }
  }
  // An item missing from the table leaves its size at 0, which these checks refuse too. They wait
  // for the end of the loop because items may come in any order.
  if (BlockBytes < MiB || BlockBytes > 256 * MiB || (BlockBytes & (BlockBytes - 1)) != 0)
    RaiseDamaged(*File, "the VHDX block size (" + std::to_string(BlockBytes) + " bytes) is not possible");
  if (SectorBytes != 512 && SectorBytes != 4096)
    RaiseDamaged(*File, "the VHDX logical sector size (" + std::to_string(SectorBytes) + " bytes) is not possible");
  if (VirtualSize == 0 || VirtualSize > MaxDiskBytes)
    RaiseDamaged(*File, "the VHDX disk size (" + std::to_string(VirtualSize) + " bytes) is not possible");
  if (flags & HasParent)
    RaiseDamaged(*File, "the VHDX image is a differencing image: not supported");
}

uint64_t TVhdxSource::HostOf(uint64_t block) const
{
  // Steps over the bitmap entries: at a ratio of 128, block 127 is entry 127 but block 128 is
  // entry 129, as entry 128 is a bitmap's.
  const uint64_t entry = Bat[static_cast<size_t>(block + block / ChunkRatio)];
  if ((entry & StateMask) != FullyPresent)
    return 0;
  // Bits 20 and up count MiB, so the shift drops the state and the bits between: 0x500006 gives 5
  // MiB.
  return (entry >> 20) * MiB;
}

void TVhdxSource::Read(uint64_t offset, void* buffer, size_t bytes)
{
  // HostOf indexes Bat without a check of its own, so the range is tested first.
  CheckInside(*this, offset, bytes);
  ReadOfBlocks(*File, offset, static_cast<uint8_t*>(buffer), bytes, BlockBytes,
               [this](uint64_t block) { return HostOf(block); });
}

std::optional<TPlainRun> TVhdxSource::Plain(uint64_t offset, uint64_t bytes) const
{
  // Subtracting instead of adding keeps a huge bytes value from wrapping past the test.
  if (offset > Size() || bytes > Size() - offset)
    return std::nullopt;
  return PlainOfBlocks(*File, offset, bytes, BlockBytes, [this](uint64_t block) { return HostOf(block); });
}

TSourceFacts TVhdxSource::Facts() const
{
  const auto present = std::count_if(Bat.begin(), Bat.end(), [](uint64_t e) { return (e & StateMask) == FullyPresent; });
  return {ImageLine("VHDX", *this, *File),
          {"block size", BytesText(BlockBytes)},
          {"logical sector size", BytesText(SectorBytes)},
          {"blocks present", std::to_string(present) + " of " + std::to_string((VirtualSize + BlockBytes - 1) / BlockBytes)}};
}
