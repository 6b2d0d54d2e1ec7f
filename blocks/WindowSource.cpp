/*
 * Shifts each read, write and plain-run lookup by the window's start and hands it to the source
 * below, after a check against the window's own length.
 */
#include "blocks/WindowSource.h"

#include "blocks/SourceBounds.h"

#include <algorithm>

TWindowSource::TWindowSource(std::shared_ptr<IBlockSource> below, uint64_t start, uint64_t length,
                             std::string kind, std::string name)
  : Below(std::move(below)), Start(start), Length(0), KindName(std::move(kind)), OwnName(std::move(name))
{
  const uint64_t size = Below->Size();
  if (Start < size)
    Length = std::min(length, size - Start);
}

void TWindowSource::Read(uint64_t offset, void* buffer, size_t bytes)
{
  CheckInside(*this, offset, bytes);
  Below->Read(Start + offset, buffer, bytes);
}

void TWindowSource::Write(uint64_t offset, const void* buffer, size_t bytes)
{
  CheckInside(*this, offset, bytes);
  Below->Write(Start + offset, buffer, bytes);
}

std::optional<TPlainRun> TWindowSource::Plain(uint64_t offset, uint64_t bytes) const
{
  // Subtracting keeps offset + bytes from wrapping: with Length 100, offset 90 and bytes 20, 20
  // exceeds the 10 left.
  if (offset > Length || bytes > Length - offset)
    return std::nullopt;
  return Below->Plain(Start + offset, bytes);
}
