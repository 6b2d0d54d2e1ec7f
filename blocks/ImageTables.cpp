/*
 * Bounds checks, block mapping, table caching and wording for readers of image formats. The two
 * block functions ask a caller's hostOf where each block starts in the file and join neighbours
 * that follow on there: PlainOfBlocks demands that the whole range be one such run, while
 * ReadOfBlocks splits it into as many as it needs. TTableCache keeps its list and its map in step,
 * so a change to one must be made to the other.
 */
#include "blocks/ImageTables.h"

#include <cstring>

#include <cstdio>

bool ReadIfInside(IBlockSource& file, uint64_t offset, void* buffer, size_t bytes)
{
  const uint64_t size = file.Size();
  // Compared by subtraction because offset + bytes could wrap around; the first test keeps size -
  // offset from going below zero.
  if (offset > size || bytes > size - offset)
    return false;
  file.Read(offset, buffer, bytes);
  return true;
}

void CheckTable(const IBlockSource& file, uint64_t offset, uint64_t bytes, const std::string& what)
{
  const uint64_t size = file.Size();
  if (offset <= size && bytes <= size - offset)
    return;
  throw ESourceError(file.Name() + ": the " + what + " (" + std::to_string(bytes) + " bytes at offset " +
                     std::to_string(offset) + ") lies past the end of the image (" + std::to_string(size) +
                     " bytes)");
}

void RaiseDamaged(const IBlockSource& file, const std::string& fault)
{
  throw ESourceError(file.Name() + ": " + fault);
}

std::optional<TPlainRun> PlainOfBlocks(const IBlockSource& file, uint64_t offset, uint64_t bytes,
                                       uint64_t blockBytes, const std::function<uint64_t(uint64_t)>& hostOf)
{
  if (bytes == 0)
    return std::nullopt;
  const uint64_t host = hostOf(offset / blockBytes);
  if (host == 0)
    return std::nullopt;
  const uint64_t start = host + offset % blockBytes;
  // Each further block must start where the run has got to. With 64 KiB blocks, offset 0x18000 and
  // block 1 at 0x50000, start is 0x58000, so block 2 (at 0x20000) must lie at 0x60000.
  for (uint64_t at = (offset / blockBytes + 1) * blockBytes; at < offset + bytes; at += blockBytes)
    if (hostOf(at / blockBytes) != start + (at - offset))
      return std::nullopt;
  return file.Plain(start, bytes);
}

TTableCache::TTable TTableCache::Find(uint64_t offset)
{
  const auto at = Where.find(offset);
  if (at == Where.end())
    return nullptr;
  // splice relinks the node without copying it, so the iterator held in Where stays valid.
  Order.splice(Order.begin(), Order, at->second);
  return at->second->Table;
}

TTableCache::TTable TTableCache::Insert(uint64_t offset, std::vector<uint64_t> table)
{
  // A table already held for this offset is dropped first, or its bytes would be counted twice and
  // its list node would lose its map entry.
  if (const auto at = Where.find(offset); at != Where.end()) {
    Held -= at->second->Table->size() * sizeof(uint64_t);
    Order.erase(at->second);
    Where.erase(at);
  }
  auto shared = std::make_shared<const std::vector<uint64_t>>(std::move(table));
  Held += shared->size() * sizeof(uint64_t);
  Order.push_front({offset, shared});
  Where[offset] = Order.begin();
  // The newest stays whatever its size; the oldest go first.
  while (Held > Budget && Order.size() > 1) {
    Held -= Order.back().Table->size() * sizeof(uint64_t);
    Where.erase(Order.back().Offset);
    Order.pop_back();
  }
  // The caller shares ownership, so the table outlives its removal from the cache.
  return shared;
}

std::string BytesText(uint64_t bytes)
{
  static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024)
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  int unit = 0;
  uint64_t whole = bytes;
  // Divides only while nothing is lost: 65536 becomes "64 KiB". 1536 does not divide evenly and
  // stays above 1023, so it falls through to the rounded form, "1.5 KiB".
  while (whole >= 1024 && whole % 1024 == 0 && unit < 6) {
    whole /= 1024;
    ++unit;
  }
  if (whole < 1024)
    return std::to_string(whole) + " " + units[unit];
  double value = static_cast<double>(bytes);
  unit = 0;
  while (value >= 1024 && unit < 6) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::pair<std::string, std::string> ImageLine(const std::string& format, const IBlockSource& image,
                                              const IBlockSource& file)
{
  return {"image", format + ", " + BytesText(image.Size()) + " virtual, " + BytesText(file.StoredBytes()) +
                     " on disk"};
}

void ReadOfBlocks(IBlockSource& file, uint64_t offset, uint8_t* out, size_t bytes, uint64_t blockBytes,
                  const std::function<uint64_t(uint64_t)>& hostOf)
{
  while (bytes > 0) {
    const uint64_t within = offset % blockBytes;
    const uint64_t host = hostOf(offset / blockBytes);
    // The first step ends at a block boundary or at the end of the request, so the lookups below
    // fall on block starts.
    size_t run = static_cast<size_t>(std::min<uint64_t>(bytes, blockBytes - within));
    // Blocks that follow on in the file, or holes that follow holes, are one step.
    while (run < bytes) {
      const uint64_t next = hostOf((offset + run) / blockBytes);
      if (host == 0 ? next != 0 : next != host + within + run)
        break;
      run += static_cast<size_t>(std::min<uint64_t>(bytes - run, blockBytes));
    }
    if (host == 0)
      std::memset(out, 0, run);
    else
      file.Read(host + within, out, run);
    out += run;
    offset += run;
    bytes -= run;
  }
}
