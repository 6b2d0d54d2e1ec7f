/*
 * Turns a byte range of a volume into reads of the areas beneath it. SegmentAt finds the segment
 * holding an offset, and Locate turns that into an area, an offset in it and a run length. Read
 * and Plain both go through this pair, after testing the range.
 */
#include "blocks/LvmVolumeSource.h"

#include "blocks/SourceBounds.h"

#include <algorithm>

TLvmVolumeSource::TLvmVolumeSource(std::string name, std::vector<TLvmSegment> segments, TSourceFacts facts)
  : OwnName(std::move(name)), Segments(std::move(segments)), OwnFacts(std::move(facts))
{
  if (!Segments.empty())
    Bytes = Segments.back().Start + Segments.back().Length;
}

const TLvmSegment& TLvmVolumeSource::SegmentAt(uint64_t offset) const
{
  auto it = std::upper_bound(Segments.begin(), Segments.end(), offset,
                             [](uint64_t at, const TLvmSegment& s) { return at < s.Start; });
  // The search stops at the first segment starting after offset, so the one before it holds
  // offset: with starts 0, 100 and 300, offset 100 gives the second. The offset must lie below
  // Bytes, since nothing is checked here.
  return *(it - 1);
}

const TLvmStripe& TLvmVolumeSource::Locate(const TLvmSegment& segment, uint64_t offset, uint64_t* below,
                                           uint64_t* run) const
{
  const uint64_t inSegment = offset - segment.Start;
  if (segment.Stripes.size() == 1) {
    *below = segment.Stripes[0].Offset + inSegment;
    *run = segment.Length - inSegment;
    return segment.Stripes[0];
  }
  // Chunks go round the stripes: chunk c lies in stripe c % n, row c / n.
  const uint64_t count = segment.Stripes.size();
  const uint64_t chunk = inSegment / segment.StripeBytes;
  const uint64_t within = inSegment % segment.StripeBytes;
  // With two stripes, 64 KiB chunks and inSegment 200000, chunk is 3 and within is 3392: stripe 1,
  // row 1, 68928 bytes into the area, with a run of 62144.
  const TLvmStripe& stripe = segment.Stripes[chunk % count];
  *below = stripe.Offset + (chunk / count) * segment.StripeBytes + within;
  *run = std::min(segment.StripeBytes - within, segment.Length - inSegment);
  return stripe;
}

void TLvmVolumeSource::Read(uint64_t offset, void* buffer, size_t bytes)
{
  CheckInside(*this, offset, bytes);
  auto* at = static_cast<uint8_t*>(buffer);
  while (bytes > 0) {
    uint64_t below = 0;
    uint64_t run = 0;
    const TLvmStripe& stripe = Locate(SegmentAt(offset), offset, &below, &run);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(run, bytes));
    stripe.Below->Read(below, at, n);
    at += n;
    offset += n;
    bytes -= n;
  }
}

std::optional<TPlainRun> TLvmVolumeSource::Plain(uint64_t offset, uint64_t bytes) const
{
  if (offset >= Bytes || bytes > Bytes - offset)
    return std::nullopt;
  uint64_t below = 0;
  uint64_t run = 0;
  const TLvmStripe& stripe = Locate(SegmentAt(offset), offset, &below, &run);
  // A range that goes on into another chunk or segment is refused, even if the pieces happen to
  // adjoin below.
  if (bytes > run)
    return std::nullopt;
  return stripe.Below->Plain(below, bytes);
}
