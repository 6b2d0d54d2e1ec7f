#pragma once
// The checksums that guard a journal's blocks. Version 2 and 3 use CRC-32C
// chained from the UUID seed; the old compat checksum is one big-endian CRC-32
// over a whole transaction, kept in its commit block.
#include <cstddef>
#include <cstdint>

// CRC-32 (polynomial 0x04C11DB7), most significant bit first, raw.
uint32_t Crc32Be(uint32_t crc, const void* data, size_t length);

// Of the 1024-byte superblock, its checksum field (0xFC) counted as zero.
uint32_t JournalSuperblockChecksum(const uint8_t* superblock);
// Of a descriptor or revoke block, its last four bytes counted as zero.
uint32_t JournalTailChecksum(uint32_t seed, const uint8_t* block, size_t blockSize);
// Of a commit block, its first checksum word (0x10) counted as zero.
uint32_t JournalCommitChecksum(uint32_t seed, const uint8_t* block, size_t blockSize);
// Of a data block as the journal holds it (escaped), with its transaction.
uint32_t JournalDataChecksum(uint32_t seed, uint32_t sequence, const uint8_t* block, size_t blockSize);
