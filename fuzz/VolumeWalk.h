#pragma once
// Reads a whole volume as a user would, within bounds so that a hostile image
// cannot make one input run for long: every directory below the root, every
// inode dumped, the first bytes of every file and a few lookups in its map,
// every symbolic link's target.
class TLinuxPartition;

struct TWalkBounds
{
  int Inodes = 2000;                  // inodes visited in all
  int Depth = 24;                     // directories deep
  unsigned long long FileBytes = 1 << 20; // read of each file
};

// Engine errors of one entry are swallowed; the walk goes on with the next.
void WalkVolume(TLinuxPartition& volume, const TWalkBounds& bounds = {});
