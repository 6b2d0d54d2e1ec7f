/*
 * Stores a list of extended attributes for an inode, in the space behind the record's used fields
 * first and in one newly allocated block for the rest. WriteAttributes sorts and splits the list
 * and checks the sizes before anything is written; Lay then encodes each part, for the block by
 * way of WriteBlock. In both places entries grow upwards and values downwards, but value offsets
 * count from different bases. Attributes the inode already has are not read or merged.
 */
#include "files/AttributeWriter.h"

#include "volume/Block.h"
#include "volume/Checksum.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "volume/LittleEndian.h"
#include "files/INode.h"
#include "files/INodeAttributes.h"
#include "files/LargeINode.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

constexpr int EntryHeader = 16;
constexpr int BlockHeader = 32;
// The zero word Lay puts after the last entry; room calculations have to reserve it.
constexpr int EndMark = 4;

// Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8, and 0 stays 0.
int Padded(size_t n) { return static_cast<int>((n + 3) & ~size_t{3}); }
int EntrySize(const TNewAttribute& a) { return Padded(EntryHeader + a.Name.size()); }
// A 5-byte name with a 10-byte value takes 24 + 12 = 36 bytes.
int Room(const TNewAttribute& a) { return EntrySize(a) + Padded(a.Value.size()); }

// The entry hash: the name's bytes (taken as signed chars, as the tools and
// older kernels read them), then the value in little-endian words.
uint32_t EntryHash(const TNewAttribute& a)
{
  uint32_t hash = 0;
  // Sign extension matters from 0x80 on: 0xE9 enters as 0xFFFFFFE9 and flips the upper bits too.
  for (const char c : a.Name)
    hash = (hash << 5) ^ (hash >> 27) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  // Padding a copy with zeros completes the last word, so a 5-byte value is hashed as two words.
  std::string value = a.Value;
  value.resize(static_cast<size_t>(Padded(value.size())), '\0');
  for (size_t i = 0; i < value.size(); i += 4)
    hash = (hash << 16) ^ (hash >> 16) ^ Get32(reinterpret_cast<const uint8_t*>(value.data()) + i);
  return hash;
}

// Entries from entries on, values packed down from valuesEnd; value offsets
// count from base. Returns the entry hashes in order.
std::vector<uint32_t> Lay(uint8_t* base, int entries, int valuesEnd, const std::vector<TNewAttribute>& list)
{
  std::vector<uint32_t> hashes;
  int at = entries;
  // Nothing here stops at and end from crossing; the caller must have checked the sum of Room plus
  // the end mark.
  int end = valuesEnd;
  for (const TNewAttribute& a : list) {
    uint8_t* e = base + at;
    std::memset(e, 0, static_cast<size_t>(EntrySize(a)));
    e[0] = static_cast<uint8_t>(a.Name.size());
    e[1] = a.Index;
    // An empty value takes no space and keeps offset 0.
    int offset = 0;
    if (!a.Value.empty()) {
      // In a 4096-byte block a first value of 10 bytes lands at 4084.
      end -= Padded(a.Value.size());
      std::memset(base + end, 0, static_cast<size_t>(Padded(a.Value.size())));
      std::memcpy(base + end, a.Value.data(), a.Value.size());
      offset = end;
    }
    Put16(e + 2, static_cast<uint16_t>(offset));
    Put32(e + 8, static_cast<uint32_t>(a.Value.size()));
    const uint32_t hash = EntryHash(a);
    Put32(e + 12, hash);
    std::memcpy(e + EntryHeader, a.Name.data(), a.Name.size());
    hashes.push_back(hash);
    at += EntrySize(a);
  }
  Put32(base + at, 0);
  return hashes;
}

void WriteBlock(TINode& inode, const std::vector<TNewAttribute>& list)
{
  TLinuxPartition& volume = inode.Volume;
  const int size = volume.Geometry().BlockSize();
  const TBlockNo number = volume.Groups().AllocateBlock(inode.GoalGroup);
  TBlock block(volume, number, TBlock::TWhole{});
  uint8_t* data = block.Data();
  // Leaves zeros in the unset header fields and in the gap between entries and values, all of
  // which the checksum covers.
  std::memset(data, 0, static_cast<size_t>(size));
  Put32(data, EXT4_XATTR_MAGIC);
  Put32(data + 4, 1); // references
  Put32(data + 8, 1); // blocks
  // Folds the entry hashes in entry order, so the same attributes in another order give another
  // hash.
  uint32_t blockHash = 0;
  for (const uint32_t h : Lay(data, BlockHeader, size, list))
    blockHash = (blockHash << 16) ^ (blockHash >> 16) ^ h;
  Put32(data + 12, blockHash);
  const TSuperblock& s = volume.Geometry().Superblock();
  if (s.HasMetadataChecksums()) {
    // The block number goes into the checksum ahead of the contents, tying them to this place. The
    // checksum's own field at 16 must still be zero while it is computed, so it is stored last.
    uint8_t where[8];
    Put32(where, static_cast<uint32_t>(number.Value()));
    Put32(where + 4, static_cast<uint32_t>(number.Value() >> 32));
    const uint32_t crc = Crc32c(Crc32c(MetadataChecksumSeed(s), where, sizeof where), data, static_cast<size_t>(size));
    Put32(data + 16, crc);
  }
  block.Modified = true;
  block.Release();
  // The number is split into 32 low and 16 high bits: 0x100000005 is stored as 5 and 1.
  inode.Rec.Set_i_file_acl(static_cast<uint32_t>(number.Value()));
  Put16(inode.Rec.Data() + 0x76, static_cast<uint16_t>(number.Value() >> 32));
  inode.Rec.Set_i_blocks(inode.Rec.i_blocks() + inode.AttributeBlockSectors());
}

} // namespace

void WriteAttributes(TINode& inode, std::vector<TNewAttribute> attributes)
{
  if (attributes.empty())
    return;
  // Shorter names come first within an index, so "zz" precedes "aaa"; ext4 relies on this order
  // when it searches a block.
  std::sort(attributes.begin(), attributes.end(), [](const TNewAttribute& a, const TNewAttribute& b) {
    return std::make_tuple(a.Index, a.Name.size(), a.Name) < std::make_tuple(b.Index, b.Name.size(), b.Name);
  });
  const int inodeSize = inode.Volume.Geometry().InodeSize();
  uint8_t* record = inode.Rec.Data();
  const int extra = ExtraINodeSize(record, inodeSize);
  const int start = 128 + extra;
  // First fit into the record; what is left keeps its sorted order.
  std::vector<TNewAttribute> body, rest;
  // With 256-byte records and extra 32, start is 160 and 88 bytes remain. Without a usable extra
  // size the room is 0, which sends everything to the block.
  int room = extra > 0 && extra % 4 == 0 ? inodeSize - start - 4 - EndMark : 0;
  for (TNewAttribute& a : attributes) {
    if (Room(a) <= room) {
      room -= Room(a);
      body.push_back(std::move(a));
    } else {
      rest.push_back(std::move(a));
    }
  }
  int blockRoom = inode.Volume.Geometry().BlockSize() - BlockHeader - EndMark;
  for (const TNewAttribute& a : rest)
    blockRoom -= Room(a);
  // Checked before any allocation or write, so this error leaves the inode and the bitmaps as they
  // were.
  if (blockRoom < 0)
    throw EEngineError("Extended attributes of INode " + std::to_string(inode.InodeNumber.Value()) + " do not fit in one block");
  // The block comes first: if its allocation raises, the record's attribute area is still
  // untouched.
  if (!rest.empty())
    WriteBlock(inode, rest);
  if (!body.empty()) {
    Put32(record + start, EXT4_XATTR_MAGIC);
    // Offsets in the record count from the first entry, behind the magic, so in the example above
    // the values end at 92.
    uint8_t* first = record + start + 4;
    Lay(first, 0, inodeSize - start - 4, body);
  }
  inode.Modified = true;
}
