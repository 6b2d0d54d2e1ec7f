// Deleting a folder of a corrupt image whose entries name things that do not
// belong to it: another folder (its ".." names its real parent), the root, a
// reserved inode. Only the folder goes; what the entries name is left as it is.
#include "engine/Block.h"
#include "engine/LinuxPartition.h"
#include "files/INode.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr uint32_t Root = 2;
constexpr uint32_t ResizeINode = 7;

class CorruptTree : public testing::Test
{
protected:
  void SetUp() override
  {
    WriteHostFile(Dir / "tree/keep/data", "kept bytes");
    WriteHostFile(Dir / "tree/sub/f", "goes");
    MakeExt2(Image, "8192", {"-t", "ext2", "-b", "1024"}, Dir / "tree");
    Volume = std::make_unique<TLinuxPartition>(Image, -1, 0, 0, 0, 512, "");
    Volume->EnableWriting();
    Volume->Open();
  }

  uint32_t InodeOf(const std::string& path)
  {
    std::string out = Debugfs(Image, "stat " + path);
    size_t at = out.find("Inode: ");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(out.substr(at + 7)));
  }

  // An entry as a damaged image holds it: it names the inode, but the inode's
  // link count does not know of it.
  void StrayEntry(uint32_t directory, uint32_t n, const std::string& name)
  {
    uint16_t links;
    {
      TINode inode(*Volume, n);
      links = inode.Rec.i_links_count();
    }
    Volume->LinkINode(directory, n, name);
    TINode inode(*Volume, n);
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
  const uint32_t sub = InodeOf("/sub");
  StrayEntry(sub, InodeOf("/keep"), "keep again");
  StrayEntry(sub, Root, "root again");
  Volume->RemoveDirectory(Root, sub);
  CloseAndCheck();
}

TEST_F(CorruptTree, AReservedInodeIsNeverDeleted)
{
  const uint32_t sub = InodeOf("/sub");
  StrayEntry(sub, ResizeINode, "resize");
  StrayEntry(Root, ResizeINode, "resize");
  Volume->RemoveFile(Root, ResizeINode);
  Volume->RemoveDirectory(Root, sub);
  CloseAndCheck();
  EXPECT_NE(Debugfs(Image, "stat /resize").find("File not found"), std::string::npos) << "the entry stayed";
}

} // namespace
