/*
 * Turns a volume layout into a test name and mke2fs options, and finds the inode of a path by
 * reading one directory for each part of it, starting at the root.
 */
#include "TransferFixture.h"

#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/INode.h"

#include <sstream>

std::string LayoutName(const testing::TestParamInfo<TLayout>& info)
{
  return "rev" + std::to_string(info.param.Revision) + "_" + std::to_string(info.param.BlockSize);
}

std::vector<std::string> Ext2Options(const TLayout& layout)
{
  std::vector<std::string> options = {"-b", std::to_string(layout.BlockSize)};
  if (layout.Revision == 0)
    options.insert(options.end(), {"-r", "0"});
  else
    options.insert(options.end(), {"-t", "ext2"});
  return options;
}

TINodeNo LookUp(TLinuxPartition& volume, const std::string& path)
{
  TINodeNo inode(2);
  std::stringstream parts(path);
  std::string name;
  while (std::getline(parts, name, '/')) {
    // The leading slash yields an empty part, so "/" alone stays at inode 2.
    if (name.empty())
      continue;
    TINode dir(volume, TINodeNo(inode));
    TEntryList entries;
    TDirectory(volume, dir).ReadEntries(entries);
    // Cleared before the scan, so a name that is not found leaves 0 and ends the walk.
    inode = TINodeNo();
    for (const auto& e : entries)
      if (e.Name == name)
        inode = e.InodeNumber;
    if (inode == 0)
      return TINodeNo();
  }
  return inode;
}
