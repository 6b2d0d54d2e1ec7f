/*
 * Splits a path into names and looks them up one directory at a time, starting at inode 2 and
 * ending early with the reason; INode then stays at the last inode reached.
 */
#include "files/PathWalk.h"

#include "files/EntryLookup.h"
#include "files/INode.h"

std::vector<std::string> PathComponents(std::string_view path)
{
  std::vector<std::string> components;
  size_t start = 0;
  // "/a//b" gives a and b: empty stretches add nothing, and start ends at 6, past the size of 5.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos)
      slash = path.size();
    if (slash > start)
      components.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

TWalkedPath WalkPath(TLinuxPartition& volume, const std::vector<std::string>& components, size_t count)
{
  TWalkedPath walk;
  for (; walk.Walked < count; ++walk.Walked) {
    TINodeNo found;
    {
      TINode dir(volume, walk.INode);
      if (!dir.Rec.IsDirectory()) {
        walk.Stop = TWalkedPath::NotADirectory;
        return walk;
      }
      found = FindEntry(dir, components[walk.Walked]);
    }
    if (found == 0) {
      walk.Stop = TWalkedPath::Missing;
      return walk;
    }
    walk.Parent = walk.INode;
    walk.INode = found;
  }
  return walk;
}
