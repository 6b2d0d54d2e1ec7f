#pragma once
// The ext4 volumes of the read tests: one host tree (small and large files,
// sparse ones with holes at start, middle and end, one past 4 GiB, one whose
// extent tree is two levels deep, a physically fragmented one, a 20,000-entry
// hashed directory, fast and slow links, hard links, fifo and socket, device
// nodes, 255-byte names) copied by mke2fs -d into a volume of each variant.
//
// Building a volume takes half a minute (mke2fs adds directory entries one
// scan at a time), so each is built once, under a lock, in a cache folder
// ($ZARNFELD_FIXTURE_CACHE, else one per user in the temp folder), and shared
// read-only: a test that changes one works on a copy.
#include "support/Ext4Variants.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>


struct TExt4Fixture
{
  std::string Image;          // read-only
  std::filesystem::path Tree; // what the volume holds, as host files
};

// Raises (std::runtime_error) when a tool fails.
const TExt4Fixture& Ext4Fixture(const TExt4Variant& variant);

// Paths in the tree (relative to its root) with a role of their own.
namespace Ext4Paths {
constexpr const char* Huge = "huge";         // 5 GiB, sparse: not exported whole by tests
constexpr const char* Checker = "checker";   // every other 4 KiB written: 1500 extents
constexpr const char* Fragmented = "frag";   // written into the holes punched in checker
constexpr const char* Many = "many";         // 20,000 entries
constexpr const char* Preallocated = "prealloc"; // 64 KiB, all but its first 4 KiB unwritten, as much again past its end
constexpr int ManyEntries = 20000;
// Device nodes exist only in the volume (made by debugfs, as a user cannot).
constexpr const char* CharDevice = "special/chardev";
constexpr const char* BlockDevice = "special/blockdev";
} // namespace Ext4Paths

// A name as debugfs prints it (bytes outside ASCII as \xHH), as bytes.
std::string DebugfsUnescaped(const std::string& text);
