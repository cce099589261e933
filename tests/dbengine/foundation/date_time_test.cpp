/*
 * Checks calendar, time-of-day, timestamp and interval arithmetic on the engine's integer values.
 * A date is a day number with 0001-01-01 as 1, a time is milliseconds since midnight, and a
 * timestamp is the day number times 86400000 plus the time. Year-month intervals count months and
 * day-time intervals count milliseconds, each read through a qualifier that says which units are
 * visible. The helpers D, T and TS build expected values with the encoders under test, so the
 * literal day numbers in kCalendar are what anchors them. Results outside the range are expected
 * as exceptions, often with their full message.
 */
#include "dbengine/foundation/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"

namespace kvn {
namespace {

constexpr std::int32_t kMonth = kQualifierMonth;
constexpr std::int32_t kYear = kQualifierYear;
// A range of units is the OR of the bits of the units it spans; with only two units here, both
// bits are set.
constexpr std::int32_t kYearToMonth = kQualifierYear | kQualifierMonth;
constexpr std::int32_t kDay = kQualifierDay;
constexpr std::int32_t kHour = kQualifierHour;
constexpr std::int32_t kMinute = kQualifierMinute;
constexpr std::int32_t kHourToMinute = kQualifierHour | kQualifierMinute;
constexpr std::int32_t kDayToHour = kQualifierDay | kQualifierHour;
// All five day-time bits, 128+64+32+16+8, so no part of an interval is cut off.
constexpr std::int32_t kDayToMSecond = 248;

// Encodes without day clamping, so a mistyped date in a test is reported instead of being moved to
// the end of the month.
std::int32_t D(std::int32_t y, std::int32_t m, std::int32_t d) {
  std::int32_t date = 0;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
  // compile in a function that returns one.
  EXPECT_TRUE(EncodeDateValue({y, m, d}, false, date)) << y << "-" << m << "-" << d;
  return date;
}

std::int32_t T(std::int32_t h, std::int32_t m, std::int32_t s = 0, std::int32_t ms = 0) {
  std::int32_t time = 0;
  EXPECT_TRUE(EncodeTimeValue({h, m, s, ms}, time));
  return time;
}

// The sum is 64-bit: a day number in the hundreds of thousands times 86400000 is far beyond 32
// bits.
std::int64_t TS(std::int32_t y, std::int32_t mo, std::int32_t d, std::int32_t h, std::int32_t mi) {
  return DateValueToTimestamp(D(y, mo, d)) + T(h, mi);
}

// Declared 64-bit so that products such as 738945 * kDayMs in the tests are computed in 64 bits
// too.
constexpr std::int64_t kHourMs = 3600000;
constexpr std::int64_t kDayMs = 86400000;

// Expects fn to raise 1011 with the given message.
template <typename Fn>
void ExpectRangeError(Fn fn, const std::string& message) {
  // Returning normally is recorded as a failure, since otherwise a missing exception would pass
  // unnoticed. An exception of an unrelated type is not caught here and fails the test through
  // GoogleTest.
  try {
    fn();
    ADD_FAILURE() << "no error; expected " << message;
  } catch (const EKVNException& e) {
    EXPECT_EQ(1011, e.ErrorCode());
    EXPECT_EQ(message, e.ErrorMsg());
  }
}

// Day numbers, ISO weeks and weekdays and days of the year written down from an independent
// calendar (Python's date.toordinal() and isocalendar()).
struct CalendarRow {
  // Weekdays run from 1 for Monday to 7 for Sunday. The ISO week can belong to the neighbouring
  // year: 2005-01-01 is in week 53 and 2008-12-29 in week 1.
  std::int32_t year, month, day, ordinal, iso_week, iso_weekday, day_of_year;
};
// The Gregorian rules run back to year 1: 1582-10-04 and 1582-10-15 are 11 days apart, with no
// days left out. The rows around February 1900 show a century year without a leap day, and those
// for 400 and 2000 show the exception.
const CalendarRow kCalendar[] = {
    {1, 1, 1, 1, 1, 1, 1},
    {1, 1, 7, 7, 1, 7, 7},
    {1, 1, 8, 8, 2, 1, 8},
    {1, 12, 31, 365, 1, 1, 365},
    {4, 2, 29, 1155, 9, 7, 60},
    {100, 3, 1, 36219, 9, 1, 60},
    {171, 5, 1, 62212, 18, 3, 121},
    {375, 3, 13, 136672, 11, 4, 72},
    {396, 1, 30, 144300, 5, 2, 30},
    {400, 2, 29, 145791, 9, 2, 60},
    {512, 9, 2, 186884, 35, 5, 246},
    {874, 10, 12, 319142, 41, 5, 285},
    {1582, 10, 4, 577725, 40, 1, 277},
    {1582, 10, 15, 577736, 41, 5, 288},
    {1593, 8, 27, 581705, 34, 5, 239},
    {1752, 9, 14, 639797, 37, 4, 258},
    {1841, 1, 6, 672052, 1, 3, 6},
    {1899, 12, 30, 693594, 52, 6, 364},
    {1900, 2, 28, 693654, 9, 3, 59},
    {1900, 3, 1, 693655, 9, 4, 60},
    {1970, 1, 1, 719163, 1, 4, 1},
    {2000, 2, 29, 730179, 9, 2, 60},
    {2003, 1, 31, 731246, 5, 5, 31},
    {2004, 12, 31, 731946, 53, 5, 366},
    {2005, 1, 1, 731947, 53, 6, 1},
    {2006, 11, 7, 732622, 45, 2, 311},
    {2008, 12, 29, 733405, 1, 1, 364},
    {2010, 1, 3, 733775, 53, 7, 3},
    {2015, 12, 31, 735963, 53, 4, 365},
    {2020, 12, 31, 737790, 53, 4, 366},
    {2021, 1, 3, 737793, 53, 7, 3},
    {2021, 1, 4, 737794, 1, 1, 4},
    {2024, 2, 29, 738945, 9, 4, 60},
    {2026, 12, 31, 739981, 53, 4, 365},
    {2027, 1, 1, 739982, 53, 5, 1},
    {2367, 10, 3, 864439, 40, 2, 276},
    {2871, 11, 13, 1048563, 46, 5, 317},
    {3013, 5, 25, 1100255, 21, 2, 145},
    {3187, 12, 11, 1164007, 50, 5, 345},
    {3257, 12, 18, 1189582, 51, 2, 352},
    {3481, 9, 28, 1271315, 39, 3, 271},
    {3765, 1, 6, 1374779, 1, 7, 6},
    {4078, 8, 15, 1489321, 33, 1, 227},
    {4148, 5, 29, 1514810, 22, 3, 150},
    {4383, 3, 21, 1600572, 12, 1, 80},
    {4828, 9, 1, 1763270, 35, 5, 245},
    {4838, 8, 20, 1766910, 33, 5, 232},
    {4926, 3, 14, 1798892, 11, 4, 73},
    {5247, 1, 27, 1916089, 4, 7, 27},
    {5313, 2, 5, 1940204, 5, 7, 36},
    {5542, 7, 22, 2024011, 30, 3, 203},
    {5628, 12, 14, 2055568, 50, 4, 349},
    {5642, 11, 10, 2060647, 46, 1, 314},
    {5980, 3, 2, 2183846, 9, 7, 62},
    {6562, 10, 8, 2396637, 40, 5, 281},
    {6639, 7, 31, 2424691, 31, 3, 212},
    {6927, 10, 23, 2529965, 43, 4, 296},
    {7505, 3, 25, 2740863, 12, 6, 84},
    {7601, 5, 22, 2775985, 21, 2, 142},
    {7752, 1, 14, 2831008, 2, 5, 14},
    {7877, 3, 3, 2876712, 9, 6, 62},
    {8562, 7, 28, 3127050, 30, 3, 209},
    {9309, 11, 1, 3399982, 44, 5, 305},
    {9340, 11, 13, 3411317, 45, 7, 318},
    {9458, 10, 12, 3454383, 41, 2, 285},
    {9496, 3, 16, 3468053, 12, 1, 76},
    {9878, 10, 4, 3607777, 40, 5, 277},
    {9999, 1, 1, 3651695, 53, 5, 1},
    {9999, 12, 31, 3652059, 52, 5, 365},
};

TEST(DateTime, DayNumbersWeeksAndWeekdaysMatchAnIndependentCalendar) {
  for (const auto& row : kCalendar) {
    SCOPED_TRACE(::testing::Message() << row.year << "-" << row.month << "-" << row.day);
    std::int32_t date = 0;
    // Fatal, because the checks further down use the encoded date and would only repeat the same
    // error.
    ASSERT_TRUE(EncodeDateValue({row.year, row.month, row.day}, false, date));
    EXPECT_EQ(row.ordinal, date);
    // Decodes the literal day number, not the value just encoded, so matching mistakes in encoder
    // and decoder cannot cancel out.
    const TKVNDateParts parts = DecodeDateValue(row.ordinal);
    EXPECT_EQ(row.year, parts.Year);
    EXPECT_EQ(row.month, parts.Month);
    EXPECT_EQ(row.day, parts.Day);
    EXPECT_EQ(row.iso_weekday, DayOfWeekValue(date));
    EXPECT_EQ(row.iso_week, WeekOfYearValue(date));
    EXPECT_EQ(row.day_of_year, DayOfYearValue(date));
  }
}

// A round trip alone would accept any consistent numbering. Requiring each day to follow the one
// before, and the last to be 9999-12-31, ties the numbering to the calendar.
TEST(DateTime, EveryDayOfTheCalendarDecodesAndEncodesBack) {
  TKVNDateParts previous = DecodeDateValue(1);
  for (std::int32_t date = 2; date <= kMaxDateValue; ++date) {
    const TKVNDateParts parts = DecodeDateValue(date);
    std::int32_t again = 0;
    // Fatal assertions stop at the first bad day; over more than three million days, a non-fatal
    // check could flood the log.
    ASSERT_TRUE(EncodeDateValue(parts, false, again)) << date;
    ASSERT_EQ(date, again);
    // Each day follows the one before: next day, or first of the next month or year.
    const bool next_day = parts.Day == previous.Day + 1 && parts.Month == previous.Month;
    // Accepts the first of the next month whatever the length of the month just ended; a wrong
    // length shows up in the final date or in the calendar table.
    const bool next_month =
        parts.Day == 1 && (parts.Month == previous.Month + 1 ||
                           (parts.Month == 1 && parts.Year == previous.Year + 1));
    ASSERT_TRUE(next_day || next_month) << date;
    previous = parts;
  }
  // The last day number must land exactly on the end of year 9999, so a day gained or lost on the
  // way shows here.
  EXPECT_EQ(9999, previous.Year);
  EXPECT_EQ(12, previous.Month);
  EXPECT_EQ(31, previous.Day);
}

TEST(DateTime, EncodingRefusesWhatIsNotACalendarDate) {
  // The overflow flag only pulls a day that is too large back to the month's end: 2023-02-30
  // becomes 2023-02-28. Day 0, months 0 and 13, and years 0 and 10000 are refused even with it.
  struct Case {
    std::int32_t y, m, d;
    bool overflow, ok;
    std::int32_t date;
  } cases[] = {
      {1900, 2, 29, false, false, 0},
      {2000, 2, 29, false, true, 730179},
      {2023, 2, 30, true, true, D(2023, 2, 28)},
      {2023, 2, 30, false, false, 0},
      {0, 1, 1, true, false, 0},
      {10000, 1, 1, true, false, 0},
      {2024, 0, 1, true, false, 0},
      {2024, 13, 1, true, false, 0},
      {2024, 1, 0, true, false, 0},
      {9999, 12, 31, false, true, 3652059},
  };
  for (const auto& c : cases) {
    // Starts at -1 so that the expected 0 proves a refused date clears the output.
    std::int32_t date = -1;
    EXPECT_EQ(c.ok, EncodeDateValue({c.y, c.m, c.d}, c.overflow, date))
        << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(c.date, date);
  }
  // Numbers below 1 lie before the calendar and decode to zero parts rather than to a date before
  // year 1.
  for (std::int32_t date : {0, -1, -400000}) {
    const TKVNDateParts parts = DecodeDateValue(date);
    EXPECT_EQ(0, parts.Year + parts.Month + parts.Day) << date;
  }
  EXPECT_TRUE(IsLeapYearValue(2000));
  EXPECT_FALSE(IsLeapYearValue(1900));
  EXPECT_TRUE(IsLeapYearValue(2024));
  EXPECT_FALSE(IsLeapYearValue(2023));
}

TEST(DateTime, TimesAndTimestampsEncodeAndDecode) {
  // The -1 shows that a refused time writes 0 and does not leave the caller's old value.
  std::int32_t time = -1;
  EXPECT_FALSE(EncodeTimeValue({24, 0, 0, 0}, time));
  EXPECT_EQ(0, time);
  EXPECT_FALSE(EncodeTimeValue({10, 60, 0, 0}, time));
  EXPECT_FALSE(EncodeTimeValue({10, 0, 0, 1000}, time));
  EXPECT_FALSE(EncodeTimeValue({-1, 0, 0, 0}, time));
  EXPECT_TRUE(EncodeTimeValue({23, 59, 59, 999}, time));
  // The last millisecond of a day is 86400000 - 1.
  EXPECT_EQ(86399999, time);
  // 12*3600000 + 34*60000 + 56*1000 + 789 = 45296789.
  const TKVNTimeParts parts = DecodeTimeValue(45296789);
  EXPECT_EQ(12, parts.Hour);
  EXPECT_EQ(34, parts.Minute);
  EXPECT_EQ(56, parts.Second);
  EXPECT_EQ(789, parts.MSecond);

  std::int64_t timestamp = -1;
  ASSERT_TRUE(EncodeTimestampValue({2024, 2, 29, 12, 34, 56, 789}, false, timestamp));
  EXPECT_EQ(738945 * kDayMs + 45296789, timestamp);
  EXPECT_EQ(738945, TimestampDatePart(timestamp));
  EXPECT_EQ(45296789, TimestampTimePart(timestamp));
  const TKVNTimestampParts back = DecodeTimestampValue(timestamp);
  EXPECT_EQ(2024, back.Year);
  EXPECT_EQ(29, back.Day);
  EXPECT_EQ(789, back.MSecond);
  // One bad half refuses the whole timestamp and sets it to 0, although the date is valid here.
  EXPECT_FALSE(EncodeTimestampValue({2024, 2, 29, 24, 0, 0, 0}, false, timestamp));
  EXPECT_EQ(0, timestamp);
  EXPECT_FALSE(EncodeTimestampValue({2023, 2, 29, 1, 0, 0, 0}, false, timestamp));
  // The overflow flag reaches the date half: the 29th becomes the 28th and the hour is kept.
  EXPECT_TRUE(EncodeTimestampValue({2023, 2, 29, 1, 0, 0, 0}, true, timestamp));
  EXPECT_EQ(TS(2023, 2, 28, 1, 0), timestamp);
}

TEST(DateTime, IntervalsDecodeByTheirQualifier) {
  // Units smaller than the qualifier are dropped, so 18 months seen as years are 1 year. Without a
  // year unit the months are not rolled up and stay 18. A negative interval carries its sign into
  // each part, and 40, which is no year-month qualifier, yields zeros.
  struct YearMonthCase {
    std::int32_t months, qualifier, years_part, months_part;
  } year_month[] = {
      {18, kYear, 1, 0},   {-14, kYearToMonth, -1, -2},
      {18, kMonth, 0, 18}, {-6, kYearToMonth, 0, -6},
      {30, 40, 0, 0},
  };
  for (const auto& c : year_month) {
    const TKVNYearMonthParts parts = DecodeYearMonthInterval(c.months, c.qualifier);
    EXPECT_EQ(c.years_part, parts.Years) << c.months << "/" << c.qualifier;
    EXPECT_EQ(c.months_part, parts.Months) << c.months << "/" << c.qualifier;
  }
  EXPECT_EQ(-18, EncodeYearMonthInterval(-1, -6));
  // 200000000 years are 2.4 billion months, more than 32 bits hold; the message shows the parts as
  // they were given.
  ExpectRangeError([] { EncodeYearMonthInterval(200000000, 0); },
                   "An error occurred with the value 200000000-0 (The value is out of the range of "
                   "permissible values for the Interval Year To Month type)");

  // The largest visible unit takes in everything above it: 30 h 30 min as hour to minute stays 30
  // hours, not 1 day 6 hours. As days, 36 hours are 1 day and the other 12 hours disappear. The
  // broken range 40 gives zeros.
  struct DayTimeCase {
    std::int64_t ms;
    std::int32_t qualifier;
    std::int64_t days, hours, minutes, seconds, mseconds;
  } day_time[] = {
      {30 * kHourMs + 30 * 60000, kHourToMinute, 0, 30, 30, 0, 0},
      {36 * kHourMs, kDay, 1, 0, 0, 0, 0},
      {kDayMs + 2 * kHourMs + 3 * 60000 + 4000 + 5, kDayToMSecond, 1, 2, 3, 4, 5},
      {-(kDayMs + 2 * kHourMs + 3 * 60000 + 4000 + 5), kDayToMSecond, -1, -2, -3, -4, -5},
      {90 * 60000 + 59999, kMinute, 0, 0, 90, 0, 0},
      {5 * kDayMs, 40, 0, 0, 0, 0, 0},
  };
  for (const auto& c : day_time) {
    const TKVNDayTimeParts parts = DecodeDayTimeInterval(c.ms, c.qualifier);
    EXPECT_EQ(c.days, parts.Days) << c.ms;
    EXPECT_EQ(c.hours, parts.Hours) << c.ms;
    EXPECT_EQ(c.minutes, parts.Minutes) << c.ms;
    EXPECT_EQ(c.seconds, parts.Seconds) << c.ms;
    EXPECT_EQ(c.mseconds, parts.MSeconds) << c.ms;
  }
  EXPECT_EQ(kDayMs + 2 * kHourMs + 3 * 60000 + 4000 + 5, EncodeDayTimeInterval({1, 2, 3, 4, 5}));
  // This many hours times 3600000 does not fit in 64 bits, so it has to raise instead of wrapping.
  EXPECT_THROW(EncodeDayTimeInterval({0, INT64_MAX / 1000, 0, 0, 0}), EKVNException);
}

TEST(DateTime, NormalisationBorrowsAndCarries) {
  // Months are settled before days: 2024-14-0 is first February 2025, and day 0 of that is 31
  // January 2025. Days can cross several months, as day 731 from January 2000 uses up 366 + 365.
  // No range is enforced, so year 10000 comes out as it is.
  struct DateCase {
    TKVNDateParts in, out;
  } dates[] = {
      {{2024, 14, 0}, {2025, 1, 31}},   {{2024, 3, 0}, {2024, 2, 29}},
      {{2024, 1, 32}, {2024, 2, 1}},    {{2024, 0, 1}, {2023, 12, 1}},
      {{2024, -11, 1}, {2023, 1, 1}},   {{2023, 2, 29}, {2023, 3, 1}},
      {{2000, 1, 731}, {2001, 12, 31}}, {{2024, 1, -30}, {2023, 12, 1}},
      {{9999, 13, 1}, {10000, 1, 1}},
  };
  for (const auto& c : dates) {
    TKVNDateParts parts = c.in;
    NormalizeDateParts(parts);
    EXPECT_EQ(c.out.Year, parts.Year) << c.in.Year << "/" << c.in.Month << "/" << c.in.Day;
    EXPECT_EQ(c.out.Month, parts.Month) << c.in.Year << "/" << c.in.Month << "/" << c.in.Day;
    EXPECT_EQ(c.out.Day, parts.Day) << c.in.Year << "/" << c.in.Month << "/" << c.in.Day;
  }
  TKVNTimeParts time{1, -1, 0, 0};
  NormalizeTimeParts(time);
  EXPECT_EQ((TKVNTimeParts{0, 59, 0, 0}.Minute), time.Minute);
  EXPECT_EQ(0, time.Hour);
  // One missing millisecond borrows from seconds, minutes and hours in turn. The hour is left at
  // -1, so the caller has to deal with the day.
  time = {0, 0, 0, -1};
  NormalizeTimeParts(time);
  EXPECT_EQ(-1, time.Hour);
  EXPECT_EQ(59, time.Minute);
  EXPECT_EQ(59, time.Second);
  EXPECT_EQ(999, time.MSecond);
  time = {25, 70, 0, 0};
  NormalizeTimeParts(time);
  EXPECT_EQ(26, time.Hour);  // hours are never wrapped into days here
  EXPECT_EQ(10, time.Minute);

  // 1000 milliseconds carry through every unit into the next year; with a date present, hours do
  // wrap into days.
  TKVNTimestampParts stamp{2023, 12, 31, 23, 59, 59, 1000};
  NormalizeTimestampParts(stamp);
  EXPECT_EQ(2024, stamp.Year);
  EXPECT_EQ(1, stamp.Month);
  EXPECT_EQ(1, stamp.Day);
  EXPECT_EQ(0, stamp.Hour + stamp.Minute + stamp.Second + stamp.MSecond);
  // Hour -1 borrows a day from 1 March and lands on the leap day.
  stamp = {2024, 3, 1, -1, 0, 0, 0};
  NormalizeTimestampParts(stamp);
  EXPECT_EQ(2, stamp.Month);
  EXPECT_EQ(29, stamp.Day);
  EXPECT_EQ(23, stamp.Hour);
}

// A day that the target month lacks is cut back to its last day: 31 August 2023 plus 18 months is
// 28 February 2025. The cut is not remembered, so adding and then subtracting the same interval
// need not return to the start.
TEST(DateTime, MonthArithmeticKeepsTheDayInsideTheMonth) {
  struct Case {
    std::int32_t date, interval, qualifier, sum, difference;
  } cases[] = {
      {D(2003, 1, 31), 1, kMonth, D(2003, 2, 28), D(2002, 12, 31)},
      {D(2024, 1, 31), 1, kMonth, D(2024, 2, 29), D(2023, 12, 31)},
      {D(2024, 2, 29), 12, kYear, D(2025, 2, 28), D(2023, 2, 28)},
      {D(2024, 3, 31), 13, kYear, D(2025, 3, 31),
       D(2023, 3, 31)},  // a Year interval drops the month
      {D(2023, 8, 31), 18, kYearToMonth, D(2025, 2, 28), D(2022, 2, 28)},
      {D(2024, 3, 31), -1, kMonth, D(2024, 2, 29), D(2024, 4, 30)},
      {D(2024, 5, 15), 0, kMonth, D(2024, 5, 15), D(2024, 5, 15)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.sum, AddYearMonthIntervalToDate(c.date, c.interval, c.qualifier)) << c.date;
    EXPECT_EQ(c.difference, SubtractYearMonthIntervalFromDate(c.date, c.interval, c.qualifier))
        << c.date;
  }
  // Only the date half moves; the time of day is carried over unchanged.
  EXPECT_EQ(TS(2003, 2, 28, 10, 30),
            AddYearMonthIntervalToTimestamp(TS(2003, 1, 31, 10, 30), 1, kMonth));
  EXPECT_EQ(TS(2002, 12, 31, 10, 30),
            SubtractYearMonthIntervalFromTimestamp(TS(2003, 1, 31, 10, 30), 1, kMonth));
}

// The message names the starting value, since the result has no printable form in the calendar.
TEST(DateTime, DatesLeavingTheCalendarRaiseARangeError) {
  const std::string date_range =
      " (The value is out of the range of permissible values for the Date type)";
  ExpectRangeError([] { AddYearMonthIntervalToDate(D(9999, 12, 1), 1, kMonth); },
                   "An error occurred with the value 9999-12-01" + date_range);
  ExpectRangeError([] { SubtractYearMonthIntervalFromDate(D(1, 1, 15), 1, kMonth); },
                   "An error occurred with the value 0001-01-15" + date_range);
  // Day number 0 is no date, so it is refused as an operand and shown as zeros.
  ExpectRangeError([] { AddYearMonthIntervalToDate(0, 1, kMonth); },
                   "An error occurred with the value 0000-00-00" + date_range);
  const std::string stamp_range =
      " (The value is out of the range of permissible values for the Timestamp type)";
  ExpectRangeError(
      [] { AddDayTimeIntervalToTimestamp(TS(9999, 12, 31, 23, 0), 2 * kHourMs, kHour); },
      "An error occurred with the value 9999-12-31 23:00" + stamp_range);
  ExpectRangeError(
      [] { SubtractDayTimeIntervalFromTimestamp(TS(1, 1, 1, 1, 0), 2 * kHourMs, kHour); },
      "An error occurred with the value 0001-01-01 01:00" + stamp_range);
  ExpectRangeError([] { AddYearMonthIntervalToTimestamp(TS(9999, 6, 1, 1, 0), 12, kYear); },
                   "An error occurred with the value 9999-06-01 01:00" + stamp_range);
  // The interval alone fills 64 bits, so the sum must be refused before it can overflow.
  EXPECT_THROW(AddDayTimeIntervalToTimestamp(TS(2024, 1, 1, 0, 0), INT64_MAX, kDayToMSecond),
               EKVNException);
}

TEST(DateTime, TimeOfDayArithmeticWrapsRoundMidnight) {
  // 10:00 plus 30:30 is 40:30, which wraps to 16:30; taking 30:30 away gives -20:30, which wraps
  // to 03:30. A negative interval makes addition go back, so midnight minus an hour is 23:00.
  struct Case {
    std::int32_t time;
    std::int64_t interval;
    std::int32_t qualifier, sum, difference;
  } cases[] = {
      {T(23, 0), 2 * kHourMs, kHour, T(1, 0), T(21, 0)},
      {T(1, 0), 2 * kHourMs, kHour, T(3, 0), T(23, 0)},
      {T(10, 0), 30 * kHourMs + 30 * 60000, kHourToMinute, T(16, 30), T(3, 30)},
      {T(10, 0), kDayMs + 6 * kHourMs, kDayToHour, T(16, 0), T(4, 0)},  // the day is ignored
      {T(10, 0), 90000, kMinute, T(10, 1), T(9, 59)},  // seconds finer than MINUTE are dropped
      {T(0, 0), -kHourMs, kHour, T(23, 0), T(1, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.sum, AddDayTimeIntervalToTime(c.time, c.interval, c.qualifier)) << c.time;
    EXPECT_EQ(c.difference, SubtractDayTimeIntervalFromTime(c.time, c.interval, c.qualifier))
        << c.time;
  }
  // The interval is the largest whole number of days that fits in 64 bits, plus one hour. Adding
  // 23:00 to it directly would overflow, yet the result still has to wrap to 00:00.
  EXPECT_EQ(T(0, 0),
            AddDayTimeIntervalToTime(T(23, 0), INT64_MAX / kDayMs * kDayMs + kHourMs, kHour));
}

TEST(DateTime, TimestampArithmeticCarriesIntoTheDate) {
  EXPECT_EQ(TS(2024, 1, 1, 1, 0),
            AddDayTimeIntervalToTimestamp(TS(2023, 12, 31, 23, 0), 2 * kHourMs, kHour));
  EXPECT_EQ(TS(2024, 2, 28, 23, 0),
            SubtractDayTimeIntervalFromTimestamp(TS(2024, 2, 29, 1, 0), 2 * kHourMs, kHour));
  // With a day qualifier the extra 59.999 seconds are ignored, and the two days pass through 29
  // February.
  EXPECT_EQ(TS(2024, 3, 1, 10, 0),
            AddDayTimeIntervalToTimestamp(TS(2024, 2, 28, 10, 0), 2 * kDayMs + 59999, kDay));
}

TEST(DateTime, DifferencesComeBackInTheQualifiersTerms) {
  EXPECT_EQ(2 * kDayMs, DateDiffAsDayTimeInterval(D(2024, 3, 1), D(2024, 2, 28), kDay));
  EXPECT_EQ(48 * kHourMs, DateDiffAsDayTimeInterval(D(2024, 3, 1), D(2024, 2, 28), kHour));
  EXPECT_EQ(-2 * kDayMs, DateDiffAsDayTimeInterval(D(2024, 2, 28), D(2024, 3, 1), kDay));
  // Only years and months are compared: from January 2023 to March 2024 is 14, whatever the days.
  // As years, the same span is cut to 12 months.
  EXPECT_EQ(14, DateDiffAsYearMonthInterval(D(2024, 3, 1), D(2023, 1, 31), kYearToMonth));
  EXPECT_EQ(12, DateDiffAsYearMonthInterval(D(2024, 3, 1), D(2023, 1, 31), kYear));
  EXPECT_EQ(-14, DateDiffAsYearMonthInterval(D(2023, 1, 31), D(2024, 3, 1), kMonth));
  EXPECT_EQ(90 * 60000, TimeDiffAsDayTimeInterval(T(10, 0), T(8, 30), kHourToMinute));
  // An hour and a half is cut down to the whole hour that the qualifier can show.
  EXPECT_EQ(kHourMs, TimeDiffAsDayTimeInterval(T(10, 0), T(8, 30), kHour));
  EXPECT_EQ(25 * kHourMs,
            TimestampDiffAsDayTimeInterval(TS(2024, 1, 2, 1, 0), TS(2024, 1, 1, 0, 0), kHour));
  EXPECT_EQ(kDayMs,
            TimestampDiffAsDayTimeInterval(TS(2024, 1, 2, 1, 0), TS(2024, 1, 1, 0, 0), kDay));
  // -1500 ms is cut toward zero, giving -1 second and not -2.
  EXPECT_EQ(-1, TimestampDiffSeconds(1000, 2500));
  EXPECT_EQ(90, TimestampDiffSeconds(TS(2024, 1, 1, 0, 1) + 30000, TS(2024, 1, 1, 0, 0)));
}

// Values are cut to the qualifier's units before the operation and the result is cut again.
// Computing on the raw count would give other answers, such as 36 instead of 24 for 18 months as
// years times 2.
TEST(DateTime, IntervalsMultiplyAndDivideAsTheirQualifierShowsThem) {
  EXPECT_EQ(72, MultiplyYearMonthInterval(24, kYear, 3));
  EXPECT_EQ(36, MultiplyYearMonthInterval(18, kYearToMonth, 2));
  EXPECT_EQ(24, MultiplyYearMonthInterval(18, kYear, 2));  // 18 months show as one year
  EXPECT_EQ(2, DivideYearMonthInterval(5, kMonth, 2));
  // Five years divided by 2 are 2 whole years, so 24 months and not 30.
  EXPECT_EQ(24, DivideYearMonthInterval(60, kYear, 2));
  EXPECT_EQ(0, DivideYearMonthInterval(24, kYear, 5));
  EXPECT_EQ(-9, DivideYearMonthInterval(-18, kYearToMonth, 2));
  // A day and a half shows as 1 day, so doubling it gives 2 days, not 3.
  EXPECT_EQ(2 * kDayMs, MultiplyDayTimeInterval(kDayMs + kDayMs / 2, kDay, 2));
  EXPECT_EQ(45 * 60000, DivideDayTimeInterval(90 * 60000, kHourToMinute, 2));
  // 90 minutes show as 1 hour, and half of that is no whole hour.
  EXPECT_EQ(0, DivideDayTimeInterval(90 * 60000, kHour, 2));
  EXPECT_EQ(-kHourMs, DivideDayTimeInterval(-3 * kHourMs, kHour, 3));

  ExpectRangeError([] { MultiplyYearMonthInterval(2000000000, kMonth, 2); },
                   "An error occurred with the value 2000000000 (The value is out of the range of "
                   "permissible values for the Interval Month type)");
  // Division by zero is reported as a range error, with the interval printed as its qualifier
  // shows it: 18 months as 1-06.
  ExpectRangeError([] { DivideYearMonthInterval(18, kYearToMonth, 0); },
                   "An error occurred with the value 1-06 (The value is out of the range of "
                   "permissible values for the Interval Year To Month type)");
  EXPECT_THROW(MultiplyDayTimeInterval(INT64_MAX / 2, 8, 3), EKVNException);
  ExpectRangeError([] { DivideDayTimeInterval(kDayMs + kHourMs, kDayToHour, 0); },
                   "An error occurred with the value 1 1 (The value is out of the range of "
                   "permissible values for the Interval Day To Hour type)");
  // The quotient is one more than INT64_MAX. The division itself would be undefined in C++, so
  // this case has to be caught before it.
  EXPECT_THROW(DivideDayTimeInterval(INT64_MIN, 8, -1), EKVNException);
}

TEST(DateTime, CalendarRoutinesForSchedules) {
  EXPECT_EQ(D(2024, 2, 29), LastDayOfMonthValue(D(2024, 2, 10)));
  EXPECT_EQ(D(2023, 12, 31), LastDayOfMonthValue(D(2023, 12, 5)));
  // The first of the next month lies outside the calendar here, so the last day cannot depend on
  // encoding it.
  EXPECT_EQ(D(9999, 12, 31), LastDayOfMonthValue(D(9999, 12, 5)));
  EXPECT_EQ(D(2021, 1, 4), FirstWeekStart(2021));
  // ISO week 1 is the week holding 4 January, so its Monday can fall in the previous December.
  EXPECT_EQ(D(2025, 12, 29), FirstWeekStart(2026));
  EXPECT_EQ(53, WeekOfYearValue(D(2021, 1, 3)));
  EXPECT_EQ(1, WeekOfYearValue(D(2021, 1, 4)));
  EXPECT_EQ(1, WeekOfYearValue(D(2025, 12, 29)));
  EXPECT_EQ(1, DayOfWeekValue(1));  // 0001-01-01 was a Monday

  // March 2024 begins on a Friday (5): Fridays 1, 8, 15, 22, 29; Mondays 4 .. 25.
  struct Case {
    std::int32_t day, n, weekday;
    bool expected;
  } cases[] = {
      {1, 1, 5, true},   {8, 1, 5, false},  {8, 2, 5, true},  {29, 5, 5, true},
      {22, 5, 5, false}, {22, 4, 5, true},  {4, 1, 1, true},  {25, 5, 1, true},
      {25, 4, 1, true},  {11, 1, 1, false}, {1, 6, 5, false}, {1, 1, 8, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, IsNthWeekdayOfMonth(D(2024, 3, c.day), c.n, c.weekday))
        << c.day << " " << c.n << " " << c.weekday;
}

std::int64_t EngineMillisecondsOf(std::chrono::system_clock::time_point moment) {
  // Cut to whole milliseconds, the resolution of the engine's timestamps, so the bounds can be
  // compared with them directly.
  const auto since_1970 =
      std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
  return 719163 * kDayMs + since_1970;  // 1970-01-01 is day 719163
}

TEST(DateTime, TheCurrentTimeIsTheSystemClockToTheMillisecond) {
  // Reading the clock before and after brackets the engine's value without assuming how long the
  // call takes.
  const std::int64_t before = EngineMillisecondsOf(std::chrono::system_clock::now());
  const std::int64_t now = CurrentTimestampValue(true);
  const std::int64_t after = EngineMillisecondsOf(std::chrono::system_clock::now());
  EXPECT_LE(before, now);
  EXPECT_GE(after, now);
  const std::int32_t date = CurrentDateValue(true);
  // Midnight may pass between the two samples, so the day of either is accepted.
  EXPECT_TRUE(date == TimestampDatePart(before) || date == TimestampDatePart(after));
  const std::int32_t time = CurrentTimeValue(true);
  EXPECT_GE(time, 0);
  EXPECT_LT(time, kDayMs);

  // Local time is universal time moved by the zone's offset.
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The two calls read the clock at slightly different moments, so the difference is the zone
  // offset plus a little elapsed time; the tolerance of one second below absorbs that.
  const std::int64_t offset = CurrentTimestampValue(false) - CurrentTimestampValue(true);
  // tm_gmtoff is in seconds east of universal time and is not part of standard C++, so this test
  // needs a platform that provides it.
  EXPECT_NEAR(static_cast<double>(local.tm_gmtoff) * 1000, static_cast<double>(offset), 1000.0);
  EXPECT_EQ(local.tm_year + 1900, CurrentYearValue());
}

TEST(DateTime, FloatingDateTimesCountDaysFrom1899_12_30) {
  EXPECT_EQ(693594 * kDayMs, DateTimeToTimestampValue(0.0));
  EXPECT_EQ(693595 * kDayMs + 12 * kHourMs, DateTimeToTimestampValue(1.5));
  // The fraction counts forward from midnight even when the number is negative: -1.25 is one day
  // back and then 06:00. So -0.25 and 0.25 mean the same moment.
  EXPECT_EQ(693593 * kDayMs + 6 * kHourMs, DateTimeToTimestampValue(-1.25));
  EXPECT_EQ(693594 * kDayMs + 6 * kHourMs, DateTimeToTimestampValue(-0.25));
  EXPECT_EQ(738945, DateTimeToDateValue(45351.75));
  EXPECT_EQ(18 * kHourMs, DateTimeToTimeValue(45351.75));
  EXPECT_EQ(1, DateTimeToTimeValue(0.6 / kDayMs * 2));  // 1.2 ms rounds to 1
  EXPECT_DOUBLE_EQ(45351.75, TimestampValueToDateTime(738945 * kDayMs + 18 * kHourMs));
  EXPECT_DOUBLE_EQ(-1.25, TimestampValueToDateTime(693593 * kDayMs + 6 * kHourMs));
  // A timestamp below one day has no date part and becomes a bare fraction, instead of a large
  // negative count of days from 1899.
  EXPECT_DOUBLE_EQ(0.5, TimestampValueToDateTime(12 * kHourMs));  // only a time of day
  // Day 1 minus the base day 693594 is -693593.
  EXPECT_DOUBLE_EQ(-693593.0, DateValueToDateTime(1));
  EXPECT_DOUBLE_EQ(0.25, TimeValueToDateTime(6 * kHourMs));
  for (const auto& row : kCalendar) {
    // Adds 03:25:45.678 to each day, so the trip through a double must keep single milliseconds
    // across the whole calendar, including the negative values before the base day.
    const std::int64_t stamp = row.ordinal * kDayMs + 12345678;
    EXPECT_EQ(stamp, DateTimeToTimestampValue(TimestampValueToDateTime(stamp))) << row.ordinal;
  }
  // Converting a double this large to an integer is undefined in C++, so the range has to be
  // checked first.
  EXPECT_THROW(DateTimeToTimestampValue(1e300), EKVNException);
}

}  // namespace
}  // namespace kvn
