#pragma once
// Extended attributes kept in the inode body, between the end of the fields
// that i_extra_isize counts and the end of the record.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t EXT4_XATTR_MAGIC = 0xEA020000;
// Name prefixes by index: 7 is "system." (the inline data's "system.data").
constexpr uint8_t EXT4_XATTR_INDEX_SYSTEM = 7;

struct TInodeAttribute
{
  uint8_t Index = 0; // the name's prefix
  std::string Name;  // without the prefix
  // The value, inside the record; empty when it lives in an inode of its own.
  const uint8_t* Value = nullptr;
  uint32_t ValueSize = 0;
  uint32_t ValueInode = 0; // ea_inode: the inode holding the value
};

// The record's in-body attributes in the order stored. An entry that does not
// fit the record ends the list, with the reason in *problem.
std::vector<TInodeAttribute> InodeBodyAttributes(const uint8_t* record, int inodeSize, std::string* problem = nullptr);

// i_extra_isize, or 0 for 128-byte records.
int ExtraINodeSize(const uint8_t* record, int inodeSize);
