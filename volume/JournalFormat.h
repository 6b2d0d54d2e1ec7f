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

// Where the fields of the log's blocks lie, from the block's start.
enum : int {
  // The header every block of the log starts with.
  JBD2_HEADER_MAGIC = 0x00,
  JBD2_HEADER_BLOCKTYPE = 0x04,
  JBD2_HEADER_SEQUENCE = 0x08,
  // A revoke block: the bytes it uses, its header included.
  JBD2_REVOKE_COUNT = 0x0C,
  // A commit block: the checksum's kind and size (JBD2_COMPAT_CHECKSUM), the
  // checksum itself, and the commit time in seconds (64 bits).
  JBD2_COMMIT_CHKSUM_TYPE = 0x0C,
  JBD2_COMMIT_CHKSUM_SIZE = 0x0D,
  JBD2_COMMIT_CHKSUM = 0x10,
  JBD2_COMMIT_SEC = 0x30,
};
constexpr int JBD2_TAIL_SIZE = 4;          // checksum at the end of descriptor and revoke blocks
constexpr int JBD2_REVOKE_HEADER_SIZE = 16;
constexpr uint32_t JBD2_DEFAULT_FAST_COMMIT_BLOCKS = 256;
