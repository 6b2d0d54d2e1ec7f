#pragma once
// What a disk, a partition or a container holds, told by its content: the
// one place where each level of a stack is recognised. A disk is first read
// through its image format (OpenDriveDisk); then each partition, or the
// disk without one, is recognised here (a filesystem; LUKS containers and
// LVM2 physical volumes join here as further kinds).
#include "blocks/BlockSource.h"

#include <cstdint>
#include <string>

class TFileHandle;

enum class TContentKind
{
  Nothing,        // nothing known
  Filesystem,     // Name: "ext2", "ext3", "ext4"
  LuksContainer,  // Name: "LUKS1", "LUKS2"
  PhysicalVolume  // Name: "LVM2 PV"
};

struct TDiskContent
{
  TContentKind Kind = TContentKind::Nothing;
  std::string Name;

  bool IsExt() const { return Kind == TContentKind::Filesystem; }
};

// What lies at offset (length bytes) of disk.
TDiskContent RecogniseContent(IBlockSource& disk, int64_t offset, int64_t length);

// The disk an open drive or image reaches, through its image format when it
// has one (a qcow2 file holds a virtual disk); the handle stays the caller's
// for its device requests. Raises ESourceError naming the image when its
// format cannot be read.
TSharedSource OpenDriveDisk(const TFileHandle& device);
