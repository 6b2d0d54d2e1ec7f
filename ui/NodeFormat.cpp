/*
 * Turns the file type bits of a mode into a text and an image, ignoring the permission bits:
 * 0x81A4 masks to 0x8000, "file".
 */
#include "ui/NodeFormat.h"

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
  // Regular files (0x8000) have no case above and end here.
  return niFile;
}
