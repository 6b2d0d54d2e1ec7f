#pragma once
// Volumes for the CLI tests, made with e2fsprogs, and debugfs's view of them.
#include "support/TempDir.h"

#include <cstdint>
#include <string>
#include <vector>

struct TVolumeKind
{
  int Revision;
  int BlockSize;
};

// Every block size on both revisions.
std::vector<TVolumeKind> AllKinds();
std::string KindName(const TVolumeKind& kind);

// A host tree that exercises the block map and the names: an empty file,
// 12 blocks and 12 blocks + 1, a sparse file, one reaching the double indirect
// tree, names of 1, 4, 5, 8 and 255 bytes, a hard link, fast and slow links,
// a subdirectory. Returns the tree's folder.
std::string MakeSampleTree(const TTempDir& dir, int blockSize);
// The sample tree as a volume, with a fifo and a character device added by
// debugfs. Returns the image path.
std::string MakeSampleVolume(const TTempDir& dir, const TVolumeKind& kind);

struct TDebugfsEntry
{
  uint32_t INode = 0;
  uint32_t Mode = 0;
  uint32_t Uid = 0, Gid = 0;
  uint64_t Size = 0;
  uint32_t Links = 0;
  int64_t MTime = 0;
  std::string Name;
};

// `debugfs ls -l` of a directory, with links and mtime from `debugfs stat`.
std::vector<TDebugfsEntry> DebugfsListing(const std::string& image, const std::string& path);

std::vector<std::string> Lines(const std::string& text);

// Field i (0 mode .. 6 name) of a line of `zarnfeld-cli ls -l`.
std::string LsField(const std::string& line, size_t index);
// `zarnfeld-cli ls -la` output equals debugfs's listing field for field.
void ExpectLsLongEquals(const std::string& out, const std::vector<TDebugfsEntry>& expected);
