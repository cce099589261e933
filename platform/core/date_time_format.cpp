// The format picture reader. Runs are counted case-insensitively; the hour is written on a
// 12-hour clock as soon as the picture holds an am/pm or a/p marker anywhere.
#include "platform/core/date_time_format.h"

#include <cstdio>

namespace pw {
namespace {

// Turns a date-time into text by walking the picture once from left to right. FormatDateTime
// splits the value into its parts first and scans the picture for a 12-hour marker. At each
// position it then tries quoted text, then the markers, and last a run of one repeated character.
// The run's length picks the form of the output, and the last letter seen decides whether m means
// month or minute. The name tables start at Sunday and January, so a 1-based day or month indexes
// them after subtracting 1.
constexpr const char* kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// Pads with leading zeros but never cuts: 7 at width 2 gives "07", while 123 at width 2 stays
// "123".
std::string Number(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Only the text is folded, so word must be given in lower case. A word that would run past the end
// of s does not match.
bool StartsWithNoCase(const std::string& s, std::size_t at, const char* word) {
  for (std::size_t i = 0; word[i]; ++i)
    if (at + i >= s.size() || Lower(s[at + i]) != word[i]) return false;
  return true;
}

}  // namespace

std::string FormatDateTime(const std::string& format, TDateTime value) {
  int year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  const bool twelve = [&] {
    for (std::size_t i = 0; i < format.size(); ++i)
      if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p")) return true;
    return false;
  }();
  const TFormatSettings& fs = FormatSettings();
  std::string out;
  char lastLetter = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c == '"' || c == '\'') {
      const std::size_t close = format.find(c, i + 1);
      // An unclosed quote takes the rest of the picture as literal text.
      const std::size_t end = close == std::string::npos ? format.size() : close;
      out.append(format, i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    // The markers must be tested before runs are counted, or their m would be read as a month or
    // minute. The case of the marker's first letter sets the case of the output.
    if (StartsWithNoCase(format, i, "am/pm")) {
      const bool upper = format[i] == 'A';
      out += hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    if (StartsWithNoCase(format, i, "a/p")) {
      const bool upper = format[i] == 'A';
      out += hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
      i += 3;
      continue;
    }
    const char l = Lower(c);
    std::size_t run = 1;
    while (i + run < format.size() && Lower(format[i + run]) == l) ++run;
    char token = l;
    // The separator in "hh:mm" leaves lastLetter at h, so mm gives the minute there.
    if (token == 'm' && lastLetter == 'h') token = 'n';
    switch (token) {
      case 'd':
        if (run == 1) out += std::to_string(day);
        else if (run == 2) out += Number(day, 2);
        else if (run == 3) out += kShortDays[DayOfWeek(value) - 1];
        else out += kLongDays[DayOfWeek(value) - 1];
        break;
      case 'm':
        if (run == 1) out += std::to_string(month);
        else if (run == 2) out += Number(month, 2);
        else if (run == 3) out += kShortMonths[month - 1];
        else out += kLongMonths[month - 1];
        break;
      // One or two letters give two digits, so 2005 becomes "05"; longer runs give "2005".
      case 'y': out += run <= 2 ? Number(year % 100, 2) : Number(year, 4); break;
      case 'h': {
        int h = hour;
        if (twelve) {
          // Hours 0 and 12 both show as 12, and 13 shows as 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        out += run == 1 ? std::to_string(h) : Number(h, 2);
        break;
      }
      case 'n': out += run == 1 ? std::to_string(minute) : Number(minute, 2); break;
      case 's': out += run == 1 ? std::to_string(second) : Number(second, 2); break;
      case 'z': out += run < 3 ? std::to_string(msec) : Number(msec, 3); break;
      case '/': out.append(run, fs.DateSeparator); break;
      case ':': out.append(run, fs.TimeSeparator); break;
      default: out.append(format, i, run); break;
    }
    // Storing n after a minute ends the effect of the h: in "hh:mm dd/mm" the first mm is the
    // minute and the second the month. Characters other than letters leave lastLetter alone.
    if (l >= 'a' && l <= 'z') lastLetter = l == 'm' && token == 'n' ? 'n' : l;
    i += run;
  }
  return out;
}

}  // namespace pw
