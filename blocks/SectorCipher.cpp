/*
 * Decrypts AES disk sectors in place, each under an IV built from its sector number.
 * MakeSectorCipher first has CheckSectorCipher refuse unsupported combinations, then builds one of
 * two classes that set their keys once in OpenSSL contexts. Each Decrypt call walks the buffer
 * sector by sector, giving the kept context a new IV through Run. Since the contexts change with
 * each sector, one cipher object must not be used by two threads at once.
 */
#include "blocks/SectorCipher.h"

#include <openssl/evp.h>

namespace {

struct TContextFree
{
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using TContext = std::unique_ptr<EVP_CIPHER_CTX, TContextFree>;

TContext NewContext(const EVP_CIPHER* cipher, const uint8_t* key, bool decrypt)
{
  TContext context(EVP_CIPHER_CTX_new());
  if (!context || EVP_CipherInit_ex(context.get(), cipher, nullptr, key, nullptr, decrypt ? 0 : 1) != 1)
    throw ESourceError("The cipher could not be set up (OpenSSL)");
  // Sectors are whole AES blocks and their length must not change, so padding is off.
  EVP_CIPHER_CTX_set_padding(context.get(), 0);
  return context;
}

void PutLe64(uint8_t* iv, uint64_t n)
{
  // Fills the low 8 bytes only: 0x0102 gives 02 01 00 and so on. The caller zeroes the other 8.
  for (int i = 0; i < 8; ++i)
    iv[i] = static_cast<uint8_t>(n >> (8 * i));
}

// Runs the context (its key set, a new IV given) over one sector in place.
void Run(EVP_CIPHER_CTX* context, const uint8_t* iv, uint8_t* data, size_t bytes)
{
  // EVP_Cipher, not EVP_CipherUpdate: one sector is one whole message, and
  // the per-call checks it skips cost as much as the sector's AES.
  if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, iv, -1) != 1 ||
      EVP_Cipher(context, data, data, static_cast<unsigned int>(bytes)) <= 0)
    throw ESourceError("A sector could not be decrypted (OpenSSL)");
}

// XTS with the sector number as the tweak ("plain64": 64 bits, little-endian).
class TXtsPlain64 : public ISectorCipher
{
public:
  // XTS splits its key into two halves, so 64 bytes mean AES-256 and 32 bytes mean AES-128.
  TXtsPlain64(const TSecretBytes& key, uint32_t sectorBytes)
    : Context(NewContext(key.Size() == 64 ? EVP_aes_256_xts() : EVP_aes_128_xts(), key.Data(), true)),
      SectorBytes(sectorBytes)
  {
  }

  void Decrypt(uint64_t ivSector, uint8_t* data, size_t bytes) override
  {
    uint8_t iv[16] = {};
    // The IV number counts 512-byte units whatever the sector size: with 4096-byte sectors it goes
    // up by 8 each time.
    for (size_t at = 0; at < bytes; at += SectorBytes, ivSector += SectorBytes / 512) {
      PutLe64(iv, ivSector);
      Run(Context.get(), iv, data + at, SectorBytes);
    }
  }

private:
  TContext Context;
  uint32_t SectorBytes;
};

// CBC whose IV is the sector number encrypted (ECB) with the SHA-256 of the key.
class TCbcEssivSha256 : public ISectorCipher
{
public:
  TCbcEssivSha256(const TSecretBytes& key, uint32_t sectorBytes) : SectorBytes(sectorBytes)
  {
    const EVP_CIPHER* cbc = key.Size() == 16 ? EVP_aes_128_cbc() : key.Size() == 24 ? EVP_aes_192_cbc()
                                                                                     : EVP_aes_256_cbc();
    Context = NewContext(cbc, key.Data(), true);
    // The hash derives from the key and is as sensitive, so it sits in wiped memory too.
    TSecretBytes salt(32);
    unsigned int length = 0;
    if (EVP_Digest(key.Data(), key.Size(), salt.Data(), &length, EVP_sha256(), nullptr) != 1)
      throw ESourceError("The cipher could not be set up (OpenSSL)");
    // SHA-256 yields 32 bytes, so the IV cipher is AES-256 even under a 16-byte volume key. This
    // context encrypts, while the data context decrypts.
    IvContext = NewContext(EVP_aes_256_ecb(), salt.Data(), false);
  }

  void Decrypt(uint64_t ivSector, uint8_t* data, size_t bytes) override
  {
    for (size_t at = 0; at < bytes; at += SectorBytes, ivSector += SectorBytes / 512) {
      // Zeroed afresh for each sector, because the encryption below overwrites all 16 bytes.
      uint8_t iv[16] = {};
      PutLe64(iv, ivSector);
      Run(IvContext.get(), nullptr, iv, sizeof iv);
      Run(Context.get(), iv, data + at, SectorBytes);
    }
  }

private:
  TContext Context, IvContext;
  uint32_t SectorBytes;
};

} // namespace

void CheckSectorCipher(const std::string& cipher, const std::string& mode, size_t keyBytes, uint32_t sectorBytes)
{
  // A power of two from 512 to 4096. Decrypt relies on it: a smaller size would make its IV step
  // zero.
  if (sectorBytes < 512 || sectorBytes > 4096 || (sectorBytes & (sectorBytes - 1)) != 0)
    throw ESourceError("Sectors of " + std::to_string(sectorBytes) + " bytes are not supported");
  // The same key length means different ciphers: 32 bytes are AES-128 in XTS but AES-256 in CBC.
  const bool xts = mode == "xts-plain64" && (keyBytes == 32 || keyBytes == 64);
  const bool essiv = mode == "cbc-essiv:sha256" && (keyBytes == 16 || keyBytes == 24 || keyBytes == 32);
  if (cipher != "aes" || !(xts || essiv))
    throw ESourceError("The cipher " + cipher + "-" + mode + " (" + std::to_string(keyBytes * 8) +
                       "-bit key) is not supported: only aes-xts-plain64 and aes-cbc-essiv:sha256 are");
}

std::unique_ptr<ISectorCipher> MakeSectorCipher(const std::string& cipher, const std::string& mode,
                                                const TSecretBytes& key, uint32_t sectorBytes)
{
  CheckSectorCipher(cipher, mode, key.Size(), sectorBytes);
  // The check has left just two modes, so whatever is not XTS is CBC-ESSIV.
  if (mode == "xts-plain64")
    return std::make_unique<TXtsPlain64>(key, sectorBytes);
  return std::make_unique<TCbcEssivSha256>(key, sectorBytes);
}
