#pragma once
// An image file or a device read and written as it is.
#include "blocks/BlockSource.h"
#include "platform/FileHandle.h"

class TRawSource : public IBlockSource
{
public:
  // Takes an open handle; its size is measured once, here.
  explicit TRawSource(TFileHandle handle);

  std::string Kind() const override;
  // The host path opened: a drive name means nothing to the user.
  std::string Name() const override { return Handle.HostPath(); }
  uint64_t Size() const override { return Bytes; }
  void Read(uint64_t offset, void* buffer, size_t bytes) override;
  bool IsWritable() const override { return true; }
  void Write(uint64_t offset, const void* buffer, size_t bytes) override;
  void Sync() override;
  std::optional<TPlainRun> Plain(uint64_t offset, uint64_t bytes) const override;
  uint64_t StoredBytes() const override;

  const TFileHandle& File() const { return Handle; }

private:
  TFileHandle Handle;
  uint64_t Bytes = 0;
};
