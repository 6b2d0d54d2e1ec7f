// A mounted filesystem is read but never written: the image attached to a
// loop device and mounted, or a partition of such a disk.
#include "CliRun.h"
#include "Fixtures.h"

#include "support/Mounted.h"
#include "support/Run.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(CliMounted, AMountedImageIsReadButNotWritten)
{
  TTempDir dir;
  const std::string image = dir / "mnt-test.img", point = dir / "mnt";
  MakeExt2(image, "4096", {"-t", "ext2"});
  {
    // The mount lasts as long as this object, so the inner block has to end before e2fsck and the
    // last mkdir run. A skip returns from the test at once, with the reason that TMounted gives.
    TMounted mounted(image, point);
    if (!mounted.Skipped().empty())
      GTEST_SKIP() << mounted.Skipped();
    TCliResult made = Cli({"mkdir", image, "/x"});
    EXPECT_EQ(made.ExitCode, 1);
    EXPECT_NE(made.Err.find("the filesystem is mounted at " + point), std::string::npos) << made.Err;
    TCliResult listed = Cli({"ls", image, "/"});
    EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
    EXPECT_EQ(listed.Out, "lost+found\n");
  }
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;
  EXPECT_EQ(Cli({"ls", image, "/"}).Out, "lost+found\n");
  EXPECT_EQ(Cli({"mkdir", image, "/x"}).ExitCode, 0); // unmounted again
}

TEST(CliMounted, OnlyTheMountedPartitionOfADiskIsKeptFromWriting)
{
  TTempDir dir;
  const std::string disk = dir / "disk.img", point = dir / "mnt";
  WriteHostFile(disk, "");
  // 12 MiB leaves room for both partitions: the first covers sectors 2048 to 10239, the second
  // 10240 to 18431, which ends at 9 MiB.
  ASSERT_EQ(::truncate(disk.c_str(), 12 << 20), 0);
  ASSERT_EQ(::Run({"sfdisk", "-q", disk}, "label: dos\nstart=2048, size=8192, type=83\nstart=10240, size=8192, type=83\n")
              .ExitCode,
            0);
  for (int64_t start : {2048, 10240}) {
    MakeExt2(dir / "part.img", "4096", {"-t", "ext2"});
    const std::string bytes = ReadHostFile(dir / "part.img");
    std::fstream f(disk, std::ios::in | std::ios::out | std::ios::binary);
    // Sector numbers become byte offsets: 2048 * 512 is 1 MiB and 10240 * 512 is 5 MiB.
    f.seekp(start * 512);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  TMounted mounted(disk, point, 10240 * 512, 8192 * 512); // partition 2
  if (!mounted.Skipped().empty())
    GTEST_SKIP() << mounted.Skipped();
  TCliResult second = Cli({"--partition", "2", "mkdir", disk, "/x"});
  EXPECT_EQ(second.ExitCode, 1);
  EXPECT_NE(second.Err.find("mounted at " + point), std::string::npos) << second.Err;
  // Both partitions live in the same image file, so a check that looked at the file alone, and not
  // at the mounted range of 4 MiB from 5 MiB on, would refuse this one too.
  TCliResult first = Cli({"--partition", "1", "mkdir", disk, "/x"});
  EXPECT_EQ(first.ExitCode, 0) << first.Err;
}
