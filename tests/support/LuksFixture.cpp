/*
 * Builds a LUKS container in an image file without activating it. MakeLuks sizes the file, lets
 * cryptsetup format it, and then runs the embedded Python script, which asks luksDump for the
 * volume key and layout and writes the ciphertext straight at the payload offset. The script
 * depends on the header luksFormat wrote, so the steps can't be swapped. A cipher other than the
 * two it knows ends it with an error, which CheckRun raises.
 */
#include "support/LuksFixture.h"

#include "support/Run.h"

namespace {

// Reads the volume key, cipher, sector size and data offset from luksDump and
// writes plain's bytes encrypted into the container, sector by sector with
// the IV of each (sector numbers in 512-byte units, as dm-crypt counts them).
constexpr const char* Encrypt = R"(
import hashlib, re, subprocess, sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
image, keyfile, plain = sys.argv[1:4]
dump = subprocess.run(['cryptsetup', 'luksDump', '--dump-volume-key', '--batch-mode', '--key-file', keyfile, image],
                      capture_output=True, text=True, check=True).stdout
key = bytes.fromhex(''.join(re.findall(r'\b[0-9a-f]{2}\b', dump.split('MK dump:')[1])))
info = subprocess.run(['cryptsetup', 'luksDump', image], capture_output=True, text=True, check=True).stdout
if re.search(r'Version:\s+1\n', info):
    offset = int(re.search(r'Payload offset:\s+(\d+)', info).group(1)) * 512
    spec = re.search(r'Cipher name:\s+(\S+)', info).group(1) + '-' + re.search(r'Cipher mode:\s+(\S+)', info).group(1)
    sector = 512
else:
    offset = int(re.search(r'offset:\s+(\d+) \[bytes\]', info.split('Data segments:')[1]).group(1))
    spec = re.search(r'cipher:\s+(\S+)', info.split('Data segments:')[1]).group(1)
    sector = int(re.search(r'sector:\s+(\d+)', info.split('Data segments:')[1]).group(1))
data = open(plain, 'rb').read()
data += b'\0' * (-len(data) % sector)
essiv = Cipher(algorithms.AES(hashlib.sha256(key).digest()), modes.ECB()).encryptor()
out = bytearray()
for at in range(0, len(data), sector):
    iv = (at // 512).to_bytes(16, 'little')
    if spec == 'aes-xts-plain64':
        mode = modes.XTS(iv)
    elif spec == 'aes-cbc-essiv:sha256':
        mode = modes.CBC(essiv.update(iv))
    else:
        sys.exit('no such cipher in the fixture: ' + spec)
    c = Cipher(algorithms.AES(key), mode).encryptor()
    out += c.update(data[at:at + sector]) + c.finalize()
with open(image, 'r+b') as f:
    f.seek(offset)
    f.write(out)
)";

} // namespace

void MakeLuks(const std::string& image, int sizeMiB, const std::string& keyFile, const std::string& plainImage,
              const TLuksOptions& options)
{
  CheckRun(Run({"truncate", "-s", std::to_string(sizeMiB) + "M", image}), "truncate");
  std::vector<std::string> format{"cryptsetup", "luksFormat", "-q", "--type", options.Type, "--cipher",
                                  options.Cipher, "--key-size", std::to_string(options.KeyBits), "--key-file",
                                  keyFile};
  // LUKS1 has no sector size option, and the script likewise takes 512 for it.
  if (options.Type == "luks2")
    format.insert(format.end(), {"--sector-size", std::to_string(options.SectorBytes)});
  // Iterations are forced to low counts, so cryptsetup doesn't benchmark the machine and opening a
  // slot stays quick.
  if (options.Argon2)
    format.insert(format.end(), {"--pbkdf", "argon2id", "--pbkdf-memory", "32", "--pbkdf-force-iterations", "4",
                                 "--pbkdf-parallel", "1"});
  else
    format.insert(format.end(), {"--pbkdf", "pbkdf2", "--pbkdf-force-iterations", "1000"});
  // The image is the positional argument, added once all options are in place.
  format.push_back(image);
  CheckRun(Run(format), "cryptsetup luksFormat");
  // With no plain image the payload stays as luksFormat left it. Otherwise the script pads the
  // data with zeros to a whole sector (1000 bytes become 1024 at 512) and numbers IVs in 512-byte
  // units, so the second 4096-byte sector gets IV 8.
  if (!plainImage.empty())
    CheckRun(Run({"python3", "-c", Encrypt, image, keyFile, plainImage}), "encrypting the payload");
}
