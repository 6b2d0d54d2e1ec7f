#pragma once
// A VMDK image read as the disk it holds: a sparse extent on its own
// (monolithicSparse, streamOptimized) or a descriptor file naming its
// extents (twoGbMaxExtentSparse, monolithicFlat, twoGbMaxExtentFlat), and a
// delta link's parent where its grains are not stored.
#include "blocks/OpenContext.h"
#include "blocks/VmdkDescriptor.h"
#include "blocks/VmdkSparse.h"

#include <memory>
#include <vector>

class TVmdkSource : public IBlockSource
{
public:
  static constexpr const char* KindName = "VMDK image";
  static bool Recognises(IBlockSource& file);
  static TSharedSource Open(TSharedSource file, const TOpenContext& context);

  TVmdkSource(TSharedSource file, const TOpenContext& context);

  std::string Kind() const override { return KindName; }
  std::string Name() const override { return File->Name(); }
  uint64_t Size() const override { return VirtualSize; }
  void Read(uint64_t offset, void* buffer, size_t bytes) override;
  std::optional<TPlainRun> Plain(uint64_t offset, uint64_t bytes) const override;
  TSourceFacts Facts() const override;
  uint64_t StoredBytes() const override;

private:
  struct TPart
  {
    TVmdkExtent::TType Type;
    uint64_t Start, Bytes; // in the virtual disk
    TSharedSource File;    // Flat: the extent's file
    uint64_t FileOffset = 0;
    std::unique_ptr<TVmdkSparse> Sparse;
  };
  void AddExtents(const TVmdkDescriptor& descriptor, const TOpenContext& context);
  const TPart& PartAt(uint64_t offset) const;

  TSharedSource File;
  TVmdkDescriptor Descriptor;
  std::vector<TPart> Parts;
  uint64_t VirtualSize = 0;
  TSharedSource Parent;
};
