// Format pictures of date-time values, and a fixed clock for Now.
#include "platform/core/date_time_format.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

TEST(DateTimeFormat, PicturesWriteTheFieldsTheyName) {
  const TDateTime v = EncodeDate(2007, 3, 5) + EncodeTime(14, 7, 9, 45);
  struct Case {
    const char* format;
    const char* text;
  };
  // After an hour field m and mm mean minutes, elsewhere the month, so "mm hh mm" gives month 03,
  // hour 14, minute 07.
  for (const Case& c : {Case{"dd/mm/yyyy", "05/03/2007"}, Case{"d/m/yy", "5/3/07"}, Case{"hh:mm", "14:07"},
                        Case{"hh:nn:ss.zzz", "14:07:09.045"}, Case{"h:mm am/pm", "2:07 pm"},
                        Case{"H:MM A/P", "2:07 P"}, Case{"dddd d mmmm", "Monday 5 March"},
                        Case{"ddd, mmm yyyy", "Mon, Mar 2007"}, Case{"'at' hh\"h\"", "at 14h"},
                        Case{"mm hh mm", "03 14 07"}}) {
    EXPECT_EQ(FormatDateTime(c.format, v), c.text) << c.format;
  }
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeTime(0, 30, 0, 0)), "12 am");
}

// Noon, so that Now, which keeps the time, differs from Date, which drops it.
TDateTime Fixed() { return EncodeDate(2007, 3, 16) + 0.5; }

TEST(DateTimeFormat, NowCanBeFixed) {
  // The source stays set after the test ends, so the nullptr below must bring back the real clock.
  SetNowSource(&Fixed);
  EXPECT_EQ(Now(), Fixed());
  EXPECT_EQ(Date(), EncodeDate(2007, 3, 16));
  SetNowSource(nullptr);
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

}  // namespace
}  // namespace pw
