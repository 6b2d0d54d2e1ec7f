#pragma once
// Following a "/"-separated path from the root, one entry per component
// (FindEntry): the one walk behind every PATH the command line takes and
// every path the window looks up.
#include "volume/Numbers.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TLinuxPartition;

// The components of a path; empty ones ("//", a leading or trailing "/")
// are left out. "." and ".." stay: they are entries like any other.
std::vector<std::string> PathComponents(std::string_view path);

struct TWalkedPath
{
  enum TStop {
    Whole,         // every component was found
    Missing,       // component Walked is not in its directory
    NotADirectory, // component Walked - 1 is no directory
  };
  TStop Stop = Whole;
  TINodeNo INode{2};  // where the walk got to
  TINodeNo Parent{2}; // the directory holding it (the root for the root)
  size_t Walked = 0;   // components followed
};

// Follows the first `count` components from the root.
TWalkedPath WalkPath(TLinuxPartition& volume, const std::vector<std::string>& components, size_t count);
