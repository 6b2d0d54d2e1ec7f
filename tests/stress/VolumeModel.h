#pragma once
// What a volume should hold after a sequence of write operations, kept on the
// host side, and its comparison with what the engine and debugfs read back.
#include "volume/Numbers.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TLinuxPartition;

enum class TKind { File, Directory, Symlink, Fifo, Device, BlockDevice };

struct TModelNode
{
  TKind Kind = TKind::File;
  uint64_t Size = 0;
  // File contents: logical block -> seed of its bytes; a missing block is a hole.
  std::map<uint64_t, uint32_t> Blocks;
  // Whether every block was written whole by the test (so the bytes past the
  // size in the last block are known, and the file may be extended).
  bool Extendable = true;
  std::string Target;                      // symbolic links
  std::map<std::string, TINodeNo> Entries; // directories, "." and ".." aside
  TINodeNo Parent;                         // directories
  int Links = 0;
};

constexpr TINodeNo RootINode(2);
constexpr TINodeNo LostAndFound(11);

// The bytes of one whole block written with this seed.
std::string SeedBytes(size_t size, uint32_t seed);

class TVolumeModel
{
public:
  explicit TVolumeModel(int blockSize) : BlockSize(blockSize) {}

  // The bytes of logical block k within the node's size.
  std::string BlockBytes(const TModelNode& node, uint64_t k) const;
  // Every byte of the node as one string (only for small files).
  std::string Bytes(const TModelNode& node) const;

  // Removes the entry and drops the link; deletes what no link holds any more,
  // and for a directory everything below it.
  void Unlink(TINodeNo directory, const std::string& name);

  // Files too big to dump: debugfs and the engine compare them block by block.
  static constexpr uint64_t HugeSize = uint64_t{256} << 20;

  std::vector<TINodeNo> Directories() const;
  std::vector<TINodeNo> Files() const;

  int BlockSize;
  std::map<TINodeNo, TModelNode> Nodes;
};

// Differences between the model and the volume as the engine reads it (the
// volume open); empty when they agree.
std::vector<std::string> CompareWithEngine(TLinuxPartition& volume, const TVolumeModel& model);

// Differences between the model and the closed image as debugfs reads it:
// entries (ls -p), types, sizes and link counts (stat) and bytes (dump).
std::vector<std::string> CompareWithDebugfs(const std::string& image, const TVolumeModel& model,
                                            const std::string& scratch);
