#pragma once
// A Virtual PC / Hyper-V disk image (VHD), fixed, dynamic or differencing,
// read as the disk it holds: blocks through the BAT, sectors a differencing
// image's bitmap leaves unset from its parent, holes as zeros.
#include "blocks/BlockSource.h"
#include "blocks/OpenContext.h"

#include <string>
#include <vector>

class TVhdSource : public IBlockSource
{
public:
  static constexpr const char* KindName = "VHD image";
  static bool Recognises(IBlockSource& file);
  static TSharedSource Open(TSharedSource file, const TOpenContext& context);

  TVhdSource(TSharedSource file, const TOpenContext& context);

  std::string Kind() const override { return KindName; }
  std::string Name() const override { return File->Name(); }
  uint64_t Size() const override { return VirtualSize; }
  void Read(uint64_t offset, void* buffer, size_t bytes) override;
  std::optional<TPlainRun> Plain(uint64_t offset, uint64_t bytes) const override;
  TSourceFacts Facts() const override;
  uint64_t StoredBytes() const override { return File->StoredBytes(); }

private:
  void OpenDynamic(uint64_t headerOffset, const TOpenContext& context);
  // Where block n's data starts in the file; 0 for a block never written.
  uint64_t HostOf(uint64_t block) const;
  // Bytes of one block, at least one sector, that all come from one place.
  void ReadInBlock(uint64_t offset, uint8_t* out, size_t bytes);

  TSharedSource File;
  uint32_t Type = 0;
  uint64_t VirtualSize = 0;
  uint32_t BlockBytes = 0;
  uint32_t BitmapBytes = 0;
  std::vector<uint32_t> Bat;
  TSharedSource Parent; // a differencing image's
  std::string ParentName;
  uint64_t BitmapAt = UINT64_MAX; // the block whose bitmap is held
  std::vector<uint8_t> Bitmap;
};
