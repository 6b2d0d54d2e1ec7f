#include "TransferFixture.h"

#include "engine/LinuxPartition.h"
#include "files/Directory.h"
#include "files/INode.h"

#include <sstream>

std::string Pattern(size_t size, int seed)
{
  std::string bytes(size, '\0');
  uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
  for (auto& b : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

uint32_t LookUp(TLinuxPartition& volume, const std::string& path)
{
  uint32_t inode = 2;
  std::stringstream parts(path);
  std::string name;
  while (std::getline(parts, name, '/')) {
    if (name.empty())
      continue;
    TINode dir(volume, inode);
    TEntryList entries;
    TDirectory(volume, dir).ReadEntries(entries);
    inode = 0;
    for (const auto& e : entries)
      if (e.Name == name)
        inode = e.InodeNumber;
    if (inode == 0)
      return 0;
  }
  return inode;
}
