#pragma once
// The kinds of volume today's mke2fs makes, as one table every suite can run
// over: ext4 with its defaults at two block sizes and with one feature turned
// off or on at a time, ext3, and the layouts of the descriptor table.
#include "volume/Superblock.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct TExt4Variant
{
  std::string Name; // usable in a test name
  std::vector<std::string> Options; // for mke2fs, block size included
};

// Test parameters print as their name.
inline void PrintTo(const TExt4Variant& variant, std::ostream* out) { *out << variant.Name; }

const std::vector<TExt4Variant>& Ext4Variants();
// The variant of that name; throws when there is none.
const TExt4Variant& Ext4Variant(const std::string& name);

// mke2fs -q -F with the variant's options [-d hostTree] image sizeKiB.
void MakeExt4(const std::string& image, const TExt4Variant& variant, const std::string& sizeKiB,
              const std::string& hostTree = {});

// count bytes of a host file from offset (fewer at its end).
std::vector<uint8_t> ReadHostBytes(const std::string& path, int64_t offset, size_t count);
// The primary superblock of an image, as it lies on it.
TSuperblock SuperblockOf(const std::string& image);
