/*
 * Refuses a byte range that does not fit inside its source.
 */
#include "blocks/SourceBounds.h"

void CheckInside(const IBlockSource& source, uint64_t offset, uint64_t bytes)
{
  const uint64_t size = source.Size();
  // Subtracting after the first test avoids offset + bytes, which could wrap.
  if (offset <= size && bytes <= size - offset)
    return;
  throw ESourceError(source.Name() + ": offset " + std::to_string(offset > size ? offset : size) +
                     " lies past the end of the " + source.Kind() + " (" + std::to_string(size) + " bytes)");
}
