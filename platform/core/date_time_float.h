// The class library's floating date-time: whole days counted from 1899-12-30, the time of day
// as the fraction. Before that day the fraction still counts forward from midnight, so -1.25
// is 1899-12-29 06:00.
#ifndef PLATFORM_CORE_DATE_TIME_FLOAT_H
#define PLATFORM_CORE_DATE_TIME_FLOAT_H

#include <cstdint>

namespace pw {

using TDateTime = double;

// The day number of 1899-12-30 when 0001-01-01 is day 1.
inline constexpr std::int32_t kDateDelta = 693594;
inline constexpr std::int64_t kMSecsPerDay = 86400000;

}  // namespace pw

#endif  // PLATFORM_CORE_DATE_TIME_FLOAT_H
