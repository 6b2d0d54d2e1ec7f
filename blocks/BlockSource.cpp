#include "blocks/BlockSource.h"

void IBlockSource::Write(uint64_t, const void*, size_t)
{
  throw ESourceError(Name() + " is a " + Kind() + ": writing is not supported");
}

std::optional<TPlainRun> IBlockSource::Plain(uint64_t, uint64_t) const
{
  return std::nullopt;
}
