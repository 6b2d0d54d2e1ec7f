/*
 * Holds the table of mke2fs option sets, and makes and reads images from them. Ext4Variant looks a
 * row up by name, MakeExt4 hands its options to MakeExt2, and SuperblockOf reads the result back
 * through ReadHostBytes.
 */
#include "support/Ext4Variants.h"

#include "support/Run.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

const std::vector<TExt4Variant>& Ext4Variants()
{
  // Built on the first call and kept until the program ends, so references into it stay valid.
  // Every row must name -b: the fixture code takes the block size from the word after it.
  static const std::vector<TExt4Variant> variants = {
    {"ext4_1k", {"-t", "ext4", "-b", "1024"}},
    {"ext4_4k", {"-t", "ext4", "-b", "4096"}},
    {"no_metadata_csum", {"-t", "ext4", "-b", "4096", "-O", "^metadata_csum"}},
    {"gdt_csum", {"-t", "ext4", "-b", "1024", "-O", "^metadata_csum,uninit_bg"}},
    {"no_64bit", {"-t", "ext4", "-b", "4096", "-O", "^64bit"}},
    {"no_flex_bg", {"-t", "ext4", "-b", "1024", "-O", "^flex_bg"}},
    {"inline_data", {"-t", "ext4", "-b", "4096", "-O", "inline_data"}},
    {"bigalloc", {"-t", "ext4", "-b", "4096", "-O", "bigalloc", "-C", "16384"}},
    {"bigalloc_1k", {"-t", "ext4", "-b", "1024", "-O", "bigalloc", "-C", "16384"}},
    {"meta_bg", {"-t", "ext4", "-b", "1024", "-O", "meta_bg,^resize_inode"}},
    {"sparse_super2", {"-t", "ext4", "-b", "1024", "-O", "sparse_super2"}},
    {"no_journal", {"-t", "ext4", "-b", "4096", "-O", "^has_journal"}},
    {"ext3", {"-t", "ext3", "-b", "1024"}},
    {"inode_128", {"-t", "ext4", "-b", "4096", "-I", "128"}},
  };
  return variants;
}

const TExt4Variant& Ext4Variant(const std::string& name)
{
  for (const auto& v : Ext4Variants())
    if (v.Name == name)
      return v;
  throw std::runtime_error("no ext4 variant " + name);
}

void MakeExt4(const std::string& image, const TExt4Variant& variant, const std::string& sizeKiB,
              const std::string& hostTree)
{
  MakeExt2(image, sizeKiB, variant.Options, hostTree);
}

// An unreadable file gives an empty vector, not an exception.
std::vector<uint8_t> ReadHostBytes(const std::string& path, int64_t offset, size_t count)
{
  std::vector<uint8_t> bytes(count);
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  // After a short read gcount tells what arrived: 100 bytes asked for at offset 1000 of a
  // 1024-byte file leave 24.
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

TSuperblock SuperblockOf(const std::string& image)
{
  TSuperblock s;
  // The primary superblock starts at byte 1024 whatever the block size.
  const auto bytes = ReadHostBytes(image, 1024, TSuperblock::Size);
  std::copy(bytes.begin(), bytes.end(), s.Bytes.begin());
  return s;
}
