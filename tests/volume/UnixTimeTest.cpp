/*
 * Checks the text form of Unix times, the time zone bias and the current time under chosen zones.
 * Each case sets TZ through a scoped object that calls tzset, so the C library takes up the
 * change. The object's destructor ends that setting, which keeps one case's zone out of the next.
 */
#include "volume/UnixTime.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

class TScopedZone
{
public:
  explicit TScopedZone(const char* zone)
  {
    if (const char* old = std::getenv("TZ"))
      Previous = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TScopedZone()
  {
    if (Previous.empty())
      ::unsetenv("TZ");
    else
      ::setenv("TZ", Previous.c_str(), 1);
    ::tzset();
  }

private:
  std::string Previous;
};

TEST(UnixTime, TextIsTheLocalClockWithDaylightSaving)
{
  struct {
    const char* Zone;
    int32_t Time;
    std::string Text;
  } cases[] = {
    {"UTC0", 0, "01/01/70 00:00"},
    {"UTC0", 1766371859, "22/12/25 02:50"},
    {"CET-1CEST,M3.5.0,M10.5.0/3", 0, "01/01/70 01:00"},
    // Midsummer: daylight saving, as ls shows it.
    {"CET-1CEST,M3.5.0,M10.5.0/3", 1750000000, "15/06/25 17:06"},
    {"EST5EDT", 1593604800, "01/07/20 08:00"},
    {"EST5EDT", 0, "31/12/69 19:00"},
    {"UTC0", -1, "31/12/69 23:59"},
    {"UTC0", 2147483647, "19/01/38 03:14"},
  };
  for (const auto& c : cases) {
    TScopedZone zone(c.Zone);
    EXPECT_EQ(UnixTimeToText(c.Time), c.Text) << c.Zone << " " << c.Time;
  }
  TScopedZone zone("UTC0");
  EXPECT_EQ(UnixTimeToText(0, '.', '-'), "01.01.70 00-00");
}

TEST(UnixTime, NowIsTheCurrentUnixTime)
{
  TScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // The bias is in minutes from local time to UTC, so a zone one hour ahead gives -60.
  EXPECT_EQ(TimeZoneBias(), -60);
  const int64_t before = std::time(nullptr);
  const int64_t now = UnixTimeNow();
  EXPECT_GE(now, before);
  EXPECT_LE(now, std::time(nullptr) + 1);
}

} // namespace
