// The engine's calendar on plain integers: a date is a day number (0001-01-01 is 1), a time the
// milliseconds of the day, a timestamp date x 86,400,000 + time, a year-month interval a month
// count and a day-time interval a millisecond count, each interval read through its qualifier.
// Proleptic Gregorian calendar, years 1 to 9999. Month arithmetic keeps the day inside the
// month (01-31 plus one month is the month's last day); time-of-day arithmetic wraps round
// midnight; a date, timestamp or interval that leaves its range raises 1011. Stateless.
#ifndef DBENGINE_FOUNDATION_DATE_TIME_H
#define DBENGINE_FOUNDATION_DATE_TIME_H

#include <cstdint>

#include "platform/core/date_time_float.h"

namespace kvn {

inline constexpr std::int64_t kMSecsPerDay = 86400000;
inline constexpr std::int32_t kMSecsPerHour = 3600000;
inline constexpr std::int32_t kMSecsPerMinute = 60000;
inline constexpr std::int32_t kMSecsPerSecond = 1000;
inline constexpr std::int32_t kMaxDateValue = 3652059;  // 9999-12-31

struct TKVNDateParts {
  std::int32_t Year = 0;
  std::int32_t Month = 0;
  std::int32_t Day = 0;
};

struct TKVNTimeParts {
  std::int32_t Hour = 0;
  std::int32_t Minute = 0;
  std::int32_t Second = 0;
  std::int32_t MSecond = 0;
};

struct TKVNTimestampParts {
  std::int32_t Year = 0;
  std::int32_t Month = 0;
  std::int32_t Day = 0;
  std::int32_t Hour = 0;
  std::int32_t Minute = 0;
  std::int32_t Second = 0;
  std::int32_t MSecond = 0;
};

struct TKVNYearMonthParts {
  std::int32_t Years = 0;
  std::int32_t Months = 0;
};

// Days are 64-bit so that every millisecond count decodes without overflow.
struct TKVNDayTimeParts {
  std::int64_t Days = 0;
  std::int64_t Hours = 0;
  std::int64_t Minutes = 0;
  std::int64_t Seconds = 0;
  std::int64_t MSeconds = 0;
};

bool IsLeapYearValue(std::int32_t year);

// Encoding fails (false, result 0) for a year outside 1..9999, a month outside 1..12, a day
// below 1, or a day past the month's end unless allow_day_overflow puts it on the last day.
bool EncodeDateValue(const TKVNDateParts& parts, bool allow_day_overflow, std::int32_t& date);
// A date of 0 or less gives (0, 0, 0).
TKVNDateParts DecodeDateValue(std::int32_t date);
bool EncodeTimeValue(const TKVNTimeParts& parts, std::int32_t& time);
TKVNTimeParts DecodeTimeValue(std::int32_t time);
bool EncodeTimestampValue(const TKVNTimestampParts& parts, bool allow_day_overflow,
                          std::int64_t& timestamp);
TKVNTimestampParts DecodeTimestampValue(std::int64_t timestamp);
std::int32_t TimestampDatePart(std::int64_t timestamp);
std::int32_t TimestampTimePart(std::int64_t timestamp);
std::int64_t DateValueToTimestamp(std::int32_t date);
std::int64_t TimeValueToTimestamp(std::int32_t time);

// Intervals. Encoding raises 1011 when the count leaves its 32- or 64-bit range. Decoding
// truncates toward zero, so both parts of a negative interval are negative or zero; the
// leading field of a day-time qualifier takes the whole quotient, finer fields than the
// trailing one are dropped, and an invalid qualifier gives zero parts.
std::int32_t EncodeYearMonthInterval(std::int32_t years, std::int32_t months);
TKVNYearMonthParts DecodeYearMonthInterval(std::int32_t months, std::int32_t qualifier);
std::int64_t EncodeDayTimeInterval(const TKVNDayTimeParts& parts);
TKVNDayTimeParts DecodeDayTimeInterval(std::int64_t milliseconds, std::int32_t qualifier);

// Normalisation after adding or subtracting parts. Dates: months into 1..12 by whole years,
// then days into the month, borrowing from and carrying into neighbouring months. Times:
// milliseconds, seconds and minutes carried both ways; hours are left unbounded. Timestamps:
// both, with hours carried into days. A year beyond the 32-bit range sticks at its limit.
void NormalizeDateParts(TKVNDateParts& parts);
void NormalizeTimeParts(TKVNTimeParts& parts);
void NormalizeTimestampParts(TKVNTimestampParts& parts);

// Interval arithmetic; every interval comes with its qualifier. Dates and timestamps that
// leave 0001..9999 raise 1011, times wrap modulo 24 hours.
std::int32_t AddYearMonthIntervalToDate(std::int32_t date, std::int32_t interval,
                                        std::int32_t qualifier);
std::int32_t SubtractYearMonthIntervalFromDate(std::int32_t date, std::int32_t interval,
                                               std::int32_t qualifier);
std::int64_t AddYearMonthIntervalToTimestamp(std::int64_t timestamp, std::int32_t interval,
                                             std::int32_t qualifier);
std::int64_t SubtractYearMonthIntervalFromTimestamp(std::int64_t timestamp, std::int32_t interval,
                                                    std::int32_t qualifier);
// The days of the interval are ignored: a time of day has none.
std::int32_t AddDayTimeIntervalToTime(std::int32_t time, std::int64_t interval,
                                      std::int32_t qualifier);
std::int32_t SubtractDayTimeIntervalFromTime(std::int32_t time, std::int64_t interval,
                                             std::int32_t qualifier);
std::int64_t AddDayTimeIntervalToTimestamp(std::int64_t timestamp, std::int64_t interval,
                                           std::int32_t qualifier);
std::int64_t SubtractDayTimeIntervalFromTimestamp(std::int64_t timestamp, std::int64_t interval,
                                                  std::int32_t qualifier);
// first - second as an interval of the qualifier (what it cannot show is dropped).
std::int64_t DateDiffAsDayTimeInterval(std::int32_t first, std::int32_t second,
                                       std::int32_t qualifier);
// Month counts of the two dates (the days ignored) subtracted.
std::int32_t DateDiffAsYearMonthInterval(std::int32_t first, std::int32_t second,
                                         std::int32_t qualifier);
std::int64_t TimeDiffAsDayTimeInterval(std::int32_t first, std::int32_t second,
                                       std::int32_t qualifier);
std::int64_t TimestampDiffAsDayTimeInterval(std::int64_t first, std::int64_t second,
                                            std::int32_t qualifier);
// The interval as its qualifier shows it, times n or divided by n (truncating). With a
// multi-field qualifier the whole interval is scaled, so YEAR TO MONTH 1-06 times 2 is 3-00.
// Overflow and a divisor of 0 raise 1011.
std::int32_t MultiplyYearMonthInterval(std::int32_t interval, std::int32_t qualifier,
                                       std::int64_t n);
std::int32_t DivideYearMonthInterval(std::int32_t interval, std::int32_t qualifier, std::int64_t n);
std::int64_t MultiplyDayTimeInterval(std::int64_t interval, std::int32_t qualifier, std::int64_t n);
std::int64_t DivideDayTimeInterval(std::int64_t interval, std::int32_t qualifier, std::int64_t n);
// (first - second) div 1,000.
std::int64_t TimestampDiffSeconds(std::int64_t first, std::int64_t second);

// The operating system's clock to the millisecond, universal time when utc is set.
std::int32_t CurrentDateValue(bool utc);
std::int32_t CurrentTimeValue(bool utc);
std::int64_t CurrentTimestampValue(bool utc);
std::int32_t CurrentYearValue();  // of the local date

// The platform's floating date-time (days since 1899-12-30, the time as the fraction),
// rounded to the nearest millisecond.
std::int64_t DateTimeToTimestampValue(pw::TDateTime value);
std::int32_t DateTimeToDateValue(pw::TDateTime value);
std::int32_t DateTimeToTimeValue(pw::TDateTime value);
// A timestamp whose date part is 0 holds only a time: it lands on 1899-12-30.
pw::TDateTime TimestampValueToDateTime(std::int64_t timestamp);
pw::TDateTime DateValueToDateTime(std::int32_t date);
pw::TDateTime TimeValueToDateTime(std::int32_t time);

// 1 Monday .. 7 Sunday.
std::int32_t DayOfWeekValue(std::int32_t date);
std::int32_t DayOfYearValue(std::int32_t date);
std::int32_t LastDayOfMonthValue(std::int32_t date);
// The Monday of the week that holds 4 January: the first day of ISO week 1.
std::int32_t FirstWeekStart(std::int32_t year);
// The ISO 8601 week number, 1..53.
std::int32_t WeekOfYearValue(std::int32_t date);
// For job schedules: whether date is the nth (1..4) or the last (5) of its month's days that
// fall on weekday (1..7).
bool IsNthWeekdayOfMonth(std::int32_t date, std::int32_t n, std::int32_t weekday);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_DATE_TIME_H
