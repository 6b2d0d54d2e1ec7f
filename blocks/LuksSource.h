#pragma once
// The payload of an unlocked LUKS container, decrypted sector by sector as
// it is read. Read-only. The volume key is wiped when the source goes.
#include "blocks/LuksUnlock.h"
#include "blocks/SectorCipher.h"
#include "blocks/SectorWorkers.h"

#include <memory>

class TLuksSource : public IBlockSource
{
public:
  // key comes from UnlockLuks(*below, ...). Raises ESourceError for a cipher
  // not supported.
  TLuksSource(std::shared_ptr<IBlockSource> below, TLuksVolumeKey key);

  std::string Kind() const override { return Key.Kind + " container"; }
  std::string Name() const override { return Below->Name(); }
  uint64_t Size() const override { return Bytes; }
  void Read(uint64_t offset, void* buffer, size_t bytes) override;
  TSourceFacts Facts() const override;

private:
  // Reads and decrypts whole sectors [first, first + count).
  void ReadSectors(uint64_t first, uint64_t count, uint8_t* into);

  std::shared_ptr<IBlockSource> Below;
  TLuksVolumeKey Key;
  std::unique_ptr<TSectorWorkers> Cipher;
  uint64_t Bytes = 0;
};
