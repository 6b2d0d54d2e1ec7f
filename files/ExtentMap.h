#pragma once
// The ext4 extent tree as a file map: walked in file order through the
// extent cursor, looked up by halving (TExtentLookup), its blocks read
// through block locks and, on metadata_csum volumes, their checksums checked
// (a mismatch is a warning, the block still read). ext4 volumes are read
// only: every change raises.
#include "files/ExtentLookup.h"
#include "files/ExtentTree.h"
#include "files/FileMap.h"

#include <memory>

class TINode;

class TExtentMap : public TFileMap
{
public:
  explicit TExtentMap(TINode& inode);
  ~TExtentMap() override;

  TFileRun Lookup(TFileBlock logical) override;
  uint64_t Walk(TFileMapPolicy& policy, uint64_t size) override;
  // Logical block numbers are 32 bits.
  uint64_t MaxBlocks() const override { return uint64_t{1} << 32; }
  uint64_t MapBlocksFor(uint64_t dataBlocks) const override;
  TBlockNo Append(TFileBlock logical, int& mapBlocks) override;
  void Clear() override;
  // The root's header and every extent, in file order.
  void Dump() const override;

  // A cursor over the whole tree, as Walk reads it (policy may be null).
  TExtentCursor Cursor(TFileMapPolicy* policy) const;

private:
  [[noreturn]] void RefuseChange() const;

  TINode& INode;
  // Made on the first lookup; keeps the path of the last one.
  std::unique_ptr<TExtentLookup> Search;
};

// The tree blocks of an extent inode and how many fail their checksum (0 on
// volumes without metadata_csum, where nothing is checked).
struct TExtentBlockChecks
{
  int Blocks = 0;
  int Failed = 0;
};
TExtentBlockChecks CheckExtentBlocks(TINode& inode);
