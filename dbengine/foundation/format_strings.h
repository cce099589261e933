// Dates, times, numbers and Booleans read and written through user-given format strings, as
// the import and export of delimited text use them. A format is parsed once into components
// (upper-cased letter runs such as DD or YYYY, in order of appearance) and a template that
// holds the literal characters with %D, %M, %Y (%H, %M, %S, %Z, %N for times) in place of each
// component. A bad format raises 1400 when it is parsed, before any text is read.
#ifndef DBENGINE_FOUNDATION_FORMAT_STRINGS_H
#define DBENGINE_FOUNDATION_FORMAT_STRINGS_H

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/currency.h"

namespace kvn {

struct TKVNDateFormat {
  std::string Components[3];  // "D", "DD", "M", "MM", "YY" .. "YYYY"
  std::string Template;
};

struct TKVNTimeFormat {
  std::string Components[5];  // "H", "HH", "M", "MM", "S", "SS", "Z", "ZZZ", "N"; or empty
  std::string Template;
  std::string AMText;
  std::string PMText;
};

// 1400 "Error in the format string <format> (<detail>)".
[[noreturn]] void RaiseFormatStringError(const std::string& format, const std::string& detail);

void ParseDateFormat(const std::string& format, TKVNDateFormat& date_format);
void ParseTimeFormat(const std::string& format, const std::string& am_text,
                     const std::string& pm_text, TKVNTimeFormat& time_format);
// Raise 1400 for a component slot that is empty or not a form of its letter.
void CheckDateFormatPart(const std::string& format, const std::string& part);
void CheckTimeFormatPart(const std::string& format, const std::string& part);

// The year of a two-digit year in the 100-year window that starts 50 years before
// current_year.
std::int32_t TwoDigitYear(std::int32_t value, std::int32_t current_year);

// Readers walk template and text together; literals must match exactly, each component reads a
// run of digits (N a run of letters compared with the AM and PM texts); text left after the
// template is ignored; the parts must make a valid date or time.
bool ParseDateWithFormat(std::string_view text, const TKVNDateFormat& date_format,
                         std::int32_t& date);
bool ParseTimeWithFormat(std::string_view text, const TKVNTimeFormat& time_format,
                         std::int32_t& time);
// The date before the first blank, the time after it.
bool ParseTimestampWithFormat(std::string_view text, const TKVNDateFormat& date_format,
                              const TKVNTimeFormat& time_format, std::int64_t& timestamp);
std::string FormatDateWithFormat(std::int32_t date, const TKVNDateFormat& date_format);
// A format with an N component shows a 12-hour clock.
std::string FormatTimeWithFormat(std::int32_t time, const TKVNTimeFormat& time_format);
std::string FormatTimestampWithFormat(std::int64_t timestamp, const TKVNDateFormat& date_format,
                                      const TKVNTimeFormat& time_format);

// Numbers whose decimal character is given rather than the locale's.
bool ParseFloatWithDecimalChar(std::string_view text, char decimal_char, double& value);
bool ParseDecimalWithDecimalChar(std::string_view text, char decimal_char, pw::Currency& value);
std::string FormatFloatWithDecimalChar(char decimal_char, double value);
std::string FormatDecimalWithDecimalChar(char decimal_char, pw::Currency value);

// True or false by the given literals, compared case-insensitively; false when neither.
bool ParseBooleanWithLiterals(std::string_view text, std::string_view true_text,
                              std::string_view false_text, bool& value);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_FORMAT_STRINGS_H
