// Format-string parsing, reading and writing. Dates and times share one splitter, one template
// walker for reading and one for writing; the k-th marker of a template stands for the k-th
// component, so a literal "%" can never be mistaken for one (component letters are never
// literals).
#include "dbengine/foundation/format_strings.h"

#include "dbengine/foundation/message_format.h"

#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/string_routines.h"
#include "dbengine/foundation/text_conversions.h"
#include "platform/core/str_convert.h"

namespace kvn {
namespace {

// The same letter set must go to SplitFormat and to the template walkers, because a marker is
// known only by the letter after its percent sign.
constexpr std::string_view kDateLetters = "DMY";
// M is the minute here and the month in the date set, so date and time templates can't be walked
// with each other's letters. N marks the AM or PM text.
constexpr std::string_view kTimeLetters = "HMSZN";

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLetter(char c) {
  // Bytes from 0x80 up count as letters, so an AM or PM text with non-ASCII characters is taken
  // whole.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
}

// Splits a format into runs of component letters (upper-cased into slots) and the template.
void SplitFormat(const std::string& format, std::string_view letters, std::string* slots,
                 std::size_t slot_count, const char* too_many, std::string& template_text) {
  std::size_t count = 0;
  // Letter of the component being gathered, or 0 after a literal. A literal thus ends the run, and
  // "D.D" fills two slots where "DD" fills one.
  char run = 0;
  for (char c : format) {
    const char upper = UpperChar(c);
    if (letters.find(upper) == std::string_view::npos) {
      template_text += c;
      run = 0;
    } else if (upper == run) {
      // A nonzero run means a slot has been opened, so count is at least 1 here.
      slots[count - 1] += upper;
    } else {
      // Tested before the slot is written, so slots is never indexed past its end.
      if (count == slot_count) RaiseFormatStringError(format, too_many);
      slots[count++] = std::string(1, upper);
      // However long the run, it leaves one two-character marker: "dd.mm.yyyy" gives the slots DD,
      // MM, YYYY and the template "%D.%M.%Y".
      template_text += '%';
      template_text += upper;
      run = upper;
    }
  }
}

// A literal percent sign directly before a component is followed by that component's own percent
// sign. The format "%D" becomes "%%D": at index 0 the next character is no letter of the set, so
// it is a literal, and the marker is found at index 1.
bool IsMarker(const std::string& template_text, std::size_t i, std::string_view letters) {
  return template_text[i] == '%' && i + 1 < template_text.size() &&
         letters.find(template_text[i + 1]) != std::string_view::npos;
}

// Walks template and text together while both last; read_component(k, pos) reads the k-th
// component's text at pos and moves pos past it.
template <typename ReadComponent>
bool WalkTemplate(std::string_view text, const std::string& template_text, std::string_view letters,
                  ReadComponent read_component) {
  // i runs through the template, pos through the text, and k counts the markers met, which makes
  // it the index of the component's slot.
  std::size_t i = 0, pos = 0, k = 0;
  while (i < template_text.size() && pos < text.size()) {
    if (IsMarker(template_text, i, letters)) {
      if (!read_component(k++, pos)) return false;
      i += 2;
    } else {
      // Literals are compared byte by byte, with case and blanks significant.
      if (template_text[i] != text[pos]) return false;
      ++i;
      ++pos;
    }
  }
  // Reached when either side runs out, so a text that stops early also succeeds and its remaining
  // components are never read. Whether the parts gathered are enough is left to the caller's
  // encoding step.
  return true;
}

// The template with the k-th marker replaced by component_text(k).
template <typename ComponentText>
std::string ExpandTemplate(const std::string& template_text, std::string_view letters,
                           ComponentText component_text) {
  std::string result;
  std::size_t k = 0;
  for (std::size_t i = 0; i < template_text.size(); ++i) {
    if (IsMarker(template_text, i, letters)) {
      result += component_text(k++);
      // Together with the loop's own step this passes both characters of the marker.
      ++i;
    } else {
      result += template_text[i];
    }
  }
  return result;
}

// A run of at least one digit at pos, within the 32-bit range.
bool ReadNumber(std::string_view text, std::size_t& pos, std::int32_t& value) {
  // 64 bits wide, so that the digit which passes the 32-bit limit can still be added before the
  // test below refuses it.
  std::int64_t v = 0;
  const std::size_t start = pos;
  // The run ends only at a non-digit; the component's length sets no width. "5" and "05" both read
  // as 5 under DD.
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    v = v * 10 + (text[pos] - '0');
    if (v > 2147483647) return false;
  }
  value = static_cast<std::int32_t>(v);
  // Without a digit value is set to 0 and the result is false, so callers must go by the result.
  return pos > start;
}

// Pads only when the component is written at its full length: 7 gives "07" under HH and "7" under
// H, and 5 ms gives "005" under ZZZ.
std::string Shown(std::int32_t value, const std::string& component, std::size_t padded_length,
                  int width) {
  return component.size() == padded_length ? PadLeftZeros(value, width) : std::to_string(value);
}

// The platform's number text with the locale's separator swapped for another character.
std::string WithDecimalChar(std::string text, char decimal_char) {
  // Asked for on every call instead of being kept, so the swap uses the separator in force at that
  // moment.
  const char separator = RefreshDecimalSeparator();
  for (char& c : text)
    if (c == separator) c = decimal_char;
  return text;
}

// The reverse of WithDecimalChar, used before parsing. With ',' given and '.' as the locale's
// separator, "1,5" becomes "1.5"; other characters pass unchanged.
std::string WithLocaleSeparator(std::string_view text, char decimal_char) {
  const char separator = RefreshDecimalSeparator();
  std::string result(text);
  for (char& c : result)
    if (c == decimal_char) c = separator;
  return result;
}

}  // namespace

// Never returns. The checks below rely on this when they read part[0] right after refusing an
// empty part.
void RaiseFormatStringError(const std::string& format, const std::string& detail) {
  throw EKVNException(1400, FormatText("Error in the format string %s (%s)", {format, detail}));
}

// Works on a local copy, so a format that raises leaves the caller's date_format as it was.
void ParseDateFormat(const std::string& format, TKVNDateFormat& date_format) {
  TKVNDateFormat parsed;
  SplitFormat(format, kDateLetters, parsed.Components, 3, "Too many date components",
              parsed.Template);
  // All three slots are checked, used or not, so "DD.MM" raises for its empty third slot.
  for (const std::string& part : parsed.Components) CheckDateFormatPart(format, part);
  date_format = std::move(parsed);
}

void ParseTimeFormat(const std::string& format, const std::string& am_text,
                     const std::string& pm_text, TKVNTimeFormat& time_format) {
  TKVNTimeFormat parsed;
  SplitFormat(format, kTimeLetters, parsed.Components, 5, "Too many time components",
              parsed.Template);
  if (parsed.Components[0].empty() || parsed.Components[1].empty())
    RaiseFormatStringError(format, "Missing hour (h) or minute (m) component");
  // Slots beyond the last component are still empty here, which CheckTimeFormatPart accepts.
  for (const std::string& part : parsed.Components) CheckTimeFormatPart(format, part);
  parsed.AMText = am_text;
  parsed.PMText = pm_text;
  time_format = std::move(parsed);
}

// Expects a run of one upper-case letter as SplitFormat builds it, so the first character alone
// tells the kind, and whatever isn't D or M is the year.
void CheckDateFormatPart(const std::string& format, const std::string& part) {
  if (part.empty())
    RaiseFormatStringError(format, "Missing year (y), month (m), or day (d) component");
  switch (part[0]) {
    case 'D':
      if (part.size() > 2) RaiseFormatStringError(format, "Invalid day (d) component");
      break;
    case 'M':
      if (part.size() > 2) RaiseFormatStringError(format, "Invalid month (m) component");
      break;
    default:
      // Two letters select the two-digit year; three and four both stand for the full year when
      // reading and writing.
      if (part.size() < 2 || part.size() > 4)
        RaiseFormatStringError(format, "Invalid year (y) component");
      break;
  }
}

void CheckTimeFormatPart(const std::string& format, const std::string& part) {
  // Unlike a date, a time may leave components out, such as seconds or milliseconds.
  if (part.empty()) return;
  switch (part[0]) {
    case 'H':
      if (part.size() > 2) RaiseFormatStringError(format, "Invalid hour (h) component");
      break;
    case 'M':
      if (part.size() > 2) RaiseFormatStringError(format, "Invalid minute (m) component");
      break;
    case 'S':
      if (part.size() > 2) RaiseFormatStringError(format, "Invalid second (s) component");
      break;
    case 'Z':
      // Z shows milliseconds unpadded and ZZZ pads them to three digits; there is no form between
      // the two.
      if (part.size() != 1 && part.size() != 3)
        RaiseFormatStringError(format, "Invalid millisecond (z) component");
      break;
    default:
      if (part.size() != 1) RaiseFormatStringError(format, "Invalid 12-hour (a) component");
      break;
  }
}

std::int32_t TwoDigitYear(std::int32_t value, std::int32_t current_year) {
  // First year of the window. With current_year 2024 it is 1974: value 74 gives 1974 and stays,
  // while 73 gives 1973, falls below the window and becomes 2073. Values 0 to 99 thus land in 1974
  // to 2073.
  const std::int32_t base = current_year - 50;
  std::int32_t year = base / 100 * 100 + value;
  if (year < base) year += 100;
  return year;
}

bool ParseDateWithFormat(std::string_view text, const TKVNDateFormat& date_format,
                         std::int32_t& date) {
  // Set first, so a text refused during the walk leaves 0 in date.
  date = 0;
  TKVNDateParts parts;
  const bool walked =
      WalkTemplate(text, date_format.Template, kDateLetters, [&](std::size_t k, std::size_t& pos) {
        // Keeps the index inside Components even when a template holds more markers than there are
        // slots.
        if (k >= 3) return false;
        const std::string& component = date_format.Components[k];
        std::int32_t value;
        if (component.empty()) return false;
        if (!ReadNumber(text, pos, value)) return false;
        // Only YY goes through the window. With current year 2024, "05.03.24" under "DD.MM.YY"
        // reads the year 24, which becomes 1924 and then 2024.
        if (component[0] == 'Y')
          parts.Year = component.size() == 2 ? TwoDigitYear(value, CurrentYearValue()) : value;
        else if (component[0] == 'M')
          parts.Month = value;
        else
          parts.Day = value;
        return true;
      });
  // Encoding runs only after a complete walk, and it decides whether the parts form a date.
  return walked && EncodeDateValue(parts, false, date);
}

bool ParseTimeWithFormat(std::string_view text, const TKVNTimeFormat& time_format,
                         std::int32_t& time) {
  time = 0;
  TKVNTimeParts parts;
  // The walk only notes the half of the day, since the hour may not have been read yet.
  bool am = false, pm = false;
  const bool walked =
      WalkTemplate(text, time_format.Template, kTimeLetters, [&](std::size_t k, std::size_t& pos) {
        if (k >= 5) return false;
        const std::string& component = time_format.Components[k];
        if (component.empty()) return false;
        if (component[0] == 'N') {
          const std::size_t start = pos;
          while (pos < text.size() && IsLetter(text[pos])) ++pos;
          const std::string_view marker = text.substr(start, pos - start);
          am = EqualsIgnoreCase(marker, time_format.AMText);
          // AM is tried first, so if both texts are equal the marker counts as AM.
          pm = !am && EqualsIgnoreCase(marker, time_format.PMText);
          return am || pm;
        }
        std::int32_t value;
        if (!ReadNumber(text, pos, value)) return false;
        switch (component[0]) {
          case 'H':
            parts.Hour = value;
            break;
          case 'M':
            parts.Minute = value;
            break;
          case 'S':
            parts.Second = value;
            break;
          default:
            parts.MSecond = value;
            break;
        }
        return true;
      });
  if (!walked) return false;
  // Applied after the walk, so that a marker may stand before the hour.
  if (am && parts.Hour == 12) parts.Hour = 0;
  // 1 PM becomes 13 while 12 PM stays 12; the line above turns 12 AM into 0. An hour already above
  // 12 is left alone.
  if (pm && parts.Hour < 12) parts.Hour += 12;
  return EncodeTimeValue(parts, time);
}

bool ParseTimestampWithFormat(std::string_view text, const TKVNDateFormat& date_format,
                              const TKVNTimeFormat& time_format, std::int64_t& timestamp) {
  timestamp = 0;
  // Only the first blank splits, so in "05.03.2024 07:15 PM" the second blank stays in the time
  // text and must be matched by the time format. The date text can't contain a blank.
  const std::size_t blank = text.find(' ');
  std::int32_t date, time;
  if (blank == std::string_view::npos ||
      !ParseDateWithFormat(text.substr(0, blank), date_format, date) ||
      !ParseTimeWithFormat(text.substr(blank + 1), time_format, time))
    return false;
  // Both values are set here, because the conditions above stop at the first reader that fails;
  // timestamp then stays 0.
  timestamp = DateValueToTimestamp(date) + time;
  return true;
}

std::string FormatDateWithFormat(std::int32_t date, const TKVNDateFormat& date_format) {
  const TKVNDateParts parts = DecodeDateValue(date);
  return ExpandTemplate(date_format.Template, kDateLetters, [&](std::size_t k) -> std::string {
    if (k >= 3) return {};
    const std::string& component = date_format.Components[k];
    if (component.empty()) return {};
    if (component[0] == 'Y') {
      const std::string year = std::to_string(parts.Year);
      // Cut from the text instead of computed, which keeps a leading zero: 2005 gives "05". Longer
      // components show the year unpadded.
      return component.size() == 2 && year.size() > 2 ? year.substr(year.size() - 2) : year;
    }
    return Shown(component[0] == 'M' ? parts.Month : parts.Day, component, 2, 2);
  });
}

std::string FormatTimeWithFormat(std::int32_t time, const TKVNTimeFormat& time_format) {
  const TKVNTimeParts parts = DecodeTimeValue(time);
  bool twelve_hour = false;
  // All slots are scanned before expanding, because the N component may stand after the hour it
  // affects.
  for (const std::string& component : time_format.Components) twelve_hour |= component == "N";
  std::int32_t hour = parts.Hour;
  // Maps 0 to 12 and 13 to 1, while 1 to 12 stay as they are.
  if (twelve_hour) hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
  return ExpandTemplate(time_format.Template, kTimeLetters, [&](std::size_t k) -> std::string {
    if (k >= 5) return {};
    const std::string& component = time_format.Components[k];
    if (component.empty()) return {};
    switch (component[0]) {
      case 'H':
        return Shown(hour, component, 2, 2);
      case 'M':
        return Shown(parts.Minute, component, 2, 2);
      case 'S':
        return Shown(parts.Second, component, 2, 2);
      case 'Z':
        return Shown(parts.MSecond, component, 3, 3);
      default:
        // Uses the 24-hour value, since the converted hour no longer tells the halves of the day
        // apart.
        return parts.Hour >= 12 ? time_format.PMText : time_format.AMText;
    }
  });
}

std::string FormatTimestampWithFormat(std::int64_t timestamp, const TKVNDateFormat& date_format,
                                      const TKVNTimeFormat& time_format) {
  // The single blank is where ParseTimestampWithFormat splits, so a result reads back only if the
  // date format itself writes no blank.
  return FormatDateWithFormat(TimestampDatePart(timestamp), date_format) + " " +
         FormatTimeWithFormat(TimestampTimePart(timestamp), time_format);
}

bool ParseFloatWithDecimalChar(std::string_view text, char decimal_char, double& value) {
  try {
    // A conversion error leaves before the assignment, so value keeps what it had, whereas the
    // decimal version sets it to 0. Other exceptions pass through to the caller.
    value = TextToFloat(WithLocaleSeparator(text, decimal_char));
    return true;
  } catch (const pw::EConvertError&) {
    return false;
  }
}

bool ParseDecimalWithDecimalChar(std::string_view text, char decimal_char, pw::Currency& value) {
  try {
    value = TextToCurr(WithLocaleSeparator(text, decimal_char));
    return true;
  } catch (const pw::EConvertError&) {
    value = 0;
    return false;
  }
}

std::string FormatFloatWithDecimalChar(char decimal_char, double value) {
  return WithDecimalChar(FloatToText(value), decimal_char);
}

std::string FormatDecimalWithDecimalChar(char decimal_char, pw::Currency value) {
  return WithDecimalChar(CurrToText(value), decimal_char);
}

bool ParseBooleanWithLiterals(std::string_view text, std::string_view true_text,
                              std::string_view false_text, bool& value) {
  value = false;
  // The true literal is tested first and wins if both are equal. When neither matches, value is
  // false too, so only the result separates a read false from unreadable text.
  if (EqualsIgnoreCase(text, true_text)) {
    value = true;
    return true;
  }
  return EqualsIgnoreCase(text, false_text);
}

}  // namespace kvn
