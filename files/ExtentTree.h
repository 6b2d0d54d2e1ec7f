#pragma once
// The extent tree of an ext4 inode: a header and up to four entries in
// i_block, index nodes in blocks below it, down to leaves of extents (a run of
// file blocks at a run of volume blocks). Read in file order by a cursor that
// checks every node before it trusts it: a bad node or extent is reported and
// reads as a hole, and the rest of the tree is still read.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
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
  uint32_t Logical = 0;   // first file block
  uint32_t Length = 0;    // blocks
  uint64_t Physical = 0;  // first volume block (48 bits on disk)
  bool Unwritten = false; // allocated, never written: reads as zeros

  uint64_t End() const { return uint64_t{Logical} + Length; }
};

// One extent entry as it lies in a leaf.
TExtent ReadExtent(const uint8_t* entry);

// What the cursor needs of the volume it reads.
struct TExtentSource
{
  uint32_t Inode = 0; // named in the problem lines
  int BlockSize = 1024;
  uint64_t FirstDataBlock = 0; // blocks below it hold no file data
  uint64_t BlocksCount = 0;
  // Reads one tree block (already checked to lie in the volume) into a
  // buffer of BlockSize bytes; level 1 names data blocks, level 2 level-1
  // nodes and so on. Its errors pass out of the cursor.
  std::function<void(uint64_t block, int level, uint8_t* buffer)> ReadBlock;
  // Called for every tree block that passed its header check, before its
  // entries are used (checksum verification); optional.
  std::function<void(uint64_t block, const uint8_t* data)> CheckBlock;
  // Receives each problem found, as a full line naming the inode.
  std::function<void(const std::string& line)> Report;
};

class TExtentCursor
{
public:
  // root: the 60 bytes of i_block.
  TExtentCursor(const uint8_t* root, TExtentSource source);

  // The next extent in file order; false after the last. Extents found bad
  // (outside the volume, overlapping or out of order, outside the range
  // their index gives) are reported and left out.
  bool Next(TExtent& extent);
  // Starts again from the first extent.
  void Rewind();

  const TExtentHeader& RootHeader() const { return Root; }
  // Whether the root header could be used at all.
  bool RootValid() const { return RootUsable; }
  // Tree blocks read so far.
  int BlocksRead() const { return Reads; }

private:
  struct TLevel
  {
    std::vector<uint8_t> Node; // the node's bytes (i_block for the root)
    TExtentHeader Header;
    int Index = 0;             // next entry to take
    uint64_t Low = 0;          // file blocks this node may cover: [Low, High)
    uint64_t High = 0;
    uint64_t PreviousStart = 0; // ei_block of the last index entry taken
    uint64_t Block = 0;         // where it lies; 0 for the root
  };

  bool CheckHeader(const TExtentHeader& header, int capacity, int depth, uint64_t block);
  bool Descend(TLevel& parent);
  bool Usable(const TExtent& extent, const TLevel& leaf);
  void Problem(const std::string& what);
  std::string Where(uint64_t block) const;

  TExtentSource Source;
  std::vector<uint8_t> RootBytes;
  TExtentHeader Root;
  bool RootUsable = false;
  std::vector<TLevel> Levels;
  std::unordered_set<uint64_t> Visited;
  uint64_t LastEnd = 0; // end of the last extent handed out
  int Reads = 0;
  std::unordered_set<std::string> Reported;
};
