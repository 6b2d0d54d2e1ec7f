/*
 * Collects the checksum results of one inode and words them as a single line. The record comes
 * first, then the blocks of an extent tree if the inode has one, then a directory's blocks, which
 * a walk policy reads and tallies straight into the caller's struct. Without metadata checksums
 * the collection ends before any of these.
 */
#include "files/ChecksumStates.h"

#include "volume/Block.h"
#include "volume/Checksum.h"
#include "volume/LinuxPartition.h"
#include "files/ExtentMap.h"
#include "files/FileMap.h"
#include "files/INode.h"
#include "files/InlineData.h"

namespace {

class TDirectoryBlockChecker : public TFileMapPolicy
{
public:
  // One seed serves the whole walk, as it depends on the volume, inode number and generation but
  // not on the block.
  TDirectoryBlockChecker(TINode& dir, TChecksumStates& states)
    : Volume(dir.Volume), States(states),
      Seed(INodeSeed(MetadataChecksumSeed(dir.Volume.Geometry().Superblock()), dir.InodeNumber.Value(), dir.Rec.i_generation()))
  {
  }

  uint64_t Leaf(TBlockNo number, uint64_t) override
  {
    TBlock block(Volume, number);
    ++States.DirectoryBlocks;
    if (DirectoryBlockChecksum(block.Data(), block.Size(), Seed) == TChecksum::Fails)
      ++States.DirectoryBlocksFailing;
    block.Release();
    // Accounts for a full block whatever remains; the walk ends once the size is reached.
    return static_cast<uint64_t>(Volume.Geometry().BlockSize());
  }

private:
  TLinuxPartition& Volume;
  TChecksumStates& States;
  uint32_t Seed;
};

// The noun follows the total and the verb the failing count, hence "1 of 12 directory blocks does
// not hold".
std::string Count(int failing, int all, const std::string& what)
{
  const std::string plural = all == 1 ? what : what + "s";
  if (failing == 0)
    return std::to_string(all) + " " + plural + (all == 1 ? " holds" : " hold");
  return std::to_string(failing) + " of " + std::to_string(all) + " " + plural +
         (failing == 1 ? " does not hold" : " do not hold");
}

} // namespace

TChecksumStates ChecksumStatesOf(TINode& inode)
{
  TChecksumStates states;
  states.Kept = inode.Volume.Geometry().Superblock().HasMetadataChecksums();
  if (!states.Kept)
    return states;
  states.Record = inode.Checksum();
  if (dynamic_cast<TExtentMap*>(&inode.Map())) {
    const TExtentBlockChecks checks = CheckExtentBlocks(inode);
    states.ExtentBlocks = checks.Blocks;
    states.ExtentBlocksFailing = checks.Failed;
  }
  // Inline entries lie in the inode itself, so there are no directory blocks to walk.
  if (inode.Rec.IsDirectory() && !KeepsDataInline(inode)) {
    TDirectoryBlockChecker checker(inode, states);
    WalkFileMap(inode, checker);
  }
  return states;
}

std::string ChecksumSummary(const TChecksumStates& s)
{
  if (!s.Kept)
    return "none kept";
  std::string text = "inode " + ChecksumText(s.Record);
  if (s.ExtentBlocks > 0)
    text += ", " + Count(s.ExtentBlocksFailing, s.ExtentBlocks, "extent block");
  if (s.DirectoryBlocks > 0)
    text += ", " + Count(s.DirectoryBlocksFailing, s.DirectoryBlocks, "directory block");
  return text;
}
