// Creating, linking, unlinking, renaming and deleting, read back by debugfs and
// checked by e2fsck after every scenario.
#include "WriteFixture.h"

#include "volume/Block.h"
#include "volume/EngineError.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "support/Run.h"

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Drives the operations that tie names to inodes, and checks that link counts, free counts and the
// group's directory count agree with the names left behind. Scenarios that should fail compare the
// counts before and after, since a refused or half-done change has to give back all it took. Frees
// count only once they are written, so those comparisons follow a WriteBack().Flush(). Where a
// tool has to build or edit the image, the volume is closed for it and then reopened.
class Namespace : public TWriteTest
{
};

constexpr TINodeNo Root(2);

// The inode is released on return, so a later change to the same record does not meet a copy still
// held here.
uint32_t LinksOf(TLinuxPartition& volume, TINodeNo n)
{
  TINode inode(volume, TINodeNo(n));
  return inode.Rec.i_links_count();
}

TEST_P(Namespace, NestedDirectories)
{
  Make("8192");
  const uint32_t rootLinks = LinksOf(Volume(), Root);
  const int usedDirs = Volume().Geometry().GroupDescriptor(TGroupNo(1)).bg_used_dirs_count();
  TINodeNo a = MakeDirectory(Volume(), Root, "a");
  EXPECT_EQ(a, 17u); // the first free inode from 17 on
  TINodeNo b = MakeDirectory(Volume(), a, "b");
  TINodeNo c = MakeDirectory(Volume(), b, "c");
  WriteFile(c, "leaf", "leaf\n");
  EXPECT_EQ(Names(c), (std::vector<std::string>{".", "..", "leaf"}));
  EXPECT_EQ(Lookup(c, ".."), b);
  // The group descriptor counts directories apart from used inodes, and a, b and c add one each.
  EXPECT_EQ(Volume().Geometry().GroupDescriptor(TGroupNo(1)).bg_used_dirs_count(), usedDirs + 3);
  Check();
  // A directory has one link from its parent, one from its own "." and one from the ".." of each
  // subdirectory. So the root gains one for a, a and b have three, and c has two.
  EXPECT_EQ(DebugfsLinks("/"), static_cast<int>(rootLinks) + 1);
  EXPECT_EQ(DebugfsLinks("/a"), 3);
  EXPECT_EQ(DebugfsLinks("/a/b"), 3);
  EXPECT_EQ(DebugfsLinks("/a/b/c"), 2);
  EXPECT_EQ(DebugfsBytes("/a/b/c/leaf"), "leaf\n");
}

TEST_P(Namespace, AFileWithTwoLinksRemovedTwice)
{
  Make("8192");
  const uint32_t freeBlocks = Volume().Geometry().Superblock().s_free_blocks_count();
  const uint32_t freeInodes = Volume().Geometry().Superblock().s_free_inodes_count();
  TINodeNo dir = MakeDirectory(Volume(), Root, "other");
  // Fourteen blocks reach past the 12 direct ones, so the last removal must free a pointer block
  // as well.
  const std::string bytes = Pattern(14 * BlockSize(), 3);
  TINodeNo f = WriteFile(Root, "f", bytes);
  LinkINode(Volume(), dir, f, "/host/path/g"); // a path enters its last part
  RemoveFile(Volume(), Root, f);
  // The first removal takes only the name and one link. The inode and its blocks must stay for the
  // second name.
  EXPECT_EQ(LinksOf(Volume(), f), 1u);
  Check();
  EXPECT_FALSE(DebugfsFinds("/f"));
  EXPECT_EQ(DebugfsLinks("/other/g"), 1);
  EXPECT_EQ(DebugfsBytes("/other/g"), bytes);

  RemoveFile(Volume(), dir, f);
  RemoveDirectory(Volume(), Root, dir);
  Volume().WriteBack().Flush(); // frees count once written
  // Both counts return to their start only if the data, the pointer block, both inodes and the
  // directory's block were all freed.
  EXPECT_EQ(Volume().Geometry().Superblock().s_free_blocks_count(), freeBlocks);
  EXPECT_EQ(Volume().Geometry().Superblock().s_free_inodes_count(), freeInodes);
  Check();
  EXPECT_FALSE(DebugfsFinds("/other"));
}

TEST_P(Namespace, DeletingATree)
{
  const size_t bs = static_cast<size_t>(BlockSize());
  fs::path host = Dir.Path() / "host";
  WriteHostFile(host / "tree" / "small", "small");
  // At 1 KB this is 270 blocks, two of them behind the double indirect block, so the delete has to
  // walk two levels of pointers.
  WriteHostFile(host / "tree" / "indirect", Pattern((12 + bs / 4 + 2) * bs, 1));
  WriteHostFile(host / "tree" / "sub" / "deeper" / "leaf", "leaf");
  fs::create_directories(host / "tree" / "empty");
  fs::create_symlink("small", host / "tree" / "fastlink");
  fs::create_symlink(std::string(100, 'x'), host / "tree" / "slowlink"); // past the 60 bytes of the map
  WriteHostFile(host / "keep", "kept");
  Make("16384", {}, host.string());
  Vol.reset();
  ::Run({"debugfs", "-w", "-f", "-", Image}, "cd tree\nmknod char c 1 3\nmknod block b 7 0\nmknod pipe p\n");
  // Devices and the short link use the map for other things than block numbers. Block device 7, 0
  // is stored as 7 * 256 = 1792, and a delete that followed it would free a block belonging to
  // something else, which e2fsck would report.
  Reopen();
  const TINodeNo tree = Lookup(Root, "tree");
  // A node that debugfs failed to make would quietly drop its case from the test, so each must be
  // there before the delete.
  for (const char* name : {"char", "block", "pipe", "fastlink", "slowlink", "sub", "empty"})
    ASSERT_NE(Lookup(TINodeNo(tree), name), 0u) << name;
  const uint32_t rootLinks = LinksOf(Volume(), Root);
  RemoveDirectory(Volume(), Root, tree);
  // The root loses the link held by the tree's "..". The links of deeper directories ended on
  // parents that are gone as well.
  EXPECT_EQ(LinksOf(Volume(), Root), rootLinks - 1);
  Check();
  EXPECT_FALSE(DebugfsFinds("/tree"));
  EXPECT_EQ(DebugfsBytes("/keep"), "kept");
}

TEST_P(Namespace, ALinkCountOfZeroDoesNotWrap)
{
  Make("8192");
  TINodeNo f = WriteFile(Root, "f", "x");
  {
    TINode inode(Volume(), f);
    // The name still exists, so this count is wrong on purpose. Taking one from zero in a 16-bit
    // field would give 65535, and the file would seem to be in use.
    inode.Rec.Set_i_links_count(0);
    inode.Modified = true;
  }
  UnlinkINode(Volume(), Root, f);
  EXPECT_EQ(LinksOf(Volume(), f), 0u);
  // Unlinking removed the name but left the inode allocated, so it is deleted on its own before
  // e2fsck looks.
  DeleteINode(Volume(), f);
  Check();
  EXPECT_FALSE(DebugfsFinds("/f"));
}

TEST_P(Namespace, TooManyLinksAreRefusedBeforeAnythingChanges)
{
  Make("8192");
  const TINodeNo d = MakeDirectory(Volume(), Root, "d");
  const TINodeNo f = WriteFile(Root, "f", "x");
  // The inner scope ends before the next operation, which then reads the changed count from the
  // volume and not beside a copy held here.
  auto setLinks = [&](TINodeNo n, uint16_t links) {
    TINode inode(Volume(), n);
    inode.Rec.Set_i_links_count(links);
    inode.Modified = true;
  };
  // 32000 is the most links ext2 allows. A subfolder needs another one on its parent for its "..",
  // and a new name needs one on the file.
  setLinks(d, 32000);
  setLinks(f, 32000);
  // Pending frees are written first, so that the counts below are settled and the later comparison
  // is not moved by them.
  Volume().WriteBack().Flush();
  const uint32_t freeBlocks = Volume().Geometry().Superblock().s_free_blocks_count();
  const uint32_t freeInodes = Volume().Geometry().Superblock().s_free_inodes_count();
  const struct
  {
    const char* Name;
    std::function<void()> Change;
  } cases[] = {
    {"a folder in a folder of 32,000 links", [&] { MakeDirectory(Volume(), d, "sub"); }},
    {"a link to a file of 32,000 links", [&] { LinkINode(Volume(), d, f, "g"); }},
  };
  for (const auto& c : cases) {
    try {
      c.Change();
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const EEngineError& e) {
      EXPECT_EQ(std::string(e.what()), "Too many links") << c.Name;
    }
  }
  EXPECT_EQ(LinksOf(Volume(), d), 32000u);
  EXPECT_EQ(LinksOf(Volume(), f), 32000u);
  Volume().WriteBack().Flush();
  EXPECT_EQ(Volume().Geometry().Superblock().s_free_blocks_count(), freeBlocks);
  EXPECT_EQ(Volume().Geometry().Superblock().s_free_inodes_count(), freeInodes);
  // Puts back the true counts, two for an empty directory and one for a file with a single name,
  // as e2fsck would object to 32000.
  setLinks(d, 2);
  setLinks(f, 1);
  Check();
  EXPECT_TRUE(DebugfsNames("/d").empty());
}

TEST_P(Namespace, ADirectoryInsideItselfStopsTheDelete)
{
  Make("8192");
  TINodeNo a = MakeDirectory(Volume(), Root, "a");
  TINodeNo b = MakeDirectory(Volume(), a, "b");
  WriteFile(a, "first", "one");
  // Entered before the loop, so a delete that freed things as it walked would have lost this file
  // by the time it met the loop.
  WriteFile(b, "inner", "two");
  LinkINode(Volume(), b, a, "loop"); // what a corrupt image may hold
  try {
    RemoveDirectory(Volume(), Root, a);
    ADD_FAILURE() << "no error";
  } catch (const EEngineError& e) {
    EXPECT_EQ(std::string(e.what()), "Directory " + std::to_string(a.Value()) + " lies inside itself; delete stopped");
  }
  // Refused before anything was freed.
  Vol.reset();
  // Only the contents are checked, because a directory with two names is damage that e2fsck would
  // report by itself.
  EXPECT_EQ(DebugfsBytes("/a/first"), "one");
  EXPECT_EQ(DebugfsBytes("/a/b/inner"), "two");
}

TEST_P(Namespace, RunningOutOfInodes)
{
  Make("8192", {"-N", "64"});
  TLogRecorder log(dlOff);
  uint32_t made = 0;
  // Creating reports a lack of inodes by returning zero and logging, while MakeDirectory below
  // throws. The limit of 200 only ends the loop if it fails to run out.
  for (int i = 0; i < 200 && CreateFileINode(Volume(), Root, "f" + std::to_string(i)) != 0; ++i)
    ++made;
  EXPECT_GT(made, 0u);
  // Fewer than 64 files fit, since reserved inodes and lost+found use some of them.
  EXPECT_LT(made, 64u);
  EXPECT_TRUE(log.Contains("Error allocating new INode: No more free INodes in group 1"));
  EXPECT_THROW(MakeDirectory(Volume(), Root, "d"), EEngineError);
  Check();
  EXPECT_EQ(DebugfsNames("/").size(), made + 1); // and lost+found
}

TEST_P(Namespace, CreatingOnAFullVolumeTakesItBack)
{
  Make(BlockSize() == 1024 ? "2048" : "8192");
  TINodeNo dir = MakeDirectory(Volume(), Root, "d");
  TINodeNo one = WriteFile(Root, "one", "1");
  TINodeNo filler = CreateFileINode(Volume(), Root, "filler");
  try {
    TINode file(Volume(), filler);
    // Takes every free block, so from here on a directory can gain entries only in the room left
    // in its own block.
    for (;;)
      file.AddBlock();
  } catch (const EEngineError&) {
  }
  TLogRecorder log(dlOff);
  std::vector<std::string> names;
  // At 1 KB each record takes 16 bytes, so 62 names fill the 1000 bytes after the dots and entry62
  // is the first to need a new block.
  for (int i = 0; i < BlockSize(); ++i) {
    std::string name = "entry" + std::to_string(i);
    uint32_t freeInodes = Volume().Geometry().Superblock().s_free_inodes_count();
    if (CreateFileINode(Volume(), dir, name) == 0) {
      Volume().WriteBack().Flush(); // what was taken back is free once written
      EXPECT_EQ(Volume().Geometry().Superblock().s_free_inodes_count(), freeInodes);
      break;
    }
    // Reached only after success, so the refused name is not in the list that debugfs must match
    // at the end.
    names.push_back(name);
  }
  EXPECT_TRUE(log.Contains("Error linking INode, deleting it..."));
  EXPECT_TRUE(log.Contains("No more free Blocks in group 1"));
  const uint32_t freeInodes = Volume().Geometry().Superblock().s_free_inodes_count();
  // Here an inode can be had but no block for the new directory, so the inode has to go back.
  EXPECT_THROW(MakeDirectory(Volume(), Root, "more"), EEngineError);
  Volume().WriteBack().Flush();
  EXPECT_EQ(Volume().Geometry().Superblock().s_free_inodes_count(), freeInodes);
  // A fresh open rewrites the directory in full: refused before a block goes.
  Reopen();
  EXPECT_EQ(CreateFileINode(Volume(), dir, "again"), 0u);
  // With one block free, the new directory gets it and then cannot be
  // entered in the full directory: everything goes back.
  RemoveFile(Volume(), Root, one);
  // The deleted file's block can be handed out only once its freeing is written, and the next step
  // needs exactly that block.
  Volume().WriteBack().Flush();
  const uint32_t freeBlocks = Volume().Geometry().Superblock().s_free_blocks_count();
  const int usedDirs = Volume().Geometry().GroupDescriptor(TGroupNo(1)).bg_used_dirs_count();
  EXPECT_THROW(MakeDirectory(Volume(), dir, "sub"), EEngineError);
  Volume().WriteBack().Flush();
  EXPECT_EQ(Volume().Geometry().Superblock().s_free_blocks_count(), freeBlocks);
  // One more than before, for the inode of the deleted file. The failed directory's own inode must
  // be back as well.
  EXPECT_EQ(Volume().Geometry().Superblock().s_free_inodes_count(), freeInodes + 1);
  EXPECT_EQ(Volume().Geometry().GroupDescriptor(TGroupNo(1)).bg_used_dirs_count(), usedDirs);
  Check();
  EXPECT_EQ(DebugfsNames("/d"), names);
  EXPECT_FALSE(DebugfsFinds("/one"));
}

TEST_P(Namespace, DeletingFilesWithExtendedAttributes)
{
  if (!Revision1())
    GTEST_SKIP() << "extended attributes need ext_attr";
  fs::path host = Dir.Path() / "host";
  WriteHostFile(host / "small", "s");
  WriteHostFile(host / "large", "l");
  Make("8192", {}, "");
  Vol.reset();
  // Attributes made by Linux: in the inode, and in a block of their own.
  ::Run({"setfattr", "-n", "user.note", "-v", "hello", (host / "small").string()});
  ::Run({"setfattr", "-n", "user.big", "-v", std::string(BlockSize() / 2, 'v'), (host / "large").string()});
  MakeExt2(Image, "8192", {"-b", std::to_string(BlockSize()), "-t", "ext2"}, host.string());
  ::Debugfs(Image, "write /dev/null shared", true);
  Reopen();
  TINodeNo large = Lookup(Root, "large");
  TINodeNo shared = Lookup(Root, "shared");
  uint32_t block;
  {
    // A second inode sharing the attribute block, as the kernel shares them.
    TINode first(Volume(), large);
    block = first.Rec.i_file_acl();
    // A value of half a block is too large for the inode, so it should have a block of its own.
    // Zero would mean there is nothing to share.
    ASSERT_NE(block, 0u);
    TINode second(Volume(), shared);
    second.Rec.Set_i_file_acl(block);
    // Every inode that uses the attribute block counts it among its own sectors, two at 1 KB, and
    // e2fsck compares that figure.
    second.Rec.Set_i_blocks(second.Rec.i_blocks() + static_cast<uint32_t>(BlockSize() / 512));
    second.Modified = true;
    TBlock attributes(Volume(), TBlockNo(block));
    // Bytes 4 to 7 of an attribute block hold its reference count, which must match the two inodes
    // now naming it.
    Put32(attributes.Data() + 4, 2);
    attributes.Modified = true;
    attributes.Release();
  }
  Check();
  RemoveFile(Volume(), Root, large);
  {
    TBlock attributes(Volume(), TBlockNo(block));
    // The first delete only lowers the count, because freeing the block now would take the
    // attributes from the other file.
    EXPECT_EQ(Get32(attributes.Data() + 4), 1u);
  }
  Check();
  RemoveFile(Volume(), Root, shared);
  RemoveFile(Volume(), Root, Lookup(Root, "small"));
  Check();
  // With the last user gone the block itself must be free, not merely left with a count of zero.
  EXPECT_EQ(Debugfs("testb " + std::to_string(block)).find("marked in use"), std::string::npos);
}

INSTANTIATE_LAYOUTS(Namespace);

} // namespace
