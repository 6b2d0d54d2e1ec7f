#pragma once
// Opening a volume as its users expect to see it: one that a crash left with a
// journal needing recovery is read through that journal, replayed in memory.
#include <string>

class TLinuxPartition;

enum class TJournalChoice {
  Replay,     // read the volume as its committed transactions leave it
  AsItStands, // read what the device holds
};

// Opens the volume (TLinuxPartition::Open; nothing when it is open). When it needs recovery and its
// journal lies in an inode, the journal is replayed in memory (or, AsItStands,
// left alone), with one level-0 warning that says what was replayed or why
// not. A journal that cannot be trusted leaves the volume read as it stands;
// nothing is ever written. Errors of Open pass out.
void OpenWithJournal(TLinuxPartition& volume, TJournalChoice choice = TJournalChoice::Replay);
