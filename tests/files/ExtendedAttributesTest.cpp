// Extended attributes read from the inode body, the attribute block and value
// inodes, held to what debugfs reads back; damage is named and the rest reads.
#include "volume/LinuxPartition.h"
#include "files/ExtendedAttributes.h"
#include "files/INode.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

// The number starts 7 characters past the label, just after "Inode: ", and stoul stops at the
// first character that is no digit, so the rest of the stat output can stay attached.
TINodeNo InodeOf(const std::string& image, const std::string& path)
{
  const std::string text = Debugfs(image, "stat " + path);
  return TINodeNo(static_cast<uint32_t>(std::stoul(text.substr(text.find("Inode: ") + 7))));
}

// Opens the image afresh on each call, so a test sees what debugfs or a direct write has put there
// before. The map drops the order the attributes come in; of two with the same name the later
// would win.
std::map<std::string, std::string> Read(const std::string& image, const std::string& path)
{
  TLinuxPartition volume(image);
  volume.Open();
  TINode inode(volume, InodeOf(image, path));
  std::map<std::string, std::string> found;
  for (const TExtendedAttribute& a : ExtendedAttributes(inode))
    found[a.Name] = a.Value;
  return found;
}

} // namespace

TEST(ExtendedAttributes, FromTheBodyTheBlockAndAValueInode)
{
  TTempDir dir;
  const std::string image = dir / "v.img";
  // The ea_inode feature lets a value live in an inode of its own, and inodes of 256 bytes have
  // room for attributes behind the first 128.
  MakeExt2(image, "8192", {"-t", "ext4", "-O", "ea_inode", "-I", "256", "-b", "1024"});
  WriteHostFile(dir / "one", "x");
  Debugfs(image, "write " + (dir / "one") + " f", true);
  // debugfs takes one block's worth of the file: too much for the attribute
  // block, so the value goes into an inode of its own.
  WriteHostFile(dir / "big", std::string(4096, 'v'));
  // 300 bytes cannot fit in an inode of 256, so this value has to go to the attribute block.
  WriteHostFile(dir / "block", std::string(300, 'b'));
  Debugfs(image, "ea_set -f " + (dir / "big") + " /f user.huge", true);
  Debugfs(image, "ea_set -f " + (dir / "block") + " /f trusted.block", true);
  Debugfs(image, "ea_set /f user.small s", true);
  // How much of the 4096 bytes was stored is up to debugfs, so the value it reads back is the one
  // to compare with, not the file written above.
  Debugfs(image, "ea_get -f " + (dir / "huge.back") + " /f user.huge");
  // debugfs leaves i_blocks short of the attribute block: e2fsck mends that.
  ::Run({"e2fsck", "-fy", image});
  ASSERT_TRUE(E2fsckClean(image));
  // Makes sure the inode really has an attribute block; without one the test would pass over that
  // source.
  ASSERT_EQ(Debugfs(image, "stat /f").find("File ACL: 0"), std::string::npos);
  // A value of a whole block cannot share the 1024-byte attribute block with its header, so it
  // must have come from a value inode.
  ASSERT_GE(ReadHostFile(dir / "huge.back").size(), 1024u);
  const auto found = Read(image, "/f");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found.at("user.small"), "s");
  EXPECT_EQ(found.at("trusted.block"), std::string(300, 'b'));
  EXPECT_EQ(found.at("user.huge"), ReadHostFile(dir / "huge.back"));
}

TEST(ExtendedAttributes, ABlockThatIsNoAttributeBlockIsNamedAndTheBodyStillReads)
{
  TTempDir dir;
  const std::string image = dir / "v.img";
  MakeExt2(image, "4096", {"-t", "ext4", "-I", "256", "-b", "1024"});
  WriteHostFile(dir / "one", "x");
  WriteHostFile(dir / "block", std::string(300, 'b'));
  Debugfs(image, "write " + (dir / "one") + " f", true);
  Debugfs(image, "ea_set /f user.small s", true);
  Debugfs(image, "ea_set -f " + (dir / "block") + " /f user.block", true);
  const std::string stat = Debugfs(image, "stat /f");
  const uint64_t block = std::stoull(stat.substr(stat.find("File ACL: ") + 10));
  // Zero means no attribute block, and the write below would then land at the start of the image.
  ASSERT_NE(block, 0u);
  {
    // Opening for both in and out keeps the image's contents. The braces close the stream, so the
    // change is on disk before Read opens the image.
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(block * 1024));
    // Clears the magic number that opens an attribute block. The length is given because the text
    // is nothing but zero bytes.
    f.write("\0\0\0\0", 4);
  }
  TLogRecorder log;
  const auto found = Read(image, "/f");
  // user.block is lost with its block; user.small sits in the inode body and must still come
  // through.
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"user.small", "s"}}));
  bool named = false;
  for (const std::string& line : log.Lines)
    named |= line.find("block " + std::to_string(block) + " is no attribute block") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST(ExtendedAttributes, AclsComeInTheHostsForm)
{
  auto bytes = [](std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
      s += static_cast<char>(b);
    return s;
  };
  // version 1; owner rw-, user 1234 rwx, group r--, mask rwx, other r--.
  const std::string disk = bytes({1, 0, 0, 0, 1, 0, 6, 0, 2, 0, 7, 0, 0xd2, 4, 0, 0, 4, 0, 4, 0, 0x10, 0, 7, 0, 0x20, 0, 4, 0});
  // The host's form is version 2 and gives every entry an id, with 0xffffffff where there is none.
  // So each entry takes 8 bytes, 4 + 5 * 8 = 44 in all, against 28 on disk, where only the named
  // user's entry stores its id (0xd2, 4 is 1234).
  const std::string host = bytes({2, 0, 0, 0, 1, 0, 6, 0, 0xff, 0xff, 0xff, 0xff, 2, 0, 7, 0, 0xd2, 4, 0, 0,
                                  4, 0, 4, 0, 0xff, 0xff, 0xff, 0xff, 0x10, 0, 7, 0, 0xff, 0xff, 0xff, 0xff,
                                  0x20, 0, 4, 0, 0xff, 0xff, 0xff, 0xff});
  EXPECT_EQ(PosixAclFromDisk(disk), host);
  // Each of these must give an empty string rather than the entries read so far. Cutting 2 bytes,
  // for example, leaves four good entries and half of the fifth, and the whole list is still
  // refused.
  const struct
  {
    const char* Why;
    std::string Bytes;
  } refused[] = {
    {"empty", ""},
    {"version 2 is the host's, not the disk's", host},
    {"an entry cut short", disk.substr(0, disk.size() - 2)},
    {"a user entry without its id", bytes({1, 0, 0, 0, 2, 0, 7, 0})},
    {"an unknown tag", bytes({1, 0, 0, 0, 0x40, 0, 7, 0})},
  };
  for (const auto& c : refused)
    EXPECT_EQ(PosixAclFromDisk(c.Bytes), "") << c.Why;
}
