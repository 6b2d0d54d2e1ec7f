#pragma once
// One hosted sparse VMDK extent (the KDMV format): grains found through the
// grain directory and its tables, compressed grains (streamOptimized) with
// the directory the footer names. A grain never written is the caller's to
// fill: from the parent, or as zeros.
#include "blocks/ImageTables.h"

#include <functional>
#include <string>
#include <vector>

class TVmdkSparse
{
public:
  // Reads [offset, offset + bytes) of the extent where no grain is stored.
  using THoleReader = std::function<void(uint64_t offset, uint8_t* out, size_t bytes)>;

  static bool HasMagic(IBlockSource& file);
  // Raises ESourceError naming the file for a header or directory that cannot be so.
  explicit TVmdkSparse(TSharedSource file);

  uint64_t Size() const { return Capacity; }
  uint64_t GrainBytes() const { return Grain; }
  bool Compressed() const { return IsCompressed; }
  // The descriptor text the extent holds, empty where it holds none.
  const std::string& EmbeddedDescriptor() const { return Descriptor; }
  const TSharedSource& File() const { return Stored; }

  void Read(uint64_t offset, uint8_t* out, size_t bytes, const THoleReader& hole);
  std::optional<TPlainRun> Plain(uint64_t offset, uint64_t bytes) const;

private:
  // The grain table entry of grain n: its sector in the file, 0 never written.
  uint32_t EntryOf(uint64_t grain) const;
  void ReadCompressed(uint64_t grain, uint32_t sector, uint64_t within, uint8_t* out, size_t bytes);

  TSharedSource Stored;
  uint64_t Capacity = 0;
  uint64_t Grain = 0;
  uint32_t TableEntries = 0;
  bool IsCompressed = false;
  bool ZeroedGrains = false;
  std::string Descriptor;
  std::vector<uint32_t> Directory;
  mutable TTableCache Tables;
  uint64_t InflatedGrain = UINT64_MAX;
  std::vector<uint8_t> Inflated;
  std::vector<uint8_t> Stream;
};
