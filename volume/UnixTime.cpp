#include "volume/UnixTime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// tzset reads the zone files on every call, and localtime_r need not call it
// at all; a listing converts thousands of times, so the zone is read again
// only when TZ changes.
void ReadZoneIfChanged()
{
  static bool known = false;
  static std::string zone;
  const char* tz = std::getenv("TZ");
  std::string now = tz ? std::string("=") + tz : std::string();
  if (!known || now != zone) {
    ::tzset();
    zone = now;
    known = true;
  }
}

} // namespace

int TimeZoneBias()
{
  ReadZoneIfChanged();
  // timezone: seconds west of UTC in standard time, which is the bias.
  return static_cast<int>(::timezone / 60);
}

int32_t UnixTimeNow()
{
  // The true current time: adding only the base bias to a daylight-saving
  // local clock would stamp files an hour off in summer.
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  double seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  return static_cast<int32_t>(std::nearbyint(seconds)); // halves to even
}

TLocalTime ToLocalTime(int64_t t)
{
  ReadZoneIfChanged();
  const time_t instant = static_cast<time_t>(t);
  std::tm local {};
  if (!::localtime_r(&instant, &local))
    ::gmtime_r(&instant, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::string UnixTimeToText(int64_t t, char dateSeparator, char timeSeparator)
{
  const TLocalTime local = ToLocalTime(t);
  char text[32];
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d %02d%c%02d", local.Day, dateSeparator, local.Month,
                dateSeparator, local.Year % 100, local.Hour, timeSeparator, local.Minute);
  return text;
}
