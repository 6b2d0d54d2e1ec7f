// VM disk images through the command line: scan shows the image and the
// partitions inside, every read command reads them as the raw disk's, and
// writing is refused by name.
#include "CliRun.h"

#include "support/Run.h"
#include "support/VmDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <filesystem>

namespace {

// A copy of the disk with one partition's bytes zeroed.
std::string WithoutPartition(const TTempDir& dir, const std::string& disk, int i)
{
  // The number in the file name is one-based: i = 0 zeroes partition 1 and gives without1.img, the
  // name the steps of the top.qcow2 case ask for.
  const std::string copy = dir / ("without" + std::to_string(i + 1) + ".img");
  CheckRun(Run({"cp", "--sparse=always", disk, copy}), "cp");
  // Punching a hole keeps the file's length, so the partition table and the other partition stay
  // at their offsets and only this range reads as zeros.
  CheckRun(Run({"fallocate", "--punch-hole", "--offset", std::to_string(VmPartitionStart[i]), "--length",
                std::to_string(VmPartitionBytes[i]), copy}),
           "fallocate");
  return copy;
}

// Each way a user's image is made from the disk: the name of the image file
// made in dir, and the steps that make it.
struct TImageCase
{
  // The test reads more out of this name than the file to open: the part after the dot gives the
  // format expected in the error message, and a name with "top" in it gets an extra write.
  const char* Name;
  // Run in order, so a later step can use as its backing file an image that an earlier one made.
  std::vector<std::vector<std::string>> Steps; // qemu-img arguments; "DISK" and "DIR/" stand in
};

// Only a whole argument "DISK" and a leading "DIR/" are replaced: "DIR/mid.qcow2" becomes
// mid.qcow2 inside dir. A bare "base.qcow2" after -B passes unchanged, so the image records a
// relative backing name, which is looked up beside the image itself.
std::string Substituted(const std::string& arg, const TTempDir& dir, const std::string& disk)
{
  if (arg == "DISK")
    return disk;
  if (arg.rfind("DIR/", 0) == 0)
    return dir / arg.substr(4);
  return arg;
}

// The whole line scan prints for one partition: name, device, start and length in bytes, type
// GUID. The index i counts from 0 while the names count from 1, so hda1 goes with i = 0.
std::string PartitionLine(const std::string& name, const std::string& disk, int i)
{
  return name + "\t" + disk + "\t" + std::to_string(VmPartitionStart[i]) + "\t" +
         std::to_string(VmPartitionBytes[i]) + "\t0fc63daf-8483-4772-8e79-3d69d8477de4\n"; // GPT: Linux filesystem
}

TEST(CliImages, ScanShowsTheImageAndThePartitionsInside)
{
  TTempDir dir;
  const TVmDisk made = MakeVmDisk(dir);
  // The base is compressed with zstd while the overlay is created with the default type. The
  // "compression type: zlib" expected below therefore has to come from the top image and not from
  // its backing file.
  QemuImg({"convert", "-f", "raw", "-O", "qcow2", "-c", "-o", "compression_type=zstd", made.Disk,
           dir / "base.qcow2"});
  // No size is given, so qemu-img takes the virtual size from the backing file.
  QemuImg({"create", "-f", "qcow2", "-b", "base.qcow2", "-F", "qcow2", dir / "vm.qcow2"});

  const TCliResult scan = Cli({"scan", made.Disk, dir / "vm.qcow2"});
  EXPECT_EQ(scan.ExitCode, 0) << scan.Err;
  const std::string image = dir / "vm.qcow2";
  // The match stops after "virtual, " because the rest of that field is not pinned down here; the
  // tab-separated facts at the end of the line are checked separately.
  const std::string head = image + "\timage: qcow2, 40 MiB virtual, ";
  ASSERT_NE(scan.Out.find(head), std::string::npos) << scan.Out;
  const size_t imageLine = scan.Out.find(head);
  // Equality, not a search: the raw disk gives its two partition lines and nothing else, so no
  // image line may appear for it.
  EXPECT_EQ(scan.Out.substr(0, imageLine), PartitionLine("hda1", made.Disk, 0) + PartitionLine("hda2", made.Disk, 1));
  const std::string rest = scan.Out.substr(imageLine);
  // The newline belongs to facts, so the text after facts.size() starts exactly at the first
  // partition line of the image.
  const std::string facts = rest.substr(0, rest.find('\n') + 1);
  EXPECT_NE(facts.find("\tversion: 3\tcluster size: 64 KiB\tcompression type: zlib\tbacking chain: base.qcow2 "
                       "(qcow2)\n"),
            std::string::npos)
    << facts;
  // As the second device on the command line the image is named hdb, and its partitions keep the
  // raw disk's offsets, since those count in the virtual disk and not in the qcow2 file.
  EXPECT_EQ(rest.substr(facts.size()), PartitionLine("hdb1", image, 0) + PartitionLine("hdb2", image, 1));

  const TCliResult json = Cli({"scan", "--json", image});
  EXPECT_NE(json.Out.find("{\"images\":[{\"device\":\"" + image + "\",\"facts\":{\"image\":\"qcow2, 40 MiB virtual"),
            std::string::npos)
    << json.Out;
}

TEST(CliImages, AnImageThatCannotBeReadIsAnErrorNamingIt)
{
  TTempDir dir;
  const TVmDisk made = MakeVmDisk(dir);
  // With -u qemu-img does not open the backing file, which never exists here; the size has to be
  // given because there is nothing to take it from.
  QemuImg({"create", "-f", "qcow2", "-b", "gone.qcow2", "-F", "qcow2", "-u", dir / "vm.qcow2", "40M"});
  const std::string image = dir / "vm.qcow2";
  ExpectErrorLine(Cli({"scan", image}), image + ": the backing file gone.qcow2 cannot be opened (" +
                                          dir / "gone.qcow2" + "): No such file or directory");
  // Naming a partition or not must make no difference: both forms stop at opening the image,
  // before a partition or a path counts.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"ls", "--partition", "1", image, "/"},
                                               {"ls", image, "/"}})
    ExpectErrorLine(Cli(args), image + ": the backing file gone.qcow2 cannot be opened");
}

class CliImageReads : public testing::TestWithParam<TImageCase>
{
};

TEST_P(CliImageReads, EveryFileOfEachVolumeEqualsTheRawDisks)
{
  TTempDir dir;
  const TVmDisk made = MakeVmDisk(dir);
  // Both copies are made for every case, though only the steps of top.qcow2 name them.
  WithoutPartition(dir, made.Disk, 0);
  WithoutPartition(dir, made.Disk, 1);
  for (const auto& step : GetParam().Steps) {
    std::vector<std::string> args;
    for (const std::string& arg : step)
      args.push_back(Substituted(arg, dir, made.Disk));
    QemuImg(args);
  }
  const std::string image = dir / GetParam().Name;
  // The 128 KiB at 37 MiB end at 37.125 MiB, so the write does not grow the disk, and the
  // comparisons below must hold as if it had not happened.
  if (std::string(GetParam().Name).find("top") != std::string::npos)
    QemuIo(image, "write -P 0x77 37m 128k"); // past the partitions: a layer of qemu-io's own

  const TCliResult scan = Cli({"scan", image});
  EXPECT_EQ(scan.ExitCode, 0) << scan.Err;
  // A search, because an image line whose facts differ by format comes with these; the two
  // partition lines must still follow each other directly.
  EXPECT_NE(scan.Out.find(PartitionLine("hda1", image, 0) + PartitionLine("hda2", image, 1)), std::string::npos)
    << scan.Out;
  for (const char* partition : {"1", "2"}) {
    const TCliResult raw = Cli({"ls", "-la", "--partition", partition, made.Disk, "/folder"});
    const TCliResult listed = Cli({"ls", "-la", "--partition", partition, image, "/folder"});
    EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
    EXPECT_EQ(listed.Out, raw.Out);
    const std::string out = dir / (std::string("export") + partition);
    std::filesystem::create_directory(out);
    const TCliResult exported = Cli({"export", "--partition", partition, image, "/", out});
    EXPECT_EQ(exported.ExitCode, 0) << exported.Err;
    // The file system's own lost+found has no counterpart in the host tree and would make the
    // comparison fail.
    std::filesystem::remove_all(std::filesystem::path(out) / "lost+found");
    EXPECT_TRUE(HostFiles(out) == HostFiles(made.Tree)) << partition;
  }
  // Read only, said by name, whole or by partition.
  std::string format = GetParam().Name;
  // Turns the case's name into the format as the message spells it: "fixed.vhd" gives "VHD", while
  // qcow2 stays in lower case.
  format.erase(0, format.find('.') + 1);
  if (format != "qcow2")
    std::transform(format.begin(), format.end(), format.begin(), [](char c) { return char(std::toupper(c)); });
  ExpectErrorLine(Cli({"mkdir", "--partition", "1", image, "/new"}),
                  image + " partition 1: " + image + " is a " + format + " image: writing is not supported");
}

// The top.qcow2 case needs its three steps in this order. The base holds partition 2 but zeros for
// partition 1; the middle layer adds partition 1 and hides partition 2 behind zeros; the top layer
// brings partition 2 back. A reader that skips a layer, or takes the zeros of one for "look
// further down", gives wrong bytes for one of the partitions.
INSTANTIATE_TEST_SUITE_P(
  Formats, CliImageReads,
  testing::Values(TImageCase{"disk.qcow2", {{"convert", "-f", "raw", "-O", "qcow2", "DISK", "DIR/disk.qcow2"}}},
                  TImageCase{"zlib.qcow2", {{"convert", "-f", "raw", "-O", "qcow2", "-c", "DISK", "DIR/zlib.qcow2"}}},
                  TImageCase{"zstd.qcow2",
                             {{"convert", "-f", "raw", "-O", "qcow2", "-c", "-o", "compression_type=zstd", "DISK",
                               "DIR/zstd.qcow2"}}},
                  TImageCase{"l2.qcow2",
                             {{"convert", "-f", "raw", "-O", "qcow2", "-o", "extended_l2=on", "DISK", "DIR/l2.qcow2"}}},
                  // Partition 1's bytes only in the middle layer, partition 2's only in the top one.
                  TImageCase{"top.qcow2",
                             {{"convert", "-f", "raw", "-O", "qcow2", "DIR/without1.img", "DIR/base.qcow2"},
                              {"convert", "-f", "raw", "-O", "qcow2", "-B", "base.qcow2", "-F", "qcow2",
                               "DIR/without2.img", "DIR/mid.qcow2"},
                              {"convert", "-f", "raw", "-O", "qcow2", "-o", "extended_l2=on", "-B", "mid.qcow2", "-F",
                               "qcow2", "DISK", "DIR/top.qcow2"}}},
                  TImageCase{"disk.vdi", {{"convert", "-f", "raw", "-O", "vdi", "DISK", "DIR/disk.vdi"}}},
                  TImageCase{"fixed.vdi",
                             {{"convert", "-f", "raw", "-O", "vdi", "-o", "static=on", "DISK", "DIR/fixed.vdi"}}},
                  TImageCase{"disk.vhd", {{"convert", "-f", "raw", "-O", "vpc", "DISK", "DIR/disk.vhd"}}},
                  TImageCase{"fixed.vhd",
                             {{"convert", "-f", "raw", "-O", "vpc", "-o", "subformat=fixed", "DISK", "DIR/fixed.vhd"}}},
                  TImageCase{"disk.vhdx", {{"convert", "-f", "raw", "-O", "vhdx", "DISK", "DIR/disk.vhdx"}}},
                  TImageCase{"disk.vmdk", {{"convert", "-f", "raw", "-O", "vmdk", "DISK", "DIR/disk.vmdk"}}},
                  TImageCase{"stream.vmdk",
                             {{"convert", "-f", "raw", "-O", "vmdk", "-o", "subformat=streamOptimized", "DISK",
                               "DIR/stream.vmdk"}}},
                  TImageCase{"flat.vmdk",
                             {{"convert", "-f", "raw", "-O", "vmdk", "-o", "subformat=twoGbMaxExtentFlat", "DISK",
                               "DIR/flat.vmdk"}}}),
  [](const testing::TestParamInfo<TImageCase>& test) {
    // A gtest name may hold only letters, digits and underscores, so "disk.vdi" becomes
    // "disk_vdi". The extension has to stay in, or the several "disk" cases would share one name.
    std::string name = test.param.Name;
    return name.substr(0, name.find('.')) + "_" + name.substr(name.find('.') + 1);
  });

} // namespace
