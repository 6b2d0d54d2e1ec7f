/*
 * Writes changed metadata back to the device in a fixed order and keeps the superblock's state
 * field in step with it. The modified flags decide whether descriptors and superblock are written
 * at all, with separate flags for their copies in other groups. MarkBeingWritten runs ahead of the
 * first block write, and CloseWriting ends by putting back the state Opened was given, so Opened
 * must come first.
 */
#include "volume/WriteBack.h"

#include "volume/BlockReader.h"
#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/VolumeDevice.h"
#include "volume/VolumeGeometry.h"
#include "volume/VolumeGroups.h"

TWriteBack::TWriteBack(TVolumeDevice& device, TVolumeGeometry& geometry, TBlockReader& reader, TVolumeGroups& groups)
  : Device(device), Geometry(geometry), Reader(reader), Groups(groups)
{
}

void TWriteBack::SaveBlocks(const void* buffer, TBlockNo first, int count)
{
  if (!Device.IsOpen())
    throw EEngineError("Write failed!, invalid Handle");
  MarkBeingWritten();
  const int64_t sector = static_cast<int64_t>(first.Value()) * Geometry.SectorsPerBlock();
  if (DebugLogWants(dlHigh))
    DebugLog("Saving block " + std::to_string(first.Value()) + " starts at sector no " + std::to_string(sector), dlHigh);
  Device.WriteSectors(sector, static_cast<int64_t>(count) * Geometry.SectorsPerBlock(), buffer);
}

// The counts in the descriptors and the superblock wait for Flush or Close:
// stale on the device after a crash, they are what e2fsck recounts, and two
// writes fewer for every file a command makes.
void TWriteBack::WriteInOrder()
{
  if (!Device.IsOpen() || !Groups.IsLoaded())
    return;
  Reader.Caches().SettleAll();
  // Bitmaps go out before the inode tables, so a record on the device names blocks already marked
  // in use. Frees follow the tables, which is why a second bitmap pass is needed.
  Reader.Metadata().WriteBack(TMetadataKind::Bitmap);
  Reader.Metadata().WriteBack(TMetadataKind::Table);
  if (Groups.ApplyPendingFrees())
    Reader.Metadata().WriteBack(TMetadataKind::Bitmap);
}

void TWriteBack::Write(bool superblock)
{
  if (!Device.IsOpen() || !Groups.IsLoaded())
    return;
  WriteInOrder();
  WriteDescriptors();
  if (superblock)
    SaveSuperblock();
}

void TWriteBack::Sync()
{
  Flush();
  Device.Sync();
}

void TWriteBack::Opened(uint16_t state)
{
  StateAtOpen = state;
  BeingWritten = false;
  DescriptorsModified = false;
}

void TWriteBack::MarkBeingWritten()
{
  if (BeingWritten || !Device.IsOpen() || !Device.IsWritable())
    return;
  BeingWritten = true;
  TSuperblock& super = Geometry.Superblock();
  // Clears the valid bit and leaves the others; the write and sync below put the mark on the
  // device before the caller's own write. The copies' flag stays as it was, since the state alone
  // does not call for rewriting them.
  super.Set_s_state(static_cast<uint16_t>(super.s_state() & ~EXT2_VALID_FS));
  SuperblockModified = true;
  const int64_t sectors = 1024 / Device.SectorSize();
  Device.WriteSectors(sectors, sectors, super.Data());
  Device.Sync();
}

void TWriteBack::CloseWriting()
{
  if (!Device.IsOpen())
    return;
  Write(false);
  // An open that changed nothing leaves the superblock on the device untouched.
  if (!BeingWritten && !SuperblockModified && !SuperblockCopiesModified)
    return;
  MarkBeingWritten();
  // Everything else is on stable storage before the state says clean.
  Device.Sync();
  Geometry.Superblock().Set_s_state(StateAtOpen);
  SuperblockModified = true;
  SaveSuperblock(true);
  Device.Sync();
  // Cleared after the save: SaveSuperblock calls MarkBeingWritten, which would otherwise clear the
  // valid bit again and write that.
  BeingWritten = false;
}

void TWriteBack::SaveDescriptors()
{
  if (!Geometry.DescriptorTable())
    return;
  WriteDescriptors();
  Geometry.ReleaseDescriptors(Reader);
}

void TWriteBack::WriteDescriptors(bool copies)
{
  if (!Geometry.DescriptorTable() || !(DescriptorsModified || (copies && DescriptorCopiesModified)))
    return;
  const TSuperblock& super = Geometry.Superblock();
  const int64_t perGroup = super.s_blocks_per_group();
  const int64_t first = super.s_first_data_block();
  // The table starts one block after its group's superblock copy: group 2 with 8192 blocks per
  // group and first data block 1 gives 8192 + 1 + 1 = 8194.
  for (TGroupNo g(1); g <= Geometry.GroupCount(); ++g)
    if ((g == 1 || copies) && Geometry.GroupCarriesCopies(g))
      SaveBlocks(Geometry.DescriptorTable(), TBlockNo(static_cast<uint64_t>((g.Value() - 1) * perGroup + first + 1)),
                 Geometry.DescriptorBlocks());
  DescriptorsModified = false;
  if (copies)
    DescriptorCopiesModified = false;
}

void TWriteBack::SaveSuperblock(bool copies)
{
  if (!(SuperblockModified || (copies && SuperblockCopiesModified)) || !Device.IsOpen())
    return;
  MarkBeingWritten();
  const TSuperblock& super = Geometry.Superblock();
  const int64_t sectors = 1024 / Device.SectorSize();
  Device.WriteSectors(sectors, sectors, super.Data());
  SuperblockModified = false;
  // The copies only when something they hold changed (not for the state alone).
  if (!copies || !SuperblockCopiesModified)
    return;
  SuperblockCopiesModified = false;
  const int64_t perGroup = super.s_blocks_per_group();
  const int64_t first = super.s_first_data_block();
  for (TGroupNo g(2); g <= Geometry.GroupCount(); ++g) {
    if (!Geometry.GroupCarriesCopies(g))
      continue;
    // With the same numbers group 2 gives block 8193, sector 16386 for 512-byte sectors. A copy
    // sits at the start of its block, while the primary is at byte 1024.
    int64_t block = static_cast<int64_t>(g.Value() - 1) * perGroup + first;
    int64_t sector = block * Geometry.SectorsPerBlock();
    if (DebugLogWants(dlHigh))
      DebugLog("Saving block " + std::to_string(block) + " starts at sector no " + std::to_string(sector), dlHigh);
    // Revision 1 copies say which group they lie in.
    TSuperblock copy = super;
    // Changed in a local copy so the superblock in memory keeps its own number; the field counts
    // from zero, so group 2 says 1.
    if (super.s_rev_level() >= 1)
      copy.Set_s_block_group_nr(static_cast<uint16_t>(g.Value() - 1));
    Device.WriteSectors(sector, sectors, copy.Data());
  }
  SuperblockModified = false;
}

void TWriteBack::Forget()
{
  SuperblockModified = SuperblockCopiesModified = false;
  DescriptorsModified = DescriptorCopiesModified = false;
  BeingWritten = false;
}
