#pragma once
// What leaves for the device, and in which order: every block the volume
// writes goes through SaveBlocks, and Flush, WriteInOrder and Close write back
// what changed so that a crash at any write leaves the volume sound. The first
// write of an open marks the volume as being written; Close sets it back.
#include "volume/Numbers.h"

#include <cstdint>

class TBlockReader;
class TVolumeDevice;
class TVolumeGeometry;
class TVolumeGroups;

class TWriteBack
{
public:
  TWriteBack(TVolumeDevice& device, TVolumeGeometry& geometry, TBlockReader& reader, TVolumeGroups& groups);

  // Writes count blocks from block first; raises on a closed volume.
  void SaveBlocks(const void* buffer, TBlockNo first, int count);

  void MarkDescriptorsModified() { DescriptorsModified = DescriptorCopiesModified = true; }
  void MarkSuperblockModified() { SuperblockModified = SuperblockCopiesModified = true; }
  bool AreDescriptorsModified() const { return DescriptorsModified; }
  bool IsSuperblockModified() const { return SuperblockModified; }

  // Writes back what Close writes back (changed metadata blocks, descriptor
  // tables, superblock copies) and keeps the volume open. A write error
  // passes out.
  // The order is the one a crash at any write leaves sound: data and pointer
  // blocks, bitmaps that allocate, inode records, then the frees of the
  // command (bits cleared only now, so nothing freed was handed out again
  // while the device still named it), descriptors and superblock.
  void Flush() { Write(true); }
  // Flush without the descriptors and the superblock (whose counts alone
  // change): what a change must find on the device before it writes
  // something that names it (a new entry naming a new inode).
  void WriteInOrder();
  // Flush, then the device asked to keep what was written on stable storage,
  // so a power loss after a finished command loses nothing of it either.
  // Raises "Write failed: NAME: reason" when the device cannot.
  void Sync();

  // The superblock was read with this state: what Close sets back.
  void Opened(uint16_t state);
  // Close's write-back: everything, then the superblock with the state it
  // had at open (clean), each synced.
  void CloseWriting();
  // The descriptor tables and superblock copies that changed, then the
  // descriptor table handed back to the reader.
  void SaveDescriptors();
  void SaveSuperblock(bool copies = true);
  // What a failed Close leaves: nothing is marked for writing any more.
  void Forget();

private:
  void Write(bool superblock);
  void WriteDescriptors(bool copies = true);
  void MarkBeingWritten();

  TVolumeDevice& Device;
  TVolumeGeometry& Geometry;
  TBlockReader& Reader;
  TVolumeGroups& Groups;
  bool BeingWritten = false;
  uint16_t StateAtOpen = 0;
  bool SuperblockModified = false;
  bool SuperblockCopiesModified = false;
  bool DescriptorsModified = false;
  bool DescriptorCopiesModified = false;
};
