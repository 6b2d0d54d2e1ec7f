// The two checksums against their published check values and against what
// mke2fs stores in the superblock and descriptors it writes.
#include "engine/Checksum.h"
#include "engine/LittleEndian.h"
#include "engine/Superblock.h"
#include "support/Ext4Variants.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(Checksum, CheckValues)
{
  const std::string nine = "123456789";
  // Crc32c returns the running value without the final inversion, so the test inverts it to get
  // the published number. This is what lets calls be chained.
  EXPECT_EQ(Crc32c(~0u, nine.data(), nine.size()) ^ ~0u, 0xE3069283u);
  EXPECT_EQ(Crc16(0, nine.data(), nine.size()), 0xBB3D);    // CRC-16/ARC
  EXPECT_EQ(Crc16(0xFFFF, nine.data(), nine.size()), 0x4B37); // CRC-16/MODBUS
  // With no bytes the start value comes back unchanged.
  EXPECT_EQ(Crc32c(0x1234u, nine.data(), 0), 0x1234u);
}

TEST(Checksum, PiecesChainIntoTheWhole)
{
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7 + 3);
  // A cut at 0 makes the first piece empty, and one at 999 leaves a single byte for the second.
  for (size_t cut : {0, 1, 5, 8, 13, 999}) {
    EXPECT_EQ(Crc32c(Crc32c(~0u, data.data(), cut), data.data() + cut, data.size() - cut),
              Crc32c(~0u, data.data(), data.size()));
    EXPECT_EQ(Crc16(Crc16(0xFFFF, data.data(), cut), data.data() + cut, data.size() - cut),
              Crc16(0xFFFF, data.data(), data.size()));
  }
  uint8_t four[4];
  Put32(four, 0xA1B2C3D4u);
  // The 32-bit form must hash the number as its little-endian bytes, whatever the host's byte
  // order.
  EXPECT_EQ(Crc32cOf32(7, 0xA1B2C3D4u), Crc32c(7, four, 4));
}

// What mke2fs stores: the superblock's own crc32c, the first descriptor's
// crc32c (metadata_csum) or crc16 (uninit_bg), and the seed both start from.
TEST(Checksum, MatchesWhatMke2fsWrites)
{
  struct {
    std::vector<std::string> Options;
    bool Crc32;
  } cases[] = {
    {{"-t", "ext4", "-b", "4096"}, true},
    {{"-t", "ext4", "-O", "metadata_csum_seed", "-U", "0b3b4f1e-7d1c-4a6e-9c1a-2f6a2e1f5b01"}, true},
    {{"-t", "ext4", "-O", "^metadata_csum,uninit_bg,^64bit"}, false},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    const std::string image = dir / "e4.img";
    MakeExt2(image, "8192", c.Options);
    const TSuperblock s = SuperblockOf(image);
    const int blockSize = 1024 << s.s_log_block_size();
    const size_t descSize = s.Is64Bit() ? s.s_desc_size() : 32;
    // The descriptors follow the superblock's block: with 1024-byte blocks that is block 2, at
    // offset 2048; with 4096-byte blocks it is block 1, at offset 4096.
    const int64_t tableAt = static_cast<int64_t>(blockSize) * (s.s_first_data_block() + 1);
    auto desc = ReadHostBytes(image, tableAt, descSize);
    const uint16_t stored = Get16(desc.data() + 0x1E);
    if (c.Crc32) {
      // The checksum covers the 1020 bytes before its own field and is stored without the final
      // inversion.
      EXPECT_EQ(Crc32c(~0u, s.Data(), 0x3FC), Get32(s.Data() + 0x3FC));
      // The crc32c runs over the whole descriptor with the checksum field taken as zero, so the
      // stored value has to be read out before it is cleared.
      Put16(desc.data() + 0x1E, 0);
      // The seed is followed by the group number, 0 for the first descriptor, and then the
      // descriptor. Only the low 16 bits fit the field.
      const uint32_t crc = Crc32c(Crc32cOf32(MetadataChecksumSeed(s), 0), desc.data(), desc.size());
      EXPECT_EQ(crc & 0xFFFF, stored);
    } else {
      // The crc16 takes the UUID, the group number in four bytes and the descriptor up to its
      // checksum at 0x1E, so nothing needs clearing.
      uint16_t crc = Crc16(0xFFFF, s.s_uuid(), 16);
      uint8_t group[4] = {0, 0, 0, 0};
      crc = Crc16(crc, group, 4);
      EXPECT_EQ(Crc16(crc, desc.data(), 0x1E), stored);
    }
  }
}

} // namespace
