/*
 * Walks a volume depth first from inode 2, so the engine's reading code runs on whatever the image
 * holds. A directory is listed in full, then its entries are read one by one and subdirectories
 * descended into. One inode budget serves the whole recursion, while the path of entered
 * directories stops loops. An engine error skips only the directory or entry that raised it.
 */
#include "fuzz/VolumeWalk.h"

#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/DumpINode.h"
#include "files/FileData.h"
#include "files/FileMap.h"
#include "files/INode.h"
#include "files/TreePath.h"

namespace {

// Stops a read after its byte budget; holes cost nothing past it either.
class TBoundedSink : public TDataSink
{
public:
  explicit TBoundedSink(unsigned long long limit) : Left(limit) {}
  void Write(const uint8_t*, size_t count) override { Left = count >= Left ? 0 : Left - count; }
  bool Cancelled() override { return Left == 0; }

private:
  unsigned long long Left;
};

class TWalk
{
public:
  TWalk(TLinuxPartition& volume, const TWalkBounds& bounds) : Volume(volume), Bounds(bounds), Budget(bounds.Inodes) {}

  void Directory(TINodeNo n, int depth)
  {
    if (depth > Bounds.Depth || Path.Contains(n))
      return;
    auto step = Path.Enter(n);
    TEntryList entries;
    try {
      TINode dir(Volume, n);
      TDirectory(Volume, dir).ReadEntries(entries);
    } catch (const EEngineError&) {
      return;
    }
    for (const TDirEntry& e : entries) {
      // Dot entries use up budget too. With 2000, the 2001st entry returns, and every outer level
      // then returns at its next entry.
      if (Budget-- <= 0)
        return;
      if (e.Name == "." || e.Name == "..")
        continue;
      bool isDirectory = false;
      try {
        TINode inode(Volume, e.InodeNumber);
        DumpINode(inode);
        if (inode.Rec.IsSymbolicLink()) {
          (void)SymbolicLinkTarget(inode);
        } else if (inode.Rec.IsDirectory()) {
          isDirectory = true;
        } else if (inode.Rec.IsRegular()) {
          TBoundedSink sink(Bounds.FileBytes);
          ReadINodeData(inode, sink);
          LookUp(inode);
        }
      } catch (const EEngineError&) {
        continue;
      }
      if (isDirectory)
        Directory(e.InodeNumber, depth + 1);
    }
  }

private:
  // A few lookups out of file order, as random reads make them.
  void LookUp(TINode& inode)
  {
    if (!inode.HasDataBlocks())
      return;
    // A 10000-byte file in 4096-byte blocks gives 3, so blocks 2, 1, 0, 1 and 8 are looked up, the
    // last one past the end.
    const uint64_t blocks = inode.Size() / static_cast<uint64_t>(Volume.Geometry().BlockSize()) + 1;
    for (uint64_t k : {blocks - 1, blocks / 2, uint64_t{0}, blocks / 3, blocks + 5})
      (void)inode.Map().Lookup(TFileBlock(k));
  }

  TLinuxPartition& Volume;
  const TWalkBounds& Bounds;
  int Budget;
  TTreePath Path;
};

} // namespace

void WalkVolume(TLinuxPartition& volume, const TWalkBounds& bounds)
{
  TWalk(volume, bounds).Directory(TINodeNo(2), 0);
}
