#pragma once
// A qcow2 image (versions 2 and 3) read as the disk it holds: the active
// layer through the L1 and L2 tables, with zero and compressed clusters,
// subclusters, and holes read from the backing file or as zeros. Internal
// snapshots are listed, never entered; nothing is written.
#include "blocks/ImageTables.h"
#include "blocks/OpenContext.h"
#include "blocks/Qcow2Header.h"

#include <vector>

class TQcow2Source : public IBlockSource
{
public:
  static constexpr const char* KindName = "qcow2 image";
  static bool Recognises(IBlockSource& file) { return HasQcow2Magic(file); }
  static TSharedSource Open(TSharedSource file, const TOpenContext& context);

  TQcow2Source(TSharedSource file, const TOpenContext& context);

  std::string Kind() const override { return KindName; }
  std::string Name() const override { return File->Name(); }
  uint64_t Size() const override { return Header.VirtualSize; }
  void Read(uint64_t offset, void* buffer, size_t bytes) override;
  std::optional<TPlainRun> Plain(uint64_t offset, uint64_t bytes) const override;
  TSourceFacts Facts() const override;
  uint64_t StoredBytes() const override { return File->StoredBytes(); }

private:
  // What one cluster of the virtual disk is.
  struct TCluster
  {
    enum TKind { Hole, Zero, Data, Compressed, Subclusters } Kind = Hole;
    uint64_t Host = 0;   // Data, Subclusters: where it starts in the file; Compressed: the stream
    uint64_t Stored = 0; // Compressed: bytes of the stream
    uint32_t Allocated = 0, Zeros = 0; // Subclusters: the bitmaps
  };
  TCluster Map(uint64_t cluster) const;
  TTableCache::TTable L2Table(uint64_t offset) const;
  // Bytes the virtual disk holds where nothing is allocated in this layer.
  void ReadBelow(uint64_t offset, uint8_t* buffer, size_t bytes);
  void ReadCompressed(const TCluster& cluster, uint64_t within, uint8_t* buffer, size_t bytes);
  void ReadSubclusters(const TCluster& cluster, uint64_t offset, uint8_t* buffer, size_t bytes);

  TSharedSource File;
  TQcow2Header Header;
  TSharedSource Backing; // empty without a backing file
  std::vector<uint64_t> L1;
  mutable TTableCache L2Cache;
  uint64_t CompressedAt = UINT64_MAX; // the stream last decompressed
  std::vector<uint8_t> Decompressed;
  std::vector<uint8_t> Stream;
};
