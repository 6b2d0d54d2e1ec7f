#pragma once
// Handing out inodes: the volume's bitmaps, checked against the records.
#include "volume/Numbers.h"

class TLinuxPartition;

// A free inode, now in use, as TLinuxPartition::TakeFreeINode gives it (the
// preference and the errors are the same), except that a live inode (links,
// no deletion time) which a damaged bitmap shows free stays in use and is
// passed over.
TINodeNo AllocateINode(TLinuxPartition& volume, TGroupNo& preference);
