// VM disk images through the command line: scan shows the image and the
// partitions inside, every read command reads them as the raw disk's, and
// writing is refused by name.
#include "CliRun.h"

#include "support/Run.h"
#include "support/VmDisk.h"

#include <gtest/gtest.h>

namespace {

std::string PartitionLine(const std::string& name, const std::string& disk, int i)
{
  return name + "\t" + disk + "\t" + std::to_string(VmPartitionStart[i]) + "\t" +
         std::to_string(VmPartitionBytes[i]) + "\t0x83\n";
}

TEST(CliImages, ScanShowsTheImageAndThePartitionsInside)
{
  TTempDir dir;
  const TVmDisk made = MakeVmDisk(dir);
  QemuImg({"convert", "-f", "raw", "-O", "qcow2", "-c", "-o", "compression_type=zstd", made.Disk,
           dir / "base.qcow2"});
  QemuImg({"create", "-f", "qcow2", "-b", "base.qcow2", "-F", "qcow2", dir / "vm.qcow2"});

  const TCliResult scan = Cli({"scan", made.Disk, dir / "vm.qcow2"});
  EXPECT_EQ(scan.ExitCode, 0) << scan.Err;
  const std::string image = dir / "vm.qcow2";
  const std::string head = image + "\timage: qcow2, 40 MiB virtual, ";
  ASSERT_NE(scan.Out.find(head), std::string::npos) << scan.Out;
  const size_t imageLine = scan.Out.find(head);
  EXPECT_EQ(scan.Out.substr(0, imageLine), PartitionLine("hda1", made.Disk, 0) + PartitionLine("hda2", made.Disk, 1));
  const std::string rest = scan.Out.substr(imageLine);
  const std::string facts = rest.substr(0, rest.find('\n') + 1);
  EXPECT_NE(facts.find("\tversion: 3\tcluster size: 64 KiB\tcompression type: zlib\tbacking chain: base.qcow2 "
                       "(qcow2)\n"),
            std::string::npos)
    << facts;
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
  QemuImg({"create", "-f", "qcow2", "-b", "gone.qcow2", "-F", "qcow2", "-u", dir / "vm.qcow2", "40M"});
  const std::string image = dir / "vm.qcow2";
  ExpectErrorLine(Cli({"scan", image}), image + ": the backing file gone.qcow2 cannot be opened (" +
                                          dir / "gone.qcow2" + "): No such file or directory");
  ExpectErrorLine(Cli({"ls", "--partition", "1", image, "/"}), image + ": the backing file gone.qcow2");
}

} // namespace
