/*
 * Turns a "/"-separated path into the inode numbers, last name and display text the commands work
 * with, and a walk that stops early into an error. Both lookups split the text and share one walk.
 * The parent lookup leaves the last component out of it, so that name may be absent from the
 * volume.
 */
#include "cli/PathLookup.h"

#include "cli/CliError.h"
#include "files/INode.h"
#include "files/PathWalk.h"

#include <cerrno>
#include <cstring>

namespace {

// Errors show the whole path looked up.
TPathEntry Walk(TLinuxPartition& volume, const std::vector<std::string>& components, size_t count)
{
  const TWalkedPath walk = WalkPath(volume, components, count);
  if (walk.Stop == TWalkedPath::NotADirectory)
    throw EPathError(ShownPath(components), std::strerror(ENOTDIR));
  if (walk.Stop == TWalkedPath::Missing)
    throw EPathError(ShownPath(components), std::strerror(ENOENT));
  TPathEntry entry;
  entry.INode = walk.INode;
  entry.Parent = walk.Parent;
  if (count > 0)
    entry.Name = components[count - 1];
  // With count 2 of the components a, b, c this is "/a/b": only the part walked, unlike in the
  // errors above.
  entry.Path = ShownPath({components.begin(), components.begin() + static_cast<long>(count)});
  return entry;
}

} // namespace

std::string ShownPath(const std::vector<std::string>& components)
{
  if (components.empty())
    return "/";
  std::string text;
  for (const std::string& c : components)
    text += "/" + c;
  return text;
}

TPathEntry LookupPath(TLinuxPartition& volume, const std::string& path)
{
  std::vector<std::string> components = PathComponents(path);
  return Walk(volume, components, components.size());
}

TPathEntry LookupParent(TLinuxPartition& volume, const std::string& path)
{
  std::vector<std::string> components = PathComponents(path);
  if (components.empty())
    throw EPathError("/", std::strerror(EEXIST));
  TPathEntry parent = Walk(volume, components, components.size() - 1);
  // The last component is not walked, so whether its parent is a directory is tested here.
  TINode dir(volume, parent.INode);
  if (!dir.Rec.IsDirectory())
    throw EPathError(ShownPath(components), std::strerror(ENOTDIR));
  TPathEntry entry;
  entry.Parent = parent.INode;
  entry.INode = TINodeNo();
  entry.Name = components.back();
  entry.Path = ShownPath(components);
  return entry;
}
