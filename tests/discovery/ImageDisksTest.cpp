// Disk images of a format stand in for drives as raw ones do: the partition
// table inside is scanned and each partition probed through the format; an
// image that cannot be read is a warning and the scan goes on.
#include "discovery/PartitionList.h"
#include "platform/DeviceTable.h"
#include "support/Recorders.h"
#include "support/VmDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

TEST(ImageDisks, PartitionsInsideImagesAreFoundAndProbed)
{
  TTempDir dir;
  const TVmDisk made = MakeVmDisk(dir);
  QemuImg({"convert", "-f", "raw", "-O", "qcow2", "-c", made.Disk, dir / "disk.qcow2"});
  QemuImg({"convert", "-f", "raw", "-O", "vdi", made.Disk, dir / "disk.vdi"});
  // A qcow2 header whose L1 table lies past the file's end.
  std::string damaged = ReadHostFile(dir / "disk.qcow2").substr(0, 65536);
  damaged[36] = '\x7f';
  WriteHostFile(dir / "damaged.qcow2", damaged);

  TLogRecorder log(dlLow);
  TScopedDeviceTable table;
  table->SetPhysicalDrives({dir / "disk.qcow2", dir / "damaged.qcow2", dir / "disk.vdi"});
  table->SetDriveLetters({});
  TPartitionList list;
  list.LookInside = true;
  list.ScanPartitionTables(0x83);

  ASSERT_EQ(list.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    const TPartition& p = list.Partitions(i);
    EXPECT_EQ(p.DriveIndex, i < 2 ? 0 : 2);
    EXPECT_EQ(p.PartitionNumber, i % 2 + 1);
    EXPECT_EQ(p.StartingOffset, VmPartitionStart[i % 2]);
    EXPECT_EQ(p.PartitionLength, VmPartitionBytes[i % 2]);
    EXPECT_EQ(p.FilesystemType, i % 2 ? "ext2" : "ext4");
  }
  EXPECT_TRUE(std::any_of(log.Lines.begin(), log.Lines.end(), [&](const std::string& line) {
    return line.rfind(dir / "damaged.qcow2: the qcow2 L1 table (2130706433 entries) is too large", 0) == 0;
  }));
}

} // namespace
