#pragma once
// The extent tree of an ext4 inode: a header and up to four entries in
// i_block, index nodes in blocks below it, down to leaves of extents (a run of
// file blocks at a run of volume blocks). Read in file order by a cursor (and
// searched by file block in ExtentLookup.h), both checking every node before
// they trust it: a bad node or extent is reported and reads as a hole, and the
// rest of the tree is still read.
#include "volume/Numbers.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

constexpr uint32_t EXT4_EXTENTS_FL = 0x00080000;
constexpr uint16_t EXT4_EXT_MAGIC = 0xF30A;
// A logical block number is 32 bits; five levels of the smallest nodes cover them.
constexpr int EXT4_EXT_MAX_DEPTH = 5;
// ee_len above this marks an unwritten extent of ee_len - 32768 blocks.
constexpr uint32_t EXT4_EXT_INIT_MAX_LEN = 32768;
constexpr int EXT4_EXT_NODE_HEADER = 12;
constexpr int EXT4_EXT_ENTRY = 12;

struct TExtentHeader
{
  uint16_t Magic = 0;
  uint16_t Entries = 0;
  uint16_t Max = 0;
  uint16_t Depth = 0;
  uint32_t Generation = 0;

  static TExtentHeader Read(const uint8_t* node);
};

struct TExtent
{
  TFileBlock Logical{}; // first file block (32 bits on disk)
  uint32_t Length = 0;    // blocks
  TBlockNo Physical{};  // first volume block (48 bits on disk)
  bool Unwritten = false; // allocated, never written: reads as zeros

  TFileBlock End() const { return TFileBlock(Logical.Value() + Length); }
};

// One extent entry as it lies in a leaf.
TExtent ReadExtent(const uint8_t* entry);

// What the tree's readers need of the volume.
struct TExtentSource
{
  TINodeNo Inode{}; // named in the problem lines
  int BlockSize = 1024;
  TBlockNo FirstDataBlock{}; // blocks below it hold no file data
  TBlockNo BlocksCount{};
  // Reads one tree block (already checked to lie in the volume) into a
  // buffer of BlockSize bytes; level 1 names data blocks, level 2 level-1
  // nodes and so on. Its errors pass out of the reader.
  std::function<void(TBlockNo block, int level, uint8_t* buffer)> ReadBlock;
  // Called for every tree block that passed its header check, before its
  // entries are used (checksum verification); optional.
  std::function<void(TBlockNo block, const uint8_t* data)> CheckBlock;
  // Receives each problem found, as a full line naming the inode.
  std::function<void(const std::string& line)> Report;
};

// A node as read: its bytes (i_block for the root), its header, the file
// blocks it may cover, [Low, High), and where it lies (0 for the root).
struct TExtentNode
{
  std::vector<uint8_t> Bytes;
  TExtentHeader Header;
  TFileBlock Low{};
  TFileBlock High{};
  TBlockNo Block{};

  const uint8_t* Entry(int index) const
  {
    return Bytes.data() + EXT4_EXT_NODE_HEADER + EXT4_EXT_ENTRY * static_cast<size_t>(index);
  }
  // The first file block entry `index` covers (ei_block or ee_block).
  TFileBlock Start(int index) const;
  // The node index entry `index` names (ei_leaf, 48 bits).
  TBlockNo Child(int index) const;
  // The file blocks the node index entry `index` names may cover: from its
  // start (the node's start for the first entry) up to the next entry's
  // start if that one is in order, else to the node's end.
  std::pair<TFileBlock, TFileBlock> ChildRange(int index) const;
  bool IsLeaf() const { return Header.Depth == 0; }
};

// The checks a node and each of its entries pass before they are trusted,
// shared by every reader of the tree, and the problem lines they make: each
// once, and a few dozen at most (a hostile tree may hold thousands).
class TExtentChecks
{
public:
  explicit TExtentChecks(TExtentSource source) : Source(std::move(source)) {}

  // The root from the 60 bytes of i_block; false when it cannot be used.
  bool ReadRoot(const uint8_t* root, TExtentNode& node);
  // Whether index entry `index` of parent starts in order after
  // previousStart (the start of the last one in order) and inside parent's
  // range. The first entry covers everything from its parent's start: the
  // kernel finds blocks below its key through it too.
  bool InOrder(const TExtentNode& parent, int index, TFileBlock previousStart);
  // Whether the node it names lies in the volume.
  bool InVolume(const TExtentNode& parent, int index);
  // Reads the node index entry `index` of parent names, with the range it
  // may cover (ChildRange); false when its header is bad.
  bool ReadChild(const TExtentNode& parent, int index, TExtentNode& child);
  // Whether extent `index` of leaf (read as e) can be used: blocks in the
  // volume, starting at or after lastEnd, inside the leaf's range.
  bool Usable(const TExtent& e, const TExtentNode& leaf, int index, TFileBlock lastEnd);

  // A problem line for this inode, where what starts with the place.
  void Problem(const std::string& what);
  // "block N, index entry I" (or "root, ...") in problem lines.
  static std::string IndexName(const TExtentNode& parent, int index);
  // Tree blocks read so far.
  int BlocksRead() const { return Reads; }

private:
  bool CheckHeader(const TExtentHeader& header, int capacity, int depth, TBlockNo block);

  TExtentSource Source;
  int Reads = 0;
  std::unordered_set<std::string> Reported;
};

// Reads the tree in file order.
class TExtentCursor
{
public:
  // root: the 60 bytes of i_block.
  TExtentCursor(const uint8_t* root, TExtentSource source);

  // The next extent in file order; false after the last. Extents found bad
  // (outside the volume, overlapping or out of order, outside the range
  // their index gives) are reported and left out.
  bool Next(TExtent& extent);

  const TExtentHeader& RootHeader() const { return Root.Header; }
  // Whether the root header could be used at all.
  bool RootValid() const { return RootUsable; }
  // Tree blocks read so far.
  int BlocksRead() const { return Checks.BlocksRead(); }

private:
  struct TLevel
  {
    TExtentNode Node;
    int Index = 0;                // next entry to take
    TFileBlock PreviousStart{}; // ei_block of the last index entry in order
  };

  void Descend(TLevel& parent);

  TExtentChecks Checks;
  TExtentNode Root;
  bool RootUsable = false;
  std::vector<TLevel> Levels;
  std::unordered_set<TBlockNo> Visited;
  TFileBlock LastEnd{}; // end of the last extent handed out
};
