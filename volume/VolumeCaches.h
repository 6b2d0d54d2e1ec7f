#pragma once
// The caches that layers above keep of an open volume (IVolumeCache), one of
// each type, made on first use and told about every block that is settled,
// dropped or written back.
#include "volume/VolumeCache.h"

#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

class TLinuxPartition;

class TVolumeCaches
{
public:
  // The cache of type T, made from the volume on first use.
  template <class T> T& Get(TLinuxPartition& volume);
  // Tell every cache about a block (see VolumeCache.h); block 0 is no block.
  void Settle(TBlockNo number)
  {
    if (number == 0)
      return;
    for (auto& [type, cache] : Caches)
      cache->Settle(number);
  }
  void Drop(TBlockNo number)
  {
    for (auto& [type, cache] : Caches)
      cache->Drop(number);
  }
  void SettleAll()
  {
    for (auto& [type, cache] : Caches)
      cache->SettleAll();
  }
  // Forgets every cache without writing.
  void Clear() { Caches.clear(); }

private:
  std::vector<std::pair<std::type_index, std::unique_ptr<IVolumeCache>>> Caches;
};

template <class T> T& TVolumeCaches::Get(TLinuxPartition& volume)
{
  for (auto& [type, cache] : Caches)
    if (type == typeid(T))
      return static_cast<T&>(*cache);
  Caches.emplace_back(typeid(T), std::make_unique<T>(volume));
  return static_cast<T&>(*Caches.back().second);
}
