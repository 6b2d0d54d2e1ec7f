#pragma once
// Unlocking a LUKS1 or LUKS2 container: libcryptsetup reads the header (both
// copies of LUKS2's) and derives the volume key from a passphrase or a key
// file (pbkdf2, argon2i, argon2id). Nothing is activated: no device-mapper,
// no root. The payload is then read through TLuksSource.
#include "blocks/BlockSource.h"
#include "blocks/SecretBytes.h"

#include <cstdint>
#include <string>

struct TLuksVolumeKey
{
  TSecretBytes Key;
  std::string Kind; // "LUKS1", "LUKS2"
  std::string Uuid;
  std::string Cipher; // "aes"
  std::string Mode;   // "xts-plain64"
  uint64_t DataOffset = 0; // bytes from the container's start
  uint32_t SectorBytes = 512;
  uint64_t IvOffset = 0;   // added to each sector's IV number (512-byte units)
};

// A passphrase that opens no key slot.
class EWrongPassphrase : public ESourceError
{
public:
  using ESourceError::ESourceError;
};

// Derives the volume key of the container at the start of source with
// passphrase (the bytes as they are: a key file's contents or a typed
// line). Raises EWrongPassphrase ("No key slot of NAME opens with this
// passphrase") or ESourceError (a damaged header, a cipher not supported).
TLuksVolumeKey UnlockLuks(IBlockSource& source, const TSecretBytes& passphrase);
