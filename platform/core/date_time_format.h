// Date-time values written by a format picture, as the class library's FormatDateTime does:
// runs of d, m, y, h, n, s and z give the day, month, year, hour, minute, second and
// millisecond (a run of m right after an h run gives the minute), "/" and ":" give the date and
// time separators of FormatSettings, am/pm and a/p switch to a 12-hour clock, and text in
// single or double quotes is copied as it stands. Other characters are copied too.
#ifndef PLATFORM_CORE_DATE_TIME_FORMAT_H
#define PLATFORM_CORE_DATE_TIME_FORMAT_H

#include <string>

#include "platform/core/date_time.h"

namespace pw {

std::string FormatDateTime(const std::string& format, TDateTime value);

}  // namespace pw

#endif  // PLATFORM_CORE_DATE_TIME_FORMAT_H
