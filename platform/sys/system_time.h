// The operating system's clock broken into calendar fields to the millisecond, as universal
// time or as the local time of the process's time zone. Fields count as people do: months and
// days from 1, hours 0..23.
#ifndef PLATFORM_SYS_SYSTEM_TIME_H
#define PLATFORM_SYS_SYSTEM_TIME_H

#include <cstdint>

namespace pw {

struct TSystemTime {
  std::int32_t Year = 0;
  std::int32_t Month = 0;   // 1..12
  std::int32_t Day = 0;     // 1..31
  std::int32_t Hour = 0;    // 0..23
  std::int32_t Minute = 0;  // 0..59
  std::int32_t Second = 0;  // 0..59; a leap second reads as 59
  std::int32_t Milliseconds = 0;
};

// A time given as seconds and nanoseconds since 1970-01-01 UTC, as universal or local time.
TSystemTime UnixTimeToSystemTime(std::int64_t seconds, std::int32_t nanoseconds, bool local);

TSystemTime GetSystemTime();  // universal time
TSystemTime GetLocalTime();

}  // namespace pw

#endif  // PLATFORM_SYS_SYSTEM_TIME_H
