#pragma once
// The disk the VM image tests convert: a GPT disk of 40 MiB with an ext4
// and an ext2 partition, each holding the same seeded tree, and qemu-img to
// make the images of every format from it.
#include "support/TempDir.h"

#include <string>
#include <vector>

struct TVmDisk
{
  std::string Disk; // the raw disk image
  std::string Tree; // what each partition holds, as host files
};

// Partition 1 (ext4) starts at 1 MiB, partition 2 (ext2) at 21 MiB.
constexpr int64_t VmPartitionStart[2] = {1 << 20, 21 << 20};
constexpr int64_t VmPartitionBytes[2] = {20 << 20, 15 << 20};

// Made in dir: disk.img and the tree.
TVmDisk MakeVmDisk(const TTempDir& dir);

// qemu-img with these arguments; raises with its output when it fails.
void QemuImg(const std::vector<std::string>& args);
// qemu-io -c command on an image of format (qemu's driver name).
void QemuIo(const std::string& image, const std::string& command, const std::string& format = "qcow2");
