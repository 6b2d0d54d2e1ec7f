#pragma once
// The on-disk records as named fields for --json: every field of the
// superblock and of the inode record under its ext4 name, read from the raw
// little-endian bytes, so that a script sees what is stored and nothing
// interpreted.
#include "cli/Json.h"

#include <cstddef>
#include <cstdint>

// The 1024 bytes of the superblock as the members of one JSON object.
void WriteSuperblockFields(TJsonWriter& json, const uint8_t* superblock);

// An inode record of recordSize bytes (128 or more): the first 128 bytes,
// then the fields of the larger record that i_extra_isize covers.
void WriteINodeFields(TJsonWriter& json, const uint8_t* record, size_t recordSize);
