#include "files/ExtentTree.h"

#include "volume/LittleEndian.h"

#include <cstdio>
#include <tuple>
#include <utility>

namespace {

constexpr uint64_t LogicalLimit = uint64_t{1} << 32;
constexpr int RootBytes = 60;
constexpr int RootCapacity = (RootBytes - EXT4_EXT_NODE_HEADER) / EXT4_EXT_ENTRY;
// A hostile tree may hold thousands of bad entries; past this many lines the
// log says so once instead of flooding.
constexpr size_t ProblemLines = 20;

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

std::string Where(TBlockNo block)
{
  return block == TBlockNo(0) ? std::string("root") : "block " + std::to_string(block.Value());
}

} // namespace

TExtentHeader TExtentHeader::Read(const uint8_t* node)
{
  return {Get16(node), Get16(node + 2), Get16(node + 4), Get16(node + 6), Get32(node + 8)};
}

TExtent ReadExtent(const uint8_t* entry)
{
  TExtent e;
  e.Logical = TFileBlock(Get32(entry));
  const uint32_t length = Get16(entry + 4);
  e.Unwritten = length > EXT4_EXT_INIT_MAX_LEN;
  e.Length = e.Unwritten ? length - EXT4_EXT_INIT_MAX_LEN : length;
  e.Physical = TBlockNo(uint64_t{Get16(entry + 6)} << 32 | Get32(entry + 8));
  return e;
}

TFileBlock TExtentNode::Start(int index) const { return TFileBlock(Get32(Entry(index))); }

TBlockNo TExtentNode::Child(int index) const
{
  const uint8_t* entry = Entry(index);
  return TBlockNo(uint64_t{Get16(entry + 8)} << 32 | Get32(entry + 4));
}

std::pair<TFileBlock, TFileBlock> TExtentNode::ChildRange(int index) const
{
  const TFileBlock start = Start(index);
  TFileBlock high = High;
  if (index + 1 < Header.Entries) {
    const TFileBlock next = Start(index + 1);
    if (next > start && next < High)
      high = next;
  }
  return {index == 0 ? Low : start, high};
}

bool TExtentChecks::ReadRoot(const uint8_t* root, TExtentNode& node)
{
  node.Bytes.assign(root, root + RootBytes);
  node.Header = TExtentHeader::Read(root);
  node.Low = TFileBlock(0);
  node.High = TFileBlock(LogicalLimit);
  node.Block = TBlockNo(0);
  return CheckHeader(node.Header, RootCapacity, node.Header.Depth, node.Block);
}

bool TExtentChecks::CheckHeader(const TExtentHeader& h, int capacity, int depth, TBlockNo block)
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
  else if (h.Entries == 0 && block != TBlockNo(0))
    what = "an empty node";
  if (what.empty())
    return true;
  Problem(Where(block) + ": " + what + "; what it maps reads as zeros");
  return false;
}

bool TExtentChecks::InOrder(const TExtentNode& parent, int index, TFileBlock previousStart)
{
  const TFileBlock start = parent.Start(index);
  if (index > 0 && (start <= previousStart || start < parent.Low)) {
    Problem(IndexName(parent, index) + ": starts at file block " + std::to_string(start.Value()) +
            ", out of order; read as zeros");
    return false;
  }
  if (start >= parent.High) {
    Problem(IndexName(parent, index) + ": starts at file block " + std::to_string(start.Value()) +
            ", past the range of its node; read as zeros");
    return false;
  }
  return true;
}

bool TExtentChecks::InVolume(const TExtentNode& parent, int index)
{
  const TBlockNo child = parent.Child(index);
  if (child >= Source.FirstDataBlock && child < Source.BlocksCount)
    return true;
  Problem(IndexName(parent, index) + ": points to block " + std::to_string(child.Value()) +
          " outside the volume; read as zeros");
  return false;
}

bool TExtentChecks::ReadChild(const TExtentNode& parent, int index, TExtentNode& child)
{
  std::tie(child.Low, child.High) = parent.ChildRange(index);
  child.Block = parent.Child(index);
  child.Bytes.resize(static_cast<size_t>(Source.BlockSize));
  const int depth = parent.Header.Depth - 1;
  Source.ReadBlock(child.Block, depth + 1, child.Bytes.data());
  ++Reads;
  child.Header = TExtentHeader::Read(child.Bytes.data());
  if (!CheckHeader(child.Header, (Source.BlockSize - EXT4_EXT_NODE_HEADER) / EXT4_EXT_ENTRY, depth, child.Block))
    return false;
  if (Source.CheckBlock)
    Source.CheckBlock(child.Block, child.Bytes.data());
  return true;
}

bool TExtentChecks::Usable(const TExtent& e, const TExtentNode& leaf, int index, TFileBlock lastEnd)
{
  std::string what;
  if (e.Length == 0)
    what = "covers no blocks";
  else if (e.Physical < Source.FirstDataBlock || e.Physical.Value() + e.Length > Source.BlocksCount.Value())
    what = "lies outside the volume";
  else if (e.Logical < lastEnd)
    what = "overlaps the extent before it or is out of order";
  else if (e.Logical < leaf.Low || e.End() > leaf.High)
    what = "lies outside the file blocks its index gives (" + Blocks(leaf.Low.Value(), leaf.High.Value() - leaf.Low.Value()) + ")";
  if (what.empty())
    return true;
  Problem(Where(leaf.Block) + ", extent " + std::to_string(index) + " (file blocks " +
          Blocks(e.Logical.Value(), e.Length) + " at block " + std::to_string(e.Physical.Value()) + ") " + what +
          "; read as zeros");
  return false;
}

void TExtentChecks::Problem(const std::string& what)
{
  // A second pass over a node (another lookup) finds the same problems again.
  if (!Source.Report || Reported.size() > ProblemLines || !Reported.insert(what).second)
    return;
  const std::string prefix = "Extent tree of inode " + std::to_string(Source.Inode.Value()) + ", ";
  Source.Report(Reported.size() > ProblemLines ? prefix + "further problems not listed" : prefix + what);
}

std::string TExtentChecks::IndexName(const TExtentNode& parent, int index)
{
  return Where(parent.Block) + ", index entry " + std::to_string(index);
}

TExtentCursor::TExtentCursor(const uint8_t* root, TExtentSource source) : Checks(std::move(source))
{
  RootUsable = Checks.ReadRoot(root, Root);
  if (RootUsable)
    Levels.push_back({Root, 0, TFileBlock(0)});
}

bool TExtentCursor::Next(TExtent& extent)
{
  while (!Levels.empty()) {
    TLevel& level = Levels.back();
    if (level.Index >= level.Node.Header.Entries) {
      Levels.pop_back();
      continue;
    }
    const int index = level.Index++;
    if (!level.Node.IsLeaf()) {
      Descend(level);
      continue;
    }
    const TExtent found = ReadExtent(level.Node.Entry(index));
    if (Checks.Usable(found, level.Node, index, LastEnd)) {
      LastEnd = found.End();
      extent = found;
      return true;
    }
  }
  return false;
}

void TExtentCursor::Descend(TLevel& parent)
{
  const int index = parent.Index - 1;
  if (!Checks.InOrder(parent.Node, index, parent.PreviousStart))
    return;
  parent.PreviousStart = parent.Node.Start(index);
  if (!Checks.InVolume(parent.Node, index))
    return;
  const TBlockNo child = parent.Node.Child(index);
  if (!Visited.insert(child).second) {
    Checks.Problem(TExtentChecks::IndexName(parent.Node, index) + ": reaches block " + std::to_string(child.Value()) +
                   " a second time (a loop); read as zeros");
    return;
  }
  TLevel level;
  if (Checks.ReadChild(parent.Node, index, level.Node))
    Levels.push_back(std::move(level)); // parent is not used past this point
}
