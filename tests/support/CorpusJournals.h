#pragma once
// The corpus's volumes whose journal needs recovery: what replaying it in
// memory says, and whether e2fsck -E journal_only does no more than replay
// (then what is read must agree with e2fsck's result).
#include <string>
#include <vector>

struct TCorpusJournal
{
  const char* Image;
  const char* Line;
  bool OnlyReplay;
  // The journal inode is damaged: the journal is found through the
  // superblock's backup of its map, which debugfs does not read.
  bool FromBackup = false;
};

// Their compressed names in the corpus, {"absent"} without one.
std::vector<std::string> CorpusJournalImages();
// The entry of a compressed image name, nullptr for others.
const TCorpusJournal* CorpusJournalOf(const std::string& image);
