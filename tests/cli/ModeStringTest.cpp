/*
 * Checks ModeString on raw 16-bit inode modes, whose top four bits choose the type letter and
 * whose low twelve give the permissions.
 */
#include "volume/ModeString.h"

#include <gtest/gtest.h>

TEST(ModeString, TypeLetterAndPermissionBits)
{
  // A set-id or sticky bit shows only together with its execute bit: 0x43FF ends in "t", 0x43FE in
  // "-". Type values without a letter, such as 0xF, give "-".
  const std::pair<uint16_t, const char*> cases[] = {
    {0x41ED, "drwxr-xr-x"}, {0x81A4, "-rw-r--r--"}, {0xA1FF, "lrwxrwxrwx"}, {0x43FF, "drwxrwxrwt"},
    {0x89ED, "-rwsr-xr-x"}, {0x43FE, "drwxrwxrw-"}, {0x0000, "----------"}, {0x85ED, "-rwxr-sr-x"},
    {0x8800, "----------"}, {0xC1B6, "srw-rw-rw-"}, {0x61B0, "brw-rw----"}, {0x21A0, "crw-r-----"},
    {0x1124, "pr--r--r--"}, {0xF1FF, "-rwxrwxrwx"},
  };
  for (auto [mode, text] : cases)
    EXPECT_EQ(ModeString(mode), text) << std::hex << mode;
}
