#pragma once
// The hashes that order the entries of an indexed directory: the legacy
// hash, half-MD4 and TEA, each with name bytes read as signed or unsigned
// chars (which the volume's flags say), keyed by the superblock's seed.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// dx_root's hash_version, and the unsigned variants the volume's flags add.
enum class TDirHashVersion : uint8_t {
  Legacy = 0,
  HalfMD4 = 1,
  Tea = 2,
  LegacyUnsigned = 3,
  HalfMD4Unsigned = 4,
  TeaUnsigned = 5,
};

struct TDirHash
{
  uint32_t Major = 0; // its lowest bit is always clear
  uint32_t Minor = 0;
};

// s_hash_seed as four words; all zero means the default seed.
using TDirHashSeed = std::array<uint32_t, 4>;

// The hash of a name; nothing for a version this code does not know.
std::optional<TDirHash> DirHash(std::string_view name, uint8_t version, const TDirHashSeed& seed);

bool KnownHashVersion(uint8_t version);

// The version a directory's hash_version means on a volume: the signed
// versions become unsigned when the superblock's flags ask for it.
uint8_t EffectiveHashVersion(uint8_t stored, uint32_t superblockFlags);
