#include "files/DirectoryTail.h"

TDirectoryTail* TDirectoryTails::Find(uint32_t directory)
{
  auto it = Tails.find(directory);
  return it == Tails.end() ? nullptr : &it->second;
}

void TDirectoryTails::Remember(uint32_t directory, TDirectoryTail tail) { Tails[directory] = std::move(tail); }

void TDirectoryTails::Forget(uint32_t directory) { Tails.erase(directory); }
