// Looking up one name: through a hashed index built by e2fsck -D with every
// hash version, signed and unsigned, with and without a seed, two levels
// deep; block by block in a linear folder; and past a damaged index.
#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/EntryLookup.h"
#include "files/HashedLookup.h"
#include "files/INode.h"
#include "support/Mounted.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr int BlockSize = 1024;

// 3,000 names long enough that 1 KiB blocks need a second index level, and
// some whose bytes past 0x7f hash differently signed and unsigned.
std::vector<std::string> FolderNames()
{
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i)
    names.push_back("a-rather-long-name-so-that-few-fit-in-one-block-" + std::to_string(i));
  for (int i = 0; i < 40; ++i)
    names.push_back("\xe9t\xe9-\xff" + std::to_string(i));
  return names;
}

// Built once per test program: mke2fs -d adds entries one scan at a time.
const std::string& BaseImage()
{
  static TTempDir dir;
  static const std::string image = [] {
    for (const std::string& name : FolderNames())
      WriteHostFile(dir.Path() / "tree" / "big" / name, "");
    const std::string path = dir / "base.img";
    MakeExt2(path, "8192", {"-t", "ext4", "-b", std::to_string(BlockSize), "-N", "4000"}, dir / "tree");
    return path;
  }();
  return image;
}

// name -> inode, as the listing reads them.
std::map<std::string, TINodeNo> Listed(TLinuxPartition& volume, TINode& dir)
{
  TEntryList list;
  TDirectory(volume, dir).ReadEntries(list);
  std::map<std::string, TINodeNo> names;
  for (const TDirEntry& e : list)
    names.emplace(e.Name, e.InodeNumber);
  return names;
}

TINodeNo BigFolder(TLinuxPartition& volume)
{
  TINode root(volume, TINodeNo(2));
  return FindEntry(root, "big");
}

class Lookup : public testing::Test
{
protected:
  // A copy of the base image, changed by the debugfs commands, then indexed
  // anew by e2fsck -D.
  std::string Indexed(const std::vector<std::string>& changes)
  {
    const std::string image = Dir / ("v" + std::to_string(++Copies) + ".img");
    fs::copy_file(BaseImage(), image);
    for (const std::string& change : changes)
      Debugfs(image, change, true);
    ::Run({"e2fsck", "-fyD", image});
    EXPECT_TRUE(E2fsckClean(image));
    return image;
  }

  TTempDir Dir;
  int Copies = 0;
};

TEST_F(Lookup, EveryNameIsFoundThroughTheIndexWithEveryHash)
{
  struct TCase
  {
    const char* Hash;
    int Flags; // 1 signed, 2 unsigned
    const char* Seed;
  };
  const TCase cases[] = {
    {"legacy", 1, "random"}, {"half_md4", 1, "random"}, {"tea", 1, "random"},
    {"legacy", 2, "random"}, {"half_md4", 2, "random"}, {"tea", 2, "random"},
    {"half_md4", 1, "null"}, {"tea", 2, "null"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Hash) + " flags " + std::to_string(c.Flags) + " seed " + c.Seed);
    const std::string image = Indexed({std::string("ssv def_hash_version ") + c.Hash,
                                       "ssv flags " + std::to_string(c.Flags), std::string("ssv hash_seed ") + c.Seed});
    const std::string tree = Debugfs(image, "htree /big");
    ASSERT_NE(tree.find("Indirect levels: 1"), std::string::npos) << tree.substr(0, 300);

    TLinuxPartition volume(image);
    volume.Open();
    TINode dir(volume, BigFolder(volume));
    ASSERT_TRUE(HasUsableIndex(dir));
    const std::map<std::string, TINodeNo> listed = Listed(volume, dir);
    ASSERT_EQ(listed.size(), FolderNames().size() + 2);
    TLogRecorder log(dlOff);
    for (const auto& [name, inode] : listed) {
      if (name == "." || name == "..")
        continue;
      const TIndexedLookup found = LookUpInIndex(dir, name);
      ASSERT_EQ(found.Answer, TIndexedLookup::Found) << name << ": " << found.Why;
      EXPECT_EQ(found.INode, inode) << name;
    }
    for (const char* missing : {"a-rather-long-name-so-that-few-fit-in-one-block-3000", "x", "\xe9t\xe9"})
      EXPECT_EQ(LookUpInIndex(dir, missing).Answer, TIndexedLookup::Absent) << missing;
    // "." and ".." lie in front of the index.
    EXPECT_EQ(FindEntry(dir, "."), dir.InodeNumber);
    EXPECT_EQ(FindEntry(dir, ".."), 2u);
    EXPECT_EQ(log.Lines, std::vector<std::string>{});
  }
}

size_t RecordsRead(const TLogRecorder& log)
{
  return static_cast<size_t>(
      std::count_if(log.Lines.begin(), log.Lines.end(), [](const std::string& l) { return l.rfind("rec len  ", 0) == 0; }));
}

TEST_F(Lookup, LinearFolderStopsAtTheFirstMatch)
{
  const std::string image = Dir / "linear.img";
  fs::copy_file(BaseImage(), image);
  ::Run({"tune2fs", "-O", "^dir_index", image});
  TLinuxPartition volume(image);
  volume.Open();
  TINode dir(volume, BigFolder(volume));
  ASSERT_FALSE(HasUsableIndex(dir));
  const std::map<std::string, TINodeNo> listed = Listed(volume, dir);
  for (const auto& [name, inode] : listed)
    EXPECT_EQ(FindEntry(dir, name), inode) << name;
  EXPECT_EQ(FindEntry(dir, "x"), 0u);
  // The records read show in the log at its highest level: a name in the
  // first block is found without reading the rest.
  TEntryList list;
  TDirectory(volume, dir).ReadEntries(list);
  TLogRecorder everything(dlHigh);
  EXPECT_EQ(FindEntry(dir, "x"), 0u);
  const size_t all = RecordsRead(everything);
  TLogRecorder first(dlHigh);
  EXPECT_EQ(FindEntry(dir, list[2].Name), list[2].InodeNumber);
  EXPECT_GE(all, list.size());
  EXPECT_EQ(RecordsRead(first), 3u);
}

// The bytes of volume block n.
std::string ReadBlock(const std::string& image, int64_t n)
{
  std::ifstream f(image, std::ios::binary);
  f.seekg(n * BlockSize);
  std::string bytes(BlockSize, '\0');
  f.read(bytes.data(), BlockSize);
  return bytes;
}

void WriteBlock(const std::string& image, int64_t n, const std::string& bytes)
{
  std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(n * BlockSize);
  f.write(bytes.data(), BlockSize);
}

void Put32At(std::string& bytes, size_t at, uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

uint32_t Get32At(const std::string& bytes, size_t at)
{
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

TEST_F(Lookup, DamagedIndexStillFindsEveryName)
{
  // Root: dx_root_info at 0x18, limit/count at 0x20, entries from 0x20.
  // Node (root entry 1's block): limit/count at 8, entries from 8.
  struct TCase
  {
    const char* What;
    bool Checksums;
    std::function<void(std::string& root, std::string& node)> Damage;
  };
  const TCase cases[] = {
    {"unknown hash version", false, [](std::string& root, std::string&) { root[0x1c] = 9; }},
    {"too many levels", false, [](std::string& root, std::string&) { root[0x1e] = 3; }},
    {"limit", false, [](std::string& root, std::string&) { root[0x20] = 7; }},
    {"count past limit", false, [](std::string&, std::string& node) { node[10] = char(0xff); node[11] = 1; }},
    {"child past the end", false, [](std::string& root, std::string&) { Put32At(root, 0x24, 0x00ffffff); }},
    {"hashes out of order", false,
     [](std::string&, std::string& node) {
       const uint32_t second = Get32At(node, 8 + 16);
       Put32At(node, 8 + 16, Get32At(node, 8 + 24));
       Put32At(node, 8 + 24, second);
     }},
    {"leaves swapped", false,
     [](std::string&, std::string& node) {
       const uint32_t first = Get32At(node, 8 + 12);
       Put32At(node, 8 + 12, Get32At(node, 8 + 20));
       Put32At(node, 8 + 20, first);
     }},
    {"checksum", true, [](std::string&, std::string& node) { node[8 + 16] ^= 4; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string image = Indexed(c.Checksums ? std::vector<std::string>{} : std::vector<std::string>{"feature ^metadata_csum"});
    const int64_t root = std::stoll(Debugfs(image, "bmap /big 0"));
    std::string rootBytes = ReadBlock(image, root);
    const int64_t node = std::stoll(Debugfs(image, "bmap /big " + std::to_string(Get32At(rootBytes, 0x2c))));
    std::string nodeBytes = ReadBlock(image, node);
    c.Damage(rootBytes, nodeBytes);
    WriteBlock(image, root, rootBytes);
    WriteBlock(image, node, nodeBytes);

    TLinuxPartition volume(image);
    volume.Open();
    TINode dir(volume, BigFolder(volume));
    const std::map<std::string, TINodeNo> listed = Listed(volume, dir);
    ASSERT_EQ(listed.size(), FolderNames().size() + 2);
    TLogRecorder log(dlOff);
    for (const auto& [name, inode] : listed)
      EXPECT_EQ(FindEntry(dir, name), inode) << name;
    EXPECT_EQ(FindEntry(dir, "x"), 0u);
    EXPECT_NE(log.Lines.size(), 0u);
    // A block by block search that gets as far as a damaged block says so too.
    for (const std::string& line : log.Lines)
      EXPECT_TRUE(line.find("its hash index cannot be used") != std::string::npos ||
                  line.rfind("Checksum mismatch in directory block " + std::to_string(node) + " ", 0) == 0)
          << line;
  }
}

TEST(KernelIndex, FoldersTheKernelIndexedListAndLookUpCleanly)
{
  // The kernel turns a folder's first block into the index root in place and
  // leaves the leaf's checksum tail behind in it, still whole while the root
  // holds few entries.
  TTempDir dir;
  const std::string image = dir / "kernel.img";
  MakeExt2(image, "16384", {"-t", "ext4", "-b", std::to_string(BlockSize), "-N", "3000"});
  const std::pair<const char*, int> folders[] = {{"few", 100}, {"big", 2000}};
  {
    TMounted mounted(image, dir / "mnt");
    if (!mounted.Skipped().empty())
      GTEST_SKIP() << mounted.Skipped();
    for (const auto& [folder, count] : folders)
      for (int i = 0; i < count; ++i)
        WriteHostFile(dir.Path() / "mnt" / folder / ("a-rather-long-name-so-that-few-fit-in-one-block-" + std::to_string(i)), "");
  }
  ASSERT_TRUE(E2fsckClean(image));
  ASSERT_NE(Debugfs(image, "htree /few").find("Indirect levels: 0"), std::string::npos);
  ASSERT_NE(Debugfs(image, "htree /big").find("Indirect levels: 1"), std::string::npos);

  TLinuxPartition volume(image);
  volume.Open();
  for (const auto& [folder, count] : folders) {
    SCOPED_TRACE(folder);
    TLogRecorder log(dlOff);
    TINodeNo n;
    {
      TINode root(volume, TINodeNo(2));
      n = FindEntry(root, folder);
    }
    TINode inode(volume, n);
    const std::map<std::string, TINodeNo> listed = Listed(volume, inode);
    EXPECT_EQ(listed.size(), static_cast<size_t>(count) + 2);
    for (const auto& [name, number] : listed) {
      if (name == "." || name == "..")
        continue;
      const TIndexedLookup found = LookUpInIndex(inode, name);
      ASSERT_EQ(found.Answer, TIndexedLookup::Found) << name << ": " << found.Why;
      EXPECT_EQ(found.INode, number);
    }
    EXPECT_EQ(log.Lines, std::vector<std::string>{});
  }
}

} // namespace
