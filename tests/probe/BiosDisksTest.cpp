/*
 * Checks how disk sizes become BIOS geometries and how the list of disks is gathered from a
 * sysfs-like tree. The tests build that tree in a temporary folder, so results do not depend on
 * the machine's disks. Sizes are written in 512-byte sectors, and the expected geometries come
 * from TranslatedGeometry, whose own results are pinned by the first test.
 */
#include "probe/BiosDisks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <ostream>

// Kept outside the unnamed namespace so that GoogleTest can find it by the argument's type; a
// failed comparison then reads like 130/255/63.
void PrintTo(const TBiosDisk& d, std::ostream* out) { *out << d.Cylinders << "/" << d.Heads << "/" << d.SectorsPerTrack; }

namespace {

constexpr uint64_t Cylinder255x63 = 255ull * 63 * 512;

void AddBlockDevice(const TTempDir& dir, const std::string& name, uint64_t sectors)
{
  WriteHostFile(dir / ("block/" + name + "/size"), std::to_string(sectors) + "\n");
}

} // namespace

TEST(BiosDisks, TranslationFromSize)
{
  struct Case
  {
    uint64_t Bytes;
    uint32_t Cylinders;
  } cases[] = {
      {0, 1},                                    // empty card reader: still one cylinder
      {Cylinder255x63 - 1, 1},                   // less than one cylinder
      {Cylinder255x63, 1},                       //
      {Cylinder255x63 * 1023 + 4096, 1023},      // partial cylinder dropped
      {256ull << 30, 33418},                     // past what CHS can say: kept, capped only in CX
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Bytes);
    // Heads and sectors are fixed and only the cylinders vary: 256 GiB / 8225280 bytes is 33418.7,
    // which gives 33418.
    EXPECT_EQ(TranslatedGeometry(c.Bytes), (TBiosDisk{c.Cylinders, 255, 63}));
  }
}

TEST(BiosDisks, WholeDisksInNameOrderWithGeometry)
{
  TTempDir dir;
  // These have a nonzero size, so it is not emptiness that leaves them out. loop1 differs from
  // loop0 below in having no backing file.
  for (const char* other : {"sr0", "ram0", "zram0", "loop1", "dm-0", "md0", "mmcblk0boot0", "nvme0c0"})
    AddBlockDevice(dir, other, 2048);
  AddBlockDevice(dir, "vda", 4096 * 1024);
  AddBlockDevice(dir, "sdb", 0);
  AddBlockDevice(dir, "sda", 2 * 1024 * 1024);
  AddBlockDevice(dir, "nvme0n1", 64 * 1024);
  AddBlockDevice(dir, "mmcblk0", 8 * 1024 * 1024);
  AddBlockDevice(dir, "loop0", 1024);
  WriteHostFile(dir / "block/loop0/loop/backing_file", "/images/disk.img\n");
  // A node that opens but answers no disk ioctl: the sysfs size stands.
  WriteHostFile(dir / "dev/sda", "");

  EXPECT_EQ(WholeDiskNames(dir / "block"),
            (std::vector<std::string>{"loop0", "mmcblk0", "nvme0n1", "sda", "sdb", "vda"}));

  auto disks = SystemBiosDisks(dir / "block", dir / "dev");
  ASSERT_TRUE(disks);
  std::vector<TBiosDisk> expected;
  // Sizes follow the name order asserted above, not the order of creation; sdb, with 0 sectors,
  // stays in the list.
  for (uint64_t sectors : {1024ull, 8ull * 1024 * 1024, 64ull * 1024, 2ull * 1024 * 1024, 0ull, 4096ull * 1024})
    expected.push_back(TranslatedGeometry(sectors * 512));
  EXPECT_EQ(*disks, expected);
  EXPECT_EQ((*disks)[3], (TBiosDisk{130, 255, 63})); // 1 GiB
}

TEST(BiosDisks, NoSysfsMeansNoDiskService)
{
  TTempDir dir;
  EXPECT_FALSE(SystemBiosDisks(dir / "missing", dir / "dev"));
  // An existing but empty folder gives an empty list, unlike the missing one, which gives no list
  // at all.
  auto none = SystemBiosDisks(dir.Path().string(), dir / "dev");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}
