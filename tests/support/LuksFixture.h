#pragma once
// LUKS1 and LUKS2 containers made by cryptsetup on image files (nothing
// activated), their payload encrypted by another implementation than ours
// (python3-cryptography) with the volume key cryptsetup reports.
#include <string>
#include <vector>

struct TLuksOptions
{
  std::string Type = "luks2";                // or "luks1"
  std::string Cipher = "aes-xts-plain64";    // or "aes-cbc-essiv:sha256", ...
  int KeyBits = 512;
  int SectorBytes = 512;                     // LUKS2 only
  bool Argon2 = false;                       // argon2id at its minimal cost, else pbkdf2 at 1000 iterations
};

// Makes image (sizeMiB, sparse) a container whose key slot 0 opens with the
// bytes of keyFile, its payload the bytes of plainImage (shorter or as long as
// the payload). Raises std::runtime_error when a tool fails.
void MakeLuks(const std::string& image, int sizeMiB, const std::string& keyFile, const std::string& plainImage,
              const TLuksOptions& options = {});
