#pragma once
// What a LUKS container's header says before it is unlocked: that there is
// one, its version and UUID. Unlocking reads the rest (LuksUnlock.h).
#include "blocks/BlockSource.h"

#include <optional>
#include <string>

struct TLuksHeader
{
  int Version = 0;  // 1 or 2
  std::string Uuid;
  std::string Label; // LUKS2 only; may be empty
  // "LUKS1", "LUKS2".
  std::string Kind() const { return "LUKS" + std::to_string(Version); }
};

// The header at the start of source, or for LUKS2 its second copy when the
// first is damaged; nothing when source holds no LUKS container.
std::optional<TLuksHeader> ReadLuksHeader(IBlockSource& source);
