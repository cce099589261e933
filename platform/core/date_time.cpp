// Calendar arithmetic, the clock and the text forms of the floating date-time. Every date a
// routine here accepts or builds lies in years 1 to 9999 of the Gregorian calendar.
#include "platform/core/date_time.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/time.h>
#include <vector>

#include "platform/core/exception.h"

namespace pw {
namespace {

// Converts dates and times between calendar fields, a day number with milliseconds (TTimeStamp),
// the floating TDateTime and text. Decoding goes through DateTimeToTimeStamp, so date and time
// parts come from the same rounding. Below zero the whole part of a TDateTime counts days
// backwards while its fraction still counts forward from midnight, so joining a day and a time
// means subtracting the time there. Text routines share the mutable FormatSettings, and the clock
// can be replaced through SetNowSource. This table holds the days before each month, by leap year
// and then month from 1; index 0 is filler.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// Day number of a valid date, 0001-01-01 = 1.
std::int32_t DayNumber(int year, int month, int day) {
  // Counts the full years before this one: 2000-03-01 has y = 1999, giving 729635 + 499 - 19 + 4 =
  // 730119, plus 60 and 1 makes 730180.
  const int y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month] +
         day;
}

// The floating values whose day number fits a time stamp, with a day to spare on each side
// for the rounding of the time of day.
constexpr double kLowestStampDay = static_cast<double>(INT32_MIN) - kDateDelta + 1;
constexpr double kHighestStampDay = static_cast<double>(INT32_MAX) - kDateDelta - 1;

// Inverts DayNumber by peeling off 400-, 100-, 4- and 1-year cycles. For 730180, t is 730179 and
// the cycles are 4, 3, 24 and 3, leaving 60: year 2000, March 1. Numbers below 1 give 0/0/0, which
// TryEncodeDate refuses.
void DayNumberToDate(std::int32_t number, int& year, int& month, int& day) {
  if (number <= 0) {
    year = month = day = 0;
    return;
  }
  std::int32_t t = number - 1;
  const int c400 = t / 146097;
  t %= 146097;
  int c100 = t / 36524;
  // For day 146097, t is 146096 and the division gives 4; unclamped, 0400-12-31 would come out as
  // a day in year 401.
  if (c100 == 4) c100 = 3;  // the last day of a 400-year cycle
  t -= c100 * 36524;
  const int c4 = t / 1461;
  t %= 1461;
  int c1 = t / 365;
  if (c1 == 4) c1 = 3;  // the last day of a 4-year cycle
  t -= c1 * 365;
  year = c400 * 400 + c100 * 100 + c4 * 4 + c1 + 1;
  const int leap = IsLeapYear(year) ? 1 : 0;
  month = 1;
  while (month < 12 && t >= kDaysBeforeMonth[leap][month + 1]) ++month;
  day = static_cast<int>(t) - kDaysBeforeMonth[leap][month] + 1;
}

std::string Pad(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

std::string Trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// The limit of nine characters keeps value within an int. The digit count includes leading zeros,
// which TryStrToDate needs to tell "05" from "0005". Signs are refused.
bool ReadNumber(const std::string& s, int& value, int& digits) {
  const std::string t = Trimmed(s);
  if (t.empty() || t.size() > 9) return false;
  value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  digits = static_cast<int>(t.size());
  return true;
}

// Keeps empty parts, so a doubled or trailing separator yields a part that ReadNumber then
// refuses.
std::vector<std::string> SplitAt(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = s.find(sep, start);
    parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

// The order of day, month and year in the short date format, as the letters 'd', 'm', 'y'.
std::string DateOrder() {
  std::string order;
  for (char c : FormatSettings().ShortDateFormat) {
    // Setting bit 0x20 lowers ASCII letters; only the first appearance of each counts, so
    // "yyyy-mm-dd" gives "ymd".
    const char l = static_cast<char>(c | 0x20);
    if ((l == 'd' || l == 'm' || l == 'y') && order.find(l) == std::string::npos) order += l;
  }
  return order.size() == 3 ? order : "dmy";
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Takes the difference of neighbouring table entries: February 2024 is 60 - 31 = 29. December is
// answered apart because the table has no entry after it, and a bad month gives 0.
int DaysInAMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  const int leap = IsLeapYear(year) ? 1 : 0;
  if (month == 12) return 31;
  return kDaysBeforeMonth[leap][month + 1] - kDaysBeforeMonth[leap][month];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInAMonth(year, month))
    return false;
  result = DayNumber(year, month, day) - kDateDelta;
  return true;
}

// The result is a fraction of a day, below 1: 06:00 gives 0.25. A failure leaves result untouched.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 ||
      msec > 999)
    return false;
  result = ((hour * 3600 + min * 60 + sec) * 1000.0 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) throw Exception("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, min, sec, msec, r)) throw Exception("Invalid argument to time encode");
  return r;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // A value whose day number a 32-bit stamp cannot hold (or no number at all) is day 0, which
  // is no date: every decoder answers 0/0/0 for it and every encoder refuses that.
  if (!(value > kLowestStampDay && value < kHighestStampDay)) return TTimeStamp{};
  // A negative value counts days backwards but its fraction still runs forward from midnight.
  double whole = std::trunc(value);
  // The absolute value makes -1.25 and 1.25 both 06:00, on day -1 and day 1.
  double ms = std::round(std::fabs(value - whole) * kMSecsPerDay);
  // Rounding can reach a full day: 2.9999999999 becomes day 3 at time 0, which keeps Time below
  // one day.
  if (ms >= kMSecsPerDay) {
    ms -= kMSecsPerDay;
    whole += value < 0 ? -1 : 1;
  }
  TTimeStamp s;
  s.Date = static_cast<std::int32_t>(whole) + kDateDelta;
  s.Time = static_cast<std::int32_t>(ms);
  return s;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  const double days = static_cast<double>(stamp.Date) - kDateDelta;
  const double frac = static_cast<double>(stamp.Time) / kMSecsPerDay;
  // Mirrors the split in DateTimeToTimeStamp: day -1 at 06:00 becomes -1.25, not -0.75.
  return days < 0 ? days - frac : days + frac;
}

double DateTimeToMSecs(TDateTime value) {
  const TTimeStamp s = DateTimeToTimeStamp(value);
  return static_cast<double>(s.Date) * kMSecsPerDay + s.Time;
}

TDateTime MSecsToDateTime(double msecs) {
  TTimeStamp s;
  // Rounding down keeps the remainder non-negative: -1 ms is the last millisecond of day -1.
  const double days = std::floor(msecs / kMSecsPerDay);
  if (!(days >= INT32_MIN && days <= INT32_MAX)) return TimeStampToDateTime(s);  // day 0, as above
  s.Date = static_cast<std::int32_t>(days);
  s.Time = static_cast<std::int32_t>(msecs - days * kMSecsPerDay);
  return TimeStampToDateTime(s);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  DayNumberToDate(DateTimeToTimeStamp(value).Date, year, month, day);
}

// Peels units off from the smallest: 45,296,789 ms gives 789, then 56, 34 and 12, that is
// 12:34:56.789.
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  int t = DateTimeToTimeStamp(value).Time;
  msec = t % 1000;
  t /= 1000;
  sec = t % 60;
  t /= 60;
  min = t % 60;
  hour = t / 60;
}

int DayOfWeek(TDateTime value) {
  // Day 1 (0001-01-01) was a Monday.
  const std::int32_t n = DateTimeToTimeStamp(value).Date;
  // The result runs from 1 for Sunday to 7 for Saturday; adding 7 before the second remainder
  // keeps negative day numbers in that range.
  return static_cast<int>(((n % 7) + 7) % 7) + 1;
}

namespace {
TNowSource now_source = nullptr;
}  // namespace

// Null restores the system clock. The source also feeds Date and the year that TryStrToDate fills
// in.
void SetNowSource(TNowSource source) { now_source = source; }

TDateTime Now() {
  if (now_source) return now_source();
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const std::time_t secs = tv.tv_sec;
  std::tm local{};
  localtime_r(&secs, &local);
  TDateTime d = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // localtime_r may report second 60 for a leap second, which EncodeTime would reject with an
  // exception.
  TDateTime t = EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                           static_cast<int>(tv.tv_usec / 1000));
  return d + t;
}

TDateTime Date() { return std::trunc(Now()); }

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

std::string DateToStr(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  const TFormatSettings& fs = FormatSettings();
  std::string out;
  const std::string& f = fs.ShortDateFormat;
  // Handles the format in runs of one letter: 2024-03-05 under "d/m/yy" with separator "." gives
  // "5.3.24", and under "dd/mm/yyyy" "05.03.2024".
  for (std::size_t i = 0; i < f.size();) {
    const char l = static_cast<char>(f[i] | 0x20);
    std::size_t run = 1;
    while (i + run < f.size() && static_cast<char>(f[i + run] | 0x20) == l) ++run;
    if (l == 'd') {
      out += run >= 2 ? Pad(d, 2) : std::to_string(d);
    } else if (l == 'm') {
      out += run >= 2 ? Pad(m, 2) : std::to_string(m);
    } else if (l == 'y') {
      out += run <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
    } else if (f[i] == '/') {
      out.append(run, fs.DateSeparator);
    } else {
      out.append(f, i, run);
    }
    i += run;
  }
  return out;
}

std::string TimeToStr(TDateTime value) {
  int h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  const char sep = FormatSettings().TimeSeparator;
  return Pad(h, 2) + sep + Pad(n, 2) + sep + Pad(s, 2);
}

std::string DateTimeToStr(TDateTime value) {
  const TTimeStamp s = DateTimeToTimeStamp(value);
  std::string out = DateToStr(value);
  // Midnight is written as the date alone; a time below one second still prints as 00:00:00.
  if (s.Time != 0) out += " " + TimeToStr(value);
  return out;
}

bool TryStrToDate(const std::string& text, TDateTime& result) {
  const TFormatSettings& fs = FormatSettings();
  const std::vector<std::string> parts = SplitAt(Trimmed(text), fs.DateSeparator);
  if (parts.size() < 2 || parts.size() > 3) return false;
  int values[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (!ReadNumber(parts[i], values[i], digits[i])) return false;

  std::string order = DateOrder();
  int day = 0, month = 0, year = 0, year_digits = 4;
  if (parts.size() == 2) {
    // Day and month in the format's order; the year is this year.
    order.erase(order.find('y'), 1);
    int d = 0;
    DecodeDate(Now(), year, month, d);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (order[i] == 'd') day = values[i];
    if (order[i] == 'm') month = values[i];
    if (order[i] == 'y') {
      year = values[i];
      year_digits = digits[i];
    }
  }
  // The number of digits typed decides, not the value: "0005" stays year 5, while "05" has the
  // current century added.
  if (year_digits <= 2) {
    int cy, cm, cd;
    DecodeDate(Now(), cy, cm, cd);
    year += cy / 100 * 100;
    const int window = fs.TwoDigitYearCenturyWindow;
    if (window > 0 && year < cy - window) year += 100;
  }
  return TryEncodeDate(year, month, day, result);
}

bool TryStrToTime(const std::string& text, TDateTime& result) {
  const std::vector<std::string> parts = SplitAt(Trimmed(text), FormatSettings().TimeSeparator);
  if (parts.size() < 2 || parts.size() > 3) return false;
  int v[3] = {0, 0, 0};
  int msec = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string p = parts[i];
    int digits;
    if (i == 2) {
      const std::size_t dot = p.find('.');
      if (dot != std::string::npos) {
        std::string frac = p.substr(dot + 1);
        p.erase(dot);
        if (frac.size() > 3 || !ReadNumber(frac, msec, digits)) return false;
        // Scales the fraction to milliseconds by its length: ".5" reads as 5 and becomes 500,
        // while ".05" becomes 50.
        for (std::size_t k = frac.size(); k < 3; ++k) msec *= 10;
      }
    }
    if (!ReadNumber(p, v[i], digits)) return false;
  }
  return TryEncodeTime(v[0], v[1], v[2], msec, result);
}

bool TryStrToDateTime(const std::string& text, TDateTime& result) {
  const std::string t = Trimmed(text);
  const std::size_t blank = t.find(' ');
  // Without a blank, the time separator decides whether the text is a time alone, giving a
  // fraction of day 0, or a date.
  if (blank == std::string::npos) {
    if (t.find(FormatSettings().TimeSeparator) != std::string::npos) return TryStrToTime(t, result);
    return TryStrToDate(t, result);
  }
  TDateTime d, tm;
  if (!TryStrToDate(t.substr(0, blank), d) || !TryStrToTime(t.substr(blank + 1), tm)) return false;
  // Below zero the time is subtracted, as in TimeStampToDateTime.
  result = d < 0 ? d - tm : d + tm;
  return true;
}

TDateTime StrToDate(const std::string& text) {
  TDateTime r;
  // r is set only on success, so it is not read unset; the message quotes the text as passed in.
  if (!TryStrToDate(text, r)) throw Exception("'" + text + "' is not a valid date");
  return r;
}

TDateTime StrToDateTime(const std::string& text) {
  TDateTime r;
  if (!TryStrToDateTime(text, r)) throw Exception("'" + text + "' is not a valid date and time");
  return r;
}

}  // namespace pw
