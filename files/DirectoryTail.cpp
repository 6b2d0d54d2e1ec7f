/*
 * Keeps at most one tail per directory inode; a pointer from Find dangles once Forget erases that
 * entry.
 */
#include "files/DirectoryTail.h"

TDirectoryTail* TDirectoryTails::Find(TINodeNo directory)
{
  auto it = Tails.find(directory);
  return it == Tails.end() ? nullptr : &it->second;
}

void TDirectoryTails::Remember(TINodeNo directory, TDirectoryTail tail) { Tails[directory] = std::move(tail); }

void TDirectoryTails::Forget(TINodeNo directory) { Tails.erase(directory); }
