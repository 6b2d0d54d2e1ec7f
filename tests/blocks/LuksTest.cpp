// LUKS1 and LUKS2: unlocked by libcryptsetup, the payload decrypted by us and
// compared with what another implementation encrypted.
#include "blocks/LuksHeader.h"
#include "blocks/LuksSource.h"
#include "blocks/LuksUnlock.h"
#include "blocks/RawSource.h"

#include "support/LuksFixture.h"
#include "support/Pattern.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::shared_ptr<IBlockSource> OpenRaw(const std::string& path)
{
  TFileHandle handle;
  EXPECT_TRUE(handle.Open(path, TAccess::Read, TShare::Read, TDisposition::OpenExisting));
  return std::make_shared<TRawSource>(std::move(handle));
}

TSecretBytes Secret(const std::string& text)
{
  TSecretBytes secret(text.size());
  std::memcpy(secret.Data(), text.data(), text.size());
  return secret;
}

std::string Read(IBlockSource& source, uint64_t offset, size_t bytes)
{
  std::string out(bytes, '\0');
  source.Read(offset, out.data(), bytes);
  return out;
}

void Shell(const std::string& command)
{
  CheckRun(::Run({"sh", "-c", command}), command);
}

struct TVariant
{
  const char* Name;
  TLuksOptions Options;
};

} // namespace

TEST(Luks, EveryCipherAndSectorSizeDecryptsAsAnotherImplementationEncrypted)
{
  const TVariant variants[] = {
    {"LUKS2 aes-xts-plain64, 512-byte sectors", {}},
    {"LUKS2 aes-xts-plain64, 4096-byte sectors", {"luks2", "aes-xts-plain64", 512, 4096, false}},
    {"LUKS2 aes-xts 256-bit key, argon2id", {"luks2", "aes-xts-plain64", 256, 512, true}},
    {"LUKS1 aes-xts-plain64", {"luks1", "aes-xts-plain64", 512, 512, false}},
    {"LUKS1 aes-cbc-essiv:sha256", {"luks1", "aes-cbc-essiv:sha256", 256, 512, false}},
  };
  TTempDir dir;
  // A key file is its bytes as they are, NULs and line ends included.
  const std::string passphrase = std::string("pass\0phrase\n", 12);
  WriteHostFile(dir / "key", passphrase);
  const std::string plain = Pattern(1 << 20, 5);
  WriteHostFile(dir / "plain.img", plain);
  for (const auto& [name, options] : variants) {
    SCOPED_TRACE(name);
    const std::string image = dir / "luks.img";
    MakeLuks(image, 20, dir / "key", dir / "plain.img", options);
    auto raw = OpenRaw(image);
    const auto header = ReadLuksHeader(*raw);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->Kind(), options.Type == "luks2" ? "LUKS2" : "LUKS1");

    TLuksSource luks(raw, UnlockLuks(*raw, Secret(passphrase)));
    EXPECT_EQ(luks.Kind(), header->Kind() + " container");
    EXPECT_TRUE(Read(luks, 0, plain.size()) == plain);
    // Reads that start and end inside sectors.
    EXPECT_TRUE(Read(luks, 4097, 9000) == plain.substr(4097, 9000));
    EXPECT_TRUE(Read(luks, 511, 2) == plain.substr(511, 2));
    EXPECT_EQ(luks.Size() % static_cast<uint64_t>(options.SectorBytes), 0u);
    EXPECT_NE(luks.Facts().at(0).second.find(options.Cipher), std::string::npos);
    EXPECT_THROW(luks.Write(0, "x", 1), ESourceError);
  }
}

TEST(Luks, AWrongPassphraseADamagedHeaderAndAnUnknownCipherAreClearErrors)
{
  TTempDir dir;
  WriteHostFile(dir / "key", "right");
  const std::string image = dir / "luks.img";
  MakeLuks(image, 20, dir / "key", {});
  auto raw = OpenRaw(image);
  try {
    UnlockLuks(*raw, Secret("wrong"));
    FAIL() << "a wrong passphrase opened it";
  } catch (const EWrongPassphrase& e) {
    EXPECT_EQ(std::string(e.what()), "No key slot of " + image + " opens with this passphrase");
  }

  // Cut short in its key slots, then to its first header alone.
  for (const char* size : {"1M", "4096"}) {
    Shell("cp " + ShellWord(image) + " " + ShellWord(dir / "cut.img") + " && truncate -s " + size + " " +
          ShellWord(dir / "cut.img"));
    auto cut = OpenRaw(dir / "cut.img");
    EXPECT_THROW(UnlockLuks(*cut, Secret("right")), ESourceError) << size;
  }

  // The first header wiped: LUKS2's second copy still opens it, and the
  // image is not mended behind the user's back.
  Shell("cp " + ShellWord(image) + " " + ShellWord(dir / "second.img") + " && dd if=/dev/zero of=" +
        ShellWord(dir / "second.img") + " bs=4096 count=1 conv=notrunc status=none");
  auto second = OpenRaw(dir / "second.img");
  ASSERT_TRUE(ReadLuksHeader(*second).has_value());
  EXPECT_EQ(UnlockLuks(*second, Secret("right")).Kind, "LUKS2");
  EXPECT_EQ(Read(*second, 0, 4096), std::string(4096, '\0'));

  // LUKS1's header carries no checksum: its cipher's name is changed in place
  // (cryptsetup formats only what this kernel's crypto API offers).
  MakeLuks(image, 20, dir / "key", {}, {"luks1", "aes-xts-plain64", 512, 512, false});
  Shell("printf 'serpent\\0' | dd of=" + ShellWord(image) + " bs=1 seek=8 conv=notrunc status=none");
  raw = OpenRaw(image);
  try {
    UnlockLuks(*raw, Secret("right"));
    FAIL() << "serpent was taken";
  } catch (const ESourceError& e) {
    EXPECT_EQ(std::string(e.what()), image + " (LUKS1): The cipher serpent-xts-plain64 (512-bit key) is not "
                                             "supported: only aes-xts-plain64 and aes-cbc-essiv:sha256 are");
  }

  WriteHostFile(dir / "plain.img", std::string(8192, 'x'));
  EXPECT_FALSE(ReadLuksHeader(*OpenRaw(dir / "plain.img")).has_value());
}
