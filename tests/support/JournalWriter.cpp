/*
 * Lays out a JBD2 journal in memory, block by block. The constructor writes the superblock and
 * derives the checksum seed from its UUID; Write and Revoke then only queue changes, and Commit
 * turns the queue into revoke, descriptor, data and commit blocks. Each of those blocks comes from
 * Take, which walks the log as a ring, and log block headers carry the current Sequence. Commit
 * empties both queues at the end, so every transaction starts from nothing.
 */
#include "support/JournalWriter.h"

#include "volume/BigEndian.h"
#include "volume/Checksum.h"
#include "volume/JournalChecksums.h"
#include "volume/JournalFormat.h"

#include <cstring>
#include <stdexcept>

TJournalWriter::TJournalWriter(const TJournalLayout& layout)
  : L(layout), Journal(static_cast<size_t>(layout.Blocks) * layout.BlockSize), Sequence(layout.Sequence),
    At(layout.Start)
{
  uint8_t* s = Journal.data();
  PutBE32(s, JBD2_MAGIC);
  PutBE32(s + 4, JBD2_SUPERBLOCK_V2);
  PutBE32(s + 0x0C, L.BlockSize);
  PutBE32(s + 0x10, L.Blocks);
  PutBE32(s + 0x14, 1);
  PutBE32(s + 0x18, L.Sequence);
  PutBE32(s + 0x1C, L.Start);
  PutBE32(s + 0x24, L.Compat);
  PutBE32(s + 0x28, L.Incompat);
  std::memset(s + 0x30, L.UuidByte, 16);
  PutBE32(s + 0x40, 1);
  if (Csum())
    s[0x50] = JBD2_CRC32C_CHKSUM;
  PutBE32(s + 0x54, L.FastCommitBlocks);
  // The seed covers the 16 UUID bytes just written at 0x30, so it must follow them. The superblock
  // is sealed last because its checksum depends on the fields above.
  Seed = Crc32c(~0u, s + 0x30, 16);
  SealSuperblock();
}

void TJournalWriter::SealSuperblock()
{
  if (Csum())
    PutBE32(Journal.data() + 0xFC, JournalSuperblockChecksum(Journal.data()));
}

void TJournalWriter::SealTail(uint64_t k)
{
  if (Csum())
    PutBE32(Block(k) + L.BlockSize - 4, JournalTailChecksum(Seed, Block(k), L.BlockSize));
}

// Hands out the next log block and wraps to 1, since block 0 is the superblock. The fast commit
// area at the end is kept out of the ring: with 1024 blocks, the feature bit and FastCommitBlocks
// 16, end is 1008, so 1007 is followed by 1.
uint64_t TJournalWriter::Take()
{
  uint32_t end = L.Blocks;
  if (L.Incompat & JBD2_INCOMPAT_FAST_COMMIT)
    end -= L.FastCommitBlocks ? L.FastCommitBlocks : JBD2_DEFAULT_FAST_COMMIT_BLOCKS;
  const uint64_t k = At++;
  if (At >= end)
    At = 1;
  return k;
}

void TJournalWriter::Header(uint8_t* block, uint32_t type) const
{
  PutBE32(block, JBD2_MAGIC);
  PutBE32(block + 4, type);
  PutBE32(block + 8, Sequence);
}

void TJournalWriter::Write(uint64_t target, const std::string& bytes)
{
  if (bytes.size() > L.BlockSize)
    throw std::invalid_argument("more than a block");
  Writes.emplace_back(target, bytes);
}

void TJournalWriter::Revoke(uint64_t target) { Revokes.push_back(target); }

void TJournalWriter::Commit(uint64_t commitTime, bool commit)
{
  const bool is64 = L.Incompat & JBD2_INCOMPAT_64BIT;
  const uint32_t tail = Csum() ? 4 : 0;
  uint32_t crc32 = ~0u;
  if (!Revokes.empty()) {
    RevokeAt = Take();
    uint8_t* r = Block(RevokeAt);
    Header(r, JBD2_REVOKE_BLOCK);
    uint32_t offset = 16;
    for (uint64_t b : Revokes) {
      if (offset + 8 + tail > L.BlockSize)
        throw std::invalid_argument("too many revokes for one block");
      if (is64) {
        PutBE64(r + offset, b);
        offset += 8;
      } else {
        PutBE32(r + offset, static_cast<uint32_t>(b));
        offset += 4;
      }
    }
    // The count field holds the bytes used including the 16-byte header: two 64-bit revokes give
    // 32.
    PutBE32(r + 12, offset);
    SealTail(RevokeAt);
  }
  // One descriptor per transaction is enough for the tests.
  if (!Writes.empty()) {
    // Tag sizes by feature: 16 with csum v3; otherwise 12 with 64-bit numbers and 8 without, plus
    // 2 with csum v2 (14 or 10).
    int tagBytes = (L.Incompat & JBD2_INCOMPAT_CSUM_V3) ? 16 : 12 + ((L.Incompat & JBD2_INCOMPAT_CSUM_V2) ? 2 : 0);
    if (!(L.Incompat & JBD2_INCOMPAT_CSUM_V3) && !is64)
      tagBytes -= 4;
    DescriptorAt = Take();
    uint8_t* d = Block(DescriptorAt);
    Header(d, JBD2_DESCRIPTOR_BLOCK);
    uint32_t offset = 12;
    std::vector<uint64_t> data;
    for (size_t i = 0; i < Writes.size(); ++i) {
      const uint32_t room = offset + tagBytes + (i == 0 ? 16 : 0) + tail;
      if (room > L.BlockSize)
        throw std::invalid_argument("too many blocks for one descriptor");
      const uint64_t k = Take();
      data.push_back(k);
      DataAt = k;
      uint8_t* b = Block(k);
      std::memcpy(b, Writes[i].second.data(), Writes[i].second.size());
      uint32_t flags = i == 0 ? 0u : uint32_t{JBD2_FLAG_SAME_UUID};
      // A data block that begins with the journal magic could pass for a log header, so those four
      // bytes are zeroed and the tag flagged for replay to restore them. The checksums below are
      // taken after this, over the block as the log stores it.
      if (GetBE32(b) == JBD2_MAGIC) {
        std::memset(b, 0, 4);
        flags |= JBD2_FLAG_ESCAPE;
      }
      if (i + 1 == Writes.size())
        flags |= JBD2_FLAG_LAST_TAG;
      uint8_t* t = d + offset;
      PutBE32(t, static_cast<uint32_t>(Writes[i].first));
      const uint32_t sum = JournalDataChecksum(Seed, Sequence, b, L.BlockSize);
      if (L.Incompat & JBD2_INCOMPAT_CSUM_V3) {
        PutBE32(t + 4, flags);
        PutBE32(t + 8, static_cast<uint32_t>(Writes[i].first >> 32));
        PutBE32(t + 12, sum);
      } else {
        PutBE16(t + 4, (L.Incompat & JBD2_INCOMPAT_CSUM_V2) ? static_cast<uint16_t>(sum) : 0);
        PutBE16(t + 6, static_cast<uint16_t>(flags));
        if (is64)
          PutBE32(t + 8, static_cast<uint32_t>(Writes[i].first >> 32));
      }
      offset += tagBytes;
      if (i == 0) {
        std::memset(d + offset, L.UuidByte, 16);
        offset += 16;
      }
    }
    SealTail(DescriptorAt);
    // The compat checksum runs over the descriptor and then the data blocks in log order.
    crc32 = Crc32Be(crc32, d, L.BlockSize);
    for (uint64_t k : data)
      crc32 = Crc32Be(crc32, Block(k), L.BlockSize);
  }
  if (commit) {
    CommitAt = Take();
    uint8_t* c = Block(CommitAt);
    Header(c, JBD2_COMMIT_BLOCK);
    if (L.Compat & JBD2_COMPAT_CHECKSUM) {
      c[0x0C] = JBD2_CRC32_CHKSUM;
      c[0x0D] = 4;
      PutBE32(c + 0x10, crc32);
    }
    PutBE64(c + 0x30, commitTime);
    if (Csum())
      PutBE32(c + 0x10, JournalCommitChecksum(Seed, c, L.BlockSize));
    // An unfinished transaction leaves Sequence as it is, so the next one reuses the number,
    // though At has moved on.
    ++Sequence;
  }
  Writes.clear();
  Revokes.clear();
}
