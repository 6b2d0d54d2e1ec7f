#pragma once
// What larger records and ext4 volumes add to an inode, as labelled lines
// shared by the inode dump of the debug log (and so `zarnfeld-cli stat`) and
// the file page of the properties: birth time, nanoseconds, the attribute
// block, how the data is kept, the link count of a directory with more links
// than the field holds, and whether each checksum holds.
#include <string>
#include <vector>

class TINode;

struct TINodeLine
{
  std::string Name;  // a stable key (the properties' field name)
  std::string Label; // as the dump prints it, padded to line up
  std::string Value;
};

// Nothing for a 128-byte record of an ext2 volume.
std::vector<TINodeLine> ExtendedINodeLines(TINode& inode);
