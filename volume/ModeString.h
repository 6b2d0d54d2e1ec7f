#pragma once
// The ten-character "drwxr-xr-x" text of an inode mode, as the file list, the
// properties dialog and `zarnfeld-cli ls -l` show it.
#include <cstdint>
#include <string>

std::string ModeString(uint16_t mode);
