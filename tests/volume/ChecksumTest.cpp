// The two checksums against their published check values, and the metadata
// checksums against what mke2fs stores in the volumes it makes.
#include "volume/Checksum.h"
#include "volume/GroupChecksums.h"
#include "volume/GroupLayout.h"
#include "volume/LittleEndian.h"
#include "volume/Superblock.h"
#include "support/Ext4Variants.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Pins the CRC routines to known values first, then shows that feeding one call's result into the
// next gives the checksum of the joined bytes. The last test makes an image per variant, takes the
// layout and seed from its superblock, and recomputes the checksums stored in it. Each pass ends
// by damaging the table and superblock in memory, after the checks that need them intact.
TEST(Checksum, CheckValues)
{
  const std::string nine = "123456789";
  // Crc32c works on the raw running state: the caller supplies the starting ~0u and does the final
  // inversion, hence the ^ ~0u on the result.
  EXPECT_EQ(Crc32c(~0u, nine.data(), nine.size()) ^ ~0u, 0xE3069283u);
  EXPECT_EQ(Crc16(0, nine.data(), nine.size()), 0xBB3D);    // CRC-16/ARC
  EXPECT_EQ(Crc16(0xFFFF, nine.data(), nine.size()), 0x4B37); // CRC-16/MODBUS
  EXPECT_EQ(Crc32c(0x1234u, nine.data(), 0), 0x1234u);
}

TEST(Checksum, PiecesChainIntoTheWhole)
{
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7 + 3);
  // Cut 0 leaves the first piece empty and 999 leaves one byte for the second; 1, 5 and 13 start
  // the second piece off an eight-byte step.
  for (size_t cut : {0, 1, 5, 8, 13, 999}) {
    EXPECT_EQ(Crc32c(Crc32c(~0u, data.data(), cut), data.data() + cut, data.size() - cut),
              Crc32c(~0u, data.data(), data.size()));
    EXPECT_EQ(Crc16(Crc16(0xFFFF, data.data(), cut), data.data() + cut, data.size() - cut),
              Crc16(0xFFFF, data.data(), data.size()));
  }
  uint8_t four[4];
  Put32(four, 0xA1B2C3D4u);
  EXPECT_EQ(Crc32cOf32(7, 0xA1B2C3D4u), Crc32c(7, four, 4));
}

// What mke2fs stores: the superblock's own crc32c; every descriptor's crc32c
// (metadata_csum) or crc16 (gdt_csum); the bitmaps' crc32c in the descriptors,
// all from the seed (metadata_csum_seed: the one stored).
TEST(Checksum, MatchesWhatMke2fsWrites)
{
  struct {
    const char* Variant;
    std::vector<std::string> More;
  } cases[] = {
    {"ext4_4k", {}},
    {"ext4_1k", {"-O", "metadata_csum_seed", "-U", "0b3b4f1e-7d1c-4a6e-9c1a-2f6a2e1f5b01"}},
    {"no_64bit", {}},
    {"gdt_csum", {}},
    {"bigalloc", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Variant);
    TTempDir dir;
    const std::string image = dir / "e4.img";
    TExt4Variant variant = Ext4Variant(c.Variant);
    variant.Options.insert(variant.Options.end(), c.More.begin(), c.More.end());
    MakeExt4(image, variant, "65536");
    TSuperblock s = SuperblockOf(image);
    std::string error;
    const TGroupLayout l = TGroupLayout::FromSuperblock(s, &error);
    ASSERT_EQ(error, "");
    const uint32_t seed = MetadataChecksumSeed(s);
    EXPECT_EQ(SuperblockChecksumState(s), s.HasMetadataChecksums() ? TChecksumState::Holds : TChecksumState::Absent);
    auto table = ReadHostBytes(image, static_cast<int64_t>(l.DescriptorBlock(0).Value()) * l.BlockSize,
                               static_cast<size_t>(l.DescriptorBlocks) * l.BlockSize);
    int bitmaps = 0;
    for (uint32_t g = 1; g <= l.GroupCount; ++g) {
      // Groups count from 1 but the table from 0: with 64-byte descriptors group 3 starts at byte
      // 128.
      TGroupDescriptor d(table.data() + (g - 1) * l.DescriptorSize, static_cast<int>(l.DescriptorSize));
      ASSERT_EQ(DescriptorChecksumState(s, seed, TGroupNo(g), d), TChecksumState::Holds) << "group " << g;
      if (!s.HasMetadataChecksums())
        continue;
      // A bitmap never initialised has no checksum.
      if (!d.HasFlag(EXT4_BG_BLOCK_UNINIT)) {
        // The checksum covers one bit per cluster, which may be less than a block: 8192 clusters
        // make 1024 bytes.
        const auto bits = ReadHostBytes(image, static_cast<int64_t>(d.bg_block_bitmap()) * l.BlockSize, l.ClustersPerGroup / 8);
        // A 32-byte descriptor has room only for the low 16 bits, so the computed value is masked
        // to the width stored.
        EXPECT_EQ(BitmapChecksum(seed, bits.data(), bits.size()) & d.BlockBitmapChecksumMask(), d.bg_block_bitmap_csum());
        ++bitmaps;
      }
      if (!d.HasFlag(EXT4_BG_INODE_UNINIT)) {
        const auto bits = ReadHostBytes(image, static_cast<int64_t>(d.bg_inode_bitmap()) * l.BlockSize, l.InodesPerGroup / 8);
        EXPECT_EQ(BitmapChecksum(seed, bits.data(), bits.size()) & d.InodeBitmapChecksumMask(), d.bg_inode_bitmap_csum());
        ++bitmaps;
      }
    }
    // Without this, a volume whose groups were all skipped as uninitialised would pass with no
    // bitmap compared.
    if (s.HasMetadataChecksums()) {
      EXPECT_GT(bitmaps, 0);
    }
    // One flipped byte: the descriptor's checksum no longer holds.
    TGroupDescriptor first(table.data(), static_cast<int>(l.DescriptorSize));
    table[4] ^= 0x10;
    EXPECT_EQ(DescriptorChecksumState(s, seed, TGroupNo(1), first), TChecksumState::Mismatch);
    // This flip comes last because the descriptor check above also takes s. With gdt_csum the
    // superblock carries no checksum to break, so its state stays Absent.
    s.Bytes[0x10] ^= 1;
    EXPECT_EQ(SuperblockChecksumState(s), s.HasMetadataChecksums() ? TChecksumState::Mismatch : TChecksumState::Absent);
  }
}

} // namespace
