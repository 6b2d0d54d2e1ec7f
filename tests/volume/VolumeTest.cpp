// The volume on byte-level images: geometry, the superblock checks, sector
// positions, the write-back order of Close and the leak report.
#include "SyntheticVolume.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "platform/DeviceTable.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <functional>
#include <memory>

namespace {

// Opens the volume and hands back the engine error's text, or an empty string if Open succeeds.
// Other exception types pass through and fail the test, so comparing the result with a message
// also proves that Open threw.
std::string OpenError(TLinuxPartition& volume)
{
  try {
    volume.Open();
  } catch (const EEngineError& e) {
    return e.what();
  }
  return {};
}

// With 1024-byte blocks the first data block is 1, so the groups cover BlocksCount - 1 blocks,
// rounded up to whole groups: 8192 / 8192 gives 1, and 19999 / 8192 gives 3, the last one partial.
TEST(Volume, GeometryFollowsTheSuperblock)
{
  struct {
    uint32_t Blocks;
    uint32_t Groups;
  } cases[] = {{8193, 1}, {20000, 3}};
  for (const auto& c : cases) {
    TTempDir dir;
    TSyntheticGeometry g;
    g.BlocksCount = c.Blocks;
    TSyntheticVolume image(dir / "v.img", g);
    TLogRecorder log(dlMedium);
    TLinuxPartition volume(image.Path);
    volume.Open();
    EXPECT_EQ(volume.Geometry().GroupCount(), c.Groups);
    EXPECT_TRUE(log.Contains(std::to_string(c.Groups) + " groups of 8192 blocks"));
    EXPECT_TRUE(log.Contains("Descriptors take 1 blocks"));
    EXPECT_TRUE(log.Contains("Block bitmap 1 blocks"));
    EXPECT_TRUE(log.Contains("inode bitmap 1 blocks"));
    // 1712 inodes of 128 bytes fill 219136 bytes, which is exactly 214 blocks of 1024. The two
    // bitmaps bring the metadata to the 216 blocks per group checked below.
    EXPECT_TRUE(log.Contains("inode table 214 blocks"));
    EXPECT_EQ(volume.Geometry().MetadataBlocksPerGroup(), 216);
    EXPECT_EQ(volume.Geometry().BlockSize(), 1024);
    EXPECT_EQ(volume.Geometry().SectorsPerBlock(), 2);
  }
}

// The dump is compared line by line, so its order and column padding count as well as its values.
// The inner scope ends the first volume and recorder before the quieter run starts.
TEST(Volume, OpenDumpsTheSuperblockAtMediumOnly)
{
  TTempDir dir;
  TSyntheticGeometry g;
  // The on-disk field is 16 bits wide, so -1 shows that the dump treats it as signed: read as
  // unsigned it would come out as 65535.
  g.MaxMountCount = -1;
  TSyntheticVolume image(dir / "v.img", g);
  {
    TLogRecorder log(dlMedium);
    TLinuxPartition volume(image.Path);
    volume.Open();
    // The block size line holds the shift stored in the superblock, not a size: 0 means 1024 << 0.
    // The 5136 inodes are 3 groups of 1712.
    const std::vector<std::string> expected = {
      "Found Valid Superblock",
      "1k block size",
      "Inodes count          : 5136",
      "Blocks count          : 20000",
      "Reserved blocks count : 0",
      "Free blocks count     : 100",
      "Free inodes count     : 50",
      "First Data Block      : 1",
      "Block size            : 0",
      "# Blocks per group    : 8192",
      "# Fragments per group : 8192",
      "# Inodes per group    : 1712",
      "Mount time            : 0",
      "Write time            : 0",
      "Mount count           : 0",
      "Maximal mount count   : -1",
      "File system state     : 1",
      "Behaviour when detecting errors   : 0",
      "time of last check                : 0",
      "max. time between checks          : 0",
      "OS                    : 0",
      "Revision level        : 0",
    };
    // Stops the test if the dump is too short, since the range built next would otherwise run past
    // the end of Lines. Lines logged after the dump are left out of the comparison.
    ASSERT_GE(log.Lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(log.Lines.begin(), log.Lines.begin() + expected.size()), expected);
  }
  TLogRecorder log(dlLow);
  TLinuxPartition volume(image.Path);
  volume.Open();
  EXPECT_TRUE(log.Lines.empty());
}

// Each case spoils one otherwise good image and expects one exact message. Change alters the
// geometry the image is built from; Patch overwrites bytes of the finished image, at 1024 plus the
// field's offset in the superblock. A null pointer means that the step is not needed.
TEST(Volume, RefusesBadSuperblocksClearly)
{
  struct {
    const char* What;
    void (*Change)(TSyntheticGeometry&);
    void (*Patch)(const TSyntheticVolume&);
    std::string Error;
  } cases[] = {
    {"magic", nullptr, [](const TSyntheticVolume& v) { v.Put16(1024 + 56, 0x1234); }, "Could not find valid Superblock"},
    {"block size past 64 KiB", [](TSyntheticGeometry& g) { g.LogBlockSize = 7; }, nullptr, "Unknown block size"},
    {"no blocks per group", nullptr, [](const TSyntheticVolume& v) { v.Put32(1024 + 32, 0); },
     "Bad superblock: 0 blocks per group"},
    {"blocks per group past one bitmap block", nullptr, [](const TSyntheticVolume& v) { v.Put32(1024 + 32, 8200); },
     "Bad superblock: 8200 blocks per group"},
    {"no inodes per group", nullptr, [](const TSyntheticVolume& v) { v.Put32(1024 + 40, 0); },
     "Bad superblock: 0 inodes per group"},
    {"first data block", nullptr, [](const TSyntheticVolume& v) { v.Put32(1024 + 20, 30000); },
     "Bad superblock: first data block 30000 of 20000 blocks"},
    {"descriptor table past the device", nullptr,
     [](const TSyntheticVolume& v) {
       // These four values must pass the other checks so that the table's size is what fails.
       // About 4.29 billion blocks in groups of 8 make 536870910 groups, whose 32-byte descriptors
       // need some 16 GiB, while the image has 20000 blocks of 1024 bytes. One inode per group
       // leaves ample room for the 8 inodes claimed.
       v.Put32(1024 + 4, 0xFFFFFFF0u);
       v.Put32(1024 + 32, 8);
       v.Put32(1024 + 0, 8);
       v.Put32(1024 + 40, 1);
     },
     "Bad superblock: the group descriptor table lies beyond the volume"},
    {"more inodes than the groups hold", nullptr, [](const TSyntheticVolume& v) { v.Put32(1024 + 0, 999999); },
     "Bad superblock: 999999 inodes in 3 groups of 1712"},
    {"inode size not a power of two",
     [](TSyntheticGeometry& g) {
       // The inode size field counts only from revision 1 on; revision 0 has a fixed size of 128
       // bytes, so without this line the 100 would not be looked at.
       g.RevLevel = 1;
       g.InodeSize = 100;
     },
     nullptr, "Unsupported inode size 100"},
    {"inode size past the block",
     [](TSyntheticGeometry& g) {
       // 2048 is a power of two, so this case gets past the rule tested above and fails only
       // because an inode may not be larger than the 1024-byte block.
       g.RevLevel = 1;
       g.InodeSize = 2048;
     },
     nullptr, "Unsupported inode size 2048"},
    {"incompatible features",
     [](TSyntheticGeometry& g) {
       g.RevLevel = 1;
       // Five bits are set but the message names two. The other three must therefore be left out
       // of the complaint, and a bit without a name is shown in hex.
       g.Incompat = 0x0002 | 0x0001 | 0x0200 | 0x0004 | 0x00100000;
     },
     nullptr, "Unsupported filesystem features: compression, unknown 0x00100000"},
    {"an external journal",
     [](TSyntheticGeometry& g) {
       g.RevLevel = 1;
       g.Incompat = 0x0008;
     },
     nullptr, "The volume is an external journal, not a filesystem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TTempDir dir;
    TSyntheticGeometry g;
    if (c.Change)
      c.Change(g);
    // The order matters: Change has to run before this line, because the image is built from g,
    // and Patch after it, because it needs a file to write into.
    TSyntheticVolume image(dir / "v.img", g);
    if (c.Patch)
      c.Patch(image);
    // Even with logging off the error must reach the log, and exactly once; the comparison with a
    // one-element list below checks both.
    TLogRecorder log(dlOff);
    TMessageRecorder messages;
    {
      TLinuxPartition volume(image.Path);
      EXPECT_EQ(OpenError(volume), c.Error);
      EXPECT_FALSE(volume.IsOpen());
      // A refused Open must give back the buffers it took. Otherwise they would stay counted here
      // and show up in the leak message when the volume is destroyed.
      EXPECT_EQ(volume.Blocks().AllocatedBlocks(), 0);
      EXPECT_EQ(log.Lines, std::vector<std::string>{c.Error});
      // A failed Open leaves the volume closed; the next use starts again.
      EXPECT_EQ(OpenError(volume), c.Error);
    }
    // Checked after the volume's scope has ended, so that a message from its destructor would be
    // caught too.
    EXPECT_TRUE(messages.Errors.empty());
  }
}

// The failure is reported in two ways: the message box carries the system's code, while the
// exception has the same plain text in all three cases.
TEST(Volume, DeviceOpenFailureShowsTheCodeAndRaises)
{
  TTempDir dir;
  TSyntheticVolume image(dir / "disk.img", {});
  TScopedDeviceTable devices;
  devices->SetPhysicalDrives({image.Path});
  // The drive exists in the table but refuses to open with code 32. PHYSICALDRIVE1 is not in the
  // table at all and so gives code 2, the same as a missing file.
  devices->InjectFailure("\\\\.\\PHYSICALDRIVE0", 32);
  struct {
    std::string Path;
    std::string Box;
  } cases[] = {
    {dir / "missing.img", "Error opening device err=2"},
    {"\\\\.\\PHYSICALDRIVE0", "Error opening device err=32"},
    {"\\\\.\\PHYSICALDRIVE1", "Error opening device err=2"},
  };
  const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(image.Path));
  for (const auto& c : cases) {
    TMessageRecorder messages;
    TLinuxPartition volume(c.Path, 0, 1, 0, bytes, 512, "hd");
    EXPECT_EQ(OpenError(volume), "Error opening device");
    EXPECT_EQ(messages.Errors, std::vector<std::string>{c.Box});
    EXPECT_FALSE(volume.IsOpen());
  }
  // Without the failure the stand-in opens as drive 0.
  devices->Reset();
  // The drive list is set again so that the success below does not depend on what Reset keeps.
  devices->SetPhysicalDrives({image.Path});
  TLinuxPartition volume("\\\\.\\PHYSICALDRIVE0", 0, 1, 0, bytes, 512, "hd");
  volume.Open();
  EXPECT_EQ(volume.Geometry().GroupCount(), 3u);
}

// The drive number picks the letter, so drive 1 with partition 5 and prefix hd becomes hdb5. A
// plain image, with drive -1, shows its path. The floppy path gives fda0 although the prefix
// passed is hd. Nothing is opened here, so a length of 0 does no harm.
TEST(Volume, DisplayNames)
{
  struct {
    std::string Path;
    int Drive, Partition;
    std::string Prefix, Name;
  } cases[] = {
    {"/images/card.img", -1, 0, "", "/images/card.img"},
    {"\\\\.\\PHYSICALDRIVE1", 1, 5, "hd", "hdb5"},
    {"\\\\.\\PHYSICALDRIVE0", 0, 1, "hd", "hda1"},
    {"\\\\.\\PHYSICALDRIVE2", 2, 3, "sd", "sdc3"},
    {"\\\\.\\A:", 0, 0, "hd", "fda0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TLinuxPartition(c.Path, c.Drive, c.Partition, 0, 0, 512, c.Prefix).DisplayName(), c.Name);
}

TEST(Volume, SectorsLieAtExactPositionsFromThePartitionStart)
{
  TTempDir dir;
  TSyntheticGeometry g;
  g.BlocksCount = 8193;
  TSyntheticVolume fs(dir / "fs.img", g);
  const std::string disk = dir / "disk.img";
  // 63 sectors of 512 bytes, matching the seek=63 given to dd below.
  const int64_t start = 32256;
  ::Run({"dd", "if=" + fs.Path, "of=" + disk, "bs=512", "seek=63", "conv=sparse", "status=none"});
  // A sparse partition of 6 GiB holding the 8 MiB volume.
  const int64_t length = int64_t(6) << 30;
  ::Run({"truncate", "-s", std::to_string(start + length), disk});
  TLinuxPartition volume(disk, 0, 1, start, length, 512, "hd");
  volume.EnableWriting();
  volume.Open();
  // Sector 2 of the partition is byte 33280 of the disk: the superblock.
  std::string sector(512, '\0');
  volume.Device().ReadSectors(2, 1, sector.data());
  EXPECT_EQ(sector, fs.ReadAt(1024, 512));

  // Past 4 GiB from the start, at that very byte.
  const int64_t far = (int64_t(5) << 30) / 512 + 7;
  const std::string mark(512, 'Z');
  volume.Device().WriteSectors(far, 1, mark.data());
  // A copy of the image helper pointed at the whole disk, used only for its ReadAt, which takes
  // offsets from the start of that file.
  TSyntheticVolume raw = fs;
  raw.Path = disk;
  EXPECT_EQ(raw.ReadAt(start + far * 512, 512), mark);
  std::string back(512, '\0');
  volume.Device().ReadSectors(far, 1, back.data());
  EXPECT_EQ(back, mark);
}

TEST(Volume, ShortReadIsLoggedAndZeroFilled)
{
  TTempDir dir;
  TSyntheticGeometry g;
  g.BlocksCount = 8193;
  TSyntheticVolume image(dir / "v.img", g);
  TLinuxPartition volume(image.Path);
  volume.Open();
  // Recording starts after Open, so the log can hold nothing but the short read's own line.
  TLogRecorder log(dlLow);
  std::string bytes(1024, 'x');
  // The image has 16386 sectors, numbered from 0, so sector 16385 is the last one. Of the two
  // asked for, one exists. The buffer starts full of 'x', which shows that the missing half was
  // really zeroed and not just left alone.
  volume.Device().ReadSectors(8193 * 2 - 1, 2, bytes.data());
  EXPECT_EQ(log.Lines, std::vector<std::string>{"Possible error, only 512 bytes read"});
  EXPECT_EQ(bytes.substr(512), std::string(512, '\0'));
}

// Neither a partition nor an image is ever read or written past its end:
// the neighbour's bytes are not read, nothing is written and the file does
// not grow.
TEST(Volume, TheContainerBoundsEveryReadAndWrite)
{
  TTempDir dir;
  TSyntheticGeometry g;
  g.BlocksCount = 8193;
  TSyntheticVolume fs(dir / "fs.img", g);
  const int64_t bytes = 8193 * 1024;
  const int64_t start = 1 << 20;
  // The partition ends half a block after the volume; a neighbour of 'N' follows.
  const int64_t length = bytes + 512;
  const std::string disk = dir / "disk.img";
  ::Run({"dd", "if=" + fs.Path, "of=" + disk, "bs=512", "seek=" + std::to_string(start / 512), "status=none"});
  ::Run({"sh", "-c", "head -c 65536 /dev/zero | tr '\\0' N | dd of=" + disk + " bs=512 seek=" +
                       std::to_string((start + length) / 512) + " conv=notrunc status=none"});
  const auto fileBytes = [](const std::string& path) { return std::filesystem::file_size(path); };
  // Sizes are taken before any volume is opened; the comparison at the end would reveal a write
  // that made either file grow.
  const auto diskBytes = fileBytes(disk);
  const auto imageBytes = fileBytes(fs.Path);

  struct TContainer {
    const char* Name;
    std::function<std::unique_ptr<TLinuxPartition>()> Make;
    int64_t Sectors; // of the container
  } containers[] = {
    {"partition", [&] { return std::make_unique<TLinuxPartition>(disk, 0, 1, start, length, 512, "hd"); },
     length / 512},
    {"image", [&] { return std::make_unique<TLinuxPartition>(fs.Path); }, bytes / 512},
  };
  for (const TContainer& c : containers) {
    SCOPED_TRACE(c.Name);
    auto volume = c.Make();
    volume->EnableWriting();
    volume->Open();
    // On a volume that is not writable, the refusals expected below could come from that and prove
    // nothing about the bounds.
    ASSERT_TRUE(volume->IsWritable());
    EXPECT_EQ(volume->Device().ContainerBytes(), c.Sectors * 512);
    const int64_t last = c.Sectors - 1;
    std::string two(1024, 'x');
    // Over the end: the sector inside, then zeros (not the neighbour).
    volume->Device().ReadSectors(last, 2, two.data());
    EXPECT_EQ(two.substr(512), std::string(512, '\0'));
    // Wholly past: an error naming the offset and the size.
    try {
      volume->Device().ReadSectors(last + 1, 1, two.data());
      ADD_FAILURE() << "read past the end";
    } catch (const EEngineError& e) {
      EXPECT_EQ(std::string(e.what()), "Read failed: " + volume->DisplayName() + ": offset " +
                                           std::to_string((last + 1) * 512) + " lies past the end of the " +
                                           c.Name + " (" + std::to_string(c.Sectors * 512) + " bytes)");
    }
    // A write reaching past the end writes nothing, not even its part inside.
    const std::string mark(1024, 'Z');
    // Three starts: one sector inside and one outside, just past the end, and far past it.
    for (int64_t first : {last, last + 1, last + 1000})
      EXPECT_THROW(volume->Device().WriteSectors(first, 2, mark.data()), EEngineError) << first;
    // The last two sectors, ending exactly at the boundary, must still be accepted. Their 'Z'
    // bytes are looked for in both files after the loop.
    volume->Device().WriteSectors(last - 1, 2, mark.data());
    volume->Close();
  }
  EXPECT_EQ(fileBytes(disk), diskBytes);
  EXPECT_EQ(fileBytes(fs.Path), imageBytes);
  TSyntheticVolume raw = fs;
  raw.Path = disk;
  // The neighbour starts at the first byte after the partition, so a write even one sector too
  // long would replace some of the 'N' bytes.
  EXPECT_EQ(raw.ReadAt(start + length, 65536), std::string(65536, 'N'));
  EXPECT_EQ(raw.ReadAt(start + length - 1024, 1024), std::string(1024, 'Z'));
  EXPECT_EQ(fs.ReadAt(bytes - 1024, 1024), std::string(1024, 'Z'));
}

// A device read the system refuses names the volume and the reason, once.
// The image's descriptor is swapped for a directory's: pread gives EISDIR.
TEST(Volume, AFailedReadNamesTheVolumeAndTheReason)
{
  TTempDir dir;
  TSyntheticVolume fs(dir / "fs.img", TSyntheticGeometry{});
  TLinuxPartition volume(fs.Path);
  volume.Open();
  int imageFd = -1;
  // Looks through this process's open descriptors for the one whose link leads to the image, as
  // the volume does not hand out its own.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // With an error code given, a descriptor that cannot be resolved yields an empty path instead
    // of an exception and simply does not match.
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == fs.Path)
      imageFd = std::stoi(entry.path().filename().string());
  }
  ASSERT_GE(imageFd, 0);
  const int directory = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  // After dup2 the volume's descriptor number refers to the directory and the image is closed
  // under it. The spare descriptor can then be closed, because imageFd keeps the directory open.
  ASSERT_EQ(::dup2(directory, imageFd), imageFd);
  ::close(directory);
  TLogRecorder log(dlOff);
  std::string sector(512, 'x');
  const std::string text = "Read failed: " + volume.DisplayName() + ": " + std::strerror(EISDIR);
  try {
    volume.Device().ReadSectors(2, 1, sector.data());
    ADD_FAILURE() << "the read succeeded";
  } catch (const EEngineError& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
  // The platform's code at level 0, then the error in full.
  ASSERT_EQ(log.Lines.size(), 2u);
  EXPECT_EQ(log.Lines[0].rfind("Read failed error=", 0), 0u) << log.Lines[0];
  EXPECT_EQ(log.Lines[1], text);
}

// A partition of no bytes is never opened (nothing of the device is read).
TEST(Volume, AnEmptyPartitionIsNotOpened)
{
  TTempDir dir;
  TSyntheticVolume image(dir / "disk.img", {});
  const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(image.Path));
  // The second partition claims 1 MiB but starts exactly at the device's end, so none of its bytes
  // exist. Recording at the highest level and finding no superblock line shows that Open gave up
  // before it got that far.
  struct {
    int64_t Start, Length;
    std::string Error;
  } cases[] = {
    {0, 0, "The partition is empty: it holds no bytes"},
    {bytes, 1 << 20, "The partition lies past the end of the device"},
  };
  for (const auto& c : cases) {
    TLogRecorder log(dlHigh);
    TLinuxPartition volume(image.Path, 0, 1, c.Start, c.Length, 512, "hd");
    volume.EnableWriting();
    EXPECT_EQ(OpenError(volume), c.Error);
    EXPECT_FALSE(volume.IsOpen());
    EXPECT_FALSE(log.Contains("Found Valid Superblock"));
  }
}

TEST(Volume, OpenTwiceReadsOnce)
{
  TTempDir dir;
  TSyntheticVolume image(dir / "v.img", {});
  TLogRecorder log(dlHigh);
  TLinuxPartition volume(image.Path);
  volume.Open();
  // The second Open must add no line even at the highest level, so the count has to stay the same.
  const size_t lines = log.Lines.size();
  volume.Open();
  EXPECT_EQ(log.Lines.size(), lines);
  EXPECT_EQ(log.Count("Found Valid Superblock"), 1u);
}

TEST(Volume, NeverOpenedWritesNothingAndShowsNothing)
{
  TLogRecorder log(dlHigh);
  TMessageRecorder messages;
  {
    // The path does not exist, so any attempt by the constructor, Close or the destructor to open
    // it would be likely to leave a message. The inner scope makes the destructor run before the
    // checks.
    TLinuxPartition volume("/nonexistent/never.img");
    volume.Close();
  }
  EXPECT_TRUE(log.Lines.empty());
  EXPECT_TRUE(messages.Errors.empty());
}

// Changes one superblock field and one descriptor in memory, then compares every group's copy on
// the device. Groups start at blocks 1, 8193 and 16385, each with the superblock first and the
// descriptor table in the block after it.
TEST(Volume, CloseWritesSuperblockAndDescriptorsToEveryGroup)
{
  TTempDir dir;
  TSyntheticVolume image(dir / "v.img", {});
  TLogRecorder log(dlHigh);
  std::string super;
  std::string table;
  {
    TLinuxPartition volume(image.Path);
    volume.EnableWriting();
    volume.Open();
    volume.Geometry().Superblock().Set_s_free_blocks_count(4321);
    // The setters change only the copy in memory; the marks tell the write-back what Close has to
    // save.
    volume.WriteBack().MarkSuperblockModified();
    volume.Geometry().GroupDescriptor(TGroupNo(2)).Set_bg_free_blocks_count(77);
    volume.WriteBack().MarkDescriptorsModified();
    // Copied before Close, while the volume still holds its superblock.
    super.assign(reinterpret_cast<const char*>(volume.Geometry().Superblock().Data()), 1024);
    // Drops what Open logged, so that the list compared at the end holds only the writes of Close.
    log.Lines.clear();
    volume.Close();
    EXPECT_FALSE(volume.IsOpen());
    volume.Close(); // a second Close does nothing
  }
  table = image.ReadAt(2 * 1024, 1024);
  // Groups count from 1, so group 2's descriptor is the second 32-byte entry, and its free block
  // count sits 12 bytes in. 77 is 0x4d, stored low byte first. The length is given because the
  // text contains a zero byte.
  EXPECT_EQ(table.substr(32 + 12, 2), std::string("\x4d\x00", 2));
  for (int64_t block : {8194, 16386})
    EXPECT_EQ(image.ReadAt(block * 1024, 1024), table) << block;
  for (int64_t block : {1, 8193, 16385})
    EXPECT_EQ(image.ReadAt(block * 1024, 1024), super) << block;
  // The order is part of the test: the descriptor table and its copies come first, then the
  // superblock copies. Sector numbers are block numbers times 2. Block 1 has no line here, though
  // its content is checked above.
  const std::vector<std::string> expected = {
    "Saving block 2 starts at sector no 4",         "Saving block 8194 starts at sector no 16388",
    "Saving block 16386 starts at sector no 32772", "Saving block 8193 starts at sector no 16386",
    "Saving block 16385 starts at sector no 32770",
  };
  EXPECT_EQ(log.Lines, expected);
}

TEST(Volume, LeakedBlocksAreReportedAtDestruction)
{
  TTempDir dir;
  TSyntheticVolume image(dir / "v.img", {});
  TMessageRecorder messages;
  {
    TLinuxPartition volume(image.Path);
    volume.Open();
    TBlockBuffer kept = volume.Blocks().LoadBlocks(TBlockNo(5), 2);
    // The open volume holds one block of its own besides the two loaded here. Only those two
    // appear in the report, so the volume gives its own back before it counts.
    EXPECT_EQ(volume.Blocks().AllocatedBlocks(), 1 + 2);
  }
  EXPECT_EQ(messages.Errors, std::vector<std::string>{"Error! 2 blocks still allocated"});
}

} // namespace
