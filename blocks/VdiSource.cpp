/*
 * Presents a VDI image as a flat disk. The constructor validates the header and loads the whole
 * block map into memory; after that Read and Plain translate disk offsets through HostOf, which
 * turns a map entry into a file offset. The shared block helpers take HostOf as a callback, with 0
 * standing for a block that has no data in the file.
 */
#include "blocks/VdiSource.h"

#include "blocks/ByteOrder.h"
#include "blocks/ImageTables.h"
#include "blocks/SourceBounds.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint32_t Signature = 0xBEDA107F;
constexpr uint32_t Version11 = 0x00010001;
constexpr size_t HeaderBytes = 0x190; // through the block count and the allocated count
constexpr uint32_t TypeDynamic = 1, TypeFixed = 2, TypeUndo = 3, TypeDifferencing = 4;
// A block never written reads as zeros (or from the parent of a
// differencing image); one marked zero reads as zeros.
constexpr uint32_t Unallocated = 0xFFFFFFFF, ZeroBlock = 0xFFFFFFFE;
// VirtualBox's own limit on the block map: 64 Mi entries (64 TiB of 1 MiB blocks).
constexpr uint32_t MaxBlocks = 64u << 20;

// The constructor admits just these two types, so whatever is not fixed is dynamic.
const char* TypeName(uint32_t type) { return type == TypeFixed ? "fixed" : "dynamic"; }

} // namespace

bool TVdiSource::Recognises(IBlockSource& file)
{
  uint8_t signature[4];
  return ReadIfInside(file, 0x40, signature, sizeof signature) && Get32(signature) == Signature;
}

TSharedSource TVdiSource::Open(TSharedSource file, const TOpenContext&)
{
  return std::make_shared<TVdiSource>(std::move(file));
}

TVdiSource::TVdiSource(TSharedSource file) : File(std::move(file))
{
  std::array<uint8_t, HeaderBytes> h{};
  CheckTable(*File, 0, HeaderBytes, "VDI header");
  File->Read(0, h.data(), h.size());
  const uint32_t version = Get32(h.data() + 0x44);
  if (version != Version11)
    RaiseDamaged(*File, "VDI version " + std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF) +
                          " is not supported (only 1.1)");
  Type = Get32(h.data() + 0x4C);
  // Such images need a parent to fill their gaps, and this class opens none.
  if (Type == TypeUndo || Type == TypeDifferencing)
    RaiseDamaged(*File, "the VDI image is a differencing image: not supported");
  if (Type != TypeDynamic && Type != TypeFixed)
    RaiseDamaged(*File, "VDI image type " + std::to_string(Type) + " is not known");
  const uint64_t mapOffset = Get32(h.data() + 0x154);
  DataOffset = Get32(h.data() + 0x158);
  VirtualSize = Get64(h.data() + 0x170);
  BlockBytes = Get32(h.data() + 0x178);
  ExtraBytes = Get32(h.data() + 0x17C);
  const uint32_t blocks = Get32(h.data() + 0x180);
  AllocatedBlocks = Get32(h.data() + 0x184);
  // The block size must be a power of two of at least 512.
  if (BlockBytes < 512 || (BlockBytes & (BlockBytes - 1)) != 0 || ExtraBytes > BlockBytes)
    RaiseDamaged(*File, "the VDI block size (" + std::to_string(BlockBytes) + " bytes) is not possible");
  // The map must cover the whole disk, so that an offset inside the disk has an entry in BlockMap.
  // The product is taken in 64 bits to avoid wrapping.
  if (blocks > MaxBlocks || uint64_t{blocks} * BlockBytes < VirtualSize)
    RaiseDamaged(*File, "the VDI block map (" + std::to_string(blocks) + " blocks) does not cover " +
                          std::to_string(VirtualSize) + " bytes");
  CheckTable(*File, mapOffset, uint64_t{blocks} * 4, "VDI block map");
  std::vector<uint8_t> raw(size_t{blocks} * 4);
  File->Read(mapOffset, raw.data(), raw.size());
  BlockMap.resize(blocks);
  for (size_t i = 0; i < BlockMap.size(); ++i)
    BlockMap[i] = Get32(raw.data() + 4 * i);
}

uint64_t TVdiSource::HostOf(uint64_t block) const
{
  const uint32_t entry = BlockMap[block];
  // Tested before the range check below, which both markers would fail.
  if (entry == Unallocated || entry == ZeroBlock)
    return 0;
  // Checked at lookup rather than on opening, so a bad entry does not stop the image from being
  // opened.
  if (entry >= BlockMap.size())
    RaiseDamaged(*File, "VDI block " + std::to_string(block) + " names data block " + std::to_string(entry) +
                          " of " + std::to_string(BlockMap.size()));
  // Each stored block is preceded by its extra bytes. With data at 2 MiB, 1 MiB blocks and no
  // extra bytes, entry 3 starts at 5 MiB.
  return DataOffset + uint64_t{entry} * (uint64_t{BlockBytes} + ExtraBytes) + ExtraBytes;
}

void TVdiSource::Read(uint64_t offset, void* buffer, size_t bytes)
{
  // Must come first, as HostOf indexes the map without a bounds check.
  CheckInside(*this, offset, bytes);
  ReadOfBlocks(*File, offset, static_cast<uint8_t*>(buffer), bytes, BlockBytes,
               [this](uint64_t block) { return HostOf(block); });
}

std::optional<TPlainRun> TVdiSource::Plain(uint64_t offset, uint64_t bytes) const
{
  // An empty or outside range gets no answer here, where Read would raise for the outside one.
  if (offset > Size() || bytes > Size() - offset || bytes == 0)
    return std::nullopt;
  return PlainOfBlocks(*File, offset, bytes, BlockBytes, [this](uint64_t block) { return HostOf(block); });
}

TSourceFacts TVdiSource::Facts() const
{
  // The allocated count is the header's own figure, not counted from the map.
  return {ImageLine("VDI", *this, *File),
          {"type", TypeName(Type)},
          {"block size", BytesText(BlockBytes)},
          {"blocks allocated", std::to_string(AllocatedBlocks) + " of " + std::to_string(BlockMap.size())}};
}
