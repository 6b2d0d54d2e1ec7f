// The checks of the group descriptors and bitmaps: their checksums, and what
// a descriptor says was never initialised.
#include "volume/VolumeChecks.h"

#include "volume/Checksum.h"
#include "volume/DebugLog.h"
#include "volume/LinuxPartition.h"

#include <algorithm>

// Has to run before the other checks: it clears the report they add to, and sets the seed that the
// descriptor and bitmap checksums start from.
void TVolumeChecks::CheckSuperblock()
{
  const TSuperblock& super = Volume.Geometry().Superblock();
  ChecksumReport = {};
  ChecksumReport.Superblock = SuperblockChecksumState(super);
  if (ChecksumReport.Superblock == TChecksumState::Mismatch)
    DebugWarning("Checksum mismatch in the superblock of " + Volume.DisplayName());
  // Without metadata_csum the seed goes unused: descriptors then take the crc16 path, which starts
  // from the UUID, and bitmaps are not checked at all.
  Seed = super.HasMetadataChecksums() ? MetadataChecksumSeed(super) : 0;
}

// Backups are taken first because they are copied into the table in memory, and the checksums must
// be worked out over the entries that will really be used. The replaced groups are distrusted
// last, since the checksum pass resets DescriptorHolds to true.
void TVolumeChecks::CheckDescriptors()
{
  // One byte per group, bit 1 for the block bitmap and bit 2 for the inode bitmap; zero means
  // neither has been checked yet.
  BitmapsChecked.assign(Volume.Geometry().GroupCount(), 0);
  const std::vector<TGroupNo> replaced = TakeBackupDescriptors();
  CheckDescriptorChecksums();
  // A backup's flags and counts are as old as the backup: never believed.
  for (TGroupNo g : replaced)
    if (!DescriptorHolds.empty())
      DescriptorHolds[g.Value() - 1] = false;
}

// A journal not replayed may hold the newest metadata: the volume is read as
// it stands, and never written.
void TVolumeChecks::CheckJournal()
{
  const TSuperblock& s = Volume.Geometry().Superblock();
  UnreplayedJournal = false;
  if (!s.HasCompat(EXT3_FEATURE_COMPAT_HAS_JOURNAL) && !s.HasIncompat(EXT3_FEATURE_INCOMPAT_RECOVER))
    return;
  // An internal journal has an inode number; zero means it is not in this volume.
  const bool external = s.s_journal_inum() == 0;
  if (s.HasIncompat(EXT3_FEATURE_INCOMPAT_RECOVER)) {
    UnreplayedJournal = true;
    // The warning is dropped when a replay is planned, but UnreplayedJournal stays set.
    if (!JournalReplayPlanned)
      DebugWarning("The journal of " + Volume.DisplayName() +
                   " has not been replayed: its newest changes may be missing");
  } else if (external) {
    // An external journal counts as unreplayed even without the recovery flag.
    UnreplayedJournal = true;
    DebugWarning(Volume.DisplayName() + " has its journal on another device, which is not read");
  }
}

void TVolumeChecks::CheckDescriptorChecksums()
{
  TVolumeGeometry& geometry = Volume.Geometry();
  const TSuperblock& super = geometry.Superblock();
  if (!super.HasGroupChecksums())
    return;
  const uint32_t groups = geometry.GroupCount();
  ChecksumReport.DescriptorsChecked = true;
  ChecksumReport.DescriptorsRead = groups;
  // Starts with every group trusted, then clears those whose checksum differs. GroupInit reads
  // this before it believes a flag.
  DescriptorHolds.assign(groups, true);
  for (TGroupNo g(1); g <= groups; ++g)
    if (DescriptorChecksumState(super, Seed, g, geometry.GroupDescriptor(g)) == TChecksumState::Mismatch) {
      ChecksumReport.BadDescriptors.push_back(g.Value());
      DescriptorHolds[g.Value() - 1] = false;
    }
  // A table damaged throughout says enough in a few lines.
  const auto& bad = ChecksumReport.BadDescriptors;
  // With 13 bad groups, ten are named and the last line says 3 more; the report still lists all
  // 13.
  constexpr size_t named = 10;
  for (size_t i = 0; i < bad.size() && i < named; ++i)
    DebugWarning("Checksum mismatch in group " + std::to_string(bad[i]) + " descriptor");
  if (bad.size() > named)
    DebugWarning("Checksum mismatch in " + std::to_string(bad.size() - named) + " more group descriptors");
}

// Finds descriptors whose bitmaps or inode table point outside the volume and replaces them from
// group 2's copy of the table. Damaged gets every such group, repaired or not; the result holds
// just the replaced ones. A wrong pointer that still lands inside the volume is not noticed here.
std::vector<TGroupNo> TVolumeChecks::TakeBackupDescriptors()
{
  TVolumeGeometry& geometry = Volume.Geometry();
  const TGroupLayout& layout = geometry.Layout();
  const uint32_t groups = geometry.GroupCount();
  std::vector<TGroupNo> taken;
  Damaged.clear();
  auto usable = [&](const TGroupDescriptor& d) {
    auto inside = [&](uint64_t first, int count) {
      // Testing first against BlocksCount before subtracting keeps the unsigned difference from
      // wrapping. With 100 blocks, a run of 2 from block 99 fails, as one block is left.
      return first > 0 && first < layout.BlocksCount && layout.BlocksCount - first >= uint64_t(count);
    };
    return inside(d.bg_block_bitmap(), geometry.BlockBitmapBlocks()) &&
           inside(d.bg_inode_bitmap(), geometry.InodeBitmapBlocks()) &&
           inside(d.bg_inode_table(), geometry.InodeTableBlocks());
  };
  for (TGroupNo g(1); g <= groups; ++g)
    if (!usable(geometry.GroupDescriptor(g)))
      Damaged.push_back(g);
  // Group 2 can help just when the table in use came from the primary superblock's side and group
  // 2 exists and keeps a copy.
  if (Damaged.empty() || geometry.SuperblockGroup() != 1 || groups < 2 || !layout.HasSuperblockCopy(TGroupNo(2)))
    return taken;
  // Changing TableGroup alone is enough to make DescriptorBlock give the places of the backup
  // blocks.
  TGroupLayout backup = layout;
  backup.TableGroup = 2;
  const TVolumeDevice& device = Volume.Device();
  const int64_t deviceSize = device.DeviceSize();
  const int64_t blockSize = geometry.BlockSize();
  // The whole backup table must lie inside the volume and the device before any of it is read; one
  // block outside gives up the repair. A negative device size skips the device test. The + 1 takes
  // the block's end, not its start.
  for (uint32_t i = 0; i < backup.DescriptorBlocks; ++i)
    if (backup.DescriptorBlock(i) >= backup.BlocksCount ||
        (deviceSize >= 0 &&
         device.StartOffset() + static_cast<int64_t>(backup.DescriptorBlock(i).Value() + 1) * blockSize > deviceSize))
      return taken;
  std::vector<uint8_t> table(geometry.BlockBytes(geometry.DescriptorBlocks()));
  geometry.ReadDescriptorTable(Volume.Blocks(), table.data(), backup);
  const size_t size = layout.DescriptorSize;
  for (TGroupNo g : Damaged) {
    const TGroupDescriptor copy(table.data() + size * (g.Value() - 1), static_cast<int>(size));
    // A backup that is no better than the primary leaves the damaged entry as it was.
    if (!usable(copy))
      continue;
    // The descriptor is a view, so this overwrites the entry in the geometry's own table, and
    // later readers see the backup.
    std::copy(copy.Data(), copy.Data() + size, geometry.GroupDescriptor(g).Data());
    taken.push_back(g);
  }
  constexpr size_t named = 10;
  for (size_t i = 0; i < taken.size() && i < named; ++i)
    DebugWarning("Group " + std::to_string(taken[i].Value()) + " has a damaged descriptor: its backup is read instead");
  if (taken.size() > named)
    DebugWarning(std::to_string(taken.size() - named) + " more groups have damaged descriptors: their backups are read instead");
  return taken;
}

// The flags and the unused-inode count are believed only when the
// descriptor's checksum holds: a damaged one must not hide live inodes.
TGroupInit TVolumeChecks::GroupInit(TGroupNo g)
{
  TVolumeGeometry& geometry = Volume.Geometry();
  const TSuperblock& super = geometry.Superblock();
  const int perGroup = static_cast<int>(super.s_inodes_per_group());
  // The cautious answer: both bitmaps initialised and every inode possibly in use.
  TGroupInit init{true, true, perGroup};
  // The feature test comes first because DescriptorHolds may be empty without group checksums.
  if (!super.HasGroupChecksums() || g < 1 || g > geometry.GroupCount() || !DescriptorHolds[g.Value() - 1])
    return init;
  const TGroupDescriptor d = geometry.GroupDescriptor(g);
  init.BlockBitmap = !d.HasFlag(EXT4_BG_BLOCK_UNINIT);
  init.InodeBitmap = !d.HasFlag(EXT4_BG_INODE_UNINIT);
  // With 8192 inodes per group and 8000 unused, 192 are left to look at. The min keeps an
  // oversized unused count from making the result negative. An uninitialised inode bitmap means no
  // inode was used.
  init.UsedInodes =
    init.InodeBitmap ? perGroup - static_cast<int>(std::min(d.bg_itable_unused(), super.s_inodes_per_group())) : 0;
  return init;
}

// Either pointer may be null for a bitmap the caller did not read. A bitmap is checked and counted
// once, however often its group is loaded.
void TVolumeChecks::CheckBitmapChecksums(TGroupNo g, const uint8_t* blockBitmap, const uint8_t* inodeBitmap)
{
  TVolumeGeometry& geometry = Volume.Geometry();
  if (!geometry.Superblock().HasMetadataChecksums() || g < 1 || g > BitmapsChecked.size())
    return;
  uint8_t& checked = BitmapsChecked[g.Value() - 1];
  if (checked & 1)
    blockBitmap = nullptr;
  if (checked & 2)
    inodeBitmap = nullptr;
  // Set after the pointers of finished bitmaps are nulled, so a bitmap not supplied now stays open
  // for a later call.
  checked |= (blockBitmap ? 1 : 0) | (inodeBitmap ? 2 : 0);
  const TGroupDescriptor d = geometry.GroupDescriptor(g);
  const TGroupLayout& layout = geometry.Layout();
  if (blockBitmap) {
    // The sum covers the bits in use, not the whole block. Where the entry stores just 16 bits, a
    // sum of 0x12345678 is compared as 0x5678.
    const uint32_t sum = BitmapChecksum(Seed, blockBitmap, layout.ClustersPerGroup / 8);
    NoteBitmapChecksum(g, true, (sum & d.BlockBitmapChecksumMask()) == d.bg_block_bitmap_csum());
  }
  if (inodeBitmap) {
    const uint32_t sum = BitmapChecksum(Seed, inodeBitmap, layout.InodesPerGroup / 8);
    NoteBitmapChecksum(g, false, (sum & d.InodeBitmapChecksumMask()) == d.bg_inode_bitmap_csum());
  }
}

// Counts the bitmap as read whether or not it holds; a mismatch is also listed by name and warned
// about.
void TVolumeChecks::NoteBitmapChecksum(TGroupNo g, bool blockBitmap, bool holds)
{
  ChecksumReport.BitmapsChecked = true;
  ++ChecksumReport.BitmapsRead;
  if (holds)
    return;
  const std::string what = "group " + std::to_string(g.Value()) + (blockBitmap ? " block bitmap" : " inode bitmap");
  ChecksumReport.BadBitmaps.push_back(what);
  DebugWarning("Checksum mismatch in " + what);
}

// One group at a time, past the cache: the bitmaps are read once here and
// not needed again.
void TVolumeChecks::CheckBitmaps()
{
  TVolumeGeometry& geometry = Volume.Geometry();
  if (!geometry.Superblock().HasMetadataChecksums() || !Volume.Groups().IsLoaded())
    return;
  const TVolumeDevice& device = Volume.Device();
  const int64_t deviceSize = device.DeviceSize();
  const int64_t blockSize = geometry.BlockSize();
  const int blockBitmapBlocks = geometry.BlockBitmapBlocks();
  const int inodeBitmapBlocks = geometry.InodeBitmapBlocks();
  // Unlike the test for descriptors, this one also looks at the device's end, so a truncated image
  // does not lead to reads past it.
  auto inside = [&](uint64_t first, int count) {
    const uint64_t end = first + static_cast<uint64_t>(count);
    return first > 0 && end <= geometry.Layout().BlocksCount &&
           (deviceSize < 0 || device.StartOffset() + static_cast<int64_t>(end) * blockSize <= deviceSize);
  };
  // These buffers are reused for every group, so after the loop's first pass they hold an earlier
  // group's bytes until read again.
  std::vector<uint8_t> blockBitmap(geometry.BlockBytes(blockBitmapBlocks));
  std::vector<uint8_t> inodeBitmap(geometry.BlockBytes(inodeBitmapBlocks));
  TBlockReader& reader = Volume.Blocks();
  for (TGroupNo g(1); g <= geometry.GroupCount(); ++g) {
    // An uninitialised bitmap has no contents to check. A group with a distrusted descriptor is
    // reported as initialised, so its bitmaps are still read.
    const TGroupInit init = GroupInit(g);
    const TGroupDescriptor d = geometry.GroupDescriptor(g);
    const uint8_t checked = BitmapsChecked[g.Value() - 1];
    const bool readBlock = !(checked & 1) && init.BlockBitmap && inside(d.bg_block_bitmap(), blockBitmapBlocks);
    const bool readInode = !(checked & 2) && init.InodeBitmap && inside(d.bg_inode_bitmap(), inodeBitmapBlocks);
    if (readBlock)
      reader.ReadBlocksInto(blockBitmap.data(), TBlockNo(d.bg_block_bitmap()), blockBitmapBlocks);
    if (readInode)
      reader.ReadBlocksInto(inodeBitmap.data(), TBlockNo(d.bg_inode_bitmap()), inodeBitmapBlocks);
    // Null for what was not read keeps the previous group's bytes from being checked against this
    // one.
    CheckBitmapChecksums(g, readBlock ? blockBitmap.data() : nullptr, readInode ? inodeBitmap.data() : nullptr);
  }
}
