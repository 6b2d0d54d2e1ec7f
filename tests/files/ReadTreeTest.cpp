// Reads whole volumes made by mke2fs from a generated host tree and compares
// every directory and file with the host tree and with debugfs.
#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/FileData.h"
#include "files/INode.h"
#include "support/Pattern.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// One volume to build and read. Type and InodeSize have defaults, so most rows give only a name, a
// revision and a block size. In revision 0 rows InodeSize is not used: SetUp passes no -I option
// and the test expects 128 bytes.
struct TFixture
{
  const char* Name;
  int Revision;
  int BlockSize;
  const char* Type = "ext2";
  int InodeSize = 256; // revision 1
};

// Joins the chunks in the order they arrive. The count is passed to append, so zero bytes from
// holes are kept and the result can be compared with the host file byte for byte.
class TStringSink : public TDataSink
{
public:
  void Write(const uint8_t* data, size_t count) override { Bytes.append(reinterpret_cast<const char*>(data), count); }
  std::string Bytes;
};

// The host tree: the sizes around the direct/indirect boundaries, a sparse
// file, names of several lengths, links and a nested folder.
void MakeHostTree(const fs::path& root, int blockSize)
{
  const size_t bs = static_cast<size_t>(blockSize);
  // Block pointers are four bytes, so p is how many of them one indirect block holds: 256 for
  // 1024-byte blocks, 1024 for 4096-byte ones.
  const size_t p = bs / 4;
  WriteHostFile(root / "empty", "");
  WriteHostFile(root / "twelve", Pattern(12 * bs, 1));
  // One byte more than the twelve direct blocks hold, so this file is the smallest that needs the
  // single indirect block.
  WriteHostFile(root / "twelve_plus", Pattern(12 * bs + 1, 2));
  // Three blocks into the double indirect range, with the last block seven bytes short. With
  // 1024-byte blocks that is 12 + 256 + 3 = 271 blocks, or 277497 bytes.
  WriteHostFile(root / "double", Pattern((12 + p + 3) * bs - 7, 3));
  // Directory records are padded to four bytes, so lengths 4 and 5 fall on either side of a
  // padding step, and 255 is the longest name ext2 allows. The letter depends on the length, which
  // keeps the names distinct: 1 gives "b", 255 gives 255 "v"s.
  for (int n : {1, 4, 5, 8, 255})
    WriteHostFile(root / "names" / std::string(n, static_cast<char>('a' + n % 26)), Pattern(n, n));
  WriteHostFile(root / "sub" / "deeper" / "leaf", "leaf\n");
  {
    // Data, a hole in the direct range, data, a hole over the start of the
    // single indirect range, data inside it, then a hole to the end.
    std::string sparse = Pattern(bs, 4);
    // Block 0 is data. The first dd then writes block 6, leaving 1 to 5 as a hole. With 1024-byte
    // blocks the second writes blocks 140 and 141, so the hole from 7 to 139 crosses block 12,
    // where the single indirect range begins.
    WriteHostFile(root / "sparse", sparse);
    ::Run({"dd", "if=/dev/urandom", "of=" + (root / "sparse").string(), "bs=" + std::to_string(bs), "seek=6",
         "count=1", "conv=notrunc", "status=none"});
    ::Run({"dd", "if=/dev/urandom", "of=" + (root / "sparse").string(), "bs=" + std::to_string(bs),
         "seek=" + std::to_string(12 + p / 2), "count=2", "conv=notrunc", "status=none"});
    // The final hole runs past the single indirect range into the double one and ends 100 bytes
    // into a block, so the reader must supply zeros for unmapped pointers at both levels and stop
    // at the exact size.
    fs::resize_file(root / "sparse", (12 + p + 20) * bs + 100);
  }
  // A target shorter than the 60 bytes of block pointers is stored in the inode itself; the
  // 200-byte one below needs a data block. The second target does not exist, which is fine because
  // links are compared by their text and not followed.
  fs::create_symlink("twelve", root / "fast_link");
  fs::create_symlink(std::string(200, 'L'), root / "slow_link");
}

struct TListed
{
  uint32_t Inode;
  std::string Mode; // octal, as debugfs prints it
  int Type;         // the entry's file-type byte
  uint64_t Size;
};

// debugfs "ls -l" of one directory: name -> inode, mode, size.
std::map<std::string, TListed> DebugfsListing(const std::string& image, const std::string& dir)
{
  std::map<std::string, TListed> listing;
  std::istringstream lines(Debugfs(image, "ls -l " + dir));
  std::string line;
  // Lines that do not start with the expected fields, such as blank ones, fail the extraction
  // below and are skipped.
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    TListed e{};
    std::string type, uid, gid, date, time, name;
    if (!(in >> e.Inode >> e.Mode >> type >> uid >> gid >> e.Size >> date >> time))
      continue;
    // The type is printed in parentheses, as in "(2)". Dropping the first character leaves "2)",
    // and stoi stops at the closing one.
    e.Type = std::stoi(type.substr(1));
    // The rest of the line is the name, so a name with blanks in it stays whole.
    std::getline(in >> std::ws, name);
    listing[name] = e;
  }
  return listing;
}

// Gives the digits without a prefix or leading zeros, to match the text debugfs prints: 0x41ED
// becomes "40755".
std::string Octal(uint16_t mode)
{
  std::ostringstream out;
  out << std::oct << mode;
  return out.str();
}

// Builds one volume per parameter in SetUp and holds the recursive comparison that the test runs
// on it. The host tree stays in Dir for the whole test, since file contents and link targets are
// compared with it.
class ReadTree : public testing::TestWithParam<TFixture>
{
protected:
  void SetUp() override
  {
    const TFixture& f = GetParam();
    MakeHostTree(Dir.Path() / "tree", f.BlockSize);
    std::vector<std::string> options = {"-t", f.Type, "-b", std::to_string(f.BlockSize)};
    // Revision 0 has a fixed inode size of 128 bytes, so -I is given only for the other revision.
    if (f.Revision == 0)
      options.insert(options.end(), {"-r", "0"});
    else
      options.insert(options.end(), {"-I", std::to_string(f.InodeSize)});
    Image = Dir / "volume.img";
    MakeExt2(Image, "16384", options, (Dir.Path() / "tree").string());
    // These nodes are added to the finished image and have no counterpart in the host tree, so
    // CheckDirectory compares them with debugfs and with fixed values only.
    for (const char* node : {"mknod fifo p", "mknod chardev c 4 5", "mknod blockdev b 8 1"})
      Debugfs(Image, node, true);
  }

  // Lists a directory through the engine and checks it against debugfs and
  // the host tree, then descends; returns the number of entries compared.
  int CheckDirectory(TLinuxPartition& volume, TINodeNo inodeNumber, const std::string& path)
  {
    TEntryList entries;
    {
      // The directory inode lives only in this block; the entries are all that is needed while the
      // recursion below goes deeper.
      TINode dir(volume, TINodeNo(inodeNumber));
      TDirectory(volume, dir).ReadEntries(entries);
    }
    auto expected = DebugfsListing(Image, path.empty() ? "/" : path);
    EXPECT_EQ(entries.size(), expected.size()) << path;
    EXPECT_GE(entries.size(), 2u);
    // The expectation above does not end the function, so this guard keeps the two index accesses
    // within the list.
    if (entries.size() >= 2) {
      EXPECT_EQ(entries[0].Name, ".");
      EXPECT_EQ(entries[1].Name, "..");
    }
    int compared = 0;
    for (const TDirEntry& entry : entries) {
      // An entry that debugfs does not list is reported and passed over, because there is no
      // record to compare it with. Entries that the engine leaves out show up in the size
      // comparison above.
      auto it = expected.find(entry.Name);
      if (it == expected.end()) {
        ADD_FAILURE() << "unexpected entry " << path << "/" << entry.Name;
        continue;
      }
      TINode inode(volume, entry.InodeNumber);
      EXPECT_EQ(entry.InodeNumber, it->second.Inode) << entry.Name;
      EXPECT_EQ(Octal(inode.Rec.i_mode()), it->second.Mode) << entry.Name;
      EXPECT_EQ(entry.FileType, it->second.Type) << entry.Name;
      EXPECT_EQ(inode.Size(), it->second.Size) << entry.Name;
      // This starts debugfs once for each entry, so the test switches it off after its first pass.
      // The angle brackets tell debugfs that the argument is an inode number and not a path.
      if (CompareStat) {
        const std::string stat = Debugfs(Image, "stat <" + std::to_string(entry.InodeNumber.Value()) + ">");
        EXPECT_NE(stat.find("Links: " + std::to_string(inode.Rec.i_links_count()) + "   Blockcount: " +
                            std::to_string(inode.Rec.i_blocks())),
                  std::string::npos)
          << entry.Name << "\n" << stat;
      }
      ++compared;
      // These three have had their fields compared and are counted, but are not entered. Following
      // "." or ".." would recurse without end, and lost+found is made by mke2fs and is missing
      // from the host tree.
      if (entry.Name == "." || entry.Name == ".." || entry.Name == "lost+found")
        continue;
      const std::string full = path + "/" + entry.Name;
      // The root is the empty path, so full always starts with a slash. It is cut off here because
      // joining an absolute path would replace the host root instead of extending it.
      const fs::path host = Dir.Path() / "tree" / full.substr(1);
      if (volume.Geometry().HasFileType()) {
        EXPECT_NE(entry.FileType, 0) << full;
      }
      if (inode.Rec.IsDirectory()) {
        // symlink_status looks at the entry itself, so a link to a folder would not pass for a
        // folder.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(host))) << full;
        compared += CheckDirectory(volume, entry.InodeNumber, full);
      } else if (inode.Rec.IsRegular()) {
        TStringSink sink;
        // The returned count includes the holes, which the host file also reads as zeros, so the
        // sparse file goes through the same two checks as the others.
        EXPECT_EQ(ReadINodeData(inode, sink), inode.Size()) << full;
        EXPECT_EQ(sink.Bytes, ReadHostFile(host)) << full;
      } else if (inode.Rec.IsSymbolicLink()) {
        EXPECT_EQ(SymbolicLinkTarget(inode), fs::read_symlink(host).string()) << full;
        EXPECT_EQ(inode.IsFastSymbolicLink(), entry.Name == "fast_link") << full;
      } else {
        // Fifos and device nodes: listed with their fields, never read as data.
        EXPECT_FALSE(inode.HasDataBlocks()) << full;
        if (entry.Name == "chardev") {
          // Device numbers are kept in the first block pointer as major * 256 + minor: 4 and 5
          // give 0x0405.
          EXPECT_EQ(inode.Rec.i_block(0), 0x0405u);
        }
        TStringSink sink;
        EXPECT_EQ(ReadINodeData(inode, sink), 0u);
      }
    }
    return compared;
  }

  TTempDir Dir;
  std::string Image;
  // Cleared by the test after the first pass; the fields taken from the directory listing are
  // compared in both passes.
  bool CompareStat = true;
};

TEST_P(ReadTree, ListsEveryDirectoryAndReadsEveryFileAsDebugfsDoes)
{
  // Once with the block-at-a-time reads that High logging shows, once with
  // the batched reads used otherwise.
  for (int level : {dlOff, dlHigh}) {
    TLogRecorder log(level);
    TMessageRecorder messages;
    {
      TLinuxPartition volume(Image);
      volume.Open();
      EXPECT_EQ(volume.Geometry().InodeSize(), GetParam().Revision == 0 ? 128 : GetParam().InodeSize);
      EXPECT_EQ(volume.Geometry().HasFileType(), GetParam().Revision == 1);
      // Inode 2 is the root directory. The root alone gives 15 entries, and with names, sub and
      // deeper the total is 28, so a count above 20 shows that the recursion really went down.
      EXPECT_GT(CheckDirectory(volume, TINodeNo(2), ""), 20);
    }
    CompareStat = false;
    // The text after the expectation is evaluated only when it fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(messages.Errors.empty()) << messages.Errors.front();
  }
  std::string report;
  // Checked after both passes, with the volume object gone: reading must leave the image
  // consistent.
  EXPECT_TRUE(E2fsckClean(Image, &report)) << report;
}

// The Name of each row becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Volumes, ReadTree,
                         testing::Values(TFixture{"rev0_1k", 0, 1024}, TFixture{"rev0_2k", 0, 2048},
                                         TFixture{"rev0_4k", 0, 4096}, TFixture{"rev1_1k", 1, 1024},
                                         TFixture{"rev1_2k", 1, 2048}, TFixture{"rev1_4k", 1, 4096},
                                         TFixture{"rev1_1k_128", 1, 1024, "ext2", 128},
                                         // A clean journal reads like ext2.
                                         TFixture{"ext3_4k", 1, 4096, "ext3"}),
                         [](const auto& test) { return std::string(test.param.Name); });

} // namespace

namespace {

// The size is 3221225476 bytes, above the signed 32-bit limit of 2147483647, so code that kept it
// in a signed 32-bit integer would see a negative number.
TEST(LargeFile, SizesFrom2GiBOnAreSixtyFourBitsAndReadInFull)
{
  TTempDir dir;
  const uint64_t size = (uint64_t(3) << 30) + 4;
  {
    WriteHostFile(dir.Path() / "tree" / "big", "");
    // Extending the empty file makes a hole of exactly 3 GiB, so the host needs almost no disk
    // space. The four appended bytes are then the only data.
    fs::resize_file(dir.Path() / "tree" / "big", size - 4);
    std::ofstream out(dir.Path() / "tree" / "big", std::ios::binary | std::ios::app);
    out << "tail";
  }
  const std::string image = dir / "v.img";
  MakeExt2(image, "16384", {"-t", "ext2", "-b", "4096"}, (dir.Path() / "tree").string());
  // Confirms that the image holds the full size before the engine is judged by it.
  EXPECT_NE(Debugfs(image, "stat /big").find("Size: " + std::to_string(size)), std::string::npos);

  // Counts the bytes and keeps just the non-zero ones, so the 3 GiB are never held in memory. For
  // a correct read, that leaves the four letters at the end.
  class TTail : public TDataSink
  {
  public:
    void Write(const uint8_t* data, size_t count) override
    {
      for (size_t i = 0; i < count; ++i)
        if (data[i] != 0)
          NonZero.push_back(static_cast<char>(data[i]));
      Total += count;
    }
    uint64_t Total = 0;
    std::string NonZero;
  } sink;
  TLinuxPartition volume(image);
  volume.Open();
  TEntryList root;
  TINode dir2(volume, TINodeNo(2));
  TDirectory(volume, dir2).ReadEntries(root);
  auto big = std::find_if(root.begin(), root.end(), [](const TDirEntry& e) { return e.Name == "big"; });
  // Must stop the test here, as the next line dereferences the iterator.
  ASSERT_NE(big, root.end());
  TINode file(volume, big->InodeNumber);
  EXPECT_EQ(file.Size(), size);
  EXPECT_EQ(ReadINodeData(file, sink), size);
  EXPECT_EQ(sink.Total, size);
  EXPECT_EQ(sink.NonZero, "tail");
}

} // namespace
