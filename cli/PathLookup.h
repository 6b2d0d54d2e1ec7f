#pragma once
// PATH operands: "/"-separated from the root (files/PathWalk.h), with the
// errors the commands show.
#include "volume/Numbers.h"

#include <cstdint>
#include <string>
#include <vector>

class TLinuxPartition;

struct TPathEntry
{
  TINodeNo INode{2};  // the entry's inode
  TINodeNo Parent{2}; // the directory holding the entry (2 for the root)
  std::string Name;    // the last component; empty for the root
  std::string Path;    // as shown in messages: "/a/b"
};

std::string ShownPath(const std::vector<std::string>& components);

TPathEntry LookupPath(TLinuxPartition& volume, const std::string& path);
// The directory that is to hold the last component, and that component's name
// (which need not exist yet). The root has no parent: an error.
TPathEntry LookupParent(TLinuxPartition& volume, const std::string& path);
