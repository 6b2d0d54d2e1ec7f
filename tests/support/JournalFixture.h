#pragma once
// Volumes whose journal holds transactions that were never replayed, made
// with debugfs's journal commands: the volume as it stood, plus in its
// journal the blocks that a set of changes (new files, a rename, a deletion)
// wrote, a block written and then revoked, and an unfinished last transaction.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct TJournalFixtureKind
{
  const char* Name;
  std::vector<std::string> MkfsOptions;
  const char* SizeKiB;
  const char* OpenOptions; // for debugfs journal_open: "", "-c" (csum v3), "-c -v 2"
};

// For test names and messages.
inline void PrintTo(const TJournalFixtureKind& kind, std::ostream* out) { *out << kind.Name; }

// ext3 and ext4, 1 KiB and 4 KiB blocks, 32- and 64-bit journals, csum v2, v3.
std::vector<TJournalFixtureKind> JournalFixtureKinds();

struct TJournalFixture
{
  std::string Image;   // needs recovery, as a crash left it
  std::string Changed; // what replaying its journal must show
  std::string Oracle;  // a copy replayed by e2fsck -fy -E journal_only
  uint32_t BlockSize = 0;
  uint64_t RevokedBlock = 0;     // written in one transaction, revoked in the next
  uint64_t UncommittedBlock = 0; // written by the unfinished last transaction
};

// Builds the three images in folder dir.
TJournalFixture MakeJournalFixture(const std::string& dir, const TJournalFixtureKind& kind);

// The volume blocks a journal inode occupies, in journal order.
std::vector<uint64_t> JournalInodeBlocks(const std::string& image, const std::string& inode = "<8>");

// Whole blocks of an image file.
std::string ReadImageBlocks(const std::string& image, uint64_t block, uint32_t blockSize, uint64_t count = 1);
