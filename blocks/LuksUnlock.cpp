#include "blocks/LuksUnlock.h"

#include "blocks/LuksHeader.h"
#include "blocks/SectorCipher.h"
#include "platform/MemoryFile.h"

#include <algorithm>
#include <cerrno>
#include <libcryptsetup.h>
#include <memory>
#include <vector>

namespace {

// LUKS2's default header and key slots take 16 MiB; a larger area is read
// when the header says the data starts later, up to what any header holds.
constexpr uint64_t FirstCopyBytes = 16u << 20;
constexpr uint64_t MaxHeaderBytes = 256u << 20;
constexpr size_t CopyChunk = 1u << 20;

struct TDeviceFree
{
  void operator()(crypt_device* cd) const { crypt_free(cd); }
};
using TDevice = std::unique_ptr<crypt_device, TDeviceFree>;

// libcryptsetup's messages (none holds a passphrase or key) are kept for the
// error, never printed.
void KeepErrors(int level, const char* message, void* errors)
{
  if (level == CRYPT_LOG_ERROR && message)
    static_cast<std::string*>(errors)->assign(message);
}

void QuietByDefault()
{
  static const bool once = [] {
    crypt_set_log_callback(nullptr, [](int, const char*, void*) {}, nullptr);
    // Locks would live in /run/cryptsetup, which users cannot write; a copy
    // read once needs none.
    crypt_metadata_locking(nullptr, 0);
    return true;
  }();
  (void)once;
}

// The first bytes of source copied into a file in memory: libcryptsetup reads
// only through a path, and a container inside a partition or an image format
// has none. What it writes (LUKS2 mends a damaged copy of its header on
// load) goes to the copy, so the disk is never changed.
void CopyHeader(IBlockSource& source, TMemoryFile& file, uint64_t bytes)
{
  if (!file.IsOpen() || !file.SetSize(bytes))
    throw ESourceError(source.Name() + ": no room in memory for the LUKS header");
  std::vector<uint8_t> chunk(CopyChunk);
  for (uint64_t at = 0; at < bytes; at += CopyChunk) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(CopyChunk, bytes - at));
    source.Read(at, chunk.data(), n);
    // Zeros stay holes: the key slots' unused room takes no memory.
    if (std::all_of(chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(n), [](uint8_t b) { return b == 0; }))
      continue;
    if (!file.Write(at, chunk.data(), n))
      throw ESourceError(source.Name() + ": no room in memory for the LUKS header");
  }
}

TDevice Load(IBlockSource& source, const TMemoryFile& file, std::string& errors)
{
  crypt_device* cd = nullptr;
  if (crypt_init(&cd, file.Path().c_str()) < 0)
    throw ESourceError(source.Name() + ": the LUKS header cannot be read");
  TDevice device(cd);
  crypt_set_log_callback(cd, KeepErrors, &errors);
  if (crypt_load(cd, CRYPT_LUKS, nullptr) < 0)
    throw ESourceError(source.Name() + ": the LUKS header is damaged" + (errors.empty() ? "" : " (" + errors + ")"));
  return device;
}

} // namespace

TLuksVolumeKey UnlockLuks(IBlockSource& source, const TSecretBytes& passphrase)
{
  QuietByDefault();
  const auto header = ReadLuksHeader(source);
  if (!header)
    throw ESourceError(source.Name() + " holds no LUKS header");

  std::string errors;
  uint64_t copied = std::min(source.Size(), FirstCopyBytes);
  auto file = std::make_unique<TMemoryFile>("luks-header");
  CopyHeader(source, *file, copied);
  TDevice device = Load(source, *file, errors);
  uint64_t dataOffset = crypt_get_data_offset(device.get()) * 512;
  if (dataOffset > source.Size() || dataOffset == 0)
    throw ESourceError(source.Name() + ": the LUKS header puts the data outside the container");
  if (dataOffset > copied && dataOffset <= MaxHeaderBytes) {
    // Key slots may lie anywhere before the data: copy all of it.
    device.reset();
    file = std::make_unique<TMemoryFile>("luks-header");
    copied = dataOffset;
    CopyHeader(source, *file, copied);
    device = Load(source, *file, errors);
  }

  TLuksVolumeKey key;
  key.Kind = header->Kind();
  key.Uuid = crypt_get_uuid(device.get()) ? crypt_get_uuid(device.get()) : header->Uuid;
  key.Cipher = crypt_get_cipher(device.get()) ? crypt_get_cipher(device.get()) : "";
  key.Mode = crypt_get_cipher_mode(device.get()) ? crypt_get_cipher_mode(device.get()) : "";
  key.DataOffset = dataOffset;
  key.SectorBytes = static_cast<uint32_t>(std::max(crypt_get_sector_size(device.get()), 512));
  key.IvOffset = crypt_get_iv_offset(device.get());

  const int keyBytes = crypt_get_volume_key_size(device.get());
  if (keyBytes <= 0)
    throw ESourceError(source.Name() + ": the LUKS header gives no key size");
  try {
    CheckSectorCipher(key.Cipher, key.Mode, static_cast<size_t>(keyBytes), key.SectorBytes);
  } catch (const ESourceError& e) {
    throw ESourceError(source.Name() + " (" + key.Kind + "): " + e.what());
  }
  key.Key = TSecretBytes(static_cast<size_t>(keyBytes));
  size_t got = key.Key.Size();
  const int slot = crypt_volume_key_get(device.get(), CRYPT_ANY_SLOT, reinterpret_cast<char*>(key.Key.Data()), &got,
                                        reinterpret_cast<const char*>(passphrase.Data()), passphrase.Size());
  if (slot == -EPERM || slot == -ENOENT)
    throw EWrongPassphrase("No key slot of " + source.Name() + " opens with this passphrase");
  if (slot < 0)
    throw ESourceError(source.Name() + ": the volume key cannot be derived" +
                       (errors.empty() ? "" : " (" + errors + ")"));
  key.Key.Resize(got);
  return key;
}
