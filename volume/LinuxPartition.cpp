/*
 * Opens and closes a Linux volume on a device, an image file or a given block source, and sets the
 * order in which its parts do their work. Open goes from the superblock through the geometry check
 * and the group descriptors to the journal, and closes again if a step throws. Close settles and
 * saves while the device is still open; if that fails, Abandon drops the state instead of saving
 * it.
 */
#include "volume/LinuxPartition.h"

#include "volume/BlockGroup.h"
#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/Messages.h"
#include "volume/SuperblockLines.h"

TLinuxPartition::TLinuxPartition(const std::string& devicePath, int driveIndex, int partitionNumber,
                                 int64_t startOffset, int64_t partitionLength, int sectorSize,
                                 const std::string& namePrefix)
  : Dev(devicePath, driveIndex, partitionNumber, startOffset, partitionLength, sectorSize, namePrefix, false),
    Reader(*this, Dev, Geo), GroupSet(*this), Writer(Dev, Geo, Reader, GroupSet), Health(*this)
{
}

TLinuxPartition::TLinuxPartition(const std::string& imagePath)
  : Dev(imagePath, -1, 0, 0, 0, 512, "", true), Reader(*this, Dev, Geo), GroupSet(*this),
    Writer(Dev, Geo, Reader, GroupSet), Health(*this)
{
}

TLinuxPartition::TLinuxPartition(std::shared_ptr<IBlockSource> source)
  : Dev(std::move(source)), Reader(*this, Dev, Geo), GroupSet(*this), Writer(Dev, Geo, Reader, GroupSet),
    Health(*this)
{
}

TLinuxPartition::~TLinuxPartition()
{
  // An exception leaving a destructor would end the program, so a failed Close is only logged.
  try {
    Close();
  } catch (const std::exception& e) {
    DebugLog(std::string("Error closing ") + DisplayName() + ": " + e.what(), dlOff);
  }
  // After a failed Close the buffers it dropped are not leaks, and the
  // write error is what tells.
  const int allocated = Reader.AllocatedBlocks();
  if (!Abandoned && allocated != 0)
    ShowErrorMessage("Error! " + std::to_string(allocated) + " blocks still allocated");
}

void TLinuxPartition::Open()
{
  if (Dev.IsOpen())
    return;
  if (!Dev.IsWholeDevice() && Dev.PartitionLength() <= 0)
    RaiseLogged("The partition is empty: it holds no bytes");
  Abandoned = false;
  Dev.Open();
  // From here on the device is open, so a failure has to go through Close before it reaches the
  // caller.
  try {
    if (Dev.ContainerBytes() == 0 && !Dev.IsWholeDevice())
      RaiseLogged("The partition lies past the end of the device");
    ReadSuperblock();
    if (Dev.IsWritable())
      KeepWritingSafe();
    // IsWritable is asked again so that a change made by KeepWritingSafe counts here.
    if (Dev.IsWritable())
      KeepOffUnchecked();
    // Logged before Geo.Check, so that the fields of a volume it refuses can still be seen.
    DumpSuperblock();
    Geo.Check(Dev.ContainerBytes());
    KeepWithinContainer();
    LoadDescriptors();
    KeepOffDamagedDescriptors();
    Health.CheckJournal();
  } catch (...) {
    Close();
    throw;
  }
}

void TLinuxPartition::ReadSuperblock()
{
  Geo.ReadSuperblock(Dev, Reader, DisplayName());
  Health.CheckSuperblock();
  // Takes the state from the superblock that Geo has just read, so it cannot come before that
  // call.
  Writer.Opened(Geo.Superblock().s_state());
}

void TLinuxPartition::LoadDescriptors()
{
  // Create takes its group count from Geo, and StartMetadata has its counterpart in DestroyGroups,
  // which calls EndMetadata.
  Geo.LoadDescriptors(Reader);
  GroupSet.Create(Geo.GroupCount());
  Reader.StartMetadata();
  Health.CheckDescriptors();
}

void TLinuxPartition::DumpSuperblock() const
{
  if (!DebugLogWants(dlMedium))
    return;
  // Shows 32-bit fields as signed numbers: 3000000000 appears as -1294967296.
  auto s32 = [](uint32_t v) { return std::to_string(static_cast<int32_t>(v)); };
  auto u16 = [](uint16_t v) { return std::to_string(v); };
  const TSuperblock& s = Geo.Superblock();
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
  for (const TSuperblockLine& line : SuperblockLines(s, Health.Checksums(), Health.JournalReport()))
    DebugLog(line.Label + line.Value, dlMedium);
}

void TLinuxPartition::Close()
{
  // The order matters: caches are settled before they are cleared, and the descriptors and
  // superblock are saved after the groups are gone but before Dev.Close.
  try {
    Writer.CloseWriting();
    Reader.Caches().SettleAll();
    Reader.Caches().Clear();
    DestroyGroups();
    Writer.SaveDescriptors();
    Writer.SaveSuperblock();
  } catch (...) {
    // Written again, it would fail again: the error passes out once.
    Abandon();
    throw;
  }
  Dev.Close();
  // Open may be called again on this object, so the replay and report of this journal must not
  // remain.
  Reader.SetReplay({});
  Health.SetJournalReport({});
}

void TLinuxPartition::DestroyGroups()
{
  // Open can fail before LoadDescriptors creates the groups; the Close that follows then has none
  // to destroy.
  if (!GroupSet.IsLoaded())
    return;
  GroupSet.Destroy();
  // Close wrote everything already; this is for a volume closed without it.
  Reader.EndMetadata();
}

// Calls none of the saving steps of Close. The destructor runs Close once more, so what could not
// be written has to be dropped by then. Abandoned also silences the destructor's message about
// allocated blocks until Open resets it.
void TLinuxPartition::Abandon()
{
  Abandoned = true;
  Reader.Caches().Clear();
  GroupSet.Forget();
  Reader.DropMetadata();
  Geo.DropDescriptors();
  Reader.ForgetCounts();
  Writer.Forget();
  Dev.Close();
  Reader.SetReplay({});
  Health.SetJournalReport({});
}
