#pragma once
// An LVM2 logical volume as a flat run of bytes: its segments in order, each
// striped over one or more areas (a linear segment has one) of the physical
// volumes or of sub-volumes (a mirror's or raid1's leg).
#include "blocks/BlockSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TLvmStripe
{
  std::shared_ptr<IBlockSource> Below;
  uint64_t Offset = 0; // of the segment's first byte in Below
};

struct TLvmSegment
{
  uint64_t Start = 0;  // bytes from the volume's start
  uint64_t Length = 0; // bytes
  uint64_t StripeBytes = 0; // one stripe's chunk; unused with one stripe
  std::vector<TLvmStripe> Stripes;
};

class TLvmVolumeSource : public IBlockSource
{
public:
  // Segments in order and contiguous from 0, each area holding its
  // part of the segment (checked by the group before it builds this).
  TLvmVolumeSource(std::string name, std::vector<TLvmSegment> segments, TSourceFacts facts);

  std::string Kind() const override { return "logical volume"; }
  std::string Name() const override { return OwnName; }
  uint64_t Size() const override { return Bytes; }
  void Read(uint64_t offset, void* buffer, size_t bytes) override;
  std::optional<TPlainRun> Plain(uint64_t offset, uint64_t bytes) const override;
  TSourceFacts Facts() const override { return OwnFacts; }

private:
  const TLvmSegment& SegmentAt(uint64_t offset) const;
  // Where byte offset of segment lies: the area and the offset in it, and
  // how many bytes from there stay in that area's chunk.
  const TLvmStripe& Locate(const TLvmSegment& segment, uint64_t offset, uint64_t* below, uint64_t* run) const;

  std::string OwnName;
  std::vector<TLvmSegment> Segments;
  TSourceFacts OwnFacts;
  uint64_t Bytes = 0;
};
