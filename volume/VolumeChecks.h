#pragma once
// What the volume's own checks found while it was opened and read: the
// checksums of the superblock, the descriptors and the bitmaps, the
// descriptors that cannot be believed, and the state of its journal.
#include "volume/GroupChecksums.h"
#include "volume/Numbers.h"
#include "volume/SuperblockLines.h"

#include <cstdint>
#include <string>
#include <vector>

class TLinuxPartition;

// What of a group was ever initialised, as far as its descriptor can be
// believed: bitmaps, and the inodes at the start of the table ever used.
struct TGroupInit
{
  bool BlockBitmap;
  bool InodeBitmap;
  int UsedInodes;
};

class TVolumeChecks
{
public:
  explicit TVolumeChecks(TLinuxPartition& volume) : Volume(volume) {}

  // What the metadata checksums checked so far showed.
  const TChecksumReport& Checksums() const { return ChecksumReport; }
  // The start value of the metadata checksums (metadata_csum).
  uint32_t ChecksumSeed() const { return Seed; }
  // A superblock was read: the report starts again with its checksum.
  void CheckSuperblock();
  // The descriptor table was read: damaged descriptors taken from the backup
  // table where it can be, then the checksums checked.
  void CheckDescriptors();
  // The groups whose descriptor as read puts its bitmaps or inode table
  // outside the volume (taken from the backup or not): writing would put the
  // damage over every backup.
  const std::vector<TGroupNo>& DamagedDescriptors() const { return Damaged; }
  // Reads and checks the bitmaps not checked yet (for the superblock's
  // report); nothing without metadata_csum.
  void CheckBitmaps();
  TGroupInit GroupInit(TGroupNo g);
  // Checks the checksums of group g's bitmaps as read (nullptr: not read,
  // nothing to check) and notes them in the report, a mismatch with its line;
  // each bitmap once per open.
  void CheckBitmapChecksums(TGroupNo g, const uint8_t* blockBitmap, const uint8_t* inodeBitmap);

  // Warns of a journal that has changes not replayed or lies on another device.
  void CheckJournal();
  // The volume's journal has changes not replayed, or lies on another device:
  // what is read may lack its newest changes, and nothing is written.
  bool JournalNotReplayed() const { return UnreplayedJournal; }
  void ForgetUnreplayedJournal() { UnreplayedJournal = false; }
  // What became of the journal, for the superblock's report; empty for a
  // journal Open alone looked at.
  const TJournalReport& JournalReport() const { return Journal; }
  void SetJournalReport(TJournalReport report) { Journal = std::move(report); }
  // The opener replays the journal itself (OpenWithJournal): Open does not
  // warn that it was not.
  void PlanJournalReplay(bool planned) { JournalReplayPlanned = planned; }

private:
  void CheckDescriptorChecksums();
  // The descriptors whose bitmaps or table lie outside the volume are taken
  // from the backup table in group 2 where that one's are inside; returns
  // the groups so taken.
  std::vector<TGroupNo> TakeBackupDescriptors();
  void NoteBitmapChecksum(TGroupNo g, bool blockBitmap, bool holds);

  TLinuxPartition& Volume;
  TChecksumReport ChecksumReport;
  uint32_t Seed = 0;
  std::vector<bool> DescriptorHolds; // by group, with group checksums
  std::vector<TGroupNo> Damaged;
  std::vector<uint8_t> BitmapsChecked; // by group: 1 block bitmap, 2 inode bitmap
  bool UnreplayedJournal = false;
  bool JournalReplayPlanned = false;
  TJournalReport Journal;
};
