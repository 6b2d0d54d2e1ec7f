#pragma once
// One 32-byte entry of the volume's group descriptor table, viewed in place:
// changes go straight into the table that Close writes back.
#include "engine/LittleEndian.h"

#include <cstdint>

class TGroupDescriptor
{
public:
  static constexpr int Size = 32;
  explicit TGroupDescriptor(uint8_t* bytes) : Bytes(bytes) {}

  uint32_t bg_block_bitmap() const { return Get32(Bytes + 0); }
  uint32_t bg_inode_bitmap() const { return Get32(Bytes + 4); }
  uint32_t bg_inode_table() const { return Get32(Bytes + 8); }
  uint16_t bg_free_blocks_count() const { return Get16(Bytes + 12); }
  uint16_t bg_free_inodes_count() const { return Get16(Bytes + 14); }
  uint16_t bg_used_dirs_count() const { return Get16(Bytes + 16); }

  void Set_bg_free_blocks_count(uint16_t v) { Put16(Bytes + 12, v); }
  void Set_bg_free_inodes_count(uint16_t v) { Put16(Bytes + 14, v); }
  void Set_bg_used_dirs_count(uint16_t v) { Put16(Bytes + 16, v); }

  uint8_t* Data() const { return Bytes; }

private:
  uint8_t* Bytes;
};
