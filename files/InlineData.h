#pragma once
// Data kept in the inode itself (inline_data): the first 60 bytes in i_block,
// the rest as the value of the in-body attribute "system.data". A directory
// keeps its parent's inode number in the first 4 bytes and entries in the
// remaining 56 and in the attribute's value, as two separate blocks.
#include "files/FileMap.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t EXT4_INLINE_DATA_FL = 0x10000000;
constexpr size_t EXT4_MIN_INLINE_DATA_SIZE = 60;

struct TInlineData
{
  const uint8_t* Head = nullptr; // i_block
  size_t HeadSize = EXT4_MIN_INLINE_DATA_SIZE;
  const uint8_t* Tail = nullptr; // the value of "system.data"
  size_t TailSize = 0;
  bool Found = false;            // whether "system.data" is there at all
  std::string Problem;           // why the attributes could not all be read

  size_t Capacity() const { return HeadSize + TailSize; }
};

TInlineData FindInlineData(const uint8_t* record, int inodeSize);

class TINode;

// Whether the inode keeps its data inline: the flag, on a volume with inline_data.
bool KeepsDataInline(const TINode& inode);

// The inode's own bytes, if it keeps its data inline (empty otherwise).
TInlineData InlineDataOf(TINode& inode);

// The map of an inline inode: it names no block, so walks account nothing
// (readers take the bytes from InlineDataOf); it cannot be changed.
class TInlineDataMap : public TFileMap
{
public:
  explicit TInlineDataMap(TINode& inode) : INode(inode) {}

  TFileRun Lookup(TFileBlock logical) override;
  uint64_t Walk(TFileMapPolicy& policy, uint64_t size) override;
  uint64_t MaxBlocks() const override { return 0; }
  uint64_t MapBlocksFor(uint64_t dataBlocks) const override;
  TBlockNo Append(TFileBlock logical, int& mapBlocks) override;
  void Clear() override;
  void Dump() const override;

private:
  [[noreturn]] void RefuseChange() const;
  TINode& INode;
};
