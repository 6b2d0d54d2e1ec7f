// Directory listing on mke2fs volumes, with records patched into the shapes
// that mke2fs never makes.
#include "volume/EscapedText.h"
#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <set>

namespace {

// Keeps list order and duplicates, so comparing the result with a literal vector also checks the
// order of the listing.
std::vector<std::string> Names(const TEntryList& list)
{
  std::vector<std::string> names;
  for (const auto& e : list)
    names.push_back(e.Name);
  return names;
}

// The parameter is the file system revision. It decides how the two bytes after rec_len are laid
// out: revision 0 has a 16-bit name length, revision 1 an 8-bit length followed by a file type.
// That is why the tests patch different values at entry offset 6.
class Directory : public testing::TestWithParam<int>
{
protected:
  void SetUp() override
  {
    for (const char* name : {"alpha", "beta", "gamma"})
      WriteHostFile(Dir.Path() / "tree" / "d" / name, name);
    std::vector<std::string> options = {"-t", "ext2", "-b", "1024"};
    if (GetParam() == 0)
      options.insert(options.end(), {"-r", "0"});
    Image = Dir / "v.img";
    MakeExt2(Image, "2048", options, (Dir.Path() / "tree").string());
    // The physical block holding the folder's first block. Multiplying it by 1024 gives a byte
    // offset in the image only because the volume is made with -b 1024.
    Block = std::stoll(Debugfs(Image, "bmap /d 0"));
    std::string stat = Debugfs(Image, "stat /d");
    // The 7 skips "Inode: " itself; stoul then stops at the first character that is no digit.
    DirInode = static_cast<uint32_t>(std::stoul(stat.substr(stat.find("Inode: ") + 7)));
    Bytes = ReadAt(Block * 1024, 1024);
  }

  std::string ReadAt(int64_t offset, size_t count)
  {
    std::ifstream f(Image, std::ios::binary);
    f.seekg(offset);
    std::string bytes(count, '\0');
    f.read(bytes.data(), static_cast<std::streamsize>(count));
    return bytes;
  }

  // Offset of the entry of that name in the directory block.
  int EntryOffset(const std::string& name) const { return static_cast<int>(Bytes.find(name)) - 8; }

  // Writes the low width bytes of value, lowest first, at an offset within the directory block: 14
  // with width 2 becomes 0e 00. Opening for both in and out keeps the rest of the image. Bytes is
  // not refreshed, so EntryOffset goes on answering for the block as it was made.
  void Patch(int offset, uint32_t value, int width)
  {
    std::fstream f(Image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(Block * 1024 + offset);
    for (int i = 0; i < width; ++i)
      f.put(static_cast<char>(value >> (8 * i)));
  }

  // Opens the volume anew on each call, so patches made since the last one are seen. Clearing the
  // log after Open leaves just the lines of the listing itself.
  TEntryList List(TLogRecorder* log = nullptr)
  {
    TLinuxPartition volume(Image);
    volume.Open();
    if (log)
      log->Lines.clear();
    TINode dir(volume, TINodeNo(DirInode));
    // ReadEntries must replace what the list held; if it appended, "stale" would show up in every
    // comparison of names.
    TEntryList list = {{"stale", TINodeNo(5), 0}};
    TDirectory(volume, dir).ReadEntries(list);
    return list;
  }

  std::string BadLine(int offset, const std::string& what) const
  {
    return "Bad directory entry in inode " + std::to_string(DirInode) + ", block " + std::to_string(Block) +
           ", offset " + std::to_string(offset) + " (" + what + "); rest of the block skipped";
  }

  TTempDir Dir;
  std::string Image;
  int64_t Block = 0;
  uint32_t DirInode = 0;
  std::string Bytes;
};

TEST_P(Directory, ListsEntriesInDiskOrderWithTheirTypes)
{
  TEntryList list = List();
  EXPECT_EQ(Names(list), (std::vector<std::string>{".", "..", "alpha", "beta", "gamma"}));
  EXPECT_EQ(list[0].InodeNumber, DirInode);
  EXPECT_EQ(list[1].InodeNumber, 2u);
  EXPECT_EQ(list[0].FileType, GetParam() == 1 ? EXT2_FT_DIR : 0);
  EXPECT_EQ(list[2].FileType, GetParam() == 1 ? EXT2_FT_REG_FILE : 0);
  // "." and ".." take 12 bytes each, so the first real entry starts at 24.
  EXPECT_EQ(EntryOffset("alpha"), 24);
  // Names of 1, 4, 5 and 8 bytes take 12, 12, 16 and 16.
  for (auto [length, record] : {std::pair{1, 12}, {4, 12}, {5, 16}, {8, 16}, {255, 264}})
    EXPECT_EQ(DirEntryLength(length), record);
}

TEST_P(Directory, MalformedRecordsEndTheBlockAndKeepWhatCameBefore)
{
  const int beta = EntryOffset("beta");
  // In turn: zero, not a multiple of 4, too short for an 8-byte header and a 4-byte name, past the
  // block's end, and negative when read as a signed 16-bit number. Each patch overwrites the one
  // before.
  struct {
    uint32_t RecLen;
    std::string What;
  } cases[] = {
    {0, "rec_len 0, name_len 4"},
    {14, "rec_len 14, name_len 4"},
    {8, "rec_len 8, name_len 4"},
    {2000, "rec_len 2000, name_len 4"},
    {0x8004, "rec_len -32764, name_len 4"},
  };
  const std::string original = Bytes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.RecLen);
    Patch(beta + 4, c.RecLen, 2);
    TLogRecorder log(dlOff);
    // "gamma" is intact but goes missing too: without a sound rec_len there is no telling where
    // the next record starts.
    EXPECT_EQ(Names(List(&log)), (std::vector<std::string>{".", "..", "alpha"}));
    EXPECT_EQ(log.Lines, std::vector<std::string>{BadLine(beta, c.What)});
  }
  // A name length reaching past the record.
  Patch(beta + 4, 12, 2);
  // 0x0109 is length 9 with type 1. Header and name need 8 + 9 = 17 bytes, more than the record's
  // 12.
  Patch(beta + 6, GetParam() == 1 ? 0x0109 : 9, 2);
  TLogRecorder log(dlOff);
  EXPECT_EQ(Names(List(&log)), (std::vector<std::string>{".", "..", "alpha"}));
  EXPECT_EQ(log.Lines, std::vector<std::string>{BadLine(beta, "rec_len 12, name_len 9")});
}

TEST_P(Directory, EntriesNamingNothingOrTooFarArePassedOver)
{
  const int alpha = EntryOffset("alpha");
  const int beta = EntryOffset("beta");
  Patch(alpha, 0, 4);     // names no inode
  Patch(beta, 99999, 4);  // beyond the inode count
  TLogRecorder log(dlOff);
  EXPECT_EQ(Names(List(&log)), (std::vector<std::string>{".", "..", "gamma"}));
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_EQ(log.Lines[0].rfind("Directory inode " + std::to_string(DirInode) + ": entry \"beta\" names inode 99999", 0), 0u);
  // An empty name is not listed either.
  Patch(beta, 12, 4);
  Patch(beta + 6, GetParam() == 1 ? 0x0100 : 0, 2);
  EXPECT_EQ(Names(List()), (std::vector<std::string>{".", "..", "gamma"}));
}

TEST_P(Directory, DumpsFourLinesPerEntryAtHigh)
{
  {
    TLogRecorder log(dlMedium);
    List(&log);
    for (const auto& line : log.Lines)
      EXPECT_NE(line.rfind("INode    ", 0), 0u) << line;
  }
  TLogRecorder log(dlHigh);
  List(&log);
  // The first entry, ".", names the folder itself, so its dump starts with the folder's own inode
  // number.
  auto at = std::find(log.Lines.begin(), log.Lines.end(), "INode    " + std::to_string(DirInode));
  ASSERT_NE(at, log.Lines.end());
  EXPECT_EQ(std::vector<std::string>(at, at + 4),
            (std::vector<std::string>{"INode    " + std::to_string(DirInode), "rec len  12", "name len 1", "name     . 0"}));
  // The last entry's name reaching the block's end has no byte after it.
  const int gamma = EntryOffset("gamma");
  Patch(gamma + 6, GetParam() == 1 ? (1024 - gamma - 8) | 0x0100 : 1024 - gamma - 8, 2);
  if (GetParam() == 1)
    return; // an 8-bit length cannot reach the end of this record
  TLogRecorder tail(dlHigh);
  TEntryList list = List(&tail);
  // The last record runs to the block's end, so this is the longest name it can hold: with gamma
  // at 52, 1024 - 52 - 8 = 964 bytes.
  EXPECT_EQ(list.back().Name.size(), static_cast<size_t>(1024 - gamma - 8));
  EXPECT_EQ(tail.Count("name     " + EscapedName(list.back().Name) + " "), 1u);
}

INSTANTIATE_TEST_SUITE_P(Revisions, Directory, testing::Values(0, 1),
                         [](const auto& test) { return "rev" + std::to_string(test.param); });

} // namespace

namespace {

TEST(IndexedDirectory, ListsEveryEntryLikeAnyOther)
{
  // e2fsck -D gives a large directory a hashed index, as the kernel does.
  TTempDir dir;
  // Each entry takes 36 bytes, 14,400 in all, so the folder spreads over many 1 KiB blocks and is
  // worth indexing.
  for (int i = 0; i < 400; ++i)
    WriteHostFile(dir.Path() / "tree" / "big" / ("file-with-a-longer-name-" + std::to_string(i)), "");
  const std::string image = dir / "v.img";
  MakeExt2(image, "4096", {"-t", "ext2", "-b", "1024"}, (dir.Path() / "tree").string());
  ::Run({"e2fsck", "-fyD", image});
  // Without this check the test could pass on a plain linear folder and prove nothing about
  // indexed ones.
  ASSERT_NE(Debugfs(image, "htree /big").find("Root node dump"), std::string::npos);

  TLinuxPartition volume(image);
  volume.Open();
  TINode root(volume, TINodeNo(2));
  TEntryList top;
  TDirectory(volume, root).ReadEntries(top);
  auto big = std::find_if(top.begin(), top.end(), [](const TDirEntry& e) { return e.Name == "big"; });
  ASSERT_NE(big, top.end());
  TINode inode(volume, big->InodeNumber);
  EXPECT_NE(inode.Rec.i_flags() & 0x1000, 0u);
  TLogRecorder log(dlOff);
  TEntryList list;
  TDirectory(volume, inode).ReadEntries(list);
  // The index blocks lie among the folder's own blocks and must not be reported as bad entries.
  // front() is evaluated only on failure, when there is a line to show.
  EXPECT_TRUE(log.Lines.empty()) << log.Lines.front();
  std::set<std::string> names;
  for (const auto& e : list)
    names.insert(e.Name);
  // 400 files plus "." and ".."; the equal size of the set shows that no name was listed twice.
  EXPECT_EQ(list.size(), 402u);
  EXPECT_EQ(names.size(), 402u);
  EXPECT_TRUE(names.count("file-with-a-longer-name-399"));
}

} // namespace
