// The inode-level checksums against what mke2fs writes on a metadata_csum
// volume: each holds as written and fails with one byte changed.
#include "volume/Numbers.h"
#include "volume/Checksum.h"
#include "volume/LittleEndian.h"
#include "volume/Superblock.h"
#include "files/INodeChecksums.h"
#include "support/Ext4Variants.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr int BlockSize = 1024;
constexpr int InodeSize = 256;

// Takes the first capture group of every match, so the pattern must have one. Base 0 lets stoull
// read both decimal and 0x numbers.
std::vector<uint64_t> Numbers(const std::string& text, const std::regex& pattern)
{
  std::vector<uint64_t> numbers;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    numbers.push_back(std::stoull((*it)[1].str(), nullptr, 0));
  return numbers;
}

// The image is built once for all tests of the suite. They only read it and change bytes in
// copies, so none depends on another.
class InodeChecksums : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // Held by pointer so that the directory with the image lasts until TearDownTestSuite deletes
    // it.
    Dir = new TTempDir;
    const fs::path tree = Dir->Path() / "tree";
    // 300 names of this length overflow a 1024-byte block many times, which gives the directory
    // enough blocks to be worth indexing.
    for (int i = 0; i < 300; ++i)
      WriteHostFile(tree / "big" / ("file_with_a_longish_name_" + std::to_string(i)), "");
    {
      // Every other block written: one extent each, more than the root holds.
      WriteHostFile(tree / "sparse", "");
      std::ofstream out(tree / "sparse", std::ios::binary);
      for (int i = 0; i < 200; ++i) {
        // Block 2 * i is written and the one after it skipped. That makes 200 extents where the
        // root has room for 4 and a block for 84, so the tree needs several extent blocks.
        out.seekp(i * 2 * BlockSize);
        out << std::string(BlockSize, 'x');
      }
    }
    Image = *Dir / "csum.img";
    MakeExt2(Image, "8192", {"-t", "ext4", "-b", std::to_string(BlockSize), "-I", std::to_string(InodeSize)},
             tree.string());
    // mke2fs writes linear directories; e2fsck -D indexes the large one.
    ::Run({"e2fsck", "-fyD", Image});
    // Taken after e2fsck has finished with the image, so that it belongs to the superblock as the
    // tests find it.
    Seed = MetadataChecksumSeed(SuperblockOf(Image));
  }
  static void TearDownTestSuite() { delete Dir; }

  // The record of inode n, as imap locates it.
  static std::vector<uint8_t> Record(uint32_t n)
  {
    const std::string where = Debugfs(Image, "imap <" + std::to_string(n) + ">");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(where, m, std::regex("block (\\d+), offset (0x[0-9a-f]+)"))) << where;
    // The block is decimal and the offset hexadecimal: block 70, offset 0x100 would give 70 * 1024
    // + 256 = 71936.
    return ReadHostBytes(Image, std::stoull(m[1]) * BlockSize + std::stoull(m[2], nullptr, 16), InodeSize);
  }
  static TINodeNo InodeOf(const std::string& path)
  {
    return TINodeNo(static_cast<uint32_t>(Numbers(Debugfs(Image, "stat " + path), std::regex("Inode: (\\d+)")).at(0)));
  }
  // Mixes the volume's seed with the inode number and the generation, stored at byte 100 of the
  // record. Extent and directory blocks are summed from this, which ties them to their inode.
  static uint32_t SeedOf(uint32_t n)
  {
    auto rec = Record(n);
    return INodeSeed(Seed, n, Get32(rec.data() + 100));
  }
  static std::vector<uint8_t> Block(uint64_t b) { return ReadHostBytes(Image, b * BlockSize, BlockSize); }

  static TTempDir* Dir;
  static std::string Image;
  static uint32_t Seed;
};

TTempDir* InodeChecksums::Dir;
std::string InodeChecksums::Image;
uint32_t InodeChecksums::Seed;

TEST_F(InodeChecksums, RecordsHoldAndFailWithAByteChanged)
{
  // Inode 2 is the root directory and 11 the first that is not reserved; the others are the large
  // directory and the sparse file.
  for (uint32_t n : {2u, 11u, InodeOf("/big").Value(), InodeOf("/sparse").Value()}) {
    auto rec = Record(n);
    EXPECT_EQ(INodeChecksum(rec.data(), InodeSize, Seed, n), TChecksum::Holds) << n;
    // The inode number goes into the sum, so a good record read under the wrong number must fail.
    EXPECT_EQ(INodeChecksum(rec.data(), InodeSize, Seed, n + 1), TChecksum::Fails) << n;
    // 0x7C and 0x82 are the two halves of the stored checksum; 0 and 200 lie in the data it
    // covers, at the start and behind the first 128 bytes.
    for (int at : {0, 0x7C, 0x82, 200}) {
      auto changed = rec;
      changed[at] ^= 0x10;
      EXPECT_EQ(INodeChecksum(changed.data(), InodeSize, Seed, n), TChecksum::Fails) << n << " byte " << at;
    }
    // Without extra fields only the low half is kept.
    auto small = rec;
    Put16(small.data() + 128, 0);
    EXPECT_EQ(INodeChecksum(small.data(), InodeSize, Seed, n), TChecksum::Fails) << n;
  }
  std::vector<uint8_t> unused(InodeSize, 0);
  // A record of zeros, as an inode never used has, carries no checksum but must not be reported as
  // damaged.
  EXPECT_EQ(INodeChecksum(unused.data(), InodeSize, Seed, 77), TChecksum::Holds);
}

TEST_F(InodeChecksums, ExtentBlocksHoldAndFailWithAByteChanged)
{
  const std::string tree = Debugfs(Image, "ex /sparse");
  // The level-0 line of the root names the index block it leads to.
  auto index = Numbers(tree, std::regex(R"(\n\s*0/\s*1\s+\d+/\s*\d+\s+\d+ -\s+\d+\s+(\d+))"));
  // If the listing did not match the pattern, the loop below would check nothing and the test
  // would still pass.
  ASSERT_FALSE(index.empty()) << tree;
  const uint32_t seed = SeedOf(InodeOf("/sparse").Value());
  for (uint64_t b : index) {
    auto block = Block(b);
    EXPECT_EQ(ExtentBlockChecksum(block.data(), BlockSize, seed), TChecksum::Holds) << b;
    EXPECT_EQ(ExtentBlockChecksum(block.data(), BlockSize, seed + 1), TChecksum::Fails) << b;
    // Byte 40 is in the third entry, which starts at 12 + 2 * 12 = 36: it is the low byte of that
    // extent's length.
    block[40] ^= 1;
    EXPECT_EQ(ExtentBlockChecksum(block.data(), BlockSize, seed), TChecksum::Fails) << b;
  }
}

TEST_F(InodeChecksums, DirectoryLeavesAndHashNodesHoldAndFailWithAByteChanged)
{
  const TINodeNo dir = InodeOf("/big");
  const uint32_t seed = SeedOf(dir.Value());
  auto blocks = Numbers(Debugfs(Image, "blocks /big"), std::regex("(\\d+)"));
  ASSERT_GT(blocks.size(), 3u);
  int leaves = 0;
  for (uint64_t b : blocks) {
    auto block = Block(b);
    leaves += HasDirectoryTail(block.data(), BlockSize);
    EXPECT_EQ(DirectoryBlockChecksum(block.data(), BlockSize, seed), TChecksum::Holds) << b;
    // The last byte belongs to the stored checksum in leaves and hash root alike, so damage to the
    // sum itself is tried as well as damage to what it covers.
    for (int at : {5, 0x24, BlockSize - 1}) {
      auto changed = block;
      changed[at] ^= 0x40;
      EXPECT_EQ(DirectoryBlockChecksum(changed.data(), BlockSize, seed), TChecksum::Fails) << b << " byte " << at;
    }
  }
  // The first block is the hash root, without the leaf tail; the rest are leaves.
  EXPECT_EQ(leaves, static_cast<int>(blocks.size()) - 1);
  auto root = Block(blocks[0]);
  EXPECT_FALSE(HasDirectoryTail(root.data(), BlockSize));
  // A linear directory's only block is a leaf.
  auto rootDir = Numbers(Debugfs(Image, "blocks /"), std::regex("(\\d+)"));
  auto leaf = Block(rootDir.at(0));
  EXPECT_TRUE(HasDirectoryTail(leaf.data(), BlockSize));
  EXPECT_EQ(DirectoryBlockChecksum(leaf.data(), BlockSize, SeedOf(2)), TChecksum::Holds);
  // The same intact leaf fails with the seed of /big: a block that belongs to another directory is
  // noticed.
  EXPECT_EQ(DirectoryBlockChecksum(leaf.data(), BlockSize, seed), TChecksum::Fails);
}

} // namespace
