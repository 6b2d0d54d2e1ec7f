/*
 * Keeps metadata blocks in memory under a byte bound, with pins counting their users. A block
 * enters through Get, stays off the recency list while pinned, and joins it at the last Unpin; a
 * changed table block joins only once WriteBack has written it. MakeRoom evicts from the old end
 * of that list, so Held can pass Bound while pinned or changed table blocks fill it. Items owns
 * the entries and the other two lists only point at them, so an entry must be off both before
 * Forget frees it.
 */
#include "volume/MetadataCache.h"

#include "volume/LinuxPartition.h"

#include <algorithm>
#include <cstring>

struct TMetadataEntry
{
  // Null once Clear has let a pinned entry go: its pins then stop calling the cache, and the last
  // one deletes it.
  TMetadataCache* Owner;
  TBlockNo First;
  int Count;
  TMetadataKind Kind;
  std::unique_ptr<uint8_t[]> Data;
  int Pins = 0;
  bool Changed = false;
  bool Listed = false;
  // Valid only while Listed is true; lets Unlist erase without a search.
  std::list<TMetadataEntry*>::iterator Where;
};

namespace {

// Puts the kind in bit 0: block 5 gives 10 as a bitmap and 11 as a table block.
uint64_t KeyOf(TBlockNo first, TMetadataKind kind)
{
  return (first.Value() << 1) | (kind == TMetadataKind::Table ? 1 : 0);
}

// The most bytes one coalesced write carries.
constexpr size_t MaxRunBytes = 1 << 20;

} // namespace

TMetadataPin& TMetadataPin::operator=(TMetadataPin&& other) noexcept
{
  if (this != &other) {
    Reset();
    Item = other.Item;
    other.Item = nullptr;
  }
  return *this;
}

uint8_t* TMetadataPin::Data() const { return Item->Data.get(); }

void TMetadataPin::MarkChanged() const
{
  if (Item->Owner)
    Item->Owner->NoteChanged(Item);
}

void TMetadataPin::Reset()
{
  if (Item && Item->Owner)
    Item->Owner->Unpin(Item);
  else if (Item && --Item->Pins == 0)
    delete Item; // outlived its cache
  Item = nullptr;
}

TMetadataCache::TMetadataCache(TLinuxPartition& volume, size_t capacityBytes) : Volume(volume), Bound(capacityBytes) {}

TMetadataCache::~TMetadataCache() { Clear(); }

TMetadataPin TMetadataCache::Get(TBlockNo first, int count, TMetadataKind kind,
                                 const std::function<void(uint8_t*)>& fill)
{
  const uint64_t key = KeyOf(first, kind);
  // A hit ignores count and fill, so callers must pass the same count for the same first block and
  // kind.
  if (auto found = Items.find(key); found != Items.end()) {
    TMetadataEntry* item = found->second.get();
    Unlist(item);
    ++item->Pins;
    return TMetadataPin(item);
  }
  const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(Volume.Geometry().BlockSize());
  MakeRoom(bytes, true);
  auto item = std::make_unique<TMetadataEntry>();
  item->Owner = this;
  item->First = first;
  item->Count = count;
  item->Kind = kind;
  item->Data.reset(new uint8_t[bytes]);
  // Runs before the entry joins Items and Held, so a fill that raises just frees the buffer.
  fill(item->Data.get());
  item->Pins = 1;
  TMetadataEntry* raw = item.get();
  Items.emplace(key, std::move(item));
  Held += bytes;
  return TMetadataPin(raw);
}

void TMetadataCache::Unpin(TMetadataEntry* item)
{
  if (--item->Pins > 0)
    return;
  if (Evictable(item))
    List(item);
  // Unpinning runs in destructors: only what needs no write leaves here.
  MakeRoom(0, false);
}

void TMetadataCache::NoteChanged(TMetadataEntry* item)
{
  // Keeps a block from standing twice in the Changed list.
  if (item->Changed)
    return;
  item->Changed = true;
  Changed[Index(item->Kind)].push_back(item);
  if (item->Listed && !Evictable(item))
    Unlist(item);
}

bool TMetadataCache::Evictable(const TMetadataEntry* item) const
{
  return item->Pins == 0 && !(item->Changed && item->Kind == TMetadataKind::Table);
}

void TMetadataCache::List(TMetadataEntry* item)
{
  if (item->Listed)
    return;
  item->Where = Recent.insert(Recent.begin(), item);
  item->Listed = true;
}

void TMetadataCache::Unlist(TMetadataEntry* item)
{
  if (!item->Listed)
    return;
  Recent.erase(item->Where);
  item->Listed = false;
}

void TMetadataCache::MakeRoom(size_t more, bool write)
{
  auto victim = Recent.end();
  while (Held + more > Bound && victim != Recent.begin()) {
    --victim;
    TMetadataEntry* item = *victim;
    if (item->Changed) {
      if (!write)
        continue;
      // Written before the flag and the lists change, so a write that raises leaves the block
      // cached and still changed.
      Volume.WriteBack().SaveBlocks(item->Data.get(), item->First, item->Count);
      item->Changed = false;
      auto& list = Changed[Index(item->Kind)];
      list.erase(std::find(list.begin(), list.end(), item));
    }
    // Gives the place after the victim, from which the next step back reaches the next newer
    // block.
    victim = Recent.erase(victim);
    item->Listed = false;
    Forget(item);
  }
}

void TMetadataCache::Forget(TMetadataEntry* item)
{
  // Comes before the erase, which frees the item.
  Held -= static_cast<size_t>(item->Count) * static_cast<size_t>(Volume.Geometry().BlockSize());
  Items.erase(KeyOf(item->First, item->Kind));
}

void TMetadataCache::WriteBack(TMetadataKind kind)
{
  auto& list = Changed[Index(kind)];
  if (list.empty())
    return;
  // Sorted so that neighbours can join: changed one-block entries at 10, 11, 12 and 20 make one
  // write of three blocks from 10 and one of block 20.
  std::sort(list.begin(), list.end(), [](const TMetadataEntry* a, const TMetadataEntry* b) { return a->First < b->First; });
  const size_t blockSize = static_cast<size_t>(Volume.Geometry().BlockSize());
  std::vector<uint8_t> run;
  size_t i = 0;
  try {
  while (i < list.size()) {
    size_t end = i + 1;
    size_t bytes = static_cast<size_t>(list[i]->Count) * blockSize;
    while (end < list.size() && list[end]->First == list[end - 1]->First + static_cast<uint64_t>(list[end - 1]->Count) &&
           bytes + static_cast<size_t>(list[end]->Count) * blockSize <= MaxRunBytes) {
      bytes += static_cast<size_t>(list[end]->Count) * blockSize;
      ++end;
    }
    const uint8_t* data = list[i]->Data.get();
    if (end > i + 1) {
      run.resize(bytes);
      size_t at = 0;
      for (size_t k = i; k < end; ++k) {
        const size_t n = static_cast<size_t>(list[k]->Count) * blockSize;
        std::memcpy(run.data() + at, list[k]->Data.get(), n);
        at += n;
      }
      data = run.data();
    }
    Volume.WriteBack().SaveBlocks(data, list[i]->First, static_cast<int>(bytes / blockSize));
    for (size_t k = i; k < end; ++k) {
      list[k]->Changed = false;
      // A table block written here becomes evictable, so it joins the recency list now if no pin
      // holds it.
      if (Evictable(list[k]))
        List(list[k]);
    }
    i = end;
  }
  } catch (...) {
    // What was written is no longer changed; the rest stays for a retry.
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i));
    throw;
  }
  list.clear();
  MakeRoom(0, false);
}

// A block still pinned (an inode kept past Close) stays readable until its
// last pin goes; nothing of it is written any more.
void TMetadataCache::Clear()
{
  for (auto& [key, item] : Items)
    if (item->Pins > 0) {
      item->Owner = nullptr;
      (void)item.release();
    }
  Recent.clear();
  Changed[0].clear();
  Changed[1].clear();
  Items.clear();
  Held = 0;
}
