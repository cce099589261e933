/*
 * Checks the universal and local clock readings against the C library. The readings are taken one
 * after another, so the comparisons leave room for time passing between them.
 */
#include "platform/sys/system_time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace pw {
namespace {

TEST(SystemTime, UniversalTimeMatchesTheCLibrary) {
  const std::time_t before = std::time(nullptr);
  const TSystemTime now = GetSystemTime();
  const std::time_t after = std::time(nullptr);
  std::tm fields{};
  gmtime_r(&before, &fields);
  std::tm later{};
  gmtime_r(&after, &later);
  // Either reading may match, so a year or day that turns between the calls does not fail the
  // test.
  EXPECT_TRUE(now.Year == fields.tm_year + 1900 || now.Year == later.tm_year + 1900);
  EXPECT_TRUE(now.Day == fields.tm_mday || now.Day == later.tm_mday);
  EXPECT_GE(now.Month, 1);
  EXPECT_LE(now.Month, 12);
  EXPECT_GE(now.Milliseconds, 0);
  EXPECT_LE(now.Milliseconds, 999);
  EXPECT_LE(now.Second, 59);
}

TEST(SystemTime, LocalTimeIsUniversalTimeInTheZone) {
  const TSystemTime local = GetLocalTime();
  const TSystemTime utc = GetSystemTime();
  const std::time_t seconds = std::time(nullptr);
  std::tm fields{};
  localtime_r(&seconds, &fields);
  const long minutes_local = local.Hour * 60 + local.Minute;
  const long minutes_utc = utc.Hour * 60 + utc.Minute;
  // Brings the difference into 0 to 1439 across midnight: local 01:00 with universal 23:00 is 60 -
  // 1380 = -1320, which becomes 120.
  const long offset = ((minutes_local - minutes_utc) % 1440 + 1440) % 1440;
  const long expected = ((fields.tm_gmtoff / 60) % 1440 + 1440) % 1440;
  // A minute may turn between the two readings.
  EXPECT_TRUE(offset == expected || (offset + 1) % 1440 == expected ||
              (offset + 1439) % 1440 == expected);
}

}  // namespace
}  // namespace pw
