#include "engine/UnixTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

int TimeZoneBias()
{
  // tzset reads the zone files on every call; a listing converts thousands of
  // times, so the zone is read again only when TZ changes.
  static bool known = false;
  static std::string zone;
  const char* tz = std::getenv("TZ");
  std::string now = tz ? std::string("=") + tz : std::string();
  if (!known || now != zone) {
    ::tzset();
    zone = now;
    known = true;
  }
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

std::string UnixTimeToText(int32_t t, char dateSeparator, char timeSeparator)
{
  using namespace std::chrono;
  int64_t local = static_cast<int64_t>(t) - static_cast<int64_t>(TimeZoneBias()) * 60;
  sys_seconds instant{seconds{local}};
  sys_days day = floor<days>(instant);
  year_month_day date{day};
  hh_mm_ss clock{instant - day};
  char text[32];
  std::snprintf(text, sizeof text, "%02u%c%02u%c%02d %02d%c%02d", static_cast<unsigned>(date.day()), dateSeparator,
                static_cast<unsigned>(date.month()), dateSeparator, static_cast<int>(date.year()) % 100,
                static_cast<int>(clock.hours().count()), timeSeparator, static_cast<int>(clock.minutes().count()));
  return text;
}
