#pragma once
// The check every source makes before it reads or writes: the bytes asked
// for lie inside it, so no source ever reaches past its end into the next.
#include "blocks/BlockSource.h"

// Raises "NAME: offset N lies past the end of the KIND (M bytes)" unless
// [offset, offset + bytes) lies inside source.
void CheckInside(const IBlockSource& source, uint64_t offset, uint64_t bytes);
