/*
 * Checks how text is turned into dates, times, timestamps, numbers and booleans and back again. A
 * format string is first parsed into components and a template, and that parsed format then drives
 * both reading and writing. The small helpers before the tests build expected values and parsed
 * formats, so the tables can stay in readable units. Bad format strings raise an exception,
 * whereas text that does not fit a good format makes the reading functions answer false.
 */
#include "dbengine/foundation/format_strings.h"

#include <gtest/gtest.h>

#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/engine_error.h"
#include "platform/core/number_text.h"

namespace kvn {
namespace {

// Builds the expected date value from year, month and day. Nothing here reports a failed encoding,
// so pass only real calendar dates.
std::int32_t D(std::int32_t y, std::int32_t m, std::int32_t d) {
  std::int32_t date = 0;
  EncodeDateValue({y, m, d}, false, date);
  return date;
}

std::int32_t T(std::int32_t h, std::int32_t m, std::int32_t s = 0, std::int32_t ms = 0) {
  std::int32_t time = 0;
  EncodeTimeValue({h, m, s, ms}, time);
  return time;
}

// Lets the parser's exception pass through, which the test of bad formats relies on.
TKVNDateFormat DateFormat(const std::string& format) {
  TKVNDateFormat parsed;
  ParseDateFormat(format, parsed);
  return parsed;
}

// Fixes the half-day markers to AM and PM; a test that needs others calls ParseTimeFormat itself.
TKVNTimeFormat TimeFormat(const std::string& format) {
  TKVNTimeFormat parsed;
  ParseTimeFormat(format, "AM", "PM", parsed);
  return parsed;
}

TEST(FormatStrings, DateFormatsSplitIntoComponentsAndATemplate) {
  // Components are kept in upper case in the order they appear in the format. The template holds
  // one upper-case letter for each, so a width such as yyyy is found only in the component.
  const TKVNDateFormat f = DateFormat("dd/mm/yyyy");
  EXPECT_EQ("DD", f.Components[0]);
  EXPECT_EQ("MM", f.Components[1]);
  EXPECT_EQ("YYYY", f.Components[2]);
  EXPECT_EQ("%D/%M/%Y", f.Template);
  const TKVNDateFormat g = DateFormat("YYmD");  // a new letter starts a new component
  EXPECT_EQ("YY", g.Components[0]);
  EXPECT_EQ("M", g.Components[1]);
  EXPECT_EQ("D", g.Components[2]);
  EXPECT_EQ("%Y%M%D", g.Template);
  EXPECT_EQ("100%% %D.%M.%Y", DateFormat("100%% d.M.yy").Template);
}

TEST(FormatStrings, BadFormatsRaise1400WithTheirDetail) {
  // The time flag picks the parser for the row, and the detail is the text expected in brackets at
  // the end of the message.
  struct Case {
    const char* format;
    bool time;
    const char* detail;
  } cases[] = {
      {"dd/mm", false, "Missing year (y), month (m), or day (d) component"},
      {"ddd/mm/yy", false, "Invalid day (d) component"},
      {"dd/mmm/yy", false, "Invalid month (m) component"},
      {"dd/mm/y", false, "Invalid year (y) component"},
      {"dd/mm/yyyyy", false, "Invalid year (y) component"},
      {"dd/mm/yy/dd", false, "Too many date components"},
      {"hh", true, "Missing hour (h) or minute (m) component"},
      {"hhh:mm", true, "Invalid hour (h) component"},
      {"hh:mmm", true, "Invalid minute (m) component"},
      {"hh:mm:sss", true, "Invalid second (s) component"},
      {"hh:mm:ss.zz", true, "Invalid millisecond (z) component"},
      {"hh:mm nn", true, "Invalid 12-hour (a) component"},
      {"hh:mm:ss.zzz n h", true, "Too many time components"},
  };
  for (const auto& c : cases) {
    try {
      if (c.time)
        TimeFormat(c.format);
      else
        DateFormat(c.format);
      // Reached only when the parser returned without raising.
      ADD_FAILURE() << c.format << " was accepted";
    } catch (const EKVNException& e) {
      EXPECT_EQ(1400, e.ErrorCode());
      // The message quotes the format exactly as it was passed in, before any change of case.
      EXPECT_EQ(std::string("Error in the format string ") + c.format + " (" + c.detail + ")",
                e.ErrorMsg());
      EXPECT_EQ("Kelvarin Error #1400 " + e.ErrorMsg(), e.Message());
    }
  }
}

TEST(FormatStrings, DatesReadAndWriteThroughAFormat) {
  struct Case {
    const char* format;
    const char* text;
    bool ok;
    std::int32_t date;
  } cases[] = {
      {"dd/mm/yyyy", "29/02/2024", true, D(2024, 2, 29)},
      {"d/m/yyyy", "5/2/2024", true, D(2024, 2, 5)},
      {"yyyy-mm-dd", "2024-12-31 and more", true, D(2024, 12, 31)},
      {"mm/dd/yyyy", "02/30/2024", false, 0},
      {"dd.mm.yyyy", "29/02/2024", false, 0},  // literals must match
      {"dd/mm/yyyy", "/02/2024", false, 0},    // a component needs a digit
      {"dd/mm/yyyy", "29/02", false, 0},       // text ran out: no year
  };
  for (const auto& c : cases) {
    // Starts at -1 so that the 0 expected from a refused text shows that the function wrote it.
    // Text left over after the last component is ignored, as in "2024-12-31 and more".
    std::int32_t date = -1;
    EXPECT_EQ(c.ok, ParseDateWithFormat(c.text, DateFormat(c.format), date)) << c.text;
    EXPECT_EQ(c.date, date) << c.text;
  }
  EXPECT_EQ("29/02/2024", FormatDateWithFormat(D(2024, 2, 29), DateFormat("dd/mm/yyyy")));
  // Single letters write no leading zero and yy writes two digits, while yyy in the next check
  // writes all four.
  EXPECT_EQ("5/2/24", FormatDateWithFormat(D(2024, 2, 5), DateFormat("d/m/yy")));
  EXPECT_EQ("2024 2 05", FormatDateWithFormat(D(2024, 2, 5), DateFormat("yyy m dd")));
  std::int32_t date = 0;
  EXPECT_TRUE(ParseDateWithFormat("2024 2 05", DateFormat("yyy m dd"), date));
  EXPECT_EQ(D(2024, 2, 5), date);
}

TEST(FormatStrings, TwoDigitYearsFallIntoAHundredYearWindow) {
  // The window runs from 50 years before the given year to 49 after it. For 2026 that is 1976 to
  // 2075, so 75 becomes 2075 and 76 falls back to 1976. For 2099 it starts at 2049, so 49 and 50
  // both stay in the same century.
  EXPECT_EQ(2075, TwoDigitYear(75, 2026));
  EXPECT_EQ(1976, TwoDigitYear(76, 2026));
  EXPECT_EQ(2000, TwoDigitYear(0, 2026));
  EXPECT_EQ(2049, TwoDigitYear(49, 2099));
  EXPECT_EQ(2050, TwoDigitYear(50, 2099));
  // Reading goes through the same window from the current year.
  std::int32_t date = 0;
  ASSERT_TRUE(ParseDateWithFormat("01/01/75", DateFormat("dd/mm/yy"), date));
  // The expected year is worked out from the current year, because a fixed one would stop being
  // right as the window moves.
  EXPECT_EQ(TwoDigitYear(75, CurrentYearValue()), DecodeDateValue(date).Year);
}

TEST(FormatStrings, TimesReadAndWriteThroughAFormat) {
  struct Case {
    const char* format;
    const char* text;
    bool ok;
    std::int32_t time;
  } cases[] = {
      {"hh:mm:ss", "13:05:09", true, T(13, 5, 9)},
      {"h:mm n", "1:05 PM", true, T(13, 5)},
      {"h:mm n", "12:05 am", true, T(0, 5)},
      {"h:mm n", "12:05 PM", true, T(12, 5)},
      {"n h:mm", "PM 1:05", true, T(13, 5)},
      {"hh:mm:ss.zzz", "10:00:00.250", true, T(10, 0, 0, 250)},
      {"h:mm n", "1:05 XM", false, 0},
      {"hh:mm", "24:00", false, 0},
      {"hh-mm", "10:00", false, 0},
  };
  for (const auto& c : cases) {
    // As with dates, -1 shows that a refused text sets the result to 0. In the 12-hour rows 12 am
    // is hour 0 and 12 PM stays 12; the marker may come first and its case is ignored.
    std::int32_t time = -1;
    EXPECT_EQ(c.ok, ParseTimeWithFormat(c.text, TimeFormat(c.format), time)) << c.text;
    EXPECT_EQ(c.time, time) << c.text;
  }
  EXPECT_EQ("01:05:09 PM", FormatTimeWithFormat(T(13, 5, 9), TimeFormat("hh:mm:ss n")));
  // Hour 0 is written as 12 on the 12-hour clock.
  EXPECT_EQ("12:00 AM", FormatTimeWithFormat(T(0, 0), TimeFormat("h:mm n")));
  EXPECT_EQ("12:30 PM", FormatTimeWithFormat(T(12, 30), TimeFormat("h:mm n")));
  EXPECT_EQ("13:5:9.007", FormatTimeWithFormat(T(13, 5, 9, 7), TimeFormat("h:m:s.zzz")));
  // A component missing from the format is left out, here the 9 seconds. A single z writes 7 where
  // zzz above writes 007.
  EXPECT_EQ("13:05 7", FormatTimeWithFormat(T(13, 5, 9, 7), TimeFormat("hh:mm z")));
  // The markers travel inside the parsed format, so writing needs no further argument to produce
  // "nachm".
  TKVNTimeFormat german;
  ParseTimeFormat("hh:mm n", "vorm", "nachm", german);
  EXPECT_EQ("01:05 nachm", FormatTimeWithFormat(T(13, 5), german));
}

TEST(FormatStrings, TimestampsNeedABlankBetweenDateAndTime) {
  const TKVNDateFormat date_format = DateFormat("dd/mm/yyyy");
  const TKVNTimeFormat time_format = TimeFormat("hh:mm");
  std::int64_t stamp = -1;
  ASSERT_TRUE(ParseTimestampWithFormat("29/02/2024 13:05", date_format, time_format, stamp));
  // The time value is added directly to the stamp of the day, so both must count in the same unit.
  EXPECT_EQ(DateValueToTimestamp(D(2024, 2, 29)) + T(13, 5), stamp);
  EXPECT_EQ("29/02/2024 13:05", FormatTimestampWithFormat(stamp, date_format, time_format));
  EXPECT_FALSE(ParseTimestampWithFormat("29/02/2024", date_format, time_format, stamp));
  // A failed read clears the earlier stamp instead of leaving it in place.
  EXPECT_EQ(0, stamp);
}

TEST(FormatStrings, NumbersWithTheirOwnDecimalCharacter) {
  // The separator is a shared setting, so it is put back after the loop. The checks in between use
  // EXPECT, because a failing ASSERT would leave the function before that happens.
  const char saved = pw::DecimalSeparator();
  // Results must not depend on the separator in force, so the same checks run with a dot and with
  // a comma.
  for (char locale : {'.', ','}) {
    pw::SetDecimalSeparator(locale);
    double value = 0;
    EXPECT_TRUE(ParseFloatWithDecimalChar("2;5", ';', value));
    EXPECT_DOUBLE_EQ(2.5, value);
    EXPECT_FALSE(ParseFloatWithDecimalChar("two", ';', value));
    pw::Currency decimal = 7;
    EXPECT_TRUE(ParseDecimalWithDecimalChar("-1;25", ';', decimal));
    // Currency holds ten-thousandths as a whole number: -1.25 times 10000 is -12500.
    EXPECT_EQ(-12500, decimal);
    EXPECT_FALSE(ParseDecimalWithDecimalChar("1;2;3", ';', decimal));
    // A second decimal character makes the text invalid, and the result becomes 0 instead of
    // keeping -12500.
    EXPECT_EQ(0, decimal);
    EXPECT_EQ("2;5", FormatFloatWithDecimalChar(';', 2.5));
    EXPECT_EQ("-1;25", FormatDecimalWithDecimalChar(';', -12500));
  }
  pw::SetDecimalSeparator(saved);
}

TEST(FormatStrings, BooleansByTheirLiterals) {
  bool value = false;
  // Literals match without regard to case. Text equal to neither, such as "maybe", is refused
  // instead of being read as false.
  EXPECT_TRUE(ParseBooleanWithLiterals("Yes", "YES", "NO", value));
  EXPECT_TRUE(value);
  EXPECT_TRUE(ParseBooleanWithLiterals("no", "YES", "NO", value));
  EXPECT_FALSE(value);
  EXPECT_FALSE(ParseBooleanWithLiterals("maybe", "YES", "NO", value));
}

}  // namespace
}  // namespace kvn
