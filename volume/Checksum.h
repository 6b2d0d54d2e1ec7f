#pragma once
// The two checksums of ext4 metadata: CRC-32C (Castagnoli, metadata_csum) and
// CRC-16 (the ANSI polynomial, descriptors of gdt_csum volumes). Both are raw,
// without inversion on entry or exit, as ext4 chains them: the result of one
// piece of a record is the start value of the next.
#include <cstddef>
#include <cstdint>

uint32_t Crc32c(uint32_t crc, const void* data, size_t length);
uint16_t Crc16(uint16_t crc, const void* data, size_t length);

// Crc32c of a little-endian 32-bit number (group and inode numbers, generations).
uint32_t Crc32cOf32(uint32_t crc, uint32_t value);

class TSuperblock;
// The start value of every metadata_csum checksum but the superblock's own:
// s_checksum_seed with metadata_csum_seed, else Crc32c(~0, s_uuid).
uint32_t MetadataChecksumSeed(const TSuperblock& superblock);
