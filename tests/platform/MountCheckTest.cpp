// Whether a volume's bytes are mounted: over stand-ins for /sys and
// mountinfo (loop devices backed by an image, their partitions, offsets),
// and over a real loop device and mount where the machine allows.
#include "platform/MountCheck.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A stand-in /sys with loop devices and a mountinfo file.
class TFakeKernel
{
public:
  // Both paths lie in the temporary folder, so MountedAt reads these files instead of the
  // machine's own when it is given Tables.
  TFakeKernel() { Tables = {Dir / "sys", Dir / "mountinfo"}; }

  // A loop device minor n showing the image from offset, limit bytes (0: all).
  void Loop(int n, const std::string& image, int64_t offset = 0, int64_t limit = 0)
  {
    // 7 is the major number of loop devices in Linux, and the minor is the loop's own number.
    const std::string name = "loop" + std::to_string(n), dev = "7:" + std::to_string(n);
    WriteHostFile(Dir / ("sys/block/" + name + "/loop/backing_file"), image + "\n");
    WriteHostFile(Dir / ("sys/block/" + name + "/loop/offset"), std::to_string(offset) + "\n");
    WriteHostFile(Dir / ("sys/block/" + name + "/loop/sizelimit"), std::to_string(limit) + "\n");
    WriteHostFile(Dir / ("sys/block/" + name + "/dev"), dev + "\n");
    // The device is entered a second time under its number, since mountinfo names devices by
    // number and not by name.
    WriteHostFile(Dir / ("sys/dev/block/" + dev + "/dev"), dev + "\n");
  }
  // Partition p of loop n, at start sectors for size sectors.
  void LoopPartition(int n, int p, int64_t start, int64_t size)
  {
    // A partition is a folder inside that of its loop device, for example
    // sys/dev/block/7:2/loop2p1.
    const std::string part = Dir / ("sys/dev/block/7:" + std::to_string(n) + "/loop" + std::to_string(n) + "p" +
                                    std::to_string(p));
    WriteHostFile(part + "/partition", std::to_string(p) + "\n");
    WriteHostFile(part + "/start", std::to_string(start) + "\n");
    WriteHostFile(part + "/size", std::to_string(size) + "\n");
    // Partition p of loop n gets the number 259:(n * 8 + p), so partition 2 of loop 2 is 259:18,
    // the number the cases below mount. p must stay under 8 to keep the numbers distinct.
    WriteHostFile(part + "/dev", "259:" + std::to_string(n * 8 + p) + "\n");
  }
  // Adds a line and rewrites the whole file, so earlier mounts stay. The mount point must be
  // escaped as the kernel does it, with a blank as \040.
  void Mount(const std::string& device, const std::string& escapedPoint)
  {
    MountInfo += "40 28 " + device + " / " + escapedPoint + " rw,relatime - ext2 /dev/x rw\n";
    WriteHostFile(Dir / "mountinfo", MountInfo);
  }

  TTempDir Dir;
  TMountTables Tables;

private:
  // A mount without a block device, present in each case, which must not be taken for the image.
  std::string MountInfo = "22 1 0:21 / /proc rw - proc proc rw\n";
};

} // namespace

TEST(MountCheck, LoopDevicesBackedByTheImage)
{
  const struct
  {
    const char* Name;
    std::function<void(TFakeKernel&, const std::string& image, const std::string& other)> Setup;
    // The volume's place in the image, in bytes; 0 and 0 stand for the whole file.
    int64_t Offset, Length;
    std::optional<std::string> Expected;
  } cases[] = {
      {"mounted, a blank in the mount point",
       [](TFakeKernel& k, const std::string& image, const std::string&) {
         // The device number of loop 3 in mountinfo leads to the backing file, and the escaped
         // blank must come back as a plain one.
         k.Loop(3, image);
         k.Mount("7:3", "/mnt/a\\040b");
       },
       0, 0, "/mnt/a b"},
      {"attached but not mounted", [](TFakeKernel& k, const std::string& image, const std::string&) { k.Loop(3, image); },
       0, 0, std::nullopt},
      {"another file's loop device mounted",
       [](TFakeKernel& k, const std::string&, const std::string& other) {
         k.Loop(1, other);
         k.Mount("7:1", "/mnt/other");
       },
       0, 0, std::nullopt},
      {"a partition of the loop device, the volume in it",
       [](TFakeKernel& k, const std::string& image, const std::string&) {
         k.Loop(2, image);
         k.LoopPartition(2, 1, 2048, 4096);
         k.LoopPartition(2, 2, 8192, 4096);
         // Loop 2, partition 2. It covers sectors 8192 to 12287, which is exactly the range asked
         // for: 8192 * 512 bytes on, 4096 * 512 bytes long.
         k.Mount("259:18", "/media/p2");
       },
       8192 * 512, 4096 * 512, "/media/p2"},
      {"a partition of the loop device, the volume beside it",
       [](TFakeKernel& k, const std::string& image, const std::string&) {
         k.Loop(2, image);
         k.LoopPartition(2, 1, 2048, 4096);
         k.LoopPartition(2, 2, 8192, 4096);
         // The same mount as above, but the volume asked for is partition 1. A mounted neighbour
         // in the same image must not count.
         k.Mount("259:18", "/media/p2");
       },
       2048 * 512, 4096 * 512, std::nullopt},
      {"a loop device with an offset over the volume",
       [](TFakeKernel& k, const std::string& image, const std::string&) {
         // The loop device shows the image from 1 MiB to 5 MiB, the same range as the volume.
         k.Loop(4, image, 1 << 20, 4 << 20);
         k.Mount("7:4", "/mnt/offset");
       },
       1 << 20, 4 << 20, "/mnt/offset"},
      {"a loop device with an offset past the volume",
       [](TFakeKernel& k, const std::string& image, const std::string&) {
         // The loop device shows 8 MiB to 12 MiB and the volume ends at 5 MiB, so the two do not
         // overlap.
         k.Loop(4, image, 8 << 20, 4 << 20);
         k.Mount("7:4", "/mnt/offset");
       },
       1 << 20, 4 << 20, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeKernel kernel;
    const std::string image = kernel.Dir / "disk.img", other = kernel.Dir / "other.img";
    // The file is much shorter than the offsets in the cases; the answers come from the ranges in
    // the tables.
    WriteHostFile(image, std::string(4096, 'x'));
    WriteHostFile(other, std::string(4096, 'y'));
    c.Setup(kernel, image, other);
    // An unrelated root file system that must not match. It also makes sure that a mountinfo file
    // exists in the case that mounts nothing itself.
    kernel.Mount("8:1", "/");
    EXPECT_EQ(MountedAt(image, c.Offset, c.Length, kernel.Tables), c.Expected);
  }
}

// Follows a real image through its states: attached, mounted, and released again. Each step that
// needs rights the machine may not give turns into a skip.
TEST(MountCheck, AMountedLoopDeviceOfThisMachine)
{
  TTempDir dir;
  const std::string image = dir / "mounted.img", point = dir / "point";
  MakeExt2(image, "4096", {"-t", "ext2"});
  std::filesystem::create_directory(point);
  const TRunResult attach = ::Run({"losetup", "-f", "--show", image});
  if (attach.ExitCode != 0)
    GTEST_SKIP() << "no loop device on this machine: " << attach.Output;
  // losetup prints the name of the device it chose, followed by a line break that must not become
  // part of the path.
  const std::string loop = attach.Output.substr(0, attach.Output.find('\n'));
  EXPECT_EQ(MountedAt(image, 0, 0), std::nullopt);
  const TRunResult mount = ::Run({"mount", "-t", "ext2", loop, point});
  // The skip leaves the function, so the loop device has to be detached first or it would stay
  // behind on the machine.
  if (mount.ExitCode != 0) {
    ::Run({"losetup", "-d", loop});
    GTEST_SKIP() << "mounting is not allowed here: " << mount.Output;
  }
  // A failed expectation does not end the test, so the unmounting and detaching below still take
  // place.
  EXPECT_EQ(MountedAt(image, 0, 0), point);
  EXPECT_EQ(MountedAt(loop, 0, 0), point); // the block device itself
  ::Run({"umount", point});
  ::Run({"losetup", "-d", loop});
  EXPECT_EQ(MountedAt(image, 0, 0), std::nullopt);
}
