/*
 * Rearranges the four 16-byte partition entries at offset 446 of a disk image, leaving its other
 * bytes alone.
 */
#include "support/PartitionSlots.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

void MovePartitionSlots(const std::string& disk, const std::vector<std::pair<int, int>>& moves)
{
  std::fstream file(disk, std::ios::in | std::ios::out | std::ios::binary);
  char entries[64];
  file.seekg(446);
  file.read(entries, 64);
  char moved[64];
  std::copy(entries, entries + 64, moved);
  // Sources are all cleared before any entry is copied from the untouched original, so swapping 1
  // and 2 keeps both.
  for (const auto& [from, to] : moves)
    std::fill(moved + 16 * (from - 1), moved + 16 * from, 0);
  for (const auto& [from, to] : moves)
    std::copy(entries + 16 * (from - 1), entries + 16 * from, moved + 16 * (to - 1));
  file.seekp(446);
  file.write(moved, 64);
  if (!file)
    throw std::runtime_error("cannot move the partition entries of " + disk);
}
