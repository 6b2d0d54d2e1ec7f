#pragma once
// The volume's metadata blocks (bitmaps and inode-table blocks) in one cache
// shared by every group, bounded in bytes: a block is read when first used,
// stays while pinned, and the least recently used ones are forgotten past the
// bound. Changed blocks go back in the volume's write-back order, bitmaps
// before inode tables. Past the bound a changed bitmap may go back early (all
// it can add on the device before the rest is a leak); a changed inode-table
// block stays until the next write-back, as its records may name what is not
// on the device yet or drop a link that an entry there still counts.
#include "volume/Numbers.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

class TLinuxPartition;

enum class TMetadataKind { Bitmap, Table };

struct TMetadataEntry;

// A cached block (or a bitmap's run of blocks) held in memory for as long as
// the pin lives.
class TMetadataPin
{
public:
  TMetadataPin() = default;
  TMetadataPin(TMetadataPin&& other) noexcept : Item(other.Item) { other.Item = nullptr; }
  TMetadataPin& operator=(TMetadataPin&& other) noexcept;
  ~TMetadataPin() { Reset(); }
  TMetadataPin(const TMetadataPin&) = delete;
  TMetadataPin& operator=(const TMetadataPin&) = delete;

  explicit operator bool() const { return Item != nullptr; }
  uint8_t* Data() const;
  // Its bytes changed: the block goes back at the next write-back.
  void MarkChanged() const;
  void Reset();

private:
  friend class TMetadataCache;
  explicit TMetadataPin(TMetadataEntry* item) : Item(item) {}
  TMetadataEntry* Item = nullptr;
};

class TMetadataCache
{
public:
  // Enough for the inode-table blocks of a large listing and the bitmaps of
  // the groups a command writes in.
  static constexpr size_t DefaultBytes = 4 << 20;

  TMetadataCache(TLinuxPartition& volume, size_t capacityBytes);
  ~TMetadataCache();
  TMetadataCache(const TMetadataCache&) = delete;
  TMetadataCache& operator=(const TMetadataCache&) = delete;

  // The count blocks from first, as fill makes them on a miss (a read, or
  // what a never initialised area holds). A fill that raises leaves nothing
  // cached. Making room may write a changed bitmap, which may raise.
  TMetadataPin Get(TBlockNo first, int count, TMetadataKind kind, const std::function<void(uint8_t*)>& fill);
  // Writes the changed blocks of one kind in block order, runs that lie back
  // to back in one write each.
  void WriteBack(TMetadataKind kind);
  bool HasChanged(TMetadataKind kind) const { return !Changed[Index(kind)].empty(); }
  // Forgets everything without writing; what is still pinned lives on,
  // apart from the cache, until its last pin goes.
  void Clear();

  size_t Bytes() const { return Held; }
  size_t Capacity() const { return Bound; }
  size_t Entries() const { return Items.size(); }

private:
  friend class TMetadataPin;
  static size_t Index(TMetadataKind kind) { return kind == TMetadataKind::Bitmap ? 0 : 1; }
  void Unpin(TMetadataEntry* item);
  void NoteChanged(TMetadataEntry* item);
  // Forgets least recently used blocks until `more` bytes fit, writing
  // changed bitmaps when writable is set; else only unchanged ones go.
  void MakeRoom(size_t more, bool write);
  void Forget(TMetadataEntry* item);
  bool Evictable(const TMetadataEntry* item) const;
  void List(TMetadataEntry* item);
  void Unlist(TMetadataEntry* item);

  TLinuxPartition& Volume;
  size_t Bound;
  size_t Held = 0;
  // Keyed by first block and kind: a hostile layout may lay a bitmap over a
  // table block, and each keeps its own copy as it was read.
  std::unordered_map<uint64_t, std::unique_ptr<TMetadataEntry>> Items;
  // Unpinned blocks that may be forgotten, most recently used first.
  std::list<TMetadataEntry*> Recent;
  std::vector<TMetadataEntry*> Changed[2];
};
