/*
 * Builds the text from a type letter and three groups of permission bits.
 */
#include "volume/ModeString.h"

namespace {

char TypeLetter(uint16_t mode)
{
  switch (mode & 0xF000) {
  case 0xC000: return 's';
  case 0xA000: return 'l';
  case 0x6000: return 'b';
  case 0x4000: return 'd';
  case 0x2000: return 'c';
  case 0x1000: return 'p';
  // A regular file (0x8000) and an unknown type both end here.
  default: return '-';
  }
}

} // namespace

std::string ModeString(uint16_t mode)
{
  auto bit = [mode](uint16_t mask, char letter) { return (mode & mask) ? letter : '-'; };
  // The execute place shows the set-id or sticky bit only together with x.
  auto exec = [mode](uint16_t x, uint16_t special, char letter) {
    // Mode 0x89ED has 0x40 and 0x800, so its owner part reads rws; without 0x40 the place shows a
    // dash.
    return (mode & x) ? ((mode & special) ? letter : 'x') : '-';
  };
  return {TypeLetter(mode),
          bit(0x100, 'r'), bit(0x80, 'w'), exec(0x40, 0x800, 's'),
          bit(0x20, 'r'),  bit(0x10, 'w'), exec(0x8, 0x400, 's'),
          bit(0x4, 'r'),   bit(0x2, 'w'),  exec(0x1, 0x200, 't')};
}
