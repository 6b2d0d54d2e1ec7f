/*
 * Supplies the answers of a source that cannot be written and has no plain bytes to point at.
 */
#include "blocks/BlockSource.h"

std::string IBlockSource::WriteRefusal() const
{
  return Name() + " is a " + Kind() + ": writing is not supported";
}

void IBlockSource::Write(uint64_t, const void*, size_t)
{
  throw ESourceError(WriteRefusal());
}

std::optional<TPlainRun> IBlockSource::Plain(uint64_t, uint64_t) const
{
  return std::nullopt;
}
