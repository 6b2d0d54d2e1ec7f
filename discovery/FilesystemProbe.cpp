#include "discovery/FilesystemProbe.h"

#include "platform/FileHandle.h"

#include <blkid/blkid.h>
#include <memory>

namespace {
struct TProbeDeleter
{
  void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};
} // namespace

std::string ProbeExtFilesystem(TFileHandle& device, int64_t offset, int64_t length)
{
  if (!device.IsOpen() || offset < 0 || length <= 0)
    return {};
  std::unique_ptr<blkid_struct_probe, TProbeDeleter> probe(blkid_new_probe());
  if (!probe || blkid_probe_set_device(probe.get(), device.Descriptor(), offset, length) != 0)
    return {};
  // Only the ext family: one superblock read instead of every known format.
  static const char* const kinds[] = {"ext2", "ext3", "ext4", "ext4dev", nullptr};
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_filter_superblocks_type(probe.get(), BLKID_FLTR_ONLYIN, const_cast<char**>(kinds));
  blkid_probe_enable_partitions(probe.get(), 0);
  if (blkid_do_safeprobe(probe.get()) != 0)
    return {};
  const char* type = nullptr;
  if (blkid_probe_lookup_value(probe.get(), "TYPE", &type, nullptr) != 0 || !type)
    return {};
  const std::string kind = type;
  return kind == "ext4dev" ? "ext4" : kind;
}
