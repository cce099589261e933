// The floating date-time of the class library: a double counting days since 1899-12-30, the
// fraction being the time of day. Dates follow the proleptic Gregorian calendar for years 1 to
// 9999. The time stamp form counts days from 0001-01-01 = 1 and milliseconds of the day, which
// is also how the data-set field buffers hold dates, times and date-times.
#ifndef PLATFORM_CORE_DATE_TIME_H
#define PLATFORM_CORE_DATE_TIME_H

#include <cstdint>
#include <string>

#include "platform/core/date_time_float.h"

namespace pw {

struct TTimeStamp {
  std::int32_t Time = 0;  // milliseconds since midnight
  std::int32_t Date = 0;  // days since 0000-12-31 (0001-01-01 = 1)
};

bool IsLeapYear(int year);
// 28 to 31; 0 for a month outside 1 to 12.
int DaysInAMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
// Raise pw::Exception on an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
// A date-time as milliseconds since 0000-12-31 00:00 (the buffer form of date-time fields).
double DateTimeToMSecs(TDateTime value);
TDateTime MSecsToDateTime(double msecs);

// The local clock.
TDateTime Now();
TDateTime Date();
// Where Now() reads the time: nullptr is the system clock; tests fix a day with a function.
using TNowSource = TDateTime (*)();
void SetNowSource(TNowSource source);

// How dates are written and read; the user's locale in the original, one fixed setting here
// (day, month, year with "/"), changeable by the program and by tests.
struct TFormatSettings {
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd/mm/yyyy";  // d, m and y runs in the order read and written
  std::string LongTimeFormat = "hh:nn:ss";
  int TwoDigitYearCenturyWindow = 50;
};
TFormatSettings& FormatSettings();

std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
// The date, followed by the time unless it is midnight.
std::string DateTimeToStr(TDateTime value);
// Reads a date written in the short date format's order of day, month and year, separated by
// the date separator; a year of one or two digits takes the century by the century window.
bool TryStrToDate(const std::string& text, TDateTime& result);
bool TryStrToTime(const std::string& text, TDateTime& result);
// A date, a time, or a date followed by a blank and a time.
bool TryStrToDateTime(const std::string& text, TDateTime& result);
TDateTime StrToDate(const std::string& text);
TDateTime StrToDateTime(const std::string& text);

}  // namespace pw

#endif  // PLATFORM_CORE_DATE_TIME_H
