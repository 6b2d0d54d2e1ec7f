#include "blocks/LuksSource.h"

#include "blocks/SourceBounds.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Threads that decrypt beside the reader: a few, never more than the cores.
int Helpers()
{
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::min(3u, cores > 1 ? cores - 1 : 0u));
}

} // namespace

TLuksSource::TLuksSource(std::shared_ptr<IBlockSource> below, TLuksVolumeKey key)
  : Below(std::move(below)), Key(std::move(key)),
    Cipher(std::make_unique<TSectorWorkers>(
      [this] { return MakeSectorCipher(Key.Cipher, Key.Mode, Key.Key, Key.SectorBytes); }, Key.SectorBytes,
      Helpers()))
{
  // The payload runs to the container's end, in whole sectors.
  if (Key.DataOffset < Below->Size())
    Bytes = (Below->Size() - Key.DataOffset) / Key.SectorBytes * Key.SectorBytes;
}

TSourceFacts TLuksSource::Facts() const
{
  TSourceFacts facts{{"encryption", Key.Kind + ", " + Key.Cipher + "-" + Key.Mode + ", " +
                                        std::to_string(Key.Key.Size() * 8) + "-bit key, " +
                                        std::to_string(Key.SectorBytes) + "-byte sectors"},
                     {"LUKS UUID", Key.Uuid}};
  for (auto& fact : Below->Facts())
    facts.push_back(std::move(fact));
  return facts;
}

void TLuksSource::ReadSectors(uint64_t first, uint64_t count, uint8_t* into)
{
  const uint64_t bytes = count * Key.SectorBytes;
  const uint64_t at = Key.DataOffset + first * Key.SectorBytes;
  const uint64_t iv = Key.IvOffset + first * (Key.SectorBytes / 512);
  // Bytes that lie as they are in a host file are read by the decrypting
  // threads themselves; any other source is read here, on one thread.
  if (const auto plain = Below->Plain(at, bytes)) {
    try {
      Cipher->ReadAndDecrypt(plain->Descriptor, plain->Offset, iv, into, bytes);
    } catch (const ESourceError& e) {
      throw ESourceError(Name() + ": " + e.what());
    }
    return;
  }
  Below->Read(at, into, bytes);
  Cipher->Decrypt(iv, into, bytes);
}

void TLuksSource::Read(uint64_t offset, void* buffer, size_t bytes)
{
  CheckInside(*this, offset, bytes);
  const uint64_t sector = Key.SectorBytes;
  auto* at = static_cast<uint8_t*>(buffer);
  std::vector<uint8_t> partial;
  while (bytes > 0) {
    const uint64_t first = offset / sector;
    const uint64_t skip = offset % sector;
    if (skip == 0 && bytes >= sector) {
      // Whole sectors go straight into the caller's buffer.
      const uint64_t count = bytes / sector;
      ReadSectors(first, count, at);
      at += count * sector;
      offset += count * sector;
      bytes -= count * sector;
      continue;
    }
    partial.resize(sector);
    ReadSectors(first, 1, partial.data());
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sector - skip, bytes));
    std::memcpy(at, partial.data() + skip, n);
    at += n;
    offset += n;
    bytes -= n;
  }
}
