#pragma once
// One directory record inside a block, checked at the boundary before it is
// used, and written in the layout of the volume (16-bit name length, or an
// 8-bit one followed by the file-type byte).
#include "volume/DebugLog.h"
#include "volume/LittleEndian.h"
#include "volume/Numbers.h"

#include <cstdint>
#include <string>

struct TDirRecord
{
  // rec_len as stored: 64 KiB blocks keep 65536 as 0 or 65535 and its two
  // high bits in the low two (the field is 16 bits wide). Elsewhere a length
  // past the block reads as the signed number the messages have always shown.
  static int RecordLength(uint16_t stored, int blockSize)
  {
    if (blockSize < 65536)
      return stored <= blockSize ? stored : static_cast<int16_t>(stored);
    if (stored == 0 || stored == 65535)
      return 65536;
    return (stored & 65532) | ((stored & 3) << 16);
  }

  uint32_t Inode = 0;
  int RecLen = 0;
  int NameLen = 0;
  uint8_t FileType = 0;

  // Reads the record at offset; false (with the reason) when it cannot be
  // parsed: no room for its header, a record length under 8 + its name, not a
  // multiple of 4, or one that leads past the block.
  bool Read(const uint8_t* block, int blockSize, int offset, bool fileTypes, std::string* why = nullptr)
  {
    if (blockSize - offset < 8) {
      if (why)
        *why = "no room for an entry";
      return false;
    }
    const uint8_t* entry = block + offset;
    Inode = Get32(entry);
    RecLen = RecordLength(Get16(entry + 4), blockSize);
    NameLen = fileTypes ? entry[6] : Get16(entry + 6);
    FileType = fileTypes ? entry[7] : 0;
    if (RecLen <= 0 || RecLen % 4 != 0 || RecLen < 8 + NameLen || RecLen > blockSize - offset) {
      if (why)
        *why = "rec_len " + std::to_string(RecLen) + ", name_len " + std::to_string(NameLen);
      return false;
    }
    return true;
  }
};

// Writes a record at `at`; a zero byte follows the name when the record has
// room for it. Nothing past the record is touched.
inline void WriteDirRecord(uint8_t* at, TINodeNo inode, int recLen, const std::string& name, uint8_t fileType,
                           bool fileTypes)
{
  Put32(at, inode.Value());
  Put16(at + 4, static_cast<uint16_t>(recLen));
  if (fileTypes) {
    at[6] = static_cast<uint8_t>(name.size());
    at[7] = fileType;
  } else {
    Put16(at + 6, static_cast<uint16_t>(name.size()));
  }
  name.copy(reinterpret_cast<char*>(at + 8), name.size());
  if (8 + static_cast<int>(name.size()) < recLen)
    at[8 + name.size()] = 0;
}

// The level-0 line for a record that ends the scan of its block.
inline void LogBadDirRecord(TINodeNo directory, TBlockNo block, int offset, const std::string& why)
{
  DebugLog("Bad directory entry in inode " + std::to_string(directory.Value()) + ", block " + std::to_string(block.Value()) +
               ", offset " + std::to_string(offset) + " (" + why + "); rest of the block skipped",
           dlOff);
}
