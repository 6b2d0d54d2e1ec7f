#include "volume/LinuxPartition.h"

#include "volume/BlockGroup.h"
#include "volume/Checksum.h"
#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/Features.h"
#include "volume/Messages.h"
#include "volume/SuperblockLines.h"
#include "platform/ErrorCodes.h"

#include <algorithm>
#include <cstring>

namespace {

// ⌈a / b⌉ for non-negative a and positive b.
int64_t CeilDiv(int64_t a, int64_t b) { return a / b + (a % b > 0 ? 1 : 0); }

[[noreturn]] void Refuse(const std::string& text)
{
  DebugLog(text, dlOff);
  throw EEngineError(text);
}

} // namespace

TLinuxPartition::TLinuxPartition(const std::string& devicePath, int driveIndex, int partitionNumber,
                                 int64_t startOffset, int64_t partitionLength, int sectorSize,
                                 const std::string& namePrefix)
  : Drive(driveIndex), Partition(partitionNumber), Path(devicePath), BytesPerSector(sectorSize),
    Start(startOffset), Length(partitionLength), Prefix(namePrefix)
{
}

TLinuxPartition::TLinuxPartition(const std::string& imagePath) : TLinuxPartition(imagePath, -1, 0, 0, 0, 512, "")
{
  WholeDevice = true;
}

TLinuxPartition::~TLinuxPartition()
{
  try {
    Close();
  } catch (const std::exception& e) {
    DebugLog(std::string("Error closing ") + DisplayName() + ": " + e.what(), dlOff);
  }
  // After a failed Close the buffers it dropped are not leaks, and the
  // write error is what tells.
  if (!Abandoned && Allocated != 0)
    ShowErrorMessage("Error! " + std::to_string(Allocated) + " blocks still allocated");
}

std::string TLinuxPartition::DisplayName() const
{
  if (Drive < 0)
    return Path;
  std::string letter(1, static_cast<char>(97 + Drive));
  std::string number = std::to_string(Partition);
  if (Path.find("\\\\.\\") != std::string::npos && Path.find(':') != std::string::npos)
    return "fd" + letter + number;
  return Prefix + letter + number;
}

void TLinuxPartition::SetBlockSize(int n)
{
  BytesPerBlock = n;
  BlockSectors = n / BytesPerSector;
}

TGroupDescriptor TLinuxPartition::GroupDescriptor(TGroupNo g)
{
  if (g < 1 || g > Groups || !Descriptors)
    throw EEngineError("Group " + std::to_string(g) + " has no descriptor");
  const size_t size = GroupLayout.DescriptorSize;
  return TGroupDescriptor(Descriptors.get() + size * (g - 1), static_cast<int>(size));
}

TGroupNo TLinuxPartition::GroupOfINode(TINodeNo n) const { return (n - 1) / Super.s_inodes_per_group() + 1; }


int64_t TLinuxPartition::DeviceSize() const
{
  int64_t size = 0;
  if (!Handle.IsOpen() || !Handle.Size(&size))
    return -1;
  return size;
}

int64_t TLinuxPartition::ContainerBytes() const
{
  if (!Handle.IsOpen() || ContainerEnd < 0)
    return -1;
  return std::max<int64_t>(ContainerEnd - Start, 0);
}

void TLinuxPartition::MeasureContainer()
{
  const int64_t device = DeviceSize();
  ContainerEnd = WholeDevice ? device : Start + Length;
  // A partition is cut at the device's end, as the kernel cuts it.
  if (device >= 0 && ContainerEnd > device)
    ContainerEnd = device;
}

const char* TLinuxPartition::ContainerKind() const
{
  return !WholeDevice && Partition > 0 ? "partition" : Handle.IsBlockDevice() ? "device" : "image";
}

std::string TLinuxPartition::PastTheEnd(int64_t offset) const
{
  return DisplayName() + ": offset " + std::to_string(offset) + " lies past the end of the " + ContainerKind() + " (" +
         std::to_string(ContainerBytes()) + " bytes)";
}

// --- Sectors and blocks ---

// Positions at sector first; returns the bytes of count sectors.
uint32_t TLinuxPartition::SeekSectors(int64_t first, int64_t count)
{
  if (!Handle.Seek(Start + first * BytesPerSector)) {
    DebugLog("Seek failed error=" + std::to_string(GetLastError()), dlOff);
    throw EEngineError("Seek failed");
  }
  return static_cast<uint32_t>(count * BytesPerSector);
}

void TLinuxPartition::ReadSectors(int64_t first, int64_t count, void* buffer)
{
  if (!Handle.IsOpen())
    return;
  const uint32_t want = SeekSectors(first, count);
  const int64_t offset = first * BytesPerSector;
  // Never the neighbour's bytes: what lies past the container is not read.
  uint32_t inside = want;
  if (ContainerEnd >= 0 && want > 0) {
    const int64_t left = ContainerEnd - (Start + offset);
    if (left <= 0)
      Refuse("Read failed: " + PastTheEnd(offset));
    inside = static_cast<uint32_t>(std::min<int64_t>(want, left));
  }
  uint32_t moved = 0;
  if (!Handle.Read(buffer, inside, &moved))
    RaiseIoFailed("Read failed");
  if (moved < want) {
    DebugLog("Possible error, only " + std::to_string(moved) + " bytes read", dlLow);
    // Past the end of an image: zeros, never stale memory.
    std::memset(static_cast<uint8_t*>(buffer) + moved, 0, want - moved);
  }
}

bool TLinuxPartition::ReadWhole(int64_t offset, void* buffer, uint32_t want)
{
  uint32_t moved = 0;
  return Handle.IsOpen() && (ContainerEnd < 0 || Start + offset + want <= ContainerEnd) &&
         Handle.Seek(Start + offset) && Handle.Read(buffer, want, &moved) && moved == want;
}

void TLinuxPartition::RaiseIoFailed(const std::string& what) const
{
  const uint32_t code = GetLastError();
  const int error = LastErrno();
  DebugFailure(what + " error=" + std::to_string(code));
  Refuse(what + ": " + DisplayName() + ": " + ErrorText(code, error));
}

void TLinuxPartition::RaiseWriteFailed() const { RaiseIoFailed("Write failed"); }

void TLinuxPartition::WriteSectors(int64_t first, int64_t count, const void* buffer)
{
  if (!Handle.IsOpen())
    return;
  const int64_t offset = first * BytesPerSector;
  if (ContainerEnd >= 0 && Start + offset + count * BytesPerSector > ContainerEnd)
    Refuse("Write refused: " + PastTheEnd(offset));
  uint32_t want = SeekSectors(first, count);
  uint32_t moved = 0;
  if (!Handle.Write(buffer, want, &moved))
    RaiseWriteFailed();
  if (moved < want)
    DebugLog("Possible error, only " + std::to_string(moved) + " bytes written", dlLow);
}

TBlockBuffer TLinuxPartition::LoadBlocks(TBlockNo first, int count)
{
  if (!Handle.IsOpen())
    return nullptr;
  TBlockBuffer buffer(new uint8_t[static_cast<size_t>(count) * static_cast<size_t>(BytesPerBlock)]);
  LoadBlocksInto(buffer.get(), first, count);
  return buffer;
}

TBlockBuffer TLinuxPartition::UnreadBlocks(int count)
{
  if (!Handle.IsOpen())
    return nullptr;
  Allocated += count;
  return TBlockBuffer(new uint8_t[static_cast<size_t>(count) * static_cast<size_t>(BytesPerBlock)]);
}

void TLinuxPartition::LoadBlocksInto(uint8_t* buffer, TBlockNo first, int count)
{
  ReadBlocks(buffer, first, count, false);
  Allocated += count;
}

bool TLinuxPartition::TryLoadBlocksInto(uint8_t* buffer, TBlockNo first, int count)
{
  if (!ReadBlocks(buffer, first, count, true))
    return false;
  Allocated += count;
  return true;
}

bool TLinuxPartition::ReadBlocks(uint8_t* buffer, TBlockNo first, int count, bool quiet)
{
  if (quiet) {
    const uint32_t want = static_cast<uint32_t>(count) * static_cast<uint32_t>(BytesPerBlock);
    return ReadWhole(static_cast<int64_t>(first) * BytesPerBlock, buffer, want) &&
           (Replay.Empty() || OverlayReplayed(buffer, first, static_cast<uint64_t>(count), true));
  }
  const int64_t sector = static_cast<int64_t>(first) * BlockSectors;
  if (DebugLogWants(dlHigh))
    DebugLog(" block " + std::to_string(first) + " starts at sector no " + std::to_string(sector), dlHigh);
  ReadSectors(sector, static_cast<int64_t>(count) * BlockSectors, buffer);
  if (!Replay.Empty())
    OverlayReplayed(buffer, first, static_cast<uint64_t>(count), false);
  return true;
}

std::optional<TDeviceSpan> TLinuxPartition::PlainSpan(TBlockNo first, int count) const
{
  const uint64_t blockSize = static_cast<uint64_t>(BytesPerBlock);
  const uint64_t end = (static_cast<uint64_t>(first) + static_cast<uint64_t>(count)) * blockSize;
  // Inside the container only: past its end the reads' own rules hold.
  if (!Handle.IsOpen() || count <= 0 || (ContainerEnd >= 0 && static_cast<uint64_t>(Start) + end > static_cast<uint64_t>(ContainerEnd)))
    return std::nullopt;
  if (!Replay.Empty() && !Replay.Within(first, static_cast<uint64_t>(count)).empty())
    return std::nullopt;
  return TDeviceSpan{Handle.Descriptor(), Start + static_cast<int64_t>(first * blockSize),
                     static_cast<uint64_t>(count) * blockSize};
}

void TLinuxPartition::ReleaseBlocks(TBlockBuffer& buffer, int count)
{
  Allocated -= count;
  buffer.reset();
}

void TLinuxPartition::SaveBlocks(const void* buffer, TBlockNo first, int count)
{
  if (!Handle.IsOpen())
    throw EEngineError("Write failed!, invalid Handle");
  MarkBeingWritten();
  int64_t sector = static_cast<int64_t>(first) * BlockSectors;
  if (DebugLogWants(dlHigh))
    DebugLog("Saving block " + std::to_string(first) + " starts at sector no " + std::to_string(sector), dlHigh);
  WriteSectors(sector, static_cast<int64_t>(count) * BlockSectors, buffer);
}

// --- Open ---

void TLinuxPartition::Open()
{
  if (Handle.IsOpen())
    return;
  if (!WholeDevice && Length <= 0)
    Refuse("The partition is empty: it holds no bytes");
  Abandoned = false;
  if (Writable)
    KeepOffMounted();
  if (!Handle.Open(Path, Writable ? TAccess::ReadWrite : TAccess::Read, TShare::Read, TDisposition::OpenExisting)) {
    const uint32_t code = GetLastError();
    const int error = LastErrno();
    ShowErrorMessage("Error opening device err=" + std::to_string(code));
    throw EDeviceOpenError(Path, code, error);
  }
  try {
    MeasureContainer();
    if (ContainerBytes() == 0 && !WholeDevice)
      Refuse("The partition lies past the end of the device");
    ReadSuperblock();
    if (Writable)
      KeepWritingSafe();
    if (Writable)
      KeepOffUnchecked();
    DumpSuperblock();
    CheckGeometry();
    KeepWithinContainer();
    LoadDescriptors();
    CheckJournal();
  } catch (...) {
    Close();
    throw;
  }
}

void TLinuxPartition::ReadSuperblock()
{
  Super.Bytes.fill(0);
  // A sector size that does not divide 1024, or a container too small to
  // reach the superblock, reads nothing and fails the magic.
  const int64_t bytes = ContainerBytes();
  if (BytesPerSector > 0 && 1024 % BytesPerSector == 0 && (bytes < 0 || bytes > 1024))
    ReadSectors(1024 / BytesPerSector, 1024 / BytesPerSector, Super.Data());
  if (!Replay.Empty())
    OverlayReplayedSuperblock();
  SuperblockGroup = 1;
  if (Super.s_magic() != EXT2_SUPER_MAGIC && !ReadBackupSuperblock())
    Refuse("Could not find valid Superblock");
  DebugLog("Found Valid Superblock", dlMedium);
  // 1 KiB to 64 KiB, as mke2fs makes them.
  const uint32_t log = Super.s_log_block_size();
  if (log > 6)
    Refuse("Unknown block size");
  DebugLog(std::to_string(1 << log) + "k block size", dlMedium);
  SetBlockSize(1024 << log);
  ChecksumReport = {};
  ChecksumReport.Superblock = SuperblockChecksumState(Super);
  if (ChecksumReport.Superblock == TChecksumState::Mismatch)
    DebugWarning("Checksum mismatch in the superblock of " + DisplayName());
  Seed = Super.HasMetadataChecksums() ? MetadataChecksumSeed(Super) : 0;
  StateAtOpen = Super.s_state();
  BeingWritten = false;
}

// A damaged primary superblock: the first backup, where mke2fs puts it for
// each block size (the start of group 2, of 8 × block size blocks), as
// e2fsck -b would be told. Its descriptor table is read from there too.
bool TLinuxPartition::ReadBackupSuperblock()
{
  if (BytesPerSector <= 0 || 1024 % BytesPerSector != 0)
    return false;
  const int64_t bytes = ContainerBytes();
  for (uint32_t log = 0; log <= 6; ++log) {
    const int64_t blockSize = int64_t{1024} << log;
    const int64_t block = 8 * blockSize + (log == 0 ? 1 : 0);
    if (bytes >= 0 && (block + 1) * blockSize > bytes)
      break;
    TSuperblock copy;
    ReadSectors(block * blockSize / BytesPerSector, 1024 / BytesPerSector, copy.Data());
    if (copy.s_magic() != EXT2_SUPER_MAGIC || copy.s_log_block_size() != log ||
        copy.s_blocks_per_group() != 8 * blockSize)
      continue;
    Super = copy;
    SuperblockGroup = 2;
    DebugWarning("The superblock of " + DisplayName() + " is damaged: its backup in block " + std::to_string(block) +
                 " is read instead, and nothing is written");
    return true;
  }
  return false;
}

void TLinuxPartition::KeepWithinContainer()
{
  const int64_t bytes = ContainerBytes();
  if (bytes < 0)
    return;
  const uint64_t held = static_cast<uint64_t>(bytes) / static_cast<uint64_t>(BytesPerBlock);
  const uint64_t claimed = Super.BlocksCount();
  if (claimed <= held)
    return;
  auto bytesText = [](uint64_t n) { return std::to_string(n) + " bytes"; };
  const uint64_t claimedBytes = claimed > UINT64_MAX / static_cast<uint64_t>(BytesPerBlock)
                                  ? UINT64_MAX
                                  : claimed * static_cast<uint64_t>(BytesPerBlock);
  const std::string sizes = "its superblock says " + std::to_string(claimed) + " blocks of " +
                            std::to_string(BytesPerBlock) + " (" + bytesText(claimedBytes) + "), but the " +
                            ContainerKind() + " holds " + bytesText(static_cast<uint64_t>(bytes)) + " (" +
                            std::to_string(held) + " blocks)";
  if (!Writable) {
    DebugWarning(DisplayName() + ": " + sizes + "; what lies past its end cannot be read");
    return;
  }
  DebugLog("Writing disabled on " + DisplayName() + ": " + sizes, dlOff);
  ReopenReadOnly();
}

void TLinuxPartition::DumpSuperblock() const
{
  if (!DebugLogWants(dlMedium))
    return;
  auto s32 = [](uint32_t v) { return std::to_string(static_cast<int32_t>(v)); };
  auto u16 = [](uint16_t v) { return std::to_string(v); };
  const TSuperblock& s = Super;
  // 64bit volumes count blocks in 64 bits.
  auto blocks = [&](uint32_t low, uint64_t wide) { return s.Is64Bit() ? std::to_string(wide) : s32(low); };
  DebugLog("Inodes count          : " + s32(s.s_inodes_count()), dlMedium);
  DebugLog("Blocks count          : " + blocks(s.s_blocks_count(), s.BlocksCount()), dlMedium);
  DebugLog("Reserved blocks count : " + blocks(s.s_r_blocks_count(), s.ReservedBlocksCount()), dlMedium);
  DebugLog("Free blocks count     : " + blocks(s.s_free_blocks_count(), s.FreeBlocksCount()), dlMedium);
  DebugLog("Free inodes count     : " + s32(s.s_free_inodes_count()), dlMedium);
  DebugLog("First Data Block      : " + s32(s.s_first_data_block()), dlMedium);
  DebugLog("Block size            : " + s32(s.s_log_block_size()), dlMedium);
  DebugLog("# Blocks per group    : " + s32(s.s_blocks_per_group()), dlMedium);
  DebugLog("# Fragments per group : " + s32(s.s_frags_per_group()), dlMedium);
  DebugLog("# Inodes per group    : " + s32(s.s_inodes_per_group()), dlMedium);
  DebugLog("Mount time            : " + s32(s.s_mtime()), dlMedium);
  DebugLog("Write time            : " + s32(s.s_wtime()), dlMedium);
  DebugLog("Mount count           : " + u16(s.s_mnt_count()), dlMedium);
  DebugLog("Maximal mount count   : " + std::to_string(s.s_max_mnt_count()), dlMedium);
  DebugLog("File system state     : " + u16(s.s_state()), dlMedium);
  DebugLog("Behaviour when detecting errors   : " + u16(s.s_errors()), dlMedium);
  DebugLog("time of last check                : " + s32(s.s_lastcheck()), dlMedium);
  DebugLog("max. time between checks          : " + s32(s.s_checkinterval()), dlMedium);
  DebugLog("OS                    : " + s32(s.s_creator_os()), dlMedium);
  DebugLog("Revision level        : " + s32(s.s_rev_level()), dlMedium);
  for (const TSuperblockLine& line : SuperblockLines(s, ChecksumReport, Journal))
    DebugLog(line.Label + line.Value, dlMedium);
}

// Everything derived from the superblock is checked before it is used, so a
// hostile image gives a clear error instead of a division by zero or a giant
// allocation.
void TLinuxPartition::CheckGeometry()
{
  const TSuperblock& s = Super;
  if (s.s_rev_level() >= 1) {
    if (s.HasIncompat(EXT3_FEATURE_INCOMPAT_JOURNAL_DEV))
      Refuse("The volume is an external journal, not a filesystem");
    const std::string unreadable = FeaturesBlockingReads(s);
    if (!unreadable.empty())
      Refuse("Unsupported filesystem features: " + unreadable);
    int size = s.s_inode_size();
    if (size < 128 || size > BytesPerBlock || (size & (size - 1)) != 0)
      Refuse("Unsupported inode size " + std::to_string(size));
    InodeRecordSize = size;
  } else {
    InodeRecordSize = 128;
  }

  std::string error;
  GroupLayout = TGroupLayout::FromSuperblock(s, &error);
  if (!error.empty())
    Refuse(error);
  GroupLayout.TableGroup = SuperblockGroup;
  const TGroupLayout& l = GroupLayout;
  if (DebugLogWants(dlMedium))
    DebugLog(std::to_string(l.GroupCount) + " groups of " + std::to_string(l.BlocksPerGroup) + " blocks", dlMedium);
  DebugLog("Descriptors take " + std::to_string(l.DescriptorBlocks) + " blocks", dlMedium);
  // Every table block inside the volume and its container.
  const int64_t bytes = ContainerBytes();
  auto inside = [&](uint64_t block) {
    return block < l.BlocksCount && (bytes < 0 || static_cast<int64_t>(block + 1) * BytesPerBlock <= bytes);
  };
  bool tableInside = l.ClassicTableBlocks() == 0 || inside(l.DescriptorBlock(l.ClassicTableBlocks() - 1));
  for (uint32_t i = l.ClassicTableBlocks(); tableInside && i < l.DescriptorBlocks; ++i)
    tableInside = inside(l.DescriptorBlock(i));
  if (!tableInside)
    Refuse("Bad superblock: the group descriptor table lies beyond the volume");
  Groups = l.GroupCount;
  DescBlocks = static_cast<int>(l.DescriptorBlocks);

  BlockBitmapBlockCount = static_cast<int>(CeilDiv(CeilDiv(l.ClustersPerGroup, 8), BytesPerBlock));
  DebugLog("Block bitmap " + std::to_string(BlockBitmapBlockCount) + " blocks", dlMedium);
  InodeBitmapBlockCount = static_cast<int>(CeilDiv(CeilDiv(l.InodesPerGroup, 8), BytesPerBlock));
  DebugLog("inode bitmap " + std::to_string(InodeBitmapBlockCount) + " blocks", dlMedium);
  InodeTableBlockCount = static_cast<int>(CeilDiv(static_cast<int64_t>(InodeRecordSize) * l.InodesPerGroup, BytesPerBlock));
  DebugLog("inode table " + std::to_string(InodeTableBlockCount) + " blocks", dlMedium);
  MetadataBlocks = BlockBitmapBlockCount + InodeBitmapBlockCount + InodeTableBlockCount;
  if (MetadataBlocks > static_cast<int64_t>(l.BlocksPerGroup))
    Refuse("Bad superblock: a group's inode table does not fit in the group");
}

// The classic table in one read, then each meta group's block (meta_bg).
void TLinuxPartition::LoadDescriptors()
{
  Descriptors.reset(new uint8_t[BlockBytes(DescBlocks)]);
  try {
    ReadDescriptorTable(Descriptors.get(), GroupLayout);
  } catch (...) {
    Descriptors.reset();
    throw;
  }
  Allocated += DescBlocks;
  DescriptorsModified = false;
  GroupSlots.clear();
  GroupSlots.resize(Groups);
  MetaCache = std::make_unique<TMetadataCache>(*this, MetadataBytes);
  BitmapsChecked.assign(Groups, 0);
  HasGroupList = true;
  const std::vector<TGroupNo> replaced = TakeBackupDescriptors();
  CheckDescriptorChecksums();
  // A backup's flags and counts are as old as the backup: never believed.
  for (TGroupNo g : replaced)
    if (!DescriptorHolds.empty())
      DescriptorHolds[g - 1] = false;
}

// The classic table in one read, then each meta group's block (meta_bg).
void TLinuxPartition::ReadDescriptorTable(uint8_t* table, const TGroupLayout& l)
{
  if (l.ClassicTableBlocks() > 0)
    ReadBlocks(table, l.DescriptorBlock(0), static_cast<int>(l.ClassicTableBlocks()), false);
  for (uint32_t i = l.ClassicTableBlocks(); i < l.DescriptorBlocks; ++i)
    ReadBlocks(table + static_cast<size_t>(i) * BlockBytes(1), l.DescriptorBlock(i), 1, false);
}

// A journal not replayed may hold the newest metadata: the volume is read as
// it stands, and never written.
void TLinuxPartition::CheckJournal()
{
  const TSuperblock& s = Super;
  UnreplayedJournal = false;
  if (!s.HasCompat(EXT3_FEATURE_COMPAT_HAS_JOURNAL) && !s.HasIncompat(EXT3_FEATURE_INCOMPAT_RECOVER))
    return;
  const bool external = s.s_journal_inum() == 0;
  if (s.HasIncompat(EXT3_FEATURE_INCOMPAT_RECOVER)) {
    UnreplayedJournal = true;
    if (!JournalReplayPlanned)
      DebugWarning("The journal of " + DisplayName() + " has not been replayed: its newest changes may be missing");
  } else if (external) {
    UnreplayedJournal = true;
    DebugWarning(DisplayName() + " has its journal on another device, which is not read");
  }
}

// --- Close ---

void TLinuxPartition::Close()
{
  try {
    CloseWriting();
    SettleCaches();
    Caches.clear();
    DestroyGroups();
    SaveDescriptors();
    SaveSuperblock();
  } catch (...) {
    // Written again, it would fail again: the error passes out once.
    Abandon();
    throw;
  }
  Handle.Close();
  Replay = {};
  Journal = {};
}

void TLinuxPartition::Abandon()
{
  Abandoned = true;
  Caches.clear();
  GroupSlots.clear();
  HasGroupList = false;
  MetaCache.reset();
  Descriptors.reset();
  Allocated = 0;
  PendingBlockFrees.clear();
  PendingINodeFrees.clear();
  SuperblockModified = SuperblockCopiesModified = false;
  DescriptorsModified = DescriptorCopiesModified = false;
  BeingWritten = false;
  Handle.Close();
  Replay = {};
  Journal = {};
}

void TLinuxPartition::DestroyGroups()
{
  if (!HasGroupList)
    return;
  for (auto& slot : GroupSlots) {
    if (slot) {
      slot->Release();
      slot.reset();
    }
  }
  GroupSlots.clear();
  HasGroupList = false;
  // Close wrote everything already; this is for a volume closed without it.
  MetaCache->WriteBack(TMetadataKind::Bitmap);
  MetaCache->WriteBack(TMetadataKind::Table);
  MetaCache.reset();
}

void TLinuxPartition::SaveDescriptors()
{
  if (!Descriptors)
    return;
  WriteDescriptors();
  ReleaseBlocks(Descriptors, DescBlocks);
}

void TLinuxPartition::WriteDescriptors(bool copies)
{
  if (!Descriptors || !(DescriptorsModified || (copies && DescriptorCopiesModified)))
    return;
  const int64_t perGroup = Super.s_blocks_per_group();
  const int64_t first = Super.s_first_data_block();
  for (TGroupNo g = 1; g <= Groups; ++g)
    if ((g == 1 || copies) && GroupCarriesCopies(g))
      SaveBlocks(Descriptors.get(), static_cast<uint32_t>((g - 1) * perGroup + first + 1), DescBlocks);
  DescriptorsModified = false;
  if (copies)
    DescriptorCopiesModified = false;
}

void TLinuxPartition::SaveSuperblock(bool copies)
{
  if (!(SuperblockModified || (copies && SuperblockCopiesModified)) || !Handle.IsOpen())
    return;
  MarkBeingWritten();
  const int64_t sectors = 1024 / BytesPerSector;
  WriteSectors(sectors, sectors, Super.Data());
  SuperblockModified = false;
  // The copies only when something they hold changed (not for the state alone).
  if (!copies || !SuperblockCopiesModified)
    return;
  SuperblockCopiesModified = false;
  const int64_t perGroup = Super.s_blocks_per_group();
  const int64_t first = Super.s_first_data_block();
  for (TGroupNo g = 2; g <= Groups; ++g) {
    if (!GroupCarriesCopies(g))
      continue;
    int64_t block = (g - 1) * perGroup + first;
    int64_t sector = block * BlockSectors;
    if (DebugLogWants(dlHigh))
      DebugLog("Saving block " + std::to_string(block) + " starts at sector no " + std::to_string(sector), dlHigh);
    // Revision 1 copies say which group they lie in.
    TSuperblock copy = Super;
    if (Super.s_rev_level() >= 1)
      copy.Set_s_block_group_nr(static_cast<uint16_t>(g - 1));
    WriteSectors(sector, sectors, copy.Data());
  }
  SuperblockModified = false;
}

// --- Block groups ---

TBlockGroup& TLinuxPartition::LockBlockGroup(TGroupNo g)
{
  if (g < 1 || g > Groups || !HasGroupList)
    throw EEngineError("lock attempt on non-existant group");
  auto& slot = GroupSlots[g - 1];
  if (!slot) {
    if (DebugLogWants(dlMedium))
      DebugLog("LockBlockGroup " + std::to_string(g), dlMedium);
    slot = std::make_unique<TBlockGroup>(*this, g);
  }
  slot->Lock();
  return *slot;
}

void TLinuxPartition::UnLockBlockGroup(TGroupNo g)
{
  if (g < 1 || g > Groups || !HasGroupList)
    throw EEngineError("unlock attempt on non-existant group");
  if (DebugLogWants(dlMedium))
    DebugLog("UnLockBlockGroup " + std::to_string(g), dlMedium);
  if (auto& slot = GroupSlots[g - 1])
    slot->Unlock();
}

TBlockGroup* TLinuxPartition::LoadedBlockGroup(TGroupNo g)
{
  if (g < 1 || g > Groups || !HasGroupList)
    return nullptr;
  return GroupSlots[g - 1].get();
}
