#pragma once
// How the window shows an entry: the type text and the image index of its
// file type (the mode text is ModeString).
#include "volume/ModeString.h"

#include <cstdint>
#include <string>

enum TNodeImage {
  niVolume = 0,
  niDirectory = 1,
  niUnused = 2,
  niSymLink = 3,
  niSocket = 4,
  niFifo = 5,
  niFile = 6,
  niCharDevice = 7,
  niBlockDevice = 8,
  niCount = 9
};

constexpr uint16_t FileTypeBits(uint16_t mode) { return mode & 0xF000; }
constexpr bool IsDirectoryMode(uint16_t mode) { return FileTypeBits(mode) == 0x4000; }

std::string TypeText(uint16_t mode);
TNodeImage ImageIndex(uint16_t mode);
