#pragma once
// What the directory writer remembers of a directory it has just written in
// full: its names and where its last entry lies. The next addition then
// appends in place, with the very result a rewrite would give, instead of
// reading and rewriting every block. A tail whose map no longer matches the
// inode record is stale and is not used.
#include "volume/Numbers.h"
#include "volume/VolumeCache.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

class TLinuxPartition;

struct TDirectoryTail
{
  // i_size and the fifteen block pointers (record bytes 4-7 and 40-99) as the
  // writer left them.
  std::array<uint8_t, 64> Map{};
  TBlockNo LastBlock;
  int LastEntry = 0;  // offset of the last entry in LastBlock
  int LastLength = 0; // its own record length, before stretching
  std::unordered_set<std::string> Names;
};

// The tails of one open volume (TLinuxPartition::Cache), forgotten when it
// closes and whenever a directory changes otherwise.
class TDirectoryTails : public IVolumeCache
{
public:
  explicit TDirectoryTails(TLinuxPartition&) {}

  TDirectoryTail* Find(TINodeNo directory);
  void Remember(TINodeNo directory, TDirectoryTail tail);
  void Forget(TINodeNo directory);

private:
  std::unordered_map<TINodeNo, TDirectoryTail> Tails;
};
