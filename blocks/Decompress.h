#pragma once
// The compressions images store clusters and grains in. Each fills out
// whole from the stream at in, passing over what follows the stream's end
// (qcow2 pads a compressed cluster to whole sectors).
#include <cstddef>
#include <cstdint>

// Raw deflate without a zlib header (qcow2), or with one (VMDK's grains).
bool Inflate(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes, bool zlibHeader);
// One or more zstd frames (qcow2 with compression type zstd).
bool ZstdDecompress(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes);
