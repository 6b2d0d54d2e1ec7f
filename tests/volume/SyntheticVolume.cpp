/*
 * Builds an ext2 image byte by byte and gives tests access to its raw bytes. The constructor
 * creates the file, then puts down the superblock, the group descriptors and the last byte; ranges
 * it skips read as zeros. The layout methods build on each other: the group count sizes the
 * descriptor table, which places the bitmaps, then the inode table and finally an inode's record.
 * Groups and inodes are numbered from 1.
 */
#include "SyntheticVolume.h"

#include <fstream>
#include <stdexcept>

namespace {

std::string Le(uint64_t v, int bytes)
{
  std::string s;
  // The low byte goes first: 0xEF53 in two bytes becomes 53 EF.
  for (int i = 0; i < bytes; ++i)
    s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

} // namespace

TSyntheticVolume::TSyntheticVolume(const std::string& path, const TSyntheticGeometry& geometry)
  : Path(path), Geometry(geometry)
{
  {
    // The inner block closes the new file before WriteAt opens it for reading and writing, a mode
    // that needs the file to exist.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
      throw std::runtime_error("cannot create " + path);
  }
  const TSyntheticGeometry& g = Geometry;
  std::string sb(1024, '\0');
  auto put = [&sb](int offset, uint64_t v, int bytes) { sb.replace(offset, bytes, Le(v, bytes)); };
  put(0, static_cast<uint64_t>(Groups()) * g.InodesPerGroup, 4);
  put(4, g.BlocksCount, 4);
  put(12, 100, 4);
  put(16, 50, 4);
  put(20, g.FirstDataBlock, 4);
  put(24, g.LogBlockSize, 4);
  put(32, g.BlocksPerGroup, 4);
  put(36, g.BlocksPerGroup, 4);
  put(40, g.InodesPerGroup, 4);
  put(54, static_cast<uint16_t>(g.MaxMountCount), 2);
  put(56, 0xEF53, 2);
  put(58, 1, 2);
  put(76, g.RevLevel, 4);
  if (g.RevLevel >= 1) {
    put(84, 11, 4);
    put(88, g.InodeSize, 2);
    put(96, g.Incompat, 4);
  }
  WriteAt(1024, sb);
  for (int group = 1; group <= Groups(); ++group) {
    std::string d = Le(BlockBitmap(group), 4) + Le(BlockBitmap(group) + 1, 4) + Le(InodeTable(group), 4);
    d.resize(32, '\0');
    WriteAt(static_cast<int64_t>(g.FirstDataBlock + 1) * BlockSize() + 32 * (group - 1), d);
  }
  // The image ends at the volume's last byte.
  std::string last = ReadAt(static_cast<int64_t>(g.BlocksCount) * BlockSize() - 1, 1);
  // A byte already there is written back unchanged; past the end of the file ReadAt returns
  // nothing, and the zero extends the image to full size.
  WriteAt(static_cast<int64_t>(g.BlocksCount) * BlockSize() - 1, last.empty() ? std::string(1, '\0') : last);
}

int TSyntheticVolume::Groups() const
{
  uint32_t span = Geometry.BlocksCount - Geometry.FirstDataBlock;
  // A partial last group counts: by default 19999 / 8192 is 2 with 3615 left over, so there are 3
  // groups.
  return static_cast<int>(span / Geometry.BlocksPerGroup + (span % Geometry.BlocksPerGroup ? 1 : 0));
}

uint32_t TSyntheticVolume::GroupBase(int g) const
{
  return Geometry.FirstDataBlock + static_cast<uint32_t>(g - 1) * Geometry.BlocksPerGroup;
}

uint32_t TSyntheticVolume::BlockBitmap(int g) const
{
  // Rounded up to whole blocks: 3 groups need 96 bytes, hence 1 block, which puts group 1's block
  // bitmap at 1 + 1 + 1 = 3.
  int descBlocks = (32 * Groups() + BlockSize() - 1) / BlockSize();
  return GroupBase(g) + 1 + static_cast<uint32_t>(descBlocks);
}

uint32_t TSyntheticVolume::InodeTable(int g) const { return BlockBitmap(g) + 2; }

void TSyntheticVolume::WriteAt(int64_t offset, const std::string& bytes) const
{
  std::fstream f(Path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(offset);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f)
    throw std::runtime_error("cannot write " + Path);
}

std::string TSyntheticVolume::ReadAt(int64_t offset, size_t count) const
{
  std::ifstream f(Path, std::ios::binary);
  f.seekg(offset);
  std::string bytes(count, '\0');
  f.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(f.gcount()));
  return bytes;
}

void TSyntheticVolume::Put32(int64_t offset, uint32_t value) const { WriteAt(offset, Le(value, 4)); }
void TSyntheticVolume::Put16(int64_t offset, uint16_t value) const { WriteAt(offset, Le(value, 2)); }

int64_t TSyntheticVolume::InodeOffset(uint32_t n) const
{
  int g = static_cast<int>((n - 1) / Geometry.InodesPerGroup + 1);
  int64_t index = (n - 1) % Geometry.InodesPerGroup;
  // By default inode 2 has index 1 in group 1, whose table starts at block 5: 5 * 1024 + 128 =
  // 5248.
  return static_cast<int64_t>(InodeTable(g)) * BlockSize() + index * Geometry.InodeSize;
}
