// Calendar arithmetic. Internally all counting is done in 64 bits with floor division, so
// intermediate results far outside the calendar are still exact and an out-of-range result is
// detected rather than wrapped. Day numbers follow the proleptic Gregorian calendar past both
// ends, which lets week and month-end routines look at year 0 and year 10000 safely.
#include "dbengine/foundation/date_time.h"

#include <cmath>
#include <limits>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/text_conversions.h"
#include "platform/sys/system_time.h"

namespace kvn {
namespace {

// Converts dates, times, timestamps and intervals between their fields and plain counts, and does
// arithmetic on the counts. A date is a day number starting at 1, a time the milliseconds since
// midnight, a timestamp the date times a day's milliseconds plus the time, and an interval a total
// of months or milliseconds. DayNumber and CivilFromDayNumber are inverses that carry the calendar
// work, and interval operands are first cut to what their qualifier shows. Encoders refuse bad
// date or time fields by returning false, while arithmetic that leaves its range raises a value
// range error. Date 0 stands for no date.
constexpr std::int32_t kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Day number of 1970-01-01, the base of the C library's civil-day count.
constexpr std::int64_t kUnixEpochDay = 719163;

// C++ division truncates toward zero, so the quotient is lowered by one when there is a remainder
// and the signs differ: -1 / 12 gives 0 and becomes -1. The divisor must not be 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// For a positive divisor the result lies in 0..b-1, also for negative input: FloorMod(-1, 12) is
// 11.
std::int64_t FloorMod(std::int64_t a, std::int64_t b) { return a - FloorDiv(a, b) * b; }

bool IsLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int32_t MonthLength(std::int64_t year, std::int64_t month) {
  // The month indexes the table unchecked, so callers must bring it into 1..12 first.
  return month == 2 && IsLeap(year) ? 29 : kMonthLengths[month - 1];
}

// Day number of any proleptic Gregorian date (month 1..12), 0001-01-01 being 1.
std::int64_t DayNumber(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years are counted from March, which puts the leap day at the end of the year; January and
  // February therefore belong to the year before.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  // The Gregorian calendar repeats after 400 years. Floor division keeps year_of_era in 0..399 for
  // years before 0 too.
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t year_of_era = y - era * 400;
  // The five months from March on have 153 days together, and the fraction reproduces their 31 and
  // 30 day pattern: March starts at 2 / 5 = 0, April at 155 / 5 = 31, May at 308 / 5 = 61.
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 146097 is the number of days in 400 years, and 719468 the days from 0000-03-01 to 1970-01-01.
  // For 0001-01-01 day_of_era is 306, and 306 - 719468 + 719163 = 1.
  return era * 146097 + day_of_era - 719468 + kUnixEpochDay;
}

// The fields are 64 bits wide so that a year beyond the calendar is held exactly until it is
// range-checked or saturated.
struct CivilDate {
  std::int64_t year, month, day;
};

CivilDate CivilFromDayNumber(std::int64_t day_number) {
  // Moves the count back to 0000-03-01, so that the March-based steps of DayNumber can be undone.
  const std::int64_t z = day_number - kUnixEpochDay + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t day_of_era = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. Day 1460 is the leap day
  // closing the first four years: 1460 - 1 = 1459, and 1459 / 365 = 3, where the plain division
  // would already give year 4.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Inverse of the month formula in DayNumber, counting from March as 0: day 30 gives 152 / 153 =
  // 0, day 31 gives 157 / 153 = 1, which is April.
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the year before, so they get their civil year back
  // here.
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Months into 1..12 by whole years, then the day into its month.
CivilDate NormalizeCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // The year is carried before the month is overwritten. Month 14 of 2023 becomes February 2024,
  // and month 0 becomes December of the year before.
  year += FloorDiv(month - 1, 12);
  month = FloorMod(month - 1, 12) + 1;
  // Shortcut for a day that already fits its month. Others are counted from the first of the
  // month, so day 0 is the last day of the previous month and February 30 of 2023 is March 2.
  if (day >= 1 && day <= MonthLength(year, month)) return {year, month, day};
  return CivilFromDayNumber(DayNumber(year, month, 1) + day - 1);
}

// Stops at the 32-bit limits, so that a huge count stays recognizably out of range instead of
// wrapping into a plausible one.
std::int32_t Saturate32(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// The fields may be negative or exceed their usual range; the normalizing routines rely on that.
std::int64_t TimeTotal(std::int64_t hour, std::int64_t minute, std::int64_t second,
                       std::int64_t msecond) {
  return hour * kMSecsPerHour + minute * kMSecsPerMinute + second * kMSecsPerSecond + msecond;
}

// The date of year, month and a day clamped into the month; 0 when outside 0001..9999.
std::int32_t ClampedDate(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Normalized with day 1, so the month carry is settled before the day is clamped; passing the
  // real day would let January 31 plus one month run on into March.
  const CivilDate civil = NormalizeCivil(year, month, 1);
  if (civil.year < 1 || civil.year > 9999) return 0;
  const std::int32_t last = MonthLength(civil.year, civil.month);
  return static_cast<std::int32_t>(DayNumber(civil.year, civil.month, day > last ? last : day));
}

// The interval shown by its qualifier, in months or milliseconds.
std::int64_t ShownYearMonth(std::int64_t months, std::int32_t qualifier) {
  // Cuts toward zero to whole years: 30 months show as 24, and -30 as -24.
  if (qualifier == kQualifierYear) return months / 12 * 12;
  return IsYearMonthQualifier(qualifier) ? months : 0;
}

struct FieldUnit {
  std::int32_t field;
  std::int64_t unit;
};
// The order from largest to smallest matters: TrailingUnit keeps the last match, and the interval
// encoder and decoder pair these rows by index with Days to MSeconds.
constexpr FieldUnit kDayTimeFields[] = {{kQualifierDay, kMSecsPerDay},
                                        {kQualifierHour, kMSecsPerHour},
                                        {kQualifierMinute, kMSecsPerMinute},
                                        {kQualifierSecond, kMSecsPerSecond},
                                        {kQualifierMSecond, 1}};

// The unit of a qualifier's trailing field; 0 for an invalid qualifier.
std::int64_t TrailingUnit(std::int32_t qualifier) {
  if (!IsDayTimeQualifier(qualifier)) return 0;
  std::int64_t unit = 0;
  // Later matches overwrite earlier ones, so Day To Minute (224) ends with the unit of a minute.
  for (const auto& f : kDayTimeFields)
    if ((qualifier & f.field) != 0) unit = f.unit;
  return unit;
}

std::int64_t ShownDayTime(std::int64_t milliseconds, std::int32_t qualifier) {
  const std::int64_t unit = TrailingUnit(qualifier);
  // An invalid qualifier shows nothing, and the test also avoids a division by 0. Under Minute,
  // 90000 ms become 60000.
  return unit == 0 ? 0 : milliseconds / unit * unit;
}

// The message carries the date that was to be moved, as no valid result exists to show.
[[noreturn]] void RaiseDateRange(std::int32_t date) {
  RaiseValueRangeError(DateValueToText(date), DataTypeName(kTypeDate, 0));
}

[[noreturn]] void RaiseTimestampRange(std::int64_t timestamp) {
  RaiseValueRangeError(TimestampValueToText(timestamp, true), DataTypeName(kTypeTimestamp, 0));
}

[[noreturn]] void RaiseYearMonthRange(std::int32_t interval, std::int32_t qualifier) {
  RaiseValueRangeError(YearMonthIntervalToText(interval, qualifier),
                       DataTypeName(kTypeYearMonthInterval, qualifier));
}

[[noreturn]] void RaiseDayTimeRange(std::int64_t interval, std::int32_t qualifier) {
  RaiseValueRangeError(DayTimeIntervalToText(interval, qualifier),
                       DataTypeName(kTypeDayTimeInterval, qualifier));
}

// The date moved by the interval's years and months, the day kept inside the month; 0 when
// the date or the result lies outside 0001..9999.
std::int32_t ShiftMonths(std::int32_t date, std::int32_t interval, std::int32_t qualifier,
                         std::int64_t sign) {
  // Refuses a missing date before decoding it. Valid dates start at 1, which leaves 0 free as the
  // failure value.
  if (date < 1 || date > kMaxDateValue) return 0;
  const TKVNDateParts d = DecodeDateValue(date);
  const TKVNYearMonthParts i = DecodeYearMonthInterval(interval, qualifier);
  // Years and months come from one total and so move the same way. The day is clamped: 2024-01-31
  // plus one month is 2024-02-29.
  return ClampedDate(d.Year + sign * i.Years, d.Month + sign * i.Months, d.Day);
}

std::int32_t AddYearMonth(std::int32_t date, std::int32_t interval, std::int32_t qualifier,
                          std::int64_t sign) {
  const std::int32_t result = ShiftMonths(date, interval, qualifier, sign);
  if (result == 0) RaiseDateRange(date);
  return result;
}

std::int64_t AddYearMonthToTimestamp(std::int64_t timestamp, std::int32_t interval,
                                     std::int32_t qualifier, std::int64_t sign) {
  // The date part alone moves and the time of day is put back unchanged. A timestamp too large for
  // a 32-bit date saturates and is then refused by ShiftMonths.
  const std::int32_t date = ShiftMonths(TimestampDatePart(timestamp), interval, qualifier, sign);
  if (date == 0) RaiseTimestampRange(timestamp);
  return DateValueToTimestamp(date) + TimestampTimePart(timestamp);
}

std::int32_t AddDayTimeToTime(std::int32_t time, std::int64_t interval, std::int32_t qualifier,
                              bool subtract) {
  // The days are decoded but not added, since whole days do not change a time of day.
  const TKVNDayTimeParts i = DecodeDayTimeInterval(interval, qualifier);
  // Each field is at most the whole interval, so the sum cannot overflow; only its remainder
  // by a day matters to a time of day.
  std::int64_t delta = FloorMod(TimeTotal(i.Hours, i.Minutes, i.Seconds, i.MSeconds), kMSecsPerDay);
  if (subtract) delta = -delta;
  // Wraps around midnight in both directions: 01:00 minus two hours is -3600000, which becomes
  // 82800000, or 23:00.
  return static_cast<std::int32_t>(FloorMod(time + delta, kMSecsPerDay));
}

std::int64_t AddDayTimeToTimestamp(std::int64_t timestamp, std::int64_t interval,
                                   std::int32_t qualifier, bool subtract) {
  // Parts below the trailing field of the qualifier do not count.
  const std::int64_t delta = ShownDayTime(interval, qualifier);
  std::int64_t result;
  const bool overflow = subtract ? __builtin_sub_overflow(timestamp, delta, &result)
                                 : __builtin_add_overflow(timestamp, delta, &result);
  // The overflow is tested before the result is used, because the builtin stores a wrapped value.
  // A timestamp without a date, such as a bare time, is refused too.
  if (overflow || TimestampDatePart(timestamp) < 1) RaiseTimestampRange(timestamp);
  const std::int64_t day = FloorDiv(result, kMSecsPerDay);
  if (day < 1 || day > kMaxDateValue) RaiseTimestampRange(timestamp);
  return result;
}

std::int64_t CheckedDifference(std::int64_t first, std::int64_t second) {
  std::int64_t difference;
  if (__builtin_sub_overflow(first, second, &difference)) RaiseTimestampRange(first);
  return difference;
}

std::int32_t CurrentDate(const pw::TSystemTime& now) {
  std::int32_t date = 0;
  // A refused date leaves 0, and the day is not clamped here.
  EncodeDateValue({now.Year, now.Month, now.Day}, false, date);
  return date;
}

std::int32_t CurrentTime(const pw::TSystemTime& now) {
  std::int32_t time = 0;
  EncodeTimeValue({now.Hour, now.Minute, now.Second, now.Milliseconds}, time);
  return time;
}

pw::TSystemTime ReadClock(bool utc) { return utc ? pw::GetSystemTime() : pw::GetLocalTime(); }

// The platform's time-stamp image of a floating date-time: a day count and the milliseconds
// of the day, the fraction counting forward from midnight also before 1899-12-30.
std::int64_t RoundedMilliseconds(pw::TDateTime value) {
  // Rounds to the nearest millisecond instead of truncating, because a binary fraction of a day
  // may land just below the intended one.
  const double product = std::nearbyint(value * static_cast<double>(kMSecsPerDay));
  // Catches NaN and infinity. The limit lies below 2^63, about 9.22e18, so the cast that follows
  // is defined.
  if (!std::isfinite(product) || std::fabs(product) > 9.0e18)
    RaiseValueRangeError(FloatToText(value), DataTypeName(kTypeTimestamp, 0));
  return static_cast<std::int64_t>(product);
}

pw::TDateTime ToDateTime(std::int64_t date, std::int64_t time) {
  std::int64_t total = (date - pw::kDateDelta) * kMSecsPerDay;
  // Before the base day the time is subtracted, to make the fraction count forward from midnight:
  // one day earlier at 06:00 is -86400000 - 21600000, or -1.25.
  total += total >= 0 ? time : -time;
  return static_cast<double>(total) / static_cast<double>(kMSecsPerDay);
}

}  // namespace

bool IsLeapYearValue(std::int32_t year) { return IsLeap(year); }

bool EncodeDateValue(const TKVNDateParts& parts, bool allow_day_overflow, std::int32_t& date) {
  // Cleared first, so a refused date leaves 0 with the caller.
  date = 0;
  if (parts.Year < 1 || parts.Year > 9999 || parts.Month < 1 || parts.Month > 12 || parts.Day < 1)
    return false;
  std::int32_t day = parts.Day;
  const std::int32_t length = MonthLength(parts.Year, parts.Month);
  if (day > length) {
    // Only a day past the end of the month can be clamped, February 31 of 2023 to 28; a day below
    // 1 has already been refused.
    if (!allow_day_overflow) return false;
    day = length;
  }
  const std::int32_t y = parts.Year - 1;
  std::int32_t day_of_year = day;
  for (std::int32_t m = 1; m < parts.Month; ++m) day_of_year += MonthLength(parts.Year, m);
  // Days of the completed years with their leap days, plus the day in this year. For 2000-03-01, y
  // is 1999: 729635 + 499 - 19 + 4 + 61 = 730180.
  date = y * 365 + y / 4 - y / 100 + y / 400 + day_of_year;
  return true;
}

TKVNDateParts DecodeDateValue(std::int32_t date) {
  // Yields empty parts; DayOfYearValue and LastDayOfMonthValue recognize them by year 0. Dates
  // past 9999 are not refused here.
  if (date <= 0) return {};
  const CivilDate civil = CivilFromDayNumber(date);
  return {static_cast<std::int32_t>(civil.year), static_cast<std::int32_t>(civil.month),
          static_cast<std::int32_t>(civil.day)};
}

bool EncodeTimeValue(const TKVNTimeParts& parts, std::int32_t& time) {
  // Midnight is 0 as well, so the return value alone tells a refused time from a valid one.
  time = 0;
  if (parts.Hour < 0 || parts.Hour > 23 || parts.Minute < 0 || parts.Minute > 59 ||
      parts.Second < 0 || parts.Second > 59 || parts.MSecond < 0 || parts.MSecond > 999)
    return false;
  time =
      static_cast<std::int32_t>(TimeTotal(parts.Hour, parts.Minute, parts.Second, parts.MSecond));
  return true;
}

TKVNTimeParts DecodeTimeValue(std::int32_t time) {
  // Expects a time within one day, as the hour is not reduced. For 3723004 the parts are 1, 62 %
  // 60 = 2, 3004 / 1000 = 3 and 4.
  return {time / kMSecsPerHour, time / kMSecsPerMinute % 60, time % kMSecsPerMinute / 1000,
          time % 1000};
}

bool EncodeTimestampValue(const TKVNTimestampParts& parts, bool allow_day_overflow,
                          std::int64_t& timestamp) {
  timestamp = 0;
  std::int32_t date = 0, time = 0;
  // Both halves must be valid before the timestamp is written; otherwise it stays 0.
  if (!EncodeDateValue({parts.Year, parts.Month, parts.Day}, allow_day_overflow, date) ||
      !EncodeTimeValue({parts.Hour, parts.Minute, parts.Second, parts.MSecond}, time))
    return false;
  timestamp = DateValueToTimestamp(date) + time;
  return true;
}

TKVNTimestampParts DecodeTimestampValue(std::int64_t timestamp) {
  const TKVNDateParts d = DecodeDateValue(TimestampDatePart(timestamp));
  const TKVNTimeParts t = DecodeTimeValue(TimestampTimePart(timestamp));
  return {d.Year, d.Month, d.Day, t.Hour, t.Minute, t.Second, t.MSecond};
}

std::int32_t TimestampDatePart(std::int64_t timestamp) {
  // Saturating keeps a huge timestamp out of range where a plain cast could turn it into a valid
  // date.
  return Saturate32(timestamp / kMSecsPerDay);
}

std::int32_t TimestampTimePart(std::int64_t timestamp) {
  // The remainder takes the sign of the timestamp, so it is a valid time of day for timestamps
  // from 0 up.
  return static_cast<std::int32_t>(timestamp % kMSecsPerDay);
}

std::int64_t DateValueToTimestamp(std::int32_t date) { return date * kMSecsPerDay; }

// The result has date part 0; TimestampValueToDateTime puts such a bare time on the base day.
std::int64_t TimeValueToTimestamp(std::int32_t time) { return time; }

std::int32_t EncodeYearMonthInterval(std::int32_t years, std::int32_t months) {
  // Summed in 64 bits and then compared with its 32-bit cast. The signs may differ: 2 years and -3
  // months give 21.
  const std::int64_t total = static_cast<std::int64_t>(years) * 12 + months;
  if (total != static_cast<std::int32_t>(total))
    RaiseValueRangeError(std::to_string(years) + "-" + std::to_string(months),
                         DataTypeName(kTypeYearMonthInterval, kQualifierYear | kQualifierMonth));
  return static_cast<std::int32_t>(total);
}

TKVNYearMonthParts DecodeYearMonthInterval(std::int32_t months, std::int32_t qualifier) {
  switch (qualifier) {
    case kQualifierMonth:
      // Without a year field the months take the whole interval, so 30 stays 30.
      return {0, months};
    case kQualifierYear:
      return {months / 12, 0};
    case kQualifierYear | kQualifierMonth:
      // Both parts take the sign of the total: -30 months are -2 years and -6 months.
      return {months / 12, months % 12};
    default:
      return {};
  }
}

std::int64_t EncodeDayTimeInterval(const TKVNDayTimeParts& parts) {
  std::int64_t total = 0;
  const std::int64_t values[] = {parts.Days, parts.Hours, parts.Minutes, parts.Seconds,
                                 parts.MSeconds};
  bool overflow = false;
  for (std::size_t k = 0; k < 5; ++k) {
    std::int64_t scaled;
    // After the first overflow the remaining fields are skipped; the total is then unusable, but
    // the raise below keeps it from being returned.
    overflow = overflow || __builtin_mul_overflow(values[k], kDayTimeFields[k].unit, &scaled) ||
               __builtin_add_overflow(total, scaled, &total);
  }
  if (overflow)
    RaiseValueRangeError(
        std::to_string(parts.Days) + " " + std::to_string(parts.Hours) + ":" +
            std::to_string(parts.Minutes) + ":" + std::to_string(parts.Seconds) + "." +
            std::to_string(parts.MSeconds),
        DataTypeName(kTypeDayTimeInterval, kQualifierDay | kQualifierHour | kQualifierMinute |
                                               kQualifierSecond | kQualifierMSecond));
  return total;
}

TKVNDayTimeParts DecodeDayTimeInterval(std::int64_t milliseconds, std::int32_t qualifier) {
  TKVNDayTimeParts parts;
  if (!IsDayTimeQualifier(qualifier)) return parts;
  std::int64_t* const fields[] = {&parts.Days, &parts.Hours, &parts.Minutes, &parts.Seconds,
                                  &parts.MSeconds};
  std::int64_t rest = milliseconds;
  for (std::size_t k = 0; k < 5; ++k) {
    // A field outside the qualifier is skipped without reducing the rest, so the leading field
    // takes everything above it: 26 hours are 26 under Hour To Minute, but 1 day and 2 hours under
    // Day To Hour. What lies below the trailing field is dropped.
    if ((qualifier & kDayTimeFields[k].field) == 0) continue;
    *fields[k] = rest / kDayTimeFields[k].unit;
    rest %= kDayTimeFields[k].unit;
  }
  return parts;
}

void NormalizeDateParts(TKVNDateParts& parts) {
  // Excess days carry on instead of being clamped: month 14, day 31 of 2023 becomes 2024-03-02.
  const CivilDate civil = NormalizeCivil(parts.Year, parts.Month, parts.Day);
  parts = {Saturate32(civil.year), static_cast<std::int32_t>(civil.month),
           static_cast<std::int32_t>(civil.day)};
}

void NormalizeTimeParts(TKVNTimeParts& parts) {
  const std::int64_t total = TimeTotal(parts.Hour, parts.Minute, parts.Second, parts.MSecond);
  const std::int64_t in_hour = FloorMod(total, kMSecsPerHour);
  // There is no day to carry into, so the hour may leave 0..23: 23:59:60 becomes 24:00:00, and -1
  // ms becomes hour -1 with 59:59.999.
  parts = {Saturate32(FloorDiv(total, kMSecsPerHour)),
           static_cast<std::int32_t>(in_hour / kMSecsPerMinute),
           static_cast<std::int32_t>(in_hour % kMSecsPerMinute / 1000),
           static_cast<std::int32_t>(in_hour % 1000)};
}

void NormalizeTimestampParts(TKVNTimestampParts& parts) {
  const std::int64_t total = TimeTotal(parts.Hour, parts.Minute, parts.Second, parts.MSecond);
  const std::int64_t in_day = FloorMod(total, kMSecsPerDay);
  const CivilDate civil =
      NormalizeCivil(parts.Year, parts.Month, parts.Day + FloorDiv(total, kMSecsPerDay));
  const TKVNTimeParts t = DecodeTimeValue(static_cast<std::int32_t>(in_day));
  parts = {Saturate32(civil.year),
           static_cast<std::int32_t>(civil.month),
           static_cast<std::int32_t>(civil.day),
           t.Hour,
           t.Minute,
           t.Second,
           t.MSecond};
}

std::int32_t AddYearMonthIntervalToDate(std::int32_t date, std::int32_t interval,
                                        std::int32_t qualifier) {
  return AddYearMonth(date, interval, qualifier, 1);
}

std::int32_t SubtractYearMonthIntervalFromDate(std::int32_t date, std::int32_t interval,
                                               std::int32_t qualifier) {
  // The sign goes in as a factor applied in 64 bits, so the most negative interval needs no 32-bit
  // negation. Clamping means this need not undo an addition: January 31 plus and then minus one
  // month ends on January 29 in 2024.
  return AddYearMonth(date, interval, qualifier, -1);
}

std::int64_t AddYearMonthIntervalToTimestamp(std::int64_t timestamp, std::int32_t interval,
                                             std::int32_t qualifier) {
  return AddYearMonthToTimestamp(timestamp, interval, qualifier, 1);
}

std::int64_t SubtractYearMonthIntervalFromTimestamp(std::int64_t timestamp, std::int32_t interval,
                                                    std::int32_t qualifier) {
  return AddYearMonthToTimestamp(timestamp, interval, qualifier, -1);
}

std::int32_t AddDayTimeIntervalToTime(std::int32_t time, std::int64_t interval,
                                      std::int32_t qualifier) {
  return AddDayTimeToTime(time, interval, qualifier, false);
}

std::int32_t SubtractDayTimeIntervalFromTime(std::int32_t time, std::int64_t interval,
                                             std::int32_t qualifier) {
  return AddDayTimeToTime(time, interval, qualifier, true);
}

std::int64_t AddDayTimeIntervalToTimestamp(std::int64_t timestamp, std::int64_t interval,
                                           std::int32_t qualifier) {
  return AddDayTimeToTimestamp(timestamp, interval, qualifier, false);
}

std::int64_t SubtractDayTimeIntervalFromTimestamp(std::int64_t timestamp, std::int64_t interval,
                                                  std::int32_t qualifier) {
  // A flag is passed because negating the most negative 64-bit interval would overflow.
  return AddDayTimeToTimestamp(timestamp, interval, qualifier, true);
}

std::int64_t DateDiffAsDayTimeInterval(std::int32_t first, std::int32_t second,
                                       std::int32_t qualifier) {
  // Widened before subtracting, so the difference of two day numbers cannot overflow 32 bits.
  return ShownDayTime((static_cast<std::int64_t>(first) - second) * kMSecsPerDay, qualifier);
}

std::int32_t DateDiffAsYearMonthInterval(std::int32_t first, std::int32_t second,
                                         std::int32_t qualifier) {
  const TKVNDateParts a = DecodeDateValue(first), b = DecodeDateValue(second);
  // The days of the month are ignored: from January 31 to February 1 counts as one month.
  const std::int64_t months = (static_cast<std::int64_t>(a.Year) * 12 + a.Month - 1) -
                              (static_cast<std::int64_t>(b.Year) * 12 + b.Month - 1);
  return static_cast<std::int32_t>(ShownYearMonth(months, qualifier));
}

std::int64_t TimeDiffAsDayTimeInterval(std::int32_t first, std::int32_t second,
                                       std::int32_t qualifier) {
  return ShownDayTime(static_cast<std::int64_t>(first) - second, qualifier);
}

std::int64_t TimestampDiffAsDayTimeInterval(std::int64_t first, std::int64_t second,
                                            std::int32_t qualifier) {
  return ShownDayTime(CheckedDifference(first, second), qualifier);
}

std::int32_t MultiplyYearMonthInterval(std::int32_t interval, std::int32_t qualifier,
                                       std::int64_t n) {
  std::int64_t product;
  // The interval is cut before multiplying, so 30 months under Year times 2 give 48, not 60. The
  // product is a multiple of the shown unit and needs no second cut.
  if (__builtin_mul_overflow(ShownYearMonth(interval, qualifier), n, &product) ||
      product != static_cast<std::int32_t>(product))
    RaiseYearMonthRange(interval, qualifier);
  return static_cast<std::int32_t>(product);
}

std::int32_t DivideYearMonthInterval(std::int32_t interval, std::int32_t qualifier,
                                     std::int64_t n) {
  // Must come before the division; a zero divisor is reported as a range error on the interval.
  if (n == 0) RaiseYearMonthRange(interval, qualifier);
  // |quotient| <= |interval|, so it stays inside 32 bits.
  return static_cast<std::int32_t>(
      ShownYearMonth(ShownYearMonth(interval, qualifier) / n, qualifier));
}

std::int64_t MultiplyDayTimeInterval(std::int64_t interval, std::int32_t qualifier,
                                     std::int64_t n) {
  std::int64_t product;
  // The builtin detects a product beyond 64 bits, which the signed multiplication itself may not
  // produce.
  if (__builtin_mul_overflow(ShownDayTime(interval, qualifier), n, &product))
    RaiseDayTimeRange(interval, qualifier);
  return product;
}

std::int64_t DivideDayTimeInterval(std::int64_t interval, std::int32_t qualifier, std::int64_t n) {
  const std::int64_t shown = ShownDayTime(interval, qualifier);
  // The one quotient that leaves 64 bits: the most negative count divided by -1.
  if (n == 0 || (n == -1 && shown == std::numeric_limits<std::int64_t>::min()))
    RaiseDayTimeRange(interval, qualifier);
  // The quotient is cut again, since it can fall between units: 90 minutes under Minute divided by
  // 4 are 22.5 and become 22.
  return ShownDayTime(shown / n, qualifier);
}

std::int64_t TimestampDiffSeconds(std::int64_t first, std::int64_t second) {
  // Truncates toward zero, so 1999 ms count as 1 second and -1999 ms as -1.
  return CheckedDifference(first, second) / kMSecsPerSecond;
}

std::int32_t CurrentDateValue(bool utc) { return CurrentDate(ReadClock(utc)); }

std::int32_t CurrentTimeValue(bool utc) { return CurrentTime(ReadClock(utc)); }

std::int64_t CurrentTimestampValue(bool utc) {
  // One reading serves both halves; with two, midnight could fall between them and pair the old
  // date with the new time.
  const pw::TSystemTime now = ReadClock(utc);
  return DateValueToTimestamp(CurrentDate(now)) + CurrentTime(now);
}

std::int32_t CurrentYearValue() { return pw::GetLocalTime().Year; }

std::int64_t DateTimeToTimestampValue(pw::TDateTime value) {
  const std::int64_t total = RoundedMilliseconds(value);
  const std::int64_t date = pw::kDateDelta + total / kMSecsPerDay;
  // The fraction counts forward before the base day as well, hence the absolute value: -1.25 is
  // one day before the base at 06:00. RoundedMilliseconds has bounded the total, so the negation
  // cannot overflow.
  const std::int64_t time = (total < 0 ? -total : total) % kMSecsPerDay;
  return date * kMSecsPerDay + time;
}

std::int32_t DateTimeToDateValue(pw::TDateTime value) {
  return TimestampDatePart(DateTimeToTimestampValue(value));
}

std::int32_t DateTimeToTimeValue(pw::TDateTime value) {
  return TimestampTimePart(DateTimeToTimestampValue(value));
}

pw::TDateTime TimestampValueToDateTime(std::int64_t timestamp) {
  const std::int32_t date = TimestampDatePart(timestamp);
  // A bare time has date part 0 and is placed on the base day, which leaves just the fraction of a
  // day.
  return ToDateTime(date == 0 ? pw::kDateDelta : date, TimestampTimePart(timestamp));
}

pw::TDateTime DateValueToDateTime(std::int32_t date) { return ToDateTime(date, 0); }

pw::TDateTime TimeValueToDateTime(std::int32_t time) { return ToDateTime(pw::kDateDelta, time); }

std::int32_t DayOfWeekValue(std::int32_t date) {
  // Day number 1 was a Monday, so Monday is 1 and Sunday 7. Widening first keeps the subtraction
  // from overflowing.
  return static_cast<std::int32_t>(FloorMod(static_cast<std::int64_t>(date) - 1, 7) + 1);
}

std::int32_t DayOfYearValue(std::int32_t date) {
  const TKVNDateParts d = DecodeDateValue(date);
  if (d.Year == 0) return 0;
  return static_cast<std::int32_t>(date - DayNumber(d.Year, 1, 1) + 1);
}

std::int32_t LastDayOfMonthValue(std::int32_t date) {
  const TKVNDateParts d = DecodeDateValue(date);
  if (d.Year == 0) return 0;
  // Counted from the month's own length, so that December 9999 needs no day of year 10000.
  return static_cast<std::int32_t>(DayNumber(d.Year, d.Month, MonthLength(d.Year, d.Month)));
}

std::int32_t FirstWeekStart(std::int32_t year) {
  // January 4 lies in week 1 under the ISO 8601 rule, and going back to its Monday finds the start
  // of that week, which may be in December: for 2020 it is 2019-12-30.
  const std::int64_t january4 = DayNumber(year, 1, 4);
  return static_cast<std::int32_t>(january4 - FloorMod(january4 - 1, 7));
}

std::int32_t WeekOfYearValue(std::int32_t date) {
  const std::int32_t year = DecodeDateValue(date).Year;
  const std::int32_t this_start = FirstWeekStart(year);
  const std::int32_t next_start = FirstWeekStart(year + 1);
  std::int32_t base = this_start;
  // The last days of December can belong to week 1 of the next year, and the first days of January
  // to the last week of the year before. For 2021-01-01 the base is 2019-12-30.
  if (date >= next_start)
    base = next_start;
  else if (date < this_start)
    base = FirstWeekStart(year - 1);
  const std::int32_t n = date - base + 1;
  // Rounds up to whole weeks: day 7 is still week 1, day 8 is week 2, and day 369, as for
  // 2021-01-01, is week 53.
  return n / 7 + (n % 7 != 0 ? 1 : 0);
}

bool IsNthWeekdayOfMonth(std::int32_t date, std::int32_t n, std::int32_t weekday) {
  if (n < 1 || n > 5 || weekday < 1 || weekday > 7) return false;
  const std::int32_t last = LastDayOfMonthValue(date);
  if (last == 0) return false;
  std::int32_t found;
  // 5 means the last such weekday, not a fifth one, so a month with four Mondays matches its last
  // Monday under both 4 and 5.
  if (n == 5) {
    // Steps back from the end of the month: 2024-02-29 is a Thursday (4), so the last Monday is 3
    // days earlier, the 26th.
    found = last - static_cast<std::int32_t>(FloorMod(DayOfWeekValue(last) - weekday, 7));
  } else {
    const std::int32_t first = last - DecodeDateValue(last).Day + 1;
    // Steps forward from the first: 2024-02-01 is a Thursday, so the first Monday is FloorMod(1 -
    // 4, 7) = 4 days later, the 5th, and the second is the 12th. Up to n = 4 the day is at most 28
    // and stays in the month.
    found = first + static_cast<std::int32_t>(FloorMod(weekday - DayOfWeekValue(first), 7)) +
            (n - 1) * 7;
  }
  return found == date;
}

}  // namespace kvn
