// Deleting what a corrupt image names wrongly: a folder whose entries name
// another folder (its ".." names its real parent), the root or a reserved
// inode; a file whose block map names the filesystem's own blocks. Only the
// folder or the file goes; what it names wrongly is left as it is.
#include "volume/Block.h"
#include "volume/BlockGroup.h"
#include "volume/EngineError.h"
#include "volume/GroupDescriptor.h"
#include "volume/LinuxPartition.h"
#include "files/BlockMapEntries.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr TINodeNo Root(2);
constexpr TINodeNo ResizeINode(7);

class CorruptTree : public testing::Test
{
protected:
  void SetUp() override { Make({"-t", "ext2", "-b", "1024", "-g", "1024"}); }

  void Make(const std::vector<std::string>& options)
  {
    Volume.reset();
    WriteHostFile(Dir / "tree/keep/data", "kept bytes");
    WriteHostFile(Dir / "tree/sub/f", "goes");
    MakeExt2(Image, "8192", options, Dir / "tree");
    Volume = std::make_unique<TLinuxPartition>(Image);
    Volume->EnableWriting();
    Volume->Open();
  }

  TINodeNo InodeOf(const std::string& path)
  {
    std::string out = Debugfs(Image, "stat " + path);
    size_t at = out.find("Inode: ");
    return TINodeNo(at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(out.substr(at + 7))));
  }

  // An entry as a damaged image holds it: it names the inode, but the inode's
  // link count does not know of it.
  void StrayEntry(TINodeNo directory, TINodeNo n, const std::string& name)
  {
    uint16_t links;
    {
      TINode inode(*Volume, TINodeNo(n));
      links = inode.Rec.i_links_count();
    }
    LinkINode(*Volume, directory, n, name);
    TINode inode(*Volume, TINodeNo(n));
    inode.Rec.Set_i_links_count(links);
    inode.Modified = true;
  }

  void CloseAndCheck()
  {
    Volume.reset();
    std::string report;
    EXPECT_TRUE(E2fsckClean(Image, &report)) << report;
    EXPECT_EQ(Debugfs(Image, "cat /keep/data"), "kept bytes");
    EXPECT_NE(Debugfs(Image, "stat /sub").find("File not found"), std::string::npos) << "the folder stayed";
  }

  TTempDir Dir;
  std::string Image = Dir / "volume.img";
  TMessageRecorder Messages;
  TLogRecorder Log{dlOff};
  std::unique_ptr<TLinuxPartition> Volume;
};

TEST_F(CorruptTree, AFolderNamedFromElsewhereIsLeftAlone)
{
  const TINodeNo sub = InodeOf("/sub");
  StrayEntry(sub, InodeOf("/keep"), "keep again");
  StrayEntry(sub, Root, "root again");
  RemoveDirectory(*Volume, Root, sub);
  CloseAndCheck();
}

TEST_F(CorruptTree, AReservedInodeIsNeverDeleted)
{
  const TINodeNo sub = InodeOf("/sub");
  StrayEntry(sub, ResizeINode, "resize");
  StrayEntry(Root, ResizeINode, "resize");
  RemoveFile(*Volume, Root, ResizeINode);
  RemoveDirectory(*Volume, Root, sub);
  CloseAndCheck();
  EXPECT_NE(Debugfs(Image, "stat /resize").find("File not found"), std::string::npos) << "the entry stayed";
}

// Revision 0 has no s_first_ino: inodes 1 to 10 are the filesystem's.
TEST_F(CorruptTree, AReservedInodeOfRevision0IsNeverDeleted)
{
  Make({"-t", "ext2", "-r", "0", "-b", "1024", "-g", "1024"});
  const TINodeNo sub = InodeOf("/sub");
  for (TINodeNo n : {TINodeNo(3), TINodeNo(10)}) {
    SCOPED_TRACE(n.Value());
    StrayEntry(sub, n, "reserved " + std::to_string(n.Value()));
    StrayEntry(Root, n, "reserved " + std::to_string(n.Value()));
    RemoveFile(*Volume, Root, n);
  }
  RemoveDirectory(*Volume, Root, sub);
  CloseAndCheck();
}

// The file's second pointer names a block of the filesystem's own.
TEST_F(CorruptTree, MetadataBlocksNamedByAFileAreNeverFreed)
{
  const TSuperblock& s = Volume->Geometry().Superblock();
  const TGroupDescriptor g1 = Volume->Geometry().GroupDescriptor(TGroupNo(1));
  const struct
  {
    const char* Name;
    uint64_t Block;
  } cases[] = {
    {"superblock copy of group 2", s.s_first_data_block() + s.s_blocks_per_group()},
    {"descriptor table", s.s_first_data_block() + 1},
    {"block bitmap", g1.bg_block_bitmap()},
    {"inode bitmap", g1.bg_inode_bitmap()},
    {"inode table", g1.bg_inode_table() + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TINodeNo n = CreateFileINode(*Volume, Root, c.Name);
    {
      TINode file(*Volume, n);
      for (int i = 0; i < 2; ++i) {
        TBlock block(*Volume, file.AddBlock());
        block.Clear();
        block.Release();
      }
      Volume->Groups().FreeBlock(TBlockNo(file.Rec.i_block(1)));
      file.Rec.Set_i_block(1, c.Block);
      file.Modified = true;
    }
    RemoveFile(*Volume, Root, n);
  }
  Volume.reset();
  std::string report;
  EXPECT_TRUE(E2fsckClean(Image, &report)) << report;
}

// A damaged bitmap shows inode-table blocks as free: new data goes elsewhere.
TEST_F(CorruptTree, MetadataBlocksMarkedFreeAreNotHandedOut)
{
  const TSuperblock& s = Volume->Geometry().Superblock();
  const uint32_t table = Volume->Geometry().GroupDescriptor(TGroupNo(1)).bg_inode_table();
  {
    TBlockGroup& group = Volume->Groups().LockBlockGroup(TGroupNo(1));
    for (uint32_t b = table; b < table + 4; ++b)
      group.SetBlockAllocated(static_cast<int>(b - s.s_first_data_block()), false);
    Volume->Groups().UnLockBlockGroup(TGroupNo(1));
  }
  const std::string bytes(4 * 1024, 'd');
  const TINodeNo n = CreateFileINode(*Volume, Root, "new");
  {
    TINode file(*Volume, n);
    for (size_t at = 0; at < bytes.size(); at += 1024) {
      TBlock block(*Volume, file.AddBlock());
      std::copy_n(bytes.data() + at, 1024, block.Data());
      block.Modified = true;
      block.Release();
    }
  }
  Volume.reset();
  std::string report;
  EXPECT_TRUE(E2fsckClean(Image, &report)) << report;
  EXPECT_EQ(Debugfs(Image, "cat /keep/data"), "kept bytes");
  EXPECT_EQ(Debugfs(Image, "cat /new"), bytes);
}

// A damaged bitmap shows a live file's inode as free: a new file gets another.
TEST_F(CorruptTree, LiveInodesMarkedFreeAreNotHandedOut)
{
  const TINodeNo live = CreateFileINode(*Volume, Root, "live");
  {
    TINode inode(*Volume, live);
    TBlockGroup* group = Volume->Groups().LoadedBlockGroup(inode.Group);
    group->SetINodeAllocated(inode.Index, false);
  }
  const TINodeNo n = CreateFileINode(*Volume, Root, "new");
  EXPECT_NE(n, live);
  Volume.reset();
  std::string report;
  EXPECT_TRUE(E2fsckClean(Image, &report)) << report;
}

// A map naming blocks past the volume's end, directly and through a pointer
// block: deleting the file frees what it really holds and nothing twice.
TEST_F(CorruptTree, BlocksPastTheEndNamedByAFileAreLeftOut)
{
  const uint32_t beyond = Volume->Geometry().Superblock().s_blocks_count() + 5;
  for (int slot : {1, EXT2_IND_BLOCK}) {
    const std::string name = "beyond " + std::to_string(slot);
    SCOPED_TRACE(name);
    const TINodeNo n = CreateFileINode(*Volume, Root, name);
    {
      TINode file(*Volume, n);
      for (int i = 0; i < 14; ++i) {
        TBlock block(*Volume, file.AddBlock());
        block.Clear();
        block.Release();
      }
      if (slot == EXT2_IND_BLOCK) {
        TBlock single(*Volume, TBlockNo(file.Rec.i_block(slot)));
        Volume->Groups().FreeBlock(PointerEntry(single, 1));
        Volume->Groups().FreeBlock(PointerEntry(single, 2));
        single.Release();
      }
      Volume->Groups().FreeBlock(TBlockNo(file.Rec.i_block(slot)));
      file.Rec.Set_i_block(slot, beyond);
      file.Modified = true;
    }
    try {
      RemoveFile(*Volume, Root, n);
    } catch (const EEngineError& e) {
      ADD_FAILURE() << e.what();
    }
  }
  // What the deleted files held is handed out again, to one owner only.
  const TINodeNo n = CreateFileINode(*Volume, Root, "new");
  {
    TINode file(*Volume, n);
    for (int i = 0; i < 40; ++i) {
      TBlock block(*Volume, file.AddBlock());
      block.Clear();
      block.Release();
    }
  }
  Volume.reset();
  std::string report;
  EXPECT_TRUE(E2fsckClean(Image, &report)) << report;
}

} // namespace
