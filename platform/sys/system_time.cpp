// Calendar fields from CLOCK_REALTIME. Both answers read the clock once, so the milliseconds
// always belong to the second beside them.
#include "platform/sys/system_time.h"

#include <time.h>

namespace pw {
namespace {

TSystemTime ReadClock(bool local) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return UnixTimeToSystemTime(now.tv_sec, static_cast<std::int32_t>(now.tv_nsec), local);
}

}  // namespace

TSystemTime UnixTimeToSystemTime(std::int64_t seconds, std::int32_t nanoseconds, bool local) {
  const time_t t = static_cast<time_t>(seconds);
  tm fields{};
  if (local)
    ::localtime_r(&t, &fields);
  else
    ::gmtime_r(&t, &fields);
  TSystemTime result;
  result.Year = fields.tm_year + 1900;
  result.Month = fields.tm_mon + 1;
  result.Day = fields.tm_mday;
  result.Hour = fields.tm_hour;
  result.Minute = fields.tm_min;
  result.Second = fields.tm_sec > 59 ? 59 : fields.tm_sec;
  result.Milliseconds = nanoseconds / 1000000;
  return result;
}

TSystemTime GetSystemTime() { return ReadClock(false); }

TSystemTime GetLocalTime() { return ReadClock(true); }

}  // namespace pw
