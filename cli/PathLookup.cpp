#include "cli/PathLookup.h"

#include "cli/CliError.h"
#include "files/Directory.h"
#include "files/INode.h"

namespace {

// The entry named component inside directory dir, whose path is shown as dirPath.
uint32_t FindEntry(TLinuxPartition& volume, uint32_t dir, const std::string& dirPath, const std::string& component)
{
  TINode inode(volume, dir);
  if (!inode.Rec.IsDirectory())
    throw ECliError("'" + dirPath + "' is not a directory");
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
  std::vector<std::string> walked;
  for (size_t i = 0; i < count; ++i) {
    std::string dirPath = ShownPath(walked);
    walked.push_back(components[i]);
    uint32_t found = FindEntry(volume, entry.INode, dirPath, components[i]);
    if (found == 0)
      throw ECliError("'" + ShownPath(walked) + "' does not exist");
    entry.Parent = entry.INode;
    entry.INode = found;
    entry.Name = components[i];
  }
  entry.Path = ShownPath(walked);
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
    throw ECliError("'/' has no parent directory");
  TPathEntry parent = Walk(volume, components, components.size() - 1);
  TINode dir(volume, parent.INode);
  if (!dir.Rec.IsDirectory())
    throw ECliError("'" + parent.Path + "' is not a directory");
  TPathEntry entry;
  entry.Parent = parent.INode;
  entry.INode = 0;
  entry.Name = components.back();
  entry.Path = ShownPath(components);
  return entry;
}
