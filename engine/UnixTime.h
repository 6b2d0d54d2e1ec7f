#pragma once
// Unix time stamps as the inode records hold them, and their local text form.
#include <cstdint>
#include <string>

// The current time as 32-bit Unix time.
int32_t UnixTimeNow();

// "dd/mm/yy hh:mm" in local standard time (the zone's base offset; daylight
// saving is never applied), with the locale's separators when given.
std::string UnixTimeToText(int32_t t, char dateSeparator = '/', char timeSeparator = ':');

// The zone's base bias in minutes: UTC = local time + bias.
int TimeZoneBias();
