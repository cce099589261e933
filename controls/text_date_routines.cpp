// Text and date routines. Positions in the separator rules count from 1, as the entry rules
// are stated; the helpers below turn them into string offsets.
#include "controls/text_date_routines.h"

#include <algorithm>

#include <cctype>
#include <cmath>
#include <cstdint>

#include "platform/core/ansi_text.h"
#include "platform/core/guid.h"

namespace qex {
namespace {

// Reads typed date entries and does the calendar arithmetic they need, beside a few small string
// helpers. ParseDateEntry sends an entry with a leading sign to ParseRelativeEntry and passes any
// other date-like one through InsertDateSeparators to the platform's date parser. Moves by months
// or years go through AddMonths, which like NormaliseDate relies on DaysInMonth. The routines keep
// no state of their own; the date separator is read from the platform's format settings at each
// call.
constexpr const char* kDateSignError = "+ or - ERROR";
constexpr const char* kDateSignNumberError = "+ or - ERROR (i)";
constexpr const char* kDateError = "ERROR";

bool IsDateDigit(char c) { return c >= '0' && c <= '9'; }

// Inserts the separator so that it becomes the character at 1-based position pos.
void InsertAt(std::string& s, char separator, std::size_t pos) {
  // Position size + 1 appends; a position outside the text leaves it as it was.
  if (pos >= 1 && pos <= s.size() + 1) s.insert(pos - 1, 1, separator);
}

// The month or day that follows a one-digit day is 10, 11 or 12 when the 2nd character is
// "1" and the 3rd a digit below 3.
bool TwoDigitMonthFollows(const std::string& s) {
  return s.size() >= 3 && s[1] == '1' && IsDateDigit(s[2]) && s[2] < '3';
}

// A whole number of decimal digits only, within 32 bits.
bool ReadCount(const std::string& text, std::int64_t& n) {
  // INT32_MAX has ten digits, so longer text is refused before the sum can overflow 64 bits; a
  // ten-digit number that is too large fails at the end.
  if (text.empty() || text.size() > 10) return false;
  n = 0;
  for (char c : text) {
    if (!IsDateDigit(c)) return false;
    n = n * 10 + (c - '0');
  }
  return n <= INT32_MAX;
}

// Reads entry[1] at once, so the caller must have checked for two characters, as
// LooksLikeDateEntry does. The date changes only on success.
bool ParseRelativeEntry(const std::string& entry, pw::TDateTime& date, std::string& error_text) {
  if (!IsDateDigit(entry[1])) {
    error_text = kDateSignError;
    return false;
  }
  const std::string s = pw::AnsiLowerCase(entry);
  const bool minus = s[0] == '-';
  const std::string rest = s.substr(1);
  char unit = 'd';
  std::string number = rest;
  // The units are tried in this order, not in the order they stand in the text, and whatever
  // follows the found letter is ignored. "+3weeks" gives 3 and w, but "+2w3d" finds d first,
  // leaves "2w3" as the number and fails.
  for (char u : {'d', 'w', 'm', 'y'}) {
    const std::size_t at = rest.find(u);
    if (at != std::string::npos) {
      unit = u;
      number = rest.substr(0, at);
      break;
    }
  }
  std::int64_t n;
  if (!ReadCount(number, n)) {
    error_text = kDateSignNumberError;
    return false;
  }
  if (minus) n = -n;
  if (unit == 'w') {
    n *= 7;
    unit = 'd';
  }
  if (unit == 'd') {
    // The day count is checked before the moved date is decoded: a count of a few billion days
    // lies far outside what a date (or a 32-bit day number) can hold.
    const pw::TDateTime moved = date + static_cast<double>(n);
    // Cutting off the time of day lets any hour of 31 December 9999 pass. The negated test also
    // refuses a value that is not a number.
    const double day = std::trunc(moved);
    if (!(day >= pw::EncodeDate(1, 1, 1) && day <= pw::EncodeDate(9999, 12, 31))) {
      error_text = kDateSignNumberError;
      return false;
    }
    date = moved;
    return true;
  }
  int y, m, d;
  pw::DecodeDate(date, y, m, d);
  // 31 January plus a month is 28 February, as date arithmetic is everywhere in the system.
  pw::TDateTime result;
  // Years are moved as 12 months each, so 29 February 2024 with "+1y" becomes 28 February 2025.
  if (!AddMonths(y, m, d, unit == 'm' ? n : n * 12) || !pw::TryEncodeDate(y, m, d, result)) {
    error_text = kDateSignNumberError;
    return false;
  }
  date = result;
  return true;
}

}  // namespace

std::string NewGuidString() {
  const std::string braced = pw::GUIDToString(pw::CreateGUID());
  return braced.substr(1, braced.size() - 2);
}

int CountChar(const std::string& text, const std::string& c) {
  if (c.size() != 1) return 0;
  int n = 0;
  for (char ch : text) n += ch == c[0] ? 1 : 0;
  return n;
}

std::string StripControlChars(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Without the unsigned cast, characters from 128 up would be negative where char is signed and
  // would be dropped too.
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 32) out += ch;
  return out;
}

std::string ExtractField(const std::string& text, char separator, int n) {
  std::size_t start = 0;
  // Each round skips one separator. For "a;b;c" and n = 2, start becomes 2 and the next separator
  // is at 3, which gives "b"; the last field runs to the end.
  for (int field = 1; field < n; ++field) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string::npos) return {};
    start = at + 1;
  }
  const std::size_t end = text.find(separator, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool LooksLikeDateEntry(const std::string& entry) {
  if (entry.size() < 2) return false;
  if (entry[0] == '+' || entry[0] == '-') return true;
  const char separator = pw::FormatSettings().DateSeparator;
  // Only the characters are checked here, not their order or number; the date parser decides
  // whether they form a date.
  for (char c : entry)
    if (!IsDateDigit(c) && c != separator) return false;
  return true;
}

std::string InsertDateSeparators(const std::string& entry, char separator) {
  std::string s = entry;
  const std::size_t length = s.size();
  const int count = CountChar(s, std::string(1, separator));
  if (count == 1) {
    // b is the separator's 1-based position. With 2 or 4 characters after it, it stands before the
    // year, and day and month are still to be split: "12/24" gives "1/2/24", "111/24" gives
    // "1/11/24" and "251/24" gives "25/1/24".
    const std::size_t b = s.find(separator) + 1;
    const std::size_t after = length - b;
    if (after == 2 || after == 4) {
      if (b == 3)
        InsertAt(s, separator, 2);
      else if (b == 5)
        InsertAt(s, separator, 3);
      else if (b == 4)
        InsertAt(s, separator, TwoDigitMonthFollows(s) ? 2 : 3);
    } else if (b < 4) {
      // Here the separator follows the day, so month and year are split counting from the end:
      // "1/224" gives "1/2/24" and "1/122024" gives "1/12/2024".
      if (after == 3)
        InsertAt(s, separator, length - 1);
      else if (after == 5 || after == 6)
        InsertAt(s, separator, length - 3);
    }
  } else if (count == 0) {
    // The right-hand separator goes in first, so that it does not shift the position of the
    // left-hand one.
    switch (length) {
      case 4:
        InsertAt(s, separator, 3);
        InsertAt(s, separator, 2);
        break;
      case 6:
        // No month is 19 or 20, so these digits in third place must begin a four-digit year:
        // "112024" gives "1/1/2024", while "010224" gives "01/02/24".
        if (s.compare(2, 2, "19") == 0 || s.compare(2, 2, "20") == 0) {
          InsertAt(s, separator, 3);
          InsertAt(s, separator, 2);
        } else {
          InsertAt(s, separator, 5);
          InsertAt(s, separator, 3);
        }
        break;
      case 8:
        InsertAt(s, separator, 5);
        InsertAt(s, separator, 3);
        break;
      case 5:
      case 7:
        InsertAt(s, separator, 4);
        // The first three characters are still unchanged here, so the test sees the typed digits:
        // "11124" gives "1/11/24" and "25124" gives "25/1/24".
        InsertAt(s, separator, TwoDigitMonthFollows(s) ? 2 : 3);
        break;
      default: break;
    }
  }
  return s;
}

bool ParseDateEntry(const std::string& entry, pw::TDateTime& date, std::string& error_text) {
  if (entry == "0") {
    date = pw::Now();
    error_text.clear();
    return true;
  }
  if (!LooksLikeDateEntry(entry)) return false;
  if (entry[0] == '+' || entry[0] == '-') return ParseRelativeEntry(entry, date, error_text);
  pw::TDateTime result;
  if (pw::TryStrToDate(InsertDateSeparators(entry, pw::FormatSettings().DateSeparator), result)) {
    date = result;
    return true;
  }
  // An absolute entry that cannot be read still sets the date to now, whereas a failed relative
  // entry leaves it alone.
  date = pw::Now();
  error_text = kDateError;
  return false;
}

int DaysInMonth(int year, int month) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    case 2: return pw::IsLeapYear(year) ? 29 : 28;
    default: return 28;
  }
}

bool AddMonths(int& year, int& month, int& day, std::int64_t months) {
  // Counts months from year 0 with January as 0, so one division carries in both directions.
  // November 2024 plus 3 is 24288 + 10 + 3 = 24301, which is year 2025, remainder 1, February. The
  // range check comes before any assignment.
  const std::int64_t total = std::int64_t{year} * 12 + (month - 1) + months;
  if (total < 12 || total >= std::int64_t{10000} * 12) return false;
  year = static_cast<int>(total / 12);
  month = static_cast<int>(total % 12) + 1;
  day = std::min(day, DaysInMonth(year, month));
  return true;
}

void NormaliseDate(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day, bool weekend) {
  int y = year, m = month, d = day;
  auto carry = [&] {
    if (m > 12) {
      // Subtracting 1 first keeps December in its year: month 24 gives one year and month 12, not
      // two years and month 0.
      y += (m - 1) / 12;
      m = (m - 1) % 12 + 1;
    }
  };
  carry();
  // The month must be carried before each look at its length, since DaysInMonth gives 28 for
  // months above 12. 45 January becomes 14 February.
  while (d > DaysInMonth(y, m)) {
    d -= DaysInMonth(y, m);
    ++m;
    carry();
  }
  pw::TDateTime dt;
  if (weekend && pw::TryEncodeDate(y, m, d, dt)) {
    const int dow = pw::DayOfWeek(dt);
    // Day 1 is Sunday and moves one day, day 7 is Saturday and moves two. Going through the
    // encoded date carries the move over a month or year end.
    if (dow == 1 || dow == 7) {
      pw::DecodeDate(dt + (dow == 1 ? 1 : 2), y, m, d);
    }
  }
  // Only the year can outgrow 16 bits, because the loop above leaves a month of at most 12 and a
  // day of at most 31.
  year = static_cast<std::uint16_t>(y > 65535 ? 65535 : y);
  month = static_cast<std::uint16_t>(m);
  day = static_cast<std::uint16_t>(d);
}

}  // namespace qex
