#pragma once
// What lies between the disks opened together and their filesystems:
// partitions, LUKS containers (unlocked with a passphrase asked for), LVM2
// physical volumes gathered into volume groups, and their logical volumes.
// Read only: every level above a partition refuses writing by name.
#include "blocks/BlockSource.h"
#include "blocks/SecretBytes.h"
#include "discovery/DiskPartitions.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Where the passphrase of a locked container comes from: a file, the
// terminal, the window's dialog.
class IPassphrasePrompt
{
public:
  virtual ~IPassphrasePrompt() = default;
  // The passphrase for the container named ("disk.img partition 2"); attempt
  // counts from 1 up to Attempts(). Nothing: it stays locked.
  virtual std::optional<TSecretBytes> Passphrase(const std::string& container, int attempt) = 0;
  virtual int Attempts() const { return 1; }
};

struct TStackDisk
{
  std::shared_ptr<IBlockSource> Source;
  std::vector<TPartitionSpan> Partitions; // empty: no partition table
};

// One level, for `scan` and the window's tree.
struct TStackLevel
{
  int Depth = 0;      // 0: a disk
  std::string What;   // "disk", "partition", "LUKS2", "LUKS2 (locked)", "LVM2 PV", "volume group", "logical volume", "ext4"
  std::string Name;   // the source's, group's or volume's name
  uint64_t Bytes = 0;
  std::string Detail; // cipher and UUID, layout, why it cannot be read
};

class TVolumeStack
{
public:
  // disks: the first is the one named, the others hold further physical
  // volumes (--with). prompt may be null: containers stay locked.
  TVolumeStack(std::vector<TStackDisk> disks, IPassphrasePrompt* prompt);

  // Every level of every disk, containers opened as far as the prompt allows.
  std::vector<TStackLevel> Levels();
  // The filesystems the last Levels() found, each as the source it is read
  // through (a LUKS container's payload, a logical volume, a partition).
  const std::vector<std::shared_ptr<IBlockSource>>& Filesystems() const { return Readable; }
  // The first disk, or its partition; nothing when it has no such partition.
  std::shared_ptr<IBlockSource> Base(std::optional<int> partition) const;
  // The source that holds the filesystem: the first disk, or its partition,
  // the LUKS container inside unlocked, or the logical volume "VG/LV" of a
  // group whose physical volumes lie anywhere on the disks. Raises
  // ESourceError naming what is missing or refused.
  std::shared_ptr<IBlockSource> Open(std::optional<int> partition, const std::optional<std::string>& lv);
  // What was noticed on the way (damaged metadata copies, ...), once each.
  std::vector<std::string> TakeWarnings();

private:
  struct TFound
  {
    std::shared_ptr<IBlockSource> Source;
    std::string Locked; // why a container stays locked
  };
  std::shared_ptr<IBlockSource> Partition(const TStackDisk& disk, const TPartitionSpan& span) const;
  // The source with every LUKS container on the way unlocked; raises when a
  // passphrase opens none of its key slots.
  std::shared_ptr<IBlockSource> Unlocked(std::shared_ptr<IBlockSource> source, int depth);
  // Every disk and partition, unlocked where it can be, where groups' PVs may lie.
  std::vector<std::shared_ptr<IBlockSource>> PhysicalCandidates(bool lenient);
  void Describe(const std::shared_ptr<IBlockSource>& source, int depth, std::vector<TStackLevel>& levels,
                std::vector<std::shared_ptr<IBlockSource>>& volumes);

  std::vector<TStackDisk> Disks;
  IPassphrasePrompt* Prompt;
  std::vector<std::string> Warnings;
  std::vector<std::shared_ptr<IBlockSource>> Readable;
};
