// The floating date-time: calendar encode and decode, the time-stamp forms, and the text forms
// in the fixed day/month/year setting.
#include "platform/core/date_time.h"

#include <gtest/gtest.h>

#include "platform/core/exception.h"

namespace pw {
namespace {

// Runs each test with '/' and dd/mm/yyyy as the date settings. The settings are shared, so SetUp
// keeps a copy and TearDown writes it back, which also undoes changes a test makes itself.
class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings().DateSeparator = '/';
    FormatSettings().ShortDateFormat = "dd/mm/yyyy";
  }
  void TearDown() override { FormatSettings() = saved_; }
  TFormatSettings saved_;
};

TEST_F(DateTimeTest, DayZeroIsTheThirtiethOfDecember1899) {
  EXPECT_EQ(0.0, EncodeDate(1899, 12, 30));
  EXPECT_EQ(1.0, EncodeDate(1899, 12, 31));
  EXPECT_EQ(-693593.0, EncodeDate(1, 1, 1));
  EXPECT_EQ(2958465.0, EncodeDate(9999, 12, 31));
  EXPECT_EQ(39083.0, EncodeDate(2007, 1, 1));
}

TEST_F(DateTimeTest, DecodeRoundTripsEveryDayOfFourHundredYears) {
  // Whole days are exact in a double, so no tolerance is needed. The range holds 1800, 1900 and
  // 2100, which are not leap years, 2000, which is, and days below zero.
  for (TDateTime d = EncodeDate(1800, 1, 1); d < EncodeDate(2200, 1, 1); d += 1) {
    int y, m, day;
    DecodeDate(d, y, m, day);
    ASSERT_EQ(d, EncodeDate(y, m, day)) << d;
  }
  int y, m, d;
  // Day 366 of the year that closes a 400-year cycle, where arithmetic by cycles can easily run
  // one day over.
  DecodeDate(EncodeDate(2000, 12, 31), y, m, d);
  EXPECT_EQ(2000, y);
  EXPECT_EQ(12, m);
  EXPECT_EQ(31, d);
}

TEST_F(DateTimeTest, LeapYearsAreGregorian) {
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2004));
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_EQ(28, DaysInAMonth(1900, 2));
  EXPECT_EQ(29, DaysInAMonth(2000, 2));
  // A month outside 1 to 12 gives 0 days instead of an exception.
  EXPECT_EQ(0, DaysInAMonth(2000, 13));
  TDateTime r;
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, r));
  // Years run from 1 to 9999. The Try form answers false where EncodeDate throws.
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, r));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, r));
  EXPECT_THROW(EncodeDate(2007, 4, 31), Exception);
}

TEST_F(DateTimeTest, TimeOfDayAndWeekday) {
  const TDateTime t = EncodeDate(2007, 1, 26) + EncodeTime(13, 45, 30, 250);
  int h, n, s, ms;
  DecodeTime(t, h, n, s, ms);
  EXPECT_EQ(13, h);
  EXPECT_EQ(45, n);
  EXPECT_EQ(30, s);
  EXPECT_EQ(250, ms);
  // Days count from Sunday as 1 to Saturday as 7, also for dates below day zero.
  EXPECT_EQ(6, DayOfWeek(t));                         // a Friday
  EXPECT_EQ(1, DayOfWeek(EncodeDate(2007, 1, 28)));   // a Sunday
  EXPECT_EQ(2, DayOfWeek(EncodeDate(1, 1, 1)));       // a Monday
  TDateTime r;
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, r));
}

TEST_F(DateTimeTest, TimeStampsCountFromYearOne) {
  const TTimeStamp s = DateTimeToTimeStamp(EncodeDate(1, 1, 1));
  // EncodeDate gives -693593 for this day and the stamp gives 1, so kDateDelta is 693594, the
  // stamp's number for day zero.
  EXPECT_EQ(1, s.Date);
  EXPECT_EQ(0, s.Time);
  EXPECT_EQ(kDateDelta, DateTimeToTimeStamp(0).Date);
  // Before day zero the fraction still counts forward from midnight.
  const TTimeStamp before = DateTimeToTimeStamp(-1.25);
  // -1.25 is day -1 plus a quarter day: 06:00 on 29 December 1899, not 18:00 on the 28th.
  EXPECT_EQ(kDateDelta - 1, before.Date);
  EXPECT_EQ(kMSecsPerDay / 4, before.Time);
  EXPECT_EQ(-1.25, TimeStampToDateTime(before));
  const TDateTime t = EncodeDate(2007, 3, 4) + EncodeTime(5, 6, 7, 8);
  // 1e-9 of a day is under a tenth of a millisecond, so a lost millisecond would still fail.
  EXPECT_NEAR(t, MSecsToDateTime(DateTimeToMSecs(t)), 1e-9);
  EXPECT_NEAR(t, TimeStampToDateTime(DateTimeToTimeStamp(t)), 1e-9);
}

TEST_F(DateTimeTest, ValuesBeyondAStampsDayNumberDecodeAsNoDate) {
  // Days a 32-bit day number cannot hold, and no number at all: day 0, which no date has.
  for (const double value : {2147483647.0 + 40000, -2147483648.0 * 2, 1e300, -1e300,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
    const TTimeStamp s = DateTimeToTimeStamp(value);
    EXPECT_EQ(0, s.Date) << value;
    EXPECT_EQ(0, s.Time) << value;
    // Preset to -1, so outputs left unwritten would add up to -3 instead of 0.
    int y = -1, m = -1, d = -1;
    DecodeDate(value, y, m, d);
    EXPECT_EQ(0, y + m + d) << value;
  }
  for (const double msecs : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(0, DateTimeToTimeStamp(MSecsToDateTime(msecs)).Date) << msecs;
  // The last day 9999-12-31 and the first 0001-01-01 are well inside.
  int y, m, d;
  // Shortly before midnight: the fraction must not round up into a year 10000.
  DecodeDate(EncodeDate(9999, 12, 31) + 0.999, y, m, d);
  EXPECT_EQ(9999, y);
  DecodeDate(EncodeDate(1, 1, 1), y, m, d);
  EXPECT_EQ(1, y);
}

TEST_F(DateTimeTest, TextFormsFollowTheSettings) {
  const TDateTime t = EncodeDate(2007, 3, 4) + EncodeTime(5, 6, 7, 0);
  EXPECT_EQ("04/03/2007", DateToStr(t));
  EXPECT_EQ("05:06:07", TimeToStr(t));
  EXPECT_EQ("04/03/2007 05:06:07", DateTimeToStr(t));
  // A time of exactly midnight is left out of the combined text.
  EXPECT_EQ("04/03/2007", DateTimeToStr(EncodeDate(2007, 3, 4)));
  // The '/' in the picture stands for DateSeparator, so this picture with '-' writes 2007-3-4, and
  // reading follows the same order and separator.
  FormatSettings().ShortDateFormat = "yyyy/m/d";
  FormatSettings().DateSeparator = '-';
  EXPECT_EQ("2007-3-4", DateToStr(t));
  TDateTime r;
  ASSERT_TRUE(TryStrToDate("2008-2-29", r));
  EXPECT_EQ(EncodeDate(2008, 2, 29), r);
}

TEST_F(DateTimeTest, ReadingDates) {
  TDateTime r;
  ASSERT_TRUE(TryStrToDate(" 1/2/2007 ", r));
  EXPECT_EQ(EncodeDate(2007, 2, 1), r);
  // The two-digit year 07 is read as 2007.
  ASSERT_TRUE(TryStrToDate("01/05/07", r));
  EXPECT_EQ(EncodeDate(2007, 5, 1), r);
  EXPECT_FALSE(TryStrToDate("31/04/2007", r));
  EXPECT_FALSE(TryStrToDate("1/2/3/4", r));
  EXPECT_FALSE(TryStrToDate("a/2/2007", r));
  EXPECT_FALSE(TryStrToDate("", r));
  ASSERT_TRUE(TryStrToDate("3/4", r));  // this year
  int y, m, d, cy, cm, cd;
  DecodeDate(r, y, m, d);
  DecodeDate(Now(), cy, cm, cd);
  EXPECT_EQ(cy, y);
  EXPECT_EQ(4, m);
  ASSERT_TRUE(TryStrToDateTime("1/2/2007 10:11:12.5", r));
  EXPECT_NEAR(EncodeDate(2007, 2, 1) + EncodeTime(10, 11, 12, 500), r, 1e-9);
  // A time without a date falls on day zero, so the result is the bare fraction.
  ASSERT_TRUE(TryStrToDateTime("10:11", r));
  EXPECT_NEAR(EncodeTime(10, 11, 0, 0), r, 1e-9);
  // An hour out of range fails the whole text, although its date part is valid.
  EXPECT_FALSE(TryStrToDateTime("1/2/2007 25:00", r));
  EXPECT_THROW(StrToDate("x"), Exception);
}

}  // namespace
}  // namespace pw
