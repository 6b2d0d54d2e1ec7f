#include "files/ExtentLookup.h"

#include <algorithm>

namespace {

// Checked nodes kept besides the path: every leaf of a file of some twenty
// thousand extents with 4 KiB blocks, in about half a megabyte.
constexpr size_t KeptNodes = 64;

TExtentSource VerifiedOnce(TExtentSource source, const std::shared_ptr<std::unordered_set<TBlockNo>>& verified)
{
  if (source.CheckBlock)
    source.CheckBlock = [check = std::move(source.CheckBlock), verified](TBlockNo block, const uint8_t* data) {
      if (verified->insert(block).second)
        check(block, data);
    };
  return source;
}

} // namespace

TExtentLookup::TExtentLookup(const uint8_t* root, TExtentSource source)
  : Verified(std::make_shared<std::unordered_set<TBlockNo>>()), Checks(VerifiedOnce(std::move(source), Verified))
{
  TExtentNode node;
  if (Checks.ReadRoot(root, node))
    Path.push_back(Checked(std::move(node), 0));
}

std::shared_ptr<const TExtentLookup::TStep> TExtentLookup::Checked(TExtentNode node, int entry)
{
  auto step = std::make_shared<TStep>();
  step->Node = std::move(node);
  step->Entry = entry;
  const TExtentNode& n = step->Node;
  if (n.IsLeaf()) {
    TFileBlock lastEnd{};
    for (int i = 0; i < n.Header.Entries; ++i) {
      const TExtent e = ReadExtent(n.Entry(i));
      if (Checks.Usable(e, n, i, lastEnd)) {
        lastEnd = e.End();
        step->Extents.push_back(e);
      }
    }
    step->Node.Bytes = {}; // all a leaf holds is in Extents now
    return step;
  }
  TFileBlock previous{};
  for (int i = 0; i < n.Header.Entries; ++i) {
    if (!Checks.InOrder(n, i, previous))
      continue;
    previous = n.Start(i);
    if (!Checks.InVolume(n, i))
      continue;
    const auto [low, high] = n.ChildRange(i);
    step->Children.push_back({i, low, high});
  }
  return step;
}

std::shared_ptr<const TExtentLookup::TStep> TExtentLookup::Child(const TStep& parent, const TChild& child)
{
  const TBlockNo block = parent.Node.Child(child.Entry);
  // A damaged tree may reach one block from two entries: what is kept of it
  // holds only for the range it was checked against.
  auto kept = Kept.find(block);
  if (kept != Kept.end() && kept->second->Node.Low == child.Low && kept->second->Node.High == child.High &&
      kept->second->Entry == child.Entry)
    return kept->second;
  TExtentNode node;
  if (!Checks.ReadChild(parent.Node, child.Entry, node))
    return nullptr;
  auto step = Checked(std::move(node), child.Entry);
  if (Kept.size() >= KeptNodes)
    Kept.clear();
  Kept[block] = step;
  return step;
}

TExtentPlace TExtentLookup::Find(TFileBlock logical)
{
  if (Path.empty())
    return {false, {}, TFileBlock(uint64_t{1} << 32)};
  // Each level is searched again (in memory): the node below is read only
  // when the search leads to another one than last time, so that the answer
  // never depends on the searches before it.
  for (size_t depth = 0;; ++depth) {
    const TStep& step = *Path[depth];
    if (step.Node.IsLeaf())
      return InLeaf(step, logical);
    const auto& children = step.Children;
    const auto after = std::upper_bound(children.begin(), children.end(), logical,
                                        [](TFileBlock block, const TChild& child) { return block < child.Low; });
    const TFileBlock nextLow = after == children.end() ? step.Node.High : after->Low;
    if (after == children.begin())
      return {false, {}, nextLow};
    const TChild child = *(after - 1);
    if (logical >= child.High)
      return {false, {}, nextLow};
    if (depth + 1 < Path.size() && Path[depth + 1]->Entry == child.Entry)
      continue;
    auto below = Child(step, child);
    Path.resize(depth + 1);
    if (!below)
      return {false, {}, child.High};
    Path.push_back(std::move(below));
  }
}

TExtentPlace TExtentLookup::InLeaf(const TStep& leaf, TFileBlock logical)
{
  const auto& extents = leaf.Extents;
  const auto after = std::upper_bound(extents.begin(), extents.end(), logical,
                                      [](TFileBlock block, const TExtent& e) { return block < e.Logical; });
  if (after != extents.begin() && logical < (after - 1)->End())
    return {true, *(after - 1), (after - 1)->End()};
  return {false, {}, after == extents.end() ? leaf.Node.High : after->Logical};
}
