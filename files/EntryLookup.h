#pragma once
// Finding one entry by name without reading the whole directory: through
// its hashed index when it has a usable one, else block by block up to the
// first match. Listing still reads every block (TDirectory::ReadEntries).
#include "volume/Numbers.h"

#include <string_view>

class TINode;

// The inode the entry named `name` names in directory dir (the first such
// entry in disk order when read block by block); 0 when there is none. A
// damaged index is reported (a warning) and read past: the name is looked
// for in every block.
TINodeNo FindEntry(TINode& dir, std::string_view name);
