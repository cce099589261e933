// Text and date routines: GUID text, counting, stripping, field extraction, typed date entries
// (relative and absolute with separators left out), month lengths and date normalisation.
#include "controls/text_date_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace qex {
namespace {

using pw::EncodeDate;
using pw::EncodeTime;
using pw::TDateTime;

// Feeds fixed inputs to the text and date routines and compares what comes back, naming the input
// when a table row fails. The date-entry tests share a fixture that sets the global format
// settings, because ParseDateEntry takes no format of its own. That routine also takes the date
// and the error text by reference, so the tests fill both before the call to see what it writes
// and what it leaves alone.
const char kSep = static_cast<char>(187);

// Dates in these tests are written day/month/year with "/".
class DateEntryTest : public ::testing::Test {
 protected:
  // The settings are shared by the whole process, so a full copy is taken before two of its fields
  // change.
  void SetUp() override {
    saved_ = pw::FormatSettings();
    pw::FormatSettings().DateSeparator = '/';
    pw::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
  }
  // Runs even after a fatal assertion ends a test body, so later tests never see the changed
  // settings.
  void TearDown() override { pw::FormatSettings() = saved_; }

  pw::TFormatSettings saved_;
};

TEST(GuidString, IsThirtySixCharactersOfRegistryForm) {
  // Equal strings collapse in the set, so its size reaches 50 only if no GUID repeats.
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string g = NewGuidString();
    ASSERT_EQ(36u, g.size());
    for (std::size_t k = 0; k < g.size(); ++k) {
      // Hyphens at these indexes part groups of 8, 4, 4, 4 and 12 digits. Elsewhere isxdigit alone
      // would let a to f pass, so lower case is ruled out separately.
      if (k == 8 || k == 13 || k == 18 || k == 23)
        EXPECT_EQ('-', g[k]);
      else
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(g[k])) && !std::islower(static_cast<unsigned char>(g[k])))
            << g;
    }
    seen.insert(g);
  }
  EXPECT_EQ(50u, seen.size());
}

TEST(CountChar, CountsOneCharacterOnly) {
  EXPECT_EQ(3, CountChar("a;b;;c", ";"));
  // A search text of two characters counts as 0 even though ";;" occurs in the input: there is no
  // substring search.
  EXPECT_EQ(0, CountChar("a;b;;c", ";;"));
  EXPECT_EQ(0, CountChar("a;b", ""));
  EXPECT_EQ(0, CountChar("", ";"));
}

TEST(StripControlChars, DropsCharactersBelow32) {
  // The byte E9 must survive. Where char is signed it is negative, so a plain signed comparison
  // with 32 would drop it.
  EXPECT_EQ("abc d\xE9", StripControlChars(std::string("a\tb\r\nc d\x01\xE9\x1F")));
  // The explicit length keeps the leading zero byte in the input; without it the string would be
  // empty and the row would prove nothing.
  EXPECT_EQ("", StripControlChars(std::string("\0\x1f", 2)));
}

TEST(ExtractField, SplitsAtTheSeparator) {
  const std::string text = std::string("a") + kSep + "b" + kSep + "c";
  struct Case {
    // Fields count from 1. Zero and negative numbers give the first field, and numbers past the
    // last give an empty string.
    int n;
    const char* want;
  } cases[] = {{-1, "a"}, {0, "a"}, {1, "a"}, {2, "b"}, {3, "c"}, {4, ""}, {9, ""}};
  for (const Case& c : cases) EXPECT_EQ(c.want, ExtractField(text, kSep, c.n)) << c.n;
  EXPECT_EQ("", ExtractField("a", kSep, 2));
  EXPECT_EQ("a", ExtractField("a", kSep, 1));
  // The result is the same as for a missing field, so a caller cannot tell the two apart by it.
  EXPECT_EQ("", ExtractField(std::string("a") + kSep, kSep, 2));  // an empty last field
}

TEST_F(DateEntryTest, SeparatorsGoWhereTheUserLeftThemOut) {
  struct Case {
    // With three digits for day and month, 112 splits as 1/12, while 105 and 152 split after the
    // second digit, as 10/5 and 15/2. Six digits can end in a short or a long year: 010507 gives
    // 01/05/07, but 111975 gives 1/1/1975. "123" and "1/07" come back as they were.
    const char* entry;
    const char* want;
  } cases[] = {
      {"010507", "01/05/07"},   {"1122007", "1/12/2007"}, {"1052007", "10/5/2007"},
      {"3/127", "3/1/27"},      {"12/052007", "12/05/2007"}, {"1507", "1/5/07"},
      {"111975", "1/1/1975"},   {"01052007", "01/05/2007"}, {"15207", "15/2/07"},
      {"11207", "1/12/07"},     {"15/07", "1/5/07"},       {"105/07", "10/5/07"},
      {"112/07", "1/12/07"},    {"0105/07", "01/05/07"},   {"1/2/2007", "1/2/2007"},
      {"123", "123"},           {"1/07", "1/07"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, InsertDateSeparators(c.entry, '/')) << c.entry;
}

TEST_F(DateEntryTest, AbsoluteEntriesReadDayMonthYear) {
  struct Case {
    const char* entry;
    // The expected values run year, month, day, the reverse of the entry. Two-digit years land in
    // this century: 27 is 2027.
    int y, m, d;
  } cases[] = {{"010507", 2007, 5, 1}, {"1122007", 2007, 12, 1}, {"1052007", 2007, 5, 10},
               {"12/052007", 2007, 5, 12}, {"3/127", 2027, 1, 3}, {"29/02/2008", 2008, 2, 29}};
  for (const Case& c : cases) {
    TDateTime d = 0;
    // Success leaves the error text alone here, whereas the entry "0" clears it.
    std::string err = "untouched";
    EXPECT_TRUE(ParseDateEntry(c.entry, d, err)) << c.entry;
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), d) << c.entry;
    EXPECT_EQ("untouched", err);
  }
}

TEST_F(DateEntryTest, AnInvalidAbsoluteDateGivesNowAndError) {
  TDateTime d = 0;
  std::string err;
  // Taken ahead of the call, so the date returned may not be earlier, give or take one second
  // (1/86400 of a day).
  const TDateTime before = pw::Now();
  EXPECT_FALSE(ParseDateEntry("31/02/2007", d, err));
  EXPECT_EQ("ERROR", err);
  EXPECT_GE(d, before - 1.0 / 86400);
  EXPECT_FALSE(ParseDateEntry("29/02/1900", d, err));  // no leap day in 1900
}

TEST_F(DateEntryTest, ZeroIsNow) {
  TDateTime d = 0;
  std::string err = "old";
  EXPECT_TRUE(ParseDateEntry("0", d, err));
  EXPECT_EQ("", err);
  EXPECT_NEAR(pw::Now(), d, 1.0 / 24);
}

TEST_F(DateEntryTest, EntriesThatAreNotDateLikeChangeNothing) {
  for (const char* entry : {"+", "-", "", "1", "12a4", "1.2.07"}) {
    // Any value that a parse would not produce will do; it shows that a rejected entry writes
    // neither date nor error.
    TDateTime d = 123;
    std::string err = "old";
    EXPECT_FALSE(ParseDateEntry(entry, d, err)) << entry;
    EXPECT_EQ(123, d);
    EXPECT_EQ("old", err);
  }
}

TEST_F(DateEntryTest, RelativeEntriesMoveTheGivenDate) {
  const TDateTime friday = EncodeDate(2007, 1, 26) + EncodeTime(9, 30, 0, 0);  // a Friday
  // Guards the "+1" row, which only tests the missing weekend skip if the start is a Friday.
  // Sunday counts as 1.
  ASSERT_EQ(6, pw::DayOfWeek(friday));
  struct Case {
    const char* entry;
    // A number without a letter counts days, and w counts seven in either case. Whole days are
    // added to the value, so the time of 9:30 stays.
    TDateTime want;
  } cases[] = {
      {"+1", friday + 1},                            // the Saturday: no weekend skip here
      {"+10", friday + 10},
      {"-2w", friday - 14},
      {"+3W", friday + 21},
      {"+3d", friday + 3},
      {"+1m", EncodeDate(2007, 2, 26)},              // months and years drop the time
      {"-1y", EncodeDate(2006, 1, 26)},
      {"+0", friday},
  };
  for (const Case& c : cases) {
    TDateTime d = friday;
    std::string err = "untouched";
    EXPECT_TRUE(ParseDateEntry(c.entry, d, err)) << c.entry;
    EXPECT_DOUBLE_EQ(c.want, d) << c.entry;
    EXPECT_EQ("untouched", err);
  }
}

// Month and year steps carry across the year's end and clamp a day past the new month's end
// to that end, as the system's date arithmetic does everywhere.
TEST_F(DateEntryTest, MonthAndYearStepsCarryAndClampToTheMonthsEnd) {
  struct Case {
    const char* entry;
    // From 31 March 2007, -13m reaches February 2006 and the day clamps to 28. From 30 November
    // 2007, +25m reaches December 2009, where day 30 exists and stays.
    TDateTime start;
    TDateTime want;
  } cases[] = {
      {"+1m", EncodeDate(2007, 1, 31), EncodeDate(2007, 2, 28)},
      {"+1m", EncodeDate(2008, 1, 31), EncodeDate(2008, 2, 29)},
      {"+1m", EncodeDate(2007, 12, 5), EncodeDate(2008, 1, 5)},
      {"-1m", EncodeDate(2007, 1, 5), EncodeDate(2006, 12, 5)},
      {"-13m", EncodeDate(2007, 3, 31), EncodeDate(2006, 2, 28)},
      {"+1y", EncodeDate(2008, 2, 29), EncodeDate(2009, 2, 28)},
      {"+25m", EncodeDate(2007, 11, 30), EncodeDate(2009, 12, 30)},
  };
  for (const Case& c : cases) {
    TDateTime d = c.start;
    std::string err = "untouched";
    EXPECT_TRUE(ParseDateEntry(c.entry, d, err)) << c.entry;
    EXPECT_DOUBLE_EQ(c.want, d) << c.entry;
    EXPECT_EQ("untouched", err);
  }
}

TEST_F(DateEntryTest, RelativeEntriesThatGiveNoDateFail) {
  const TDateTime jan31 = EncodeDate(2007, 1, 31);
  struct Case {
    const char* entry;
    TDateTime start;
    // The plain text means no number follows the sign. The one with (i) covers a number that is
    // not whole, is too large or leads outside the dates allowed. In the 306783378w row the weeks
    // make 2147483646 days, which still fits 32 bits; adding the start date is what goes past.
    const char* err;
  } cases[] = {
      {"+x", jan31, "+ or - ERROR"},
      {"-w", jan31, "+ or - ERROR"},
      {"+1.5d", jan31, "+ or - ERROR (i)"},
      {"+99999999999", jan31, "+ or - ERROR (i)"},
      {"+9999y", jan31, "+ or - ERROR (i)"},
      {"-3000000d", jan31, "+ or - ERROR (i)"},
      // Day counts past what a 32-bit day number holds.
      {"+2147483647", jan31, "+ or - ERROR (i)"},
      {"-2147483647", jan31, "+ or - ERROR (i)"},
      {"+306783378w", jan31, "+ or - ERROR (i)"},
      {"+2932896", EncodeDate(9999, 12, 31), "+ or - ERROR (i)"},
      {"+1", EncodeDate(9999, 12, 31), "+ or - ERROR (i)"},
      {"+2147483647d", 1e12, "+ or - ERROR (i)"},
  };
  for (const Case& c : cases) {
    TDateTime d = c.start;
    std::string err;
    EXPECT_FALSE(ParseDateEntry(c.entry, d, err)) << c.entry;
    EXPECT_EQ(c.err, err) << c.entry;
    // A failed step keeps the starting date, unlike an invalid absolute date, which is replaced by
    // the current time.
    EXPECT_EQ(c.start, d) << c.entry;
  }
}

TEST(DaysInMonth, FollowsTheGregorianRule) {
  struct Case {
    // Months 0 and 13 are not rejected but give 28 in 2007. Of the century years, only 2000
    // divides by 400 and has a leap day.
    int year, month, days;
  } cases[] = {{2007, 1, 31}, {2007, 4, 30}, {2007, 12, 31}, {2007, 2, 28}, {2008, 2, 29},
               {1900, 2, 28}, {2000, 2, 29}, {2100, 2, 28}, {2007, 0, 28}, {2007, 13, 28}};
  for (const Case& c : cases) EXPECT_EQ(c.days, DaysInMonth(c.year, c.month)) << c.year << "-" << c.month;
}

TEST(NormaliseDate, CarriesDaysAndMonthsForward) {
  struct Case {
    // Day 71 of January loses 31 to reach February with 40, then 28 to reach 12 March. Month 25
    // loses 12 twice, giving January two years on.
    int y, m, d;
    // When set, a weekend date moves to Monday. For Saturday 31 March those two days make 33, so
    // the month carry has to cover them too: 2 April.
    bool weekend;
    int want_y, want_m, want_d;
  } cases[] = {
      {2007, 1, 71, false, 2007, 3, 12},   // 31 January plus 40 days
      {2007, 13, 1, false, 2008, 1, 1},
      {2007, 24, 1, false, 2008, 12, 1},
      {2007, 25, 1, false, 2009, 1, 1},
      {2007, 12, 32, false, 2008, 1, 1},
      {2008, 2, 30, false, 2008, 3, 1},
      {1900, 2, 29, false, 1900, 3, 1},
      {2007, 3, 10, true, 2007, 3, 12},    // a Saturday goes to Monday
      {2007, 3, 11, true, 2007, 3, 12},    // a Sunday too
      {2007, 3, 31, true, 2007, 4, 2},     // across the month end
      {2007, 3, 9, true, 2007, 3, 9},      // a Friday stays
      {2007, 3, 10, false, 2007, 3, 10},
  };
  for (const Case& c : cases) {
    // The routine writes its results back into these 16-bit variables, so the messages below print
    // the table's values to show the original input.
    auto y = static_cast<std::uint16_t>(c.y), m = static_cast<std::uint16_t>(c.m),
         d = static_cast<std::uint16_t>(c.d);
    NormaliseDate(y, m, d, c.weekend);
    EXPECT_EQ(c.want_y, y) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(c.want_m, m) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(c.want_d, d) << c.y << "-" << c.m << "-" << c.d;
  }
}

}  // namespace
}  // namespace qex
