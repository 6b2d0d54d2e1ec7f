/*
 * Builds a partitioned raw disk from one host tree. Each file system is made in an image of its
 * own and copied to its partition's offset, so no loop device or mount is needed. The qemu helpers
 * raise through CheckRun when a tool fails.
 */
#include "support/VmDisk.h"

#include "support/Pattern.h"
#include "support/Run.h"

#include <fstream>

namespace {

constexpr const char* LinuxGuid = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

// seek_bytes makes the offset count bytes instead of 64K blocks, and notrunc keeps what lies after
// the partition. sparse skips zero blocks, which suits a disk that is still holes there.
void Place(const std::string& disk, int64_t offset, const std::string& image)
{
  CheckRun(Run({"dd", "if=" + image, "of=" + disk, "bs=64K", "oflag=seek_bytes", "seek=" + std::to_string(offset),
                "conv=notrunc,sparse", "status=none"}),
           "dd");
}

} // namespace

TVmDisk MakeVmDisk(const TTempDir& dir)
{
  TVmDisk made{dir / "disk.img", dir / "tree"};
  // Files of several sizes, one with a hole, in two folders.
  WriteHostFile(made.Tree + "/big", Pattern(3000000, 1));
  WriteHostFile(made.Tree + "/small", "a small file\n");
  WriteHostFile(made.Tree + "/folder/middle", Pattern(200000, 2));
  WriteHostFile(made.Tree + "/folder/deeper/empty", "");
  WriteSparseHostFile(made.Tree + "/folder/holes", 5 << 20, {{0, 5000}, {3 << 20, 70000}}, 3);

  WriteHostFile(made.Disk, "");
  std::filesystem::resize_file(made.Disk, 40 << 20);
  // sfdisk counts 512-byte sectors: 2048 is 1 MiB and 43008 is 21 MiB. These must agree with
  // VmPartitionStart, which Place uses.
  CheckRun(Run({"sfdisk", "-q", made.Disk}, std::string("label: gpt\nstart=2048, size=40960, type=") + LinuxGuid +
                                               "\nstart=43008, size=30720, type=" + LinuxGuid + "\n"),
           "sfdisk");
  const std::string ext4 = dir / "p1.img", ext2 = dir / "p2.img";
  // Sizes here are in KiB and match the partitions: 20480 is 40960 sectors, 15360 is 30720.
  MakeExt2(ext4, "20480", {"-t", "ext4"}, made.Tree);
  MakeExt2(ext2, "15360", {"-t", "ext2"}, made.Tree);
  Place(made.Disk, VmPartitionStart[0], ext4);
  Place(made.Disk, VmPartitionStart[1], ext2);
  std::filesystem::remove(ext4);
  std::filesystem::remove(ext2);
  return made;
}

void QemuImg(const std::vector<std::string>& args)
{
  std::vector<std::string> argv = {"qemu-img"};
  argv.insert(argv.end(), args.begin(), args.end());
  CheckRun(Run(argv), "qemu-img");
}

void QemuIo(const std::string& image, const std::string& command, const std::string& format)
{
  CheckRun(Run({"qemu-io", "-f", format, "-c", command, image}), "qemu-io " + command);
}
