// Flush while the volume stays open, the copies of the superblock and the
// descriptor table, and the features that keep a volume from being written.
#include "WriteFixture.h"

#include "volume/LittleEndian.h"
#include "files/Namespace.h"
#include "support/Run.h"

namespace {

class WriteBack : public TWriteTest
{
};

constexpr TINodeNo Root(2);

// The tools read the image while the volume is still open, so they see only what Flush put there;
// a Check in its place would close the volume first and hide a lacking flush.
TEST_P(WriteBack, FlushLeavesACleanImageWhileOpen)
{
  Make("8192");
  TINodeNo dir = MakeDirectory(Volume(), Root, "d");
  // Twenty blocks outgrow the inode's 12 direct pointers, so an indirect block must reach the
  // image too.
  TINodeNo f = WriteFile(dir, "f", Pattern(20 * BlockSize(), 1));
  Volume().WriteBack().Flush();
  std::string report;
  EXPECT_TRUE(E2fsckClean(Image, &report)) << report;
  EXPECT_EQ(DebugfsBytes("/d/f"), Pattern(20 * BlockSize(), 1));

  RemoveFile(Volume(), dir, f);
  Volume().WriteBack().Flush();
  EXPECT_TRUE(E2fsckClean(Image, &report)) << report;
  EXPECT_FALSE(DebugfsFinds("/d/f"));
  // A change after two flushes shows that the open volume still takes writes.
  MakeDirectory(Volume(), dir, "after");
  Check();
  EXPECT_TRUE(DebugfsFinds("/d/after"));
}

TEST_P(WriteBack, CopiesGoOnlyToTheGroupsThatCarryThem)
{
  Make("32768", {"-g", "2048"});
  MakeDirectory(Volume(), Root, "d");
  Check();
  const std::string image = ReadHostFile(Image);
  const size_t bs = static_cast<size_t>(BlockSize());
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(image.data());
  const uint8_t* primary = bytes + 1024;
  const uint32_t first = Get32(primary + 20);
  // Rounded up so that a short last group counts: 1024-byte blocks give (32768 - 1 + 2047) / 2048
  // = 16 groups, 4096-byte blocks (8192 - 0 + 2047) / 2048 = 4.
  const uint32_t groups = (Get32(primary + 4) - first + 2047) / 2048;
  ASSERT_GE(groups, 4u);
  const size_t table = (first + 1) * bs;
  for (uint32_t i = 1; i < groups; ++i) {
    SCOPED_TRACE(i);
    // A copy starts its group's first block, while the primary lies at byte 1024. Group 1 begins
    // at block 2049 with 1024-byte blocks, where first is 1, and at 2048 with 4096-byte ones.
    const uint8_t* copy = bytes + (static_cast<size_t>(i) * 2048 + first) * bs;
    // Revision 0 keeps a copy in every group, revision 1 in group 1 and the powers of 3, 5 and 7:
    // of 16 groups, that is 1, 3, 5, 7 and 9.
    bool carries = !Revision1() || i == 1 || i == 3 || i == 5 || i == 7 || i == 9 || i == 25 || i == 27 || i == 49;
    if (!carries) {
      EXPECT_NE(Get16(copy + 56), 0xEF53); // a bitmap lies there, untouched
      continue;
    }
    ASSERT_EQ(Get16(copy + 56), 0xEF53);
    EXPECT_EQ(Get32(copy + 12), Get32(primary + 12)); // the new free counts
    EXPECT_EQ(Get32(copy + 16), Get32(primary + 16));
    if (Revision1()) {
      EXPECT_EQ(Get16(copy + 90), i);
    }
    // At 32 bytes a descriptor, 16 groups compare 512 bytes.
    EXPECT_EQ(image.compare(table + (static_cast<size_t>(i) * 2048) * bs, 32 * groups, image, table, 32 * groups), 0);
  }
}

INSTANTIATE_LAYOUTS(WriteBack);

TEST(WriteFeatures, UnsupportedFeaturesOpenReadOnly)
{
  struct TCase
  {
    std::vector<std::string> Options;
    const char* Feature; // nullptr: stays writable
  } cases[] = {
    {{"-O", "huge_file"}, "huge_file"},
    {{"-O", "dir_nlink"}, "dir_nlink"},
    {{"-O", "uninit_bg"}, "uninit_bg"},
    {{"-O", "sparse_super2"}, "sparse_super2"},
    {{"-j"}, nullptr},
    {{}, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Feature ? c.Feature : "writable");
    TTempDir dir;
    std::vector<std::string> options = {"-t", "ext2", "-b", "4096"};
    options.insert(options.end(), c.Options.begin(), c.Options.end());
    MakeExt2(dir / "v.img", "8192", options);
    // Constructed before the volume, so that it is in place when Open logs its reason.
    TLogRecorder log(dlOff);
    TLinuxPartition volume(dir / "v.img");
    volume.EnableWriting();
    volume.Open();
    EXPECT_EQ(volume.IsWritable(), c.Feature == nullptr);
    bool named = false;
    for (const std::string& line : log.Lines)
      named = named || (line.rfind("Writing disabled on ", 0) == 0 && c.Feature && line.find(c.Feature) != std::string::npos);
    EXPECT_EQ(named, c.Feature != nullptr);
  }
}

} // namespace
