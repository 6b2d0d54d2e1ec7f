/*
 * Lays one or more extents end to end and serves them as a single disk. A sparse file becomes the
 * only part, while a text descriptor has its extents opened by AddExtents through the context;
 * either kind may also name a parent. Parts stays in order of Start, with no gaps from 0 to
 * VirtualSize, and PartAt relies on that. Read cuts a request at part borders, and holes in sparse
 * parts come back through a callback that turns to Parent or fills with zeros.
 */
#include "blocks/VmdkSource.h"

#include "blocks/ImageTables.h"
#include "blocks/SourceBounds.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

bool TVmdkSource::Recognises(IBlockSource& file)
{
  if (TVmdkSparse::HasMagic(file))
    return true;
  // 21 is the length of the "# Disk DescriptorFile" prefix that is looked for.
  std::string head(21, '\0');
  return ReadIfInside(file, 0, head.data(), head.size()) && LooksLikeVmdkDescriptor(head);
}

TSharedSource TVmdkSource::Open(TSharedSource file, const TOpenContext& context)
{
  return std::make_shared<TVmdkSource>(std::move(file), context);
}

TVmdkSource::TVmdkSource(TSharedSource file, const TOpenContext& context) : File(std::move(file))
{
  std::string text;
  if (TVmdkSparse::HasMagic(*File)) {
    // The extent is the disk; its embedded descriptor only names the parent.
    auto sparse = std::make_unique<TVmdkSparse>(File);
    // The text and the size are taken while sparse still owns the extent; the move into Parts
    // empties it.
    text = sparse->EmbeddedDescriptor();
    VirtualSize = sparse->Size();
    Parts.push_back({TVmdkExtent::Sparse, 0, VirtualSize, File, 0, std::move(sparse)});
  } else {
    const uint64_t bytes = File->Size();
    // Checked before the resize, so a large file that is no descriptor is never pulled into memory
    // whole.
    if (bytes > MaxVmdkDescriptorBytes)
      RaiseDamaged(*File, "the VMDK descriptor is longer than " + std::to_string(MaxVmdkDescriptorBytes) +
                            " bytes");
    text.resize(static_cast<size_t>(bytes));
    File->Read(0, text.data(), text.size());
  }
  try {
    Descriptor = ParseVmdkDescriptor(text);
  } catch (const std::invalid_argument& fault) {
    RaiseDamaged(*File, std::string("VMDK: ") + fault.what());
  }
  // Parts already has its entry for a sparse file, so extent lines in an embedded descriptor are
  // parsed but not opened.
  if (Parts.empty())
    AddExtents(Descriptor, context);
  if (!Descriptor.ParentHint.empty()) {
    Parent = context.OpenNamed(Descriptor.ParentHint, "parent", "vmdk");
    // Holes are read from the parent at the same disk offset, so a shorter parent would be asked
    // for bytes beyond its end.
    if (Parent->Size() < VirtualSize)
      RaiseDamaged(*File, "the parent " + Descriptor.ParentHint + " is smaller than the disk");
  }
}

void TVmdkSource::AddExtents(const TVmdkDescriptor& descriptor, const TOpenContext& context)
{
  if (descriptor.Extents.empty())
    RaiseDamaged(*File, "the VMDK descriptor names no extent");
  for (const TVmdkExtent& extent : descriptor.Extents) {
    // 2^40 sectors are 512 TiB, so the multiplication by 512 gives at most 2^49 and cannot
    // overflow once the first test has passed.
    if (extent.Sectors > (uint64_t{1} << 40) || VirtualSize + extent.Sectors * 512 < VirtualSize)
      RaiseDamaged(*File, "the VMDK extent " + extent.File + " is too large");
    // The part starts where the ones before it end, which is the VirtualSize reached so far.
    TPart part{extent.Type, VirtualSize, extent.Sectors * 512, nullptr, 0, nullptr};
    if (extent.Type != TVmdkExtent::Zero) {
      // Only files beside the descriptor or below its folder: a name from
      // the image never reaches the host's other files or devices.
      if (!IsContainedName(extent.File))
        RaiseDamaged(*File, "the VMDK extent " + extent.File + " lies outside the image's folder");
      part.File = context.OpenNamed(extent.File, "extent", "raw");
      if (extent.Type == TVmdkExtent::Sparse) {
        part.Sparse = std::make_unique<TVmdkSparse>(part.File);
        // A larger sparse file is accepted; Read then stops at part.Bytes.
        if (part.Sparse->Size() < part.Bytes)
          RaiseDamaged(*File, "the VMDK extent " + extent.File + " is smaller than the descriptor says");
      } else {
        // Keeps the product below at 2^59 or less, so adding a position inside the part cannot
        // wrap either.
        if (extent.Offset > (uint64_t{1} << 50))
          RaiseDamaged(*File, "the VMDK extent " + extent.File + " starts past any file");
        part.FileOffset = extent.Offset * 512;
      }
    }
    VirtualSize += part.Bytes;
    Parts.push_back(std::move(part));
  }
}

const TVmdkSource::TPart& TVmdkSource::PartAt(uint64_t offset) const
{
  // Finds the first part that starts past offset and steps back one. The step is valid because the
  // first part starts at 0. An empty extent shares its Start with the next part, and the later of
  // the two is taken, so an offset inside the disk never lands on an empty part.
  const auto after = std::upper_bound(Parts.begin(), Parts.end(), offset,
                                      [](uint64_t at, const TPart& part) { return at < part.Start; });
  return *(after - 1);
}

void TVmdkSource::Read(uint64_t offset, void* buffer, size_t bytes)
{
  CheckInside(*this, offset, bytes);
  auto* out = static_cast<uint8_t*>(buffer);
  while (bytes > 0) {
    const TPart& part = PartAt(offset);
    const uint64_t within = offset - part.Start;
    // Ends the step at the part's border: 8 KiB read from 4 KiB before a border takes 4 KiB from
    // each side.
    const size_t run = static_cast<size_t>(std::min<uint64_t>(bytes, part.Bytes - within));
    switch (part.Type) {
    case TVmdkExtent::Zero:
      std::memset(out, 0, run);
      break;
    case TVmdkExtent::Flat:
      part.File->Read(part.FileOffset + within, out, run);
      break;
    case TVmdkExtent::Sparse:
      // The callback's at counts from the start of the extent, while the parent spans the whole
      // disk, hence the added part.Start.
      part.Sparse->Read(within, out, run, [&](uint64_t at, uint8_t* to, size_t length) {
        if (Parent)
          Parent->Read(part.Start + at, to, length);
        else
          std::memset(to, 0, length);
      });
      break;
    }
    out += run;
    offset += run;
    bytes -= run;
  }
}

std::optional<TPlainRun> TVmdkSource::Plain(uint64_t offset, uint64_t bytes) const
{
  // Refusing zero bytes also means that offset lies inside the disk when PartAt is called.
  if (offset > Size() || bytes > Size() - offset || bytes == 0)
    return std::nullopt;
  const TPart& part = PartAt(offset);
  const uint64_t within = offset - part.Start;
  // A run over a part border is turned down, even if both parts lie in the same file.
  if (bytes > part.Bytes - within)
    return std::nullopt;
  if (part.Type == TVmdkExtent::Flat)
    return part.File->Plain(part.FileOffset + within, bytes);
  if (part.Type == TVmdkExtent::Sparse)
    return part.Sparse->Plain(within, bytes);
  return std::nullopt;
}

TSourceFacts TVmdkSource::Facts() const
{
  TSourceFacts facts = {ImageLine("VMDK", *this, *File)};
  if (!Descriptor.CreateType.empty())
    facts.push_back({"type", Descriptor.CreateType});
  // Only the first sparse part is described; the break leaves out the grain sizes of later ones.
  for (const TPart& part : Parts)
    if (part.Sparse) {
      facts.push_back({"grain size", BytesText(part.Sparse->GrainBytes())});
      if (part.Sparse->Compressed())
        facts.push_back({"compression", "deflate"});
      break;
    }
  facts.push_back({"extents", std::to_string(Parts.size())});
  if (Parent)
    facts.push_back({"parent", Descriptor.ParentHint});
  return facts;
}

uint64_t TVmdkSource::StoredBytes() const
{
  uint64_t stored = File->StoredBytes();
  // For a lone sparse image the part shares File, and the comparison keeps it from being counted
  // twice. The parent's bytes are not included.
  for (const TPart& part : Parts)
    if (part.File && part.File != File)
      stored += part.File->StoredBytes();
  return stored;
}
