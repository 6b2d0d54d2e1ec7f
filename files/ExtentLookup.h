#pragma once
// The extent tree searched by file block, as the kernel searches it: each
// node on the way by halving its entries. The path of the last search stays,
// so that the next one near it (a sequential read) reads no node again, and
// any one reads at most one node per level below the root. Each node is
// checked whole when it is read, with the cursor's checks: the entries left
// out read as holes, and their problems are reported once. The last few dozen
// nodes stay checked, so that random reads in a file of some thousands of
// extents read each node once.
#include "files/ExtentTree.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// What lies at a file block: the extent that holds it, or a hole up to End
// (exclusive; the hole may go on past it).
struct TExtentPlace
{
  bool Found = false;
  TExtent Extent;
  TFileBlock End{};
};

class TExtentLookup
{
public:
  // root: the 60 bytes of i_block.
  TExtentLookup(const uint8_t* root, TExtentSource source);

  // logical must lie below 2^32. Errors of the source's reads pass out.
  TExtentPlace Find(TFileBlock logical);

  // Tree blocks read so far.
  int BlocksRead() const { return Checks.BlocksRead(); }

private:
  struct TChild
  {
    int Entry = 0;
    TFileBlock Low{};
    TFileBlock High{};
  };
  // A node on the path with its entries that passed the checks, in file order.
  struct TStep
  {
    TExtentNode Node;
    int Entry = 0;                // of the parent, that names this node
    std::vector<TChild> Children; // of an index node
    std::vector<TExtent> Extents; // of a leaf
  };

  std::shared_ptr<const TStep> Checked(TExtentNode node, int entry);
  // The node parent's entry names, checked, from the kept ones if it is
  // there; null when it cannot be used.
  std::shared_ptr<const TStep> Child(const TStep& parent, const TChild& child);
  static TExtentPlace InLeaf(const TStep& leaf, TFileBlock logical);

  // Blocks whose checksum was verified: a mismatch is reported once, not
  // at every search that reads the block again.
  std::shared_ptr<std::unordered_set<TBlockNo>> Verified;
  TExtentChecks Checks;
  std::vector<std::shared_ptr<const TStep>> Path; // from the root; empty when the root is unusable
  std::unordered_map<TBlockNo, std::shared_ptr<const TStep>> Kept;
};
