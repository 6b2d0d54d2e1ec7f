#pragma once
// Decryption of a disk's sectors in user space (OpenSSL), for the ciphers
// that LUKS's defaults and history use: aes-xts-plain64 and
// aes-cbc-essiv:sha256. Each sector's IV comes from its number.
#include "blocks/BlockSource.h"
#include "blocks/SecretBytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class ISectorCipher
{
public:
  virtual ~ISectorCipher() = default;
  // Decrypts bytes (whole sectors) in place; the first sector's IV number is
  // ivSector, counted in 512-byte units as dm-crypt counts them.
  virtual void Decrypt(uint64_t ivSector, uint8_t* data, size_t bytes) = 0;
};

// Raises ESourceError unless MakeSectorCipher makes this cipher.
void CheckSectorCipher(const std::string& cipher, const std::string& mode, size_t keyBytes, uint32_t sectorBytes);

// The cipher of "aes" and mode ("xts-plain64", "cbc-essiv:sha256") with key,
// over sectors of sectorBytes. Raises ESourceError naming what it does not
// know ("serpent-xts-plain64").
std::unique_ptr<ISectorCipher> MakeSectorCipher(const std::string& cipher, const std::string& mode,
                                                const TSecretBytes& key, uint32_t sectorBytes);
