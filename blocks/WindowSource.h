#pragma once
// A run of another source: a partition of a disk, a logical volume's segment,
// a LUKS container's payload. Offsets are relative to the window's start.
#include "blocks/BlockSource.h"

class TWindowSource : public IBlockSource
{
public:
  // Bytes [start, start + length) of below, which the window shares (the
  // source below outlives every window of it). A window running past the end
  // of below is cut there.
  TWindowSource(std::shared_ptr<IBlockSource> below, uint64_t start, uint64_t length, std::string kind,
                std::string name);

  std::string Kind() const override { return KindName; }
  std::string Name() const override { return OwnName; }
  uint64_t Size() const override { return Length; }
  void Read(uint64_t offset, void* buffer, size_t bytes) override;
  bool IsWritable() const override { return Below->IsWritable(); }
  void Write(uint64_t offset, const void* buffer, size_t bytes) override;
  std::string WriteRefusal() const override { return Below->WriteRefusal(); }
  void Sync() override { Below->Sync(); }
  std::optional<TPlainRun> Plain(uint64_t offset, uint64_t bytes) const override;
  TSourceFacts Facts() const override { return Below->Facts(); }
  uint64_t StoredBytes() const override { return Below->StoredBytes(); }

private:
  std::shared_ptr<IBlockSource> Below;
  uint64_t Start;
  uint64_t Length;
  std::string KindName;
  std::string OwnName;
};
