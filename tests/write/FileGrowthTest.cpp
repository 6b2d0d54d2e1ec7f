// Files grown block by block through every level of the block map, truncated,
// grown past 2 GiB, and a volume filled until allocation fails.
#include "WriteFixture.h"

#include "volume/Block.h"
#include "volume/EngineError.h"
#include "files/BlockMapEntries.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "support/Run.h"

#include <algorithm>

namespace {

// Grows files through AddBlock, either directly or by way of WriteFile, and checks the block map,
// the sector count and the superblock's free counts, then the bytes as debugfs reads them. The
// last two tests delete a file and create another in the same inode to see that the record starts
// out clear. Inodes and blocks are held in inner scopes where a later step reads or changes the
// same data, and a flush comes before freed space is counted or reused.
class FileGrowth : public TWriteTest
{
};

constexpr TINodeNo Root(2);

TEST_P(FileGrowth, GrowsThroughEveryLevelAndReadsBack)
{
  const size_t bs = static_cast<size_t>(BlockSize());
  // Block numbers take four bytes, so a pointer block holds 256 of them at 1 KB and 1024 at 4 KB.
  const size_t p = bs / 4;
  struct TCase
  {
    const char* Name;
    size_t Blocks;
    size_t Short; // bytes short of whole blocks
  };
  // At 1 KB the map holds 12 direct blocks and 256 behind the single indirect one, so 13 blocks
  // need the first pointer block and 270 put two behind the double indirect one.
  std::vector<TCase> cases = {
    {"direct", 12, 5}, {"single", 13, 0}, {"double", 12 + p + 2, 100}};
  // Only at 1 KB, where this is 65806 blocks. At 4 KB the triple level starts past 4 GiB.
  if (bs == 1024)
    cases.push_back({"triple", 12 + p + p * p + 2, 1}); // 64 MiB
  Make(bs == 1024 ? "90000" : "16384");
  for (size_t i = 0; i < cases.size(); ++i)
    WriteFile(Root, cases[i].Name, Pattern(cases[i].Blocks * bs - cases[i].Short, static_cast<int>(i)));
  // Nothing is read back until all files are written, so a block handed out twice shows up as
  // wrong bytes in the earlier file.
  Check();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    EXPECT_EQ(DebugfsBytes(std::string("/") + cases[i].Name),
              Pattern(cases[i].Blocks * bs - cases[i].Short, static_cast<int>(i)));
    EXPECT_EQ(DebugfsLinks(std::string("/") + cases[i].Name), 1);
  }
}

TEST_P(FileGrowth, PointerBlocksComeRightBeforeTheirFirstDataBlock)
{
  Make("8192");
  const int sectors = BlockSize() / 512;
  TINodeNo n = CreateFileINode(Volume(), Root, "f");
  TINode file(Volume(), n);
  std::vector<TBlockNo> blocks;
  for (int i = 0; i < 13; ++i)
    blocks.push_back(file.AddBlock());
  // The thirteenth call took two blocks: the single indirect one, then the data.
  EXPECT_EQ(file.Rec.i_block(EXT2_IND_BLOCK), blocks[12] - 1);
  // i_blocks counts 512-byte sectors and includes pointer blocks: 13 data blocks and one pointer
  // block make 28 sectors at 1 KB.
  EXPECT_EQ(file.Rec.i_blocks(), static_cast<uint32_t>(14 * sectors));
  EXPECT_EQ(file.Size(), 13u * BlockSize());
  TBlock single(Volume(), TBlockNo(file.Rec.i_block(EXT2_IND_BLOCK)));
  // Entries are counted from 1 here, so the first one names the thirteenth data block and the
  // second must still be empty.
  EXPECT_EQ(PointerEntry(single, 1), blocks[12]);
  EXPECT_EQ(PointerEntry(single, 2), 0u);
}

TEST_P(FileGrowth, TruncateFreesADoubleIndirectTree)
{
  const size_t bs = static_cast<size_t>(BlockSize());
  Make("16384");
  uint32_t freeBefore = Volume().Geometry().Superblock().s_free_blocks_count();
  TINodeNo n = WriteFile(Root, "big", Pattern((12 + bs / 4 + 3) * bs, 9));
  {
    TINode file(Volume(), n);
    // Makes sure the file really reached the double indirect level, or the truncation would test
    // less than it claims.
    ASSERT_NE(file.Rec.i_block(EXT2_DIND_BLOCK), 0u);
    file.Truncate();
    for (int i = 0; i < EXT2_N_BLOCKS; ++i)
      EXPECT_EQ(file.Rec.i_block(i), 0u);
    EXPECT_EQ(file.Rec.i_blocks(), 0u);
    EXPECT_EQ(file.Size(), 0u);
  }
  // Only the directory may have grown (frees count once written).
  Volume().WriteBack().Flush();
  // The count was taken before the file's entry was added, which may have cost the root directory
  // one block. Anything more missing is a leak.
  EXPECT_GE(Volume().Geometry().Superblock().s_free_blocks_count() + 1, freeBefore);
  Check();
  EXPECT_EQ(DebugfsBytes("/big"), "");
}

TEST_P(FileGrowth, GrowingPast2GiB)
{
  // The feature is switched off at the start so that the test can see the engine switch it on.
  Make("16384", Revision1() ? std::vector<std::string>{"-O", "^large_file"} : std::vector<std::string>{});
  const uint64_t bs = static_cast<uint64_t>(BlockSize());
  TINodeNo n = CreateFileINode(Volume(), Root, "sparse");
  {
    TINode file(Volume(), n);
    // One more block makes the size exactly 2^31, the first value a signed 32-bit size cannot
    // hold.
    file.SetSize((uint64_t{1} << 31) - bs); // a hole up to just below 2 GiB
    file.Modified = true;
    uint32_t freeBefore = Volume().Geometry().Superblock().s_free_blocks_count();
    if (!Revision1()) {
      EXPECT_THROW(file.AddBlock(), EEngineError);
      // A refused block must cost nothing, including the pointer blocks that would lead to it.
      EXPECT_EQ(Volume().Geometry().Superblock().s_free_blocks_count(), freeBefore);
      EXPECT_EQ(file.Size(), (uint64_t{1} << 31) - bs);
    } else {
      file.AddBlock();
      EXPECT_EQ(file.Size(), uint64_t{1} << 31);
      EXPECT_TRUE(Volume().Geometry().Superblock().HasRoCompat(EXT2_FEATURE_RO_COMPAT_LARGE_FILE));
    }
  }
  Check();
  if (Revision1()) {
    EXPECT_NE(Debugfs("features").find("large_file"), std::string::npos);
  }
}

TEST_P(FileGrowth, FillingTheVolumeLosesNothing)
{
  Make(BlockSize() == 1024 ? "2048" : "8192");
  const size_t bs = static_cast<size_t>(BlockSize());
  const std::string first = Pattern(20 * bs, 1);
  WriteFile(Root, "first", first);
  TINodeNo n = CreateFileINode(Volume(), Root, "filler");
  // Counts completed blocks only: when AddBlock throws, the increment is skipped, so the file must
  // be exactly this many blocks long.
  size_t written = 0;
  std::string error;
  {
    TINode file(Volume(), n);
    try {
      for (;; ++written) {
        TBlock block(Volume(), file.AddBlock());
        std::string bytes = Pattern(bs, 100 + static_cast<int>(written));
        std::copy(bytes.begin(), bytes.end(), block.Data());
        block.Modified = true;
        block.Release();
      }
    } catch (const EEngineError& e) {
      error = e.what();
    }
  }
  EXPECT_EQ(error.rfind("No more free Blocks in group ", 0), 0u) << error;
  EXPECT_EQ(Volume().Geometry().Superblock().s_free_blocks_count(), 0u);
  Check();
  EXPECT_EQ(DebugfsBytes("/first"), first);
  std::string filler = DebugfsBytes("/filler");
  ASSERT_EQ(filler.size(), written * bs);
  // Each block was filled from its own seed, so a sample of every 97th is enough to notice blocks
  // that were swapped or overwritten.
  for (size_t i = 0; i < written; i += 97)
    EXPECT_EQ(filler.substr(i * bs, bs), Pattern(bs, 100 + static_cast<int>(i))) << i;
}

TEST_P(FileGrowth, ANewFileDoesNotInheritInInodeAttributes)
{
  if (!Revision1())
    GTEST_SKIP() << "128-byte records have no room for attributes";
  TTempDir host;
  for (int i = 0; i < 8; ++i) {
    std::string path = host / ("f" + std::to_string(i));
    WriteHostFile(path, "x");
    ::Run({"setfattr", "-n", "user.note", "-v", "kept in the inode", path});
  }
  Make("8192", {}, host.Path().string());
  const int recordSize = Volume().Geometry().InodeSize();
  ASSERT_GT(recordSize, 128);
  // Past the extra fields (a new record has the kernel's 32 bytes of them).
  const int body = 128 + 32;
  // At 256-byte records this looks at the last 96 bytes, where attributes kept inside the inode
  // lie.
  auto tailIsClear = [&] {
    TINode inode(Volume(), TINodeNo(17));
    const uint8_t* tail = inode.Rec.Data() + body;
    return std::count(tail, tail + recordSize - body, 0) == recordSize - body;
  };
  std::vector<std::string> names = Names(Root);
  // New inodes are looked for from 17 on, so the file to delete must be the one that holds 17.
  ASSERT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& n) { return Lookup(Root, n) == 17; }));
  ASSERT_FALSE(tailIsClear()); // the attribute lies there
  RemoveFile(Volume(), Root, TINodeNo(17));
  Volume().WriteBack().Flush(); // handed out again only once its freeing is written
  EXPECT_EQ(CreateFileINode(Volume(), Root, "new"), 17u);
  EXPECT_TRUE(tailIsClear());
  Check();
  EXPECT_EQ(Debugfs("ea_list /new").find("user.note"), std::string::npos);
}

TEST_P(FileGrowth, ANewRecordKeepsNothingOfItsLastOwner)
{
  Make("8192");
  WriteFile(Root, "old", "x");
  Vol.reset();
  // 32-bit owners: the high halves live in bytes 120-123.
  ::Debugfs(Image, "sif /old uid 100000", true);
  ::Debugfs(Image, "sif /old gid 200000", true);
  ::Debugfs(Image, "sif /old version 0x12345678", true);
  // 100000 is 1 * 65536 + 34464 and 200000 is 3 * 65536 + 3392, so both owners leave a nonzero
  // high half in the old record.
  const TINodeNo old = Lookup(Root, "old");
  ASSERT_NE(old, 0u);
  RemoveFile(Volume(), Root, old);
  Volume().WriteBack().Flush();
  // If another inode were handed out, the checks below would look at a record that was not used
  // before.
  ASSERT_EQ(CreateFileINode(Volume(), Root, "new"), old);
  {
    TINode inode(Volume(), old);
    const uint8_t* r = inode.Rec.Data();
    EXPECT_EQ(std::count(r + 36, r + 40, 0), 4) << "osd1";
    EXPECT_EQ(std::count(r + 116, r + 128, 0), 12) << "osd2";
  }
  Check();
  const std::string stat = Debugfs("stat /new");
  EXPECT_NE(stat.find("User:     0   Group:     0"), std::string::npos) << stat;
}

INSTANTIATE_LAYOUTS(FileGrowth);

} // namespace
