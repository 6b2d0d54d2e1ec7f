/*
 * Turns a file name into the major and minor hash an indexed directory is ordered by. DirHash sets
 * up four state words, and the version picks the algorithm: half-MD4 and TEA take the name in
 * packed chunks of 32 or 16 bytes, each chunk mixing into the state the last one left, while the
 * legacy hash uses neither state nor seed. The values have to match those on disk, so padding and
 * the sign of name bytes are part of the format.
 */
#include "files/DirHash.h"

#include <algorithm>
#include <bit>

namespace {

constexpr uint32_t EXT2_FLAGS_UNSIGNED_HASH = 0x0002;

// The legacy hash: a running mix of the name's bytes.
template <typename Char> uint32_t LegacyHash(std::string_view name)
{
  uint32_t hash0 = 0x12a3fe2d;
  uint32_t hash1 = 0x37abe8f9;
  for (char c : name) {
    // The sign matters from byte 0x80 up: 0xE9 widens to 0xFFFFFFE9 as signed char but to 0xE9 as
    // unsigned. Plain ASCII names hash alike both ways.
    const uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<Char>(c)));
    uint32_t hash = hash1 + (hash0 ^ (value * 7152373u));
    // Folds the top bit back into the low end: 0x80000005 becomes 6.
    if (hash & 0x80000000u)
      hash -= 0x7fffffffu;
    hash1 = hash0;
    hash0 = hash;
  }
  // The shift leaves the lowest bit clear.
  return hash0 << 1;
}

// Packs up to words*4 bytes of the name into words, big-end first within
// each word, padded with the name's length repeated in every byte.
template <typename Char> void PackName(std::string_view name, uint32_t* out, int words)
{
  // This is the length still to be hashed, not that of the whole name: the second chunk of a
  // 40-byte name pads with 8.
  const uint32_t length = static_cast<uint32_t>(name.size());
  uint32_t pad = length | (length << 8);
  pad |= pad << 16;
  const size_t take = std::min(name.size(), static_cast<size_t>(words) * 4);
  uint32_t value = pad;
  int left = words;
  for (size_t i = 0; i < take; ++i) {
    // A partial word keeps padding in its upper bytes: "abc" alone gives 0x03616263. A negative
    // signed byte also borrows from the bytes above it, so an OR in place of the addition would
    // change the hash.
    value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<Char>(name[i]))) + (value << 8);
    if (i % 4 == 3) {
      *out++ = value;
      value = pad;
      --left;
    }
  }
  // Writes the partial word, or a word of pure padding if the name ended on a word boundary. With
  // all words already full, left drops below zero and both writes are skipped.
  if (--left >= 0)
    *out++ = value;
  while (--left >= 0)
    *out++ = pad;
}

// The three rounds of MD4, cut down to eight words of input.
void HalfMD4(uint32_t buf[4], const uint32_t in[8])
{
  auto f = [](uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); };
  auto g = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) + ((x ^ y) & z); };
  auto h = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
  uint32_t a = buf[0], b = buf[1], c = buf[2], d = buf[3];
  auto round = [](auto fn, uint32_t& w, uint32_t x, uint32_t y, uint32_t z, uint32_t k, int s) {
    w = std::rotl(w + fn(x, y, z) + k, s);
  };
  constexpr uint32_t K2 = 013240474631u;
  constexpr uint32_t K3 = 015666365641u;

  round(f, a, b, c, d, in[0], 3);
  round(f, d, a, b, c, in[1], 7);
  round(f, c, d, a, b, in[2], 11);
  round(f, b, c, d, a, in[3], 19);
  round(f, a, b, c, d, in[4], 3);
  round(f, d, a, b, c, in[5], 7);
  round(f, c, d, a, b, in[6], 11);
  round(f, b, c, d, a, in[7], 19);

  round(g, a, b, c, d, in[1] + K2, 3);
  round(g, d, a, b, c, in[3] + K2, 5);
  round(g, c, d, a, b, in[5] + K2, 9);
  round(g, b, c, d, a, in[7] + K2, 13);
  round(g, a, b, c, d, in[0] + K2, 3);
  round(g, d, a, b, c, in[2] + K2, 5);
  round(g, c, d, a, b, in[4] + K2, 9);
  round(g, b, c, d, a, in[6] + K2, 13);

  round(h, a, b, c, d, in[3] + K3, 3);
  round(h, d, a, b, c, in[7] + K3, 9);
  round(h, c, d, a, b, in[2] + K3, 11);
  round(h, b, c, d, a, in[6] + K3, 15);
  round(h, a, b, c, d, in[1] + K3, 3);
  round(h, d, a, b, c, in[5] + K3, 9);
  round(h, c, d, a, b, in[0] + K3, 11);
  round(h, b, c, d, a, in[4] + K3, 15);

  // Added to the old state rather than stored over it, which chains the chunks of a long name.
  buf[0] += a;
  buf[1] += b;
  buf[2] += c;
  buf[3] += d;
}

// Sixteen rounds of TEA over two words, keyed by four words of the name.
void Tea(uint32_t buf[4], const uint32_t in[4])
{
  // Restarts for each chunk; only buf[0] and buf[1] carry over, so the last two seed words have no
  // effect on TEA.
  uint32_t sum = 0;
  uint32_t b0 = buf[0], b1 = buf[1];
  const uint32_t a = in[0], b = in[1], c = in[2], d = in[3];
  for (int n = 0; n < 16; ++n) {
    sum += 0x9e3779b9u;
    b0 += ((b1 << 4) + a) ^ (b1 + sum) ^ ((b1 >> 5) + b);
    b1 += ((b0 << 4) + c) ^ (b0 + sum) ^ ((b0 >> 5) + d);
  }
  buf[0] += b0;
  buf[1] += b1;
}

// Runs the transform over the name in chunks of 4 * Words bytes.
template <typename Char, int Words> void HashChunks(std::string_view name, uint32_t buf[4],
                                                    void (*transform)(uint32_t*, const uint32_t*))
{
  uint32_t in[Words];
  // An empty name runs no transform and leaves the starting state as the result.
  while (!name.empty()) {
    PackName<Char>(name, in, Words);
    transform(buf, in);
    // The last chunk may be short, and remove_prefix must not be given more than the view holds.
    name.remove_prefix(std::min(4 * static_cast<size_t>(Words), name.size()));
  }
}

} // namespace

std::optional<TDirHash> DirHash(std::string_view name, uint8_t version, const TDirHashSeed& seed)
{
  uint32_t buf[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  if (seed != TDirHashSeed{})
    std::copy(seed.begin(), seed.end(), buf);

  TDirHash hash;
  switch (static_cast<TDirHashVersion>(version)) {
  case TDirHashVersion::Legacy: hash.Major = LegacyHash<signed char>(name); break;
  case TDirHashVersion::LegacyUnsigned: hash.Major = LegacyHash<unsigned char>(name); break;
  // Half-MD4 takes its result from words 1 and 2 of the state, TEA from words 0 and 1.
  case TDirHashVersion::HalfMD4: HashChunks<signed char, 8>(name, buf, HalfMD4); hash = {buf[1], buf[2]}; break;
  case TDirHashVersion::HalfMD4Unsigned: HashChunks<unsigned char, 8>(name, buf, HalfMD4); hash = {buf[1], buf[2]}; break;
  case TDirHashVersion::Tea: HashChunks<signed char, 4>(name, buf, Tea); hash = {buf[0], buf[1]}; break;
  case TDirHashVersion::TeaUnsigned: HashChunks<unsigned char, 4>(name, buf, Tea); hash = {buf[0], buf[1]}; break;
  default: return std::nullopt;
  }
  // The lowest bit marks a continued hash in the index; the highest hash
  // stands for the end of the directory.
  hash.Major &= ~1u;
  // With the low bit cleared, 0xfffffffe is the highest value possible; it moves down to the next
  // even one.
  if (hash.Major == 0xfffffffeu)
    hash.Major = 0xfffffffcu;
  return hash;
}

uint8_t EffectiveHashVersion(uint8_t stored, uint32_t superblockFlags)
{
  const bool unsignedNames = superblockFlags & EXT2_FLAGS_UNSIGNED_HASH;
  // Relies on each unsigned variant being numbered 3 above its signed one: HalfMD4, 1, becomes 4.
  // Versions from 3 up pass unchanged. DirHash does not look at the flags, so the version has to
  // be mapped before it is called.
  if (unsignedNames && stored <= static_cast<uint8_t>(TDirHashVersion::Tea))
    return static_cast<uint8_t>(stored + 3);
  return stored;
}

// Holds only while the versions run without gaps up to TeaUnsigned; a new one needs a case in
// DirHash too.
bool KnownHashVersion(uint8_t version) { return version <= static_cast<uint8_t>(TDirHashVersion::TeaUnsigned); }
