/*
 * Names the ext filesystem in a byte range by one of two routes. Where the source offers the range
 * as plain bytes behind a descriptor, libblkid probes that descriptor directly; otherwise the
 * superblock is read through the source and ExtKindOf judges it. An unreadable superblock gives an
 * empty string, as does a failed probe.
 */
#include "discovery/FilesystemProbe.h"

#include "blocks/BlockSource.h"
#include "discovery/VolumeFacts.h"

#include <array>
#include <blkid/blkid.h>
#include <memory>

namespace {

struct TProbeDeleter
{
  void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};

std::string ProbeDescriptor(int descriptor, int64_t offset, int64_t length)
{
  std::unique_ptr<blkid_struct_probe, TProbeDeleter> probe(blkid_new_probe());
  if (!probe || blkid_probe_set_device(probe.get(), descriptor, offset, length) != 0)
    return {};
  // Only the ext family: one superblock read instead of every known format.
  static const char* const kinds[] = {"ext2", "ext3", "ext4", "ext4dev", nullptr};
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_filter_superblocks_type(probe.get(), BLKID_FLTR_ONLYIN, const_cast<char**>(kinds));
  blkid_probe_enable_partitions(probe.get(), 0);
  // Nonzero means nothing found, conflicting signatures or an error; all three count as no
  // filesystem.
  if (blkid_do_safeprobe(probe.get()) != 0)
    return {};
  const char* type = nullptr;
  if (blkid_probe_lookup_value(probe.get(), "TYPE", &type, nullptr) != 0 || !type)
    return {};
  // The text belongs to the probe, which is freed on return, so it is copied.
  const std::string kind = type;
  return kind == "ext4dev" ? "ext4" : kind;
}

} // namespace

std::string ProbeExtFilesystem(IBlockSource& disk, int64_t offset, int64_t length)
{
  if (offset < 0 || length <= 0 || uint64_t(offset) >= disk.Size())
    return {};
  if (const auto plain = disk.Plain(uint64_t(offset), uint64_t(length)))
    return ProbeDescriptor(plain->Descriptor, plain->Offset, int64_t(plain->Bytes));
  std::array<uint8_t, 1024> super{};
  // The superblock fills bytes 1024 to 2047 of the range, so 2048 must exist.
  if (length < 2048 || uint64_t(offset) + 2048 > disk.Size())
    return {};
  try {
    disk.Read(uint64_t(offset) + 1024, super.data(), super.size());
  } catch (const ESourceError&) {
    return {};
  }
  return ExtKindOf(super.data());
}
