#pragma once
// Writes JBD2 journals from the on-disk layout, for tests that need what the
// tools cannot make: 32-bit tags with csum v2, the old compat checksum,
// escaped blocks, stale or broken checksums, logs that wrap or loop.
#include <cstdint>
#include <string>
#include <vector>

struct TJournalLayout
{
  uint32_t BlockSize = 1024;
  uint32_t Blocks = 1024; // s_maxlen
  uint32_t Compat = 0;
  uint32_t Incompat = 0x1; // revoke
  uint32_t Sequence = 1;   // of the first transaction
  uint32_t Start = 1;      // where the log starts (s_start)
  uint32_t FastCommitBlocks = 0;
  uint8_t UuidByte = 0x5A; // every byte of the journal's UUID
};

class TJournalWriter
{
public:
  explicit TJournalWriter(const TJournalLayout& layout);

  // The next transaction gets this block written with these bytes (padded
  // with zeros to a block), or revoked.
  void Write(uint64_t target, const std::string& bytes);
  void Revoke(uint64_t target);
  // Writes the transaction's revoke, descriptor and data blocks, then its
  // commit block unless commit is false (an unfinished transaction).
  void Commit(uint64_t commitTime = 1700000000, bool commit = true);

  // The journal's blocks, superblock at 0.
  std::vector<uint8_t>& Bytes() { return Journal; }
  uint8_t* Block(uint64_t k) { return Journal.data() + k * L.BlockSize; }
  // Journal blocks where the last Commit put its pieces.
  uint64_t LastDescriptor() const { return DescriptorAt; }
  uint64_t LastCommit() const { return CommitAt; }
  uint64_t LastRevoke() const { return RevokeAt; }
  uint64_t LastData() const { return DataAt; }
  // Recomputes the superblock checksum after a test changed the superblock.
  void SealSuperblock();
  // Recomputes a descriptor's or revoke block's tail checksum.
  void SealTail(uint64_t k);

private:
  uint64_t Take();
  void Header(uint8_t* block, uint32_t type) const;
  bool Csum() const { return (L.Incompat & 0x18) != 0; }

  TJournalLayout L;
  std::vector<uint8_t> Journal;
  uint32_t Seed;
  uint32_t Sequence;
  uint64_t At;
  std::vector<std::pair<uint64_t, std::string>> Writes;
  std::vector<uint64_t> Revokes;
  uint64_t DescriptorAt = 0, CommitAt = 0, RevokeAt = 0, DataAt = 0;
};
