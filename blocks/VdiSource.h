#pragma once
// A VirtualBox disk image (VDI 1.1), fixed or dynamic, read as the disk it
// holds: blocks through the block map, unallocated blocks as zeros.
#include "blocks/BlockSource.h"
#include "blocks/OpenContext.h"

#include <vector>

class TVdiSource : public IBlockSource
{
public:
  static constexpr const char* KindName = "VDI image";
  static bool Recognises(IBlockSource& file);
  static TSharedSource Open(TSharedSource file, const TOpenContext& context);

  explicit TVdiSource(TSharedSource file);

  std::string Kind() const override { return KindName; }
  std::string Name() const override { return File->Name(); }
  uint64_t Size() const override { return VirtualSize; }
  void Read(uint64_t offset, void* buffer, size_t bytes) override;
  std::optional<TPlainRun> Plain(uint64_t offset, uint64_t bytes) const override;
  TSourceFacts Facts() const override;
  uint64_t StoredBytes() const override { return File->StoredBytes(); }

private:
  // Where block n's data starts in the file; 0 for a block never written.
  uint64_t HostOf(uint64_t block) const;

  TSharedSource File;
  uint32_t Type = 0;
  uint64_t VirtualSize = 0;
  uint32_t BlockBytes = 0;
  uint32_t ExtraBytes = 0;
  uint64_t DataOffset = 0;
  uint32_t AllocatedBlocks = 0;
  std::vector<uint32_t> BlockMap;
};
