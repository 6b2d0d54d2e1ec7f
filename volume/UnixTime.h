#pragma once
// Unix time stamps as the inode records hold them, and their local text form.
#include <cstdint>
#include <string>

// The current time as 32-bit Unix time.
int32_t UnixTimeNow();

// A moment on the host's local clock, daylight saving applied as the host's
// time zone (TZ or /etc/localtime) has it.
struct TLocalTime
{
  int Year = 1970, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
};
TLocalTime ToLocalTime(int64_t t);

// "dd/mm/yy hh:mm" in local time, with the locale's separators when given.
std::string UnixTimeToText(int64_t t, char dateSeparator = '/', char timeSeparator = ':');

// The zone's base bias in minutes: UTC = local time + bias.
int TimeZoneBias();
