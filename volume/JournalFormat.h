#pragma once
// The on-disk vocabulary of a JBD2 journal (all fields big-endian).
#include <cstdint>

constexpr uint32_t JBD2_MAGIC = 0xC03B3998;

enum : uint32_t {
  JBD2_DESCRIPTOR_BLOCK = 1,
  JBD2_COMMIT_BLOCK = 2,
  JBD2_SUPERBLOCK_V1 = 3,
  JBD2_SUPERBLOCK_V2 = 4,
  JBD2_REVOKE_BLOCK = 5,
};

enum : uint32_t {
  JBD2_COMPAT_CHECKSUM = 0x1,

  JBD2_INCOMPAT_REVOKE = 0x1,
  JBD2_INCOMPAT_64BIT = 0x2,
  JBD2_INCOMPAT_ASYNC_COMMIT = 0x4,
  JBD2_INCOMPAT_CSUM_V2 = 0x8,
  JBD2_INCOMPAT_CSUM_V3 = 0x10,
  JBD2_INCOMPAT_FAST_COMMIT = 0x20,
  JBD2_KNOWN_INCOMPAT = 0x3F,
};

// Flags of a descriptor block's tag.
enum : uint32_t {
  JBD2_FLAG_ESCAPE = 0x1,
  JBD2_FLAG_SAME_UUID = 0x2,
  JBD2_FLAG_LAST_TAG = 0x8,
};

enum : uint8_t {
  JBD2_CRC32_CHKSUM = 1,
  JBD2_CRC32C_CHKSUM = 4,
};

constexpr int JBD2_HEADER_SIZE = 12;
constexpr int JBD2_TAIL_SIZE = 4;          // checksum at the end of descriptor and revoke blocks
constexpr int JBD2_REVOKE_HEADER_SIZE = 16;
constexpr uint32_t JBD2_DEFAULT_FAST_COMMIT_BLOCKS = 256;
