#include "cli/PathLookup.h"

#include "cli/CliError.h"
#include "files/Directory.h"
#include "files/INode.h"

#include <cerrno>
#include <cstring>

namespace {

// The entry named component inside directory dir; 0 when there is none.
// path is the whole path looked up, as errors show it.
uint32_t FindEntry(TLinuxPartition& volume, uint32_t dir, const std::string& path, const std::string& component)
{
  TINode inode(volume, dir);
  if (!inode.Rec.IsDirectory())
    throw EPathError(path, std::strerror(ENOTDIR));
  TEntryList entries;
  TDirectory(volume, inode).ReadEntries(entries);
  for (const TDirEntry& e : entries)
    if (e.Name == component)
      return e.InodeNumber;
  return 0;
}

TPathEntry Walk(TLinuxPartition& volume, const std::vector<std::string>& components, size_t count)
{
  TPathEntry entry;
  const std::string path = ShownPath(components);
  for (size_t i = 0; i < count; ++i) {
    uint32_t found = FindEntry(volume, entry.INode, path, components[i]);
    if (found == 0)
      throw EPathError(path, std::strerror(ENOENT));
    entry.Parent = entry.INode;
    entry.INode = found;
    entry.Name = components[i];
  }
  entry.Path = ShownPath({components.begin(), components.begin() + static_cast<long>(count)});
  return entry;
}

} // namespace

std::vector<std::string> PathComponents(const std::string& path)
{
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos)
      slash = path.size();
    if (slash > start)
      components.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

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
  TINode dir(volume, parent.INode);
  if (!dir.Rec.IsDirectory())
    throw EPathError(ShownPath(components), std::strerror(ENOTDIR));
  TPathEntry entry;
  entry.Parent = parent.INode;
  entry.INode = 0;
  entry.Name = components.back();
  entry.Path = ShownPath(components);
  return entry;
}
