/*
 * Ties corpus images to the result line a replay of their journal must give. Table holds the
 * expectations, CorpusJournalOf finds the entry for a compressed file name, and
 * CorpusJournalImages uses that lookup to filter the corpus listing. An image without an entry is
 * left out of the list, so a new journal image takes part only once it has a row here.
 */
#include "support/CorpusJournals.h"

#include "support/Corpus.h"

namespace {

// Images are named without their ".img." suffix. The first flag is OnlyReplay; the second,
// FromBackup, is false where a row leaves it out, and only f_journal sets it.
const TCorpusJournal Table[] = {
  // e2fsck also frees orphan inodes, after the replay.
  {"f_clear_orphan_file", "Journal replayed in memory: 2 transactions, 19 blocks, 0 revoked", false},
  {"f_jnl_32bit", "Journal replayed in memory: 4 transactions, 215 blocks, 93 revoked", true},
  {"f_jnl_64bit", "Journal replayed in memory: 3 transactions, 533 blocks, 171 revoked", true},
  // e2fsck also frees orphans and moves the journal from /journal to inode 8.
  {"f_journal", "Journal replayed in memory: 6 transactions, 475 blocks, 0 revoked", false, true},
  {"j_corrupt_commit_csum",
   "Journal replayed in memory: 0 transactions, 0 blocks, 0 revoked; checksum mismatch in transaction 3", true},
  {"j_corrupt_commit_tid", "Journal replayed in memory: 0 transactions, 0 blocks, 0 revoked; transaction 3 incomplete",
   true},
  {"j_corrupt_descr_csum",
   "Journal not replayed: checksum mismatch in transaction 3; the volume is read as it stands", true},
  {"j_corrupt_descr_tid", "Journal replayed in memory: 0 transactions, 0 blocks, 0 revoked", true},
  {"j_corrupt_journal_block",
   "Journal replayed in memory: 3 transactions, 3 blocks, 0 revoked; checksum mismatch in transaction 4 (1 blocks "
   "left as they stand)",
   true},
  {"j_corrupt_revoke_block", "Journal replayed in memory: 1 transactions, 2 blocks, 0 revoked; transaction 4 incomplete",
   true},
  {"j_corrupt_revoke_csum", "Journal replayed in memory: 1 transactions, 2 blocks, 0 revoked; transaction 4 incomplete",
   true},
  {"j_corrupt_revoke_rcount",
   "Journal not replayed: a revoke block of transaction 1 counts more bytes than a block holds; the volume is read "
   "as it stands",
   true},
  // e2fsck rebuilds these journals.
  {"j_corrupt_sb_csum", "Journal not replayed: its superblock checksum does not match; the volume is read as it stands",
   false},
  {"j_corrupt_sb_magic", "Journal not replayed: its superblock has no journal magic; the volume is read as it stands",
   false},
  {"j_recover_csum2_32bit", "Journal replayed in memory: 1 transactions, 6 blocks, 0 revoked", true},
  {"j_recover_csum2_64bit", "Journal replayed in memory: 1 transactions, 6 blocks, 0 revoked", true},
  {"j_recover_csum3_64bit", "Journal replayed in memory: 2 transactions, 9 blocks, 0 revoked", true},
  // e2fsck replays the fast commit area too.
  {"j_recover_fast_commit",
   "Journal replayed in memory: 1 transactions, 8 blocks, 0 revoked; fast commit area not replayed", false},
};

} // namespace

// The result points into the constant table, so it stays valid and the caller must not free it.
const TCorpusJournal* CorpusJournalOf(const std::string& image)
{
  // Adding ".img." makes the whole stem match: "f_journal" takes "f_journal.img.gz" but not
  // "f_journal_x.img.gz".
  for (const TCorpusJournal& c : Table)
    if (image.starts_with(std::string(c.Image) + ".img."))
      return &c;
  return nullptr;
}

// The names keep the sorted order of CorpusImages.
std::vector<std::string> CorpusJournalImages()
{
  std::vector<std::string> names;
  for (const std::string& name : CorpusImages())
    if (CorpusJournalOf(name))
      names.push_back(name);
  // Without a corpus the listing is just "absent", which matches no entry, so the same marker is
  // put back here and the list is never empty.
  return names.empty() ? std::vector<std::string>{"absent"} : names;
}
