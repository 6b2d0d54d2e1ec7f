#include "files/ExtentTree.h"

#include "volume/LittleEndian.h"

#include <cstdio>
#include <utility>

namespace {

constexpr uint64_t LogicalLimit = uint64_t{1} << 32;
constexpr int RootCapacity = (60 - EXT4_EXT_NODE_HEADER) / EXT4_EXT_ENTRY;
// A hostile tree may hold thousands of bad entries; past this many lines the
// log says so once instead of flooding.
constexpr int ProblemLines = 20;

std::string Blocks(uint64_t first, uint64_t count)
{
  return count == 1 ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(first + count - 1);
}

std::string Hex16(uint16_t v)
{
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

} // namespace

TExtentHeader TExtentHeader::Read(const uint8_t* node)
{
  return {Get16(node), Get16(node + 2), Get16(node + 4), Get16(node + 6), Get32(node + 8)};
}

TExtent ReadExtent(const uint8_t* entry)
{
  TExtent e;
  e.Logical = Get32(entry);
  const uint32_t length = Get16(entry + 4);
  e.Unwritten = length > EXT4_EXT_INIT_MAX_LEN;
  e.Length = e.Unwritten ? length - EXT4_EXT_INIT_MAX_LEN : length;
  e.Physical = uint64_t{Get16(entry + 6)} << 32 | Get32(entry + 8);
  return e;
}

TExtentCursor::TExtentCursor(const uint8_t* root, TExtentSource source)
  : Source(std::move(source)), RootBytes(root, root + 60), Root(TExtentHeader::Read(root))
{
  RootUsable = CheckHeader(Root, RootCapacity, Root.Depth, 0);
  Rewind();
}

void TExtentCursor::Rewind()
{
  Levels.clear();
  Visited.clear();
  LastEnd = 0;
  if (!RootUsable)
    return;
  TLevel root;
  root.Node = RootBytes;
  root.Header = Root;
  root.High = LogicalLimit;
  Levels.push_back(std::move(root));
}

bool TExtentCursor::Next(TExtent& extent)
{
  while (!Levels.empty()) {
    TLevel& level = Levels.back();
    if (level.Index >= level.Header.Entries) {
      Levels.pop_back();
      continue;
    }
    const uint8_t* entry = level.Node.data() + EXT4_EXT_NODE_HEADER + EXT4_EXT_ENTRY * level.Index;
    ++level.Index;
    if (level.Header.Depth > 0) {
      Descend(level);
      continue;
    }
    TExtent found = ReadExtent(entry);
    if (Usable(found, level)) {
      LastEnd = found.End();
      extent = found;
      return true;
    }
  }
  return false;
}

bool TExtentCursor::CheckHeader(const TExtentHeader& h, int capacity, int depth, uint64_t block)
{
  std::string what;
  if (h.Magic != EXT4_EXT_MAGIC)
    what = "bad magic " + Hex16(h.Magic);
  else if (h.Depth > EXT4_EXT_MAX_DEPTH)
    what = "depth " + std::to_string(h.Depth) + " exceeds " + std::to_string(EXT4_EXT_MAX_DEPTH);
  else if (h.Depth != depth)
    what = "depth " + std::to_string(h.Depth) + " where " + std::to_string(depth) + " belongs";
  else if (h.Max == 0 || h.Max > capacity)
    what = "room for " + std::to_string(h.Max) + " entries where " + std::to_string(capacity) + " fit";
  else if (h.Entries > h.Max)
    what = std::to_string(h.Entries) + " entries with room for " + std::to_string(h.Max);
  else if (h.Entries == 0 && block != 0)
    what = "an empty node";
  if (what.empty())
    return true;
  Problem(Where(block) + ": " + what + "; what it maps reads as zeros");
  return false;
}

bool TExtentCursor::Descend(TLevel& parent)
{
  const int index = parent.Index - 1;
  const uint8_t* entry = parent.Node.data() + EXT4_EXT_NODE_HEADER + EXT4_EXT_ENTRY * index;
  const uint64_t start = Get32(entry);
  const uint64_t child = uint64_t{Get16(entry + 8)} << 32 | Get32(entry + 4);
  const std::string name = Where(parent.Block) + ", index entry " + std::to_string(index);
  // The first entry covers everything from its parent's start: the kernel
  // finds blocks below its key through it too.
  if (index > 0 && (start <= parent.PreviousStart || start < parent.Low)) {
    Problem(name + ": starts at file block " + std::to_string(start) + ", out of order; read as zeros");
    return false;
  }
  if (start >= parent.High) {
    Problem(name + ": starts at file block " + std::to_string(start) + ", past the range of its node; read as zeros");
    return false;
  }
  parent.PreviousStart = start;
  if (child < Source.FirstDataBlock || child >= Source.BlocksCount) {
    Problem(name + ": points to block " + std::to_string(child) + " outside the volume; read as zeros");
    return false;
  }
  if (!Visited.insert(child).second) {
    Problem(name + ": reaches block " + std::to_string(child) + " a second time (a loop); read as zeros");
    return false;
  }
  TLevel level;
  level.Low = index == 0 ? parent.Low : start;
  level.High = parent.High;
  if (index + 1 < parent.Header.Entries) {
    const uint64_t next = Get32(entry + EXT4_EXT_ENTRY);
    if (next > start && next < parent.High)
      level.High = next;
  }
  level.Block = child;
  level.Node.resize(static_cast<size_t>(Source.BlockSize));
  const int depth = parent.Header.Depth - 1;
  Source.ReadBlock(child, depth + 1, level.Node.data());
  ++Reads;
  level.Header = TExtentHeader::Read(level.Node.data());
  if (!CheckHeader(level.Header, (Source.BlockSize - EXT4_EXT_NODE_HEADER) / EXT4_EXT_ENTRY, depth, child))
    return false;
  if (Source.CheckBlock)
    Source.CheckBlock(child, level.Node.data());
  Levels.push_back(std::move(level)); // parent is not used past this point
  return true;
}

bool TExtentCursor::Usable(const TExtent& e, const TLevel& leaf)
{
  std::string what;
  if (e.Length == 0)
    what = "covers no blocks";
  else if (e.Physical < Source.FirstDataBlock || e.Physical + e.Length > Source.BlocksCount)
    what = "lies outside the volume";
  else if (e.Logical < LastEnd)
    what = "overlaps the extent before it or is out of order";
  else if (e.Logical < leaf.Low || e.End() > leaf.High)
    what = "lies outside the file blocks its index gives (" + Blocks(leaf.Low, leaf.High - leaf.Low) + ")";
  if (what.empty())
    return true;
  Problem(Where(leaf.Block) + ", extent " + std::to_string(leaf.Index - 1) + " (file blocks " +
          Blocks(e.Logical, e.Length) + " at block " + std::to_string(e.Physical) + ") " + what + "; read as zeros");
  return false;
}

void TExtentCursor::Problem(const std::string& what)
{
  // A second pass over the tree (a rewind) finds the same problems again.
  if (!Source.Report || Reported.size() > ProblemLines || !Reported.insert(what).second)
    return;
  const std::string prefix = "Extent tree of inode " + std::to_string(Source.Inode) + ", ";
  Source.Report(Reported.size() > ProblemLines ? prefix + "further problems not listed" : prefix + what);
}

std::string TExtentCursor::Where(uint64_t block) const
{
  return block == 0 ? std::string("root") : "block " + std::to_string(block);
}
