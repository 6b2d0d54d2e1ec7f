#pragma once
// A Hyper-V disk image (VHDX), fixed or dynamic, read as the disk it holds:
// the current header of the two by sequence number and checksum, the region
// table, the metadata's sizes, payload blocks through the BAT; blocks not
// present read as zeros.
#include "blocks/BlockSource.h"
#include "blocks/OpenContext.h"

#include <vector>

class TVhdxSource : public IBlockSource
{
public:
  static constexpr const char* KindName = "VHDX image";
  static bool Recognises(IBlockSource& file);
  static TSharedSource Open(TSharedSource file, const TOpenContext& context);

  explicit TVhdxSource(TSharedSource file);

  std::string Kind() const override { return KindName; }
  std::string Name() const override { return File->Name(); }
  uint64_t Size() const override { return VirtualSize; }
  void Read(uint64_t offset, void* buffer, size_t bytes) override;
  std::optional<TPlainRun> Plain(uint64_t offset, uint64_t bytes) const override;
  TSourceFacts Facts() const override;
  uint64_t StoredBytes() const override { return File->StoredBytes(); }

private:
  void ReadHeader();
  void ReadMetadata(uint64_t offset, uint64_t bytes);
  // Where payload block n starts in the file; 0 for one not present.
  uint64_t HostOf(uint64_t block) const;

  TSharedSource File;
  uint64_t Sequence = 0;
  uint64_t VirtualSize = 0;
  uint32_t BlockBytes = 0;
  uint32_t SectorBytes = 0;
  uint64_t ChunkRatio = 0;
  std::vector<uint64_t> Bat;
};
