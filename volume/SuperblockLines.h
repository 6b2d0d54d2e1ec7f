#pragma once
// The superblock's ext4 fields as labelled lines, shared by the superblock
// dump of the debug log (and so `zarnfeld-cli super`) and the superblock page
// of the properties: features by name, descriptor size, clusters, flex groups,
// checksum type and seed and whether each checksum holds, the journal.
#include "volume/GroupChecksums.h"

#include <string>
#include <vector>

class TSuperblock;

struct TSuperblockLine
{
  std::string Name;  // a stable key (the properties' field name)
  std::string Label; // as the dump prints it, padded to line up
  std::string Value;
};

// What became of a journal that needs recovery (its opener replays it):
// empty fields leave the superblock's own word.
struct TJournalReport
{
  std::string State; // "needs recovery, replayed in memory: 3 transactions, ..."
  std::string Log;   // the journal's own superblock: size, features, where the log starts
};

// Nothing for a revision-0 volume, which has none of these fields.
std::vector<TSuperblockLine> SuperblockLines(const TSuperblock& superblock, const TChecksumReport& checksums,
                                             const TJournalReport& journal = {});

// "0b3b4f1e-7d1c-4a6e-9c1a-2f6a2e1f5b01"
std::string UuidText(const uint8_t* uuid);
