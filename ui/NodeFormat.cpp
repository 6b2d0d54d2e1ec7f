#include "ui/NodeFormat.h"

std::string ModeString(uint16_t mode)
{
  char type = '-';
  switch (FileTypeBits(mode)) {
  case 0xC000: type = 's'; break;
  case 0xA000: type = 'l'; break;
  case 0x6000: type = 'b'; break;
  case 0x4000: type = 'd'; break;
  case 0x2000: type = 'c'; break;
  case 0x1000: type = 'p'; break;
  }
  auto bit = [mode](uint16_t mask, char set) { return (mode & mask) ? set : '-'; };
  auto exec = [mode](uint16_t x, uint16_t special, char withSpecial) {
    return (mode & x) ? ((mode & special) ? withSpecial : 'x') : '-';
  };
  return {type,
          bit(0x100, 'r'), bit(0x80, 'w'), exec(0x40, 0x800, 's'),
          bit(0x20, 'r'),  bit(0x10, 'w'), exec(0x8, 0x400, 's'),
          bit(0x4, 'r'),   bit(0x2, 'w'),  exec(0x1, 0x200, 't')};
}

std::string TypeText(uint16_t mode)
{
  switch (FileTypeBits(mode)) {
  case 0x1000: return "fifo";
  case 0x2000: return "character device";
  case 0x6000: return "block device";
  case 0x8000: return "file";
  case 0xA000: return "sym link";
  case 0xC000: return "socket";
  }
  return "unknown";
}

TNodeImage ImageIndex(uint16_t mode)
{
  switch (FileTypeBits(mode)) {
  case 0x1000: return niFifo;
  case 0x2000: return niCharDevice;
  case 0x6000: return niBlockDevice;
  case 0xA000: return niSymLink;
  case 0xC000: return niSocket;
  }
  return niFile;
}
