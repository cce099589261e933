// Text conversions. Readers take a text apart by its separators and read each part as a plain
// run of digits, so nothing here depends on the C library's locale; only the plain float and
// currency conversions use the locale's separator, refreshed before each use.
#include "dbengine/foundation/text_conversions.h"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/string_routines.h"
#include "platform/core/byte_order.h"
#include "platform/core/guid.h"
#include "platform/core/number_text.h"
#include "platform/core/str_convert.h"

namespace kvn {
namespace {

std::atomic<char> float_separator{pw::DecimalSeparator()};
std::atomic<char> decimal_separator{pw::DecimalSeparator()};


bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

using text_into::FourDigits;
using text_into::LeadingDigits;
using text_into::ShortWholeWord;

// The first length characters of the word as a string: the word goes into it in one copy of
// fixed width, which is then cut to length. Alone in its function, the string is made where
// the caller wants it.
[[gnu::always_inline]] inline std::string WordText(std::uint64_t word, std::size_t length) {
  char chars[8];
  pw::StoreLE(chars, word);
  std::string text(chars, sizeof chars);
  text.resize(length);
  return text;
}

// The text of a number whose magnitude has eight digits or more into chars, which has room
// for sixteen: a sign, up to two leading digits and eight more; how many characters.
[[gnu::always_inline]] inline std::size_t LongWholeChars(bool negative, std::uint32_t magnitude,
                                                         char* chars) {
  std::size_t length = 0;
  if (negative) chars[length++] = '-';
  const std::uint32_t head = magnitude / 100000000;
  const std::uint32_t low = magnitude % 100000000;
  if (head != 0) {
    std::uint64_t word;
    const std::size_t count = LeadingDigits(head, word);
    pw::StoreLE(chars + length, word);
    length += count;
  }
  pw::StoreLE(chars + length, FourDigits(low / 10000) | FourDigits(low % 10000) << 32);
  return length + 8;
}

// IntToText of a number whose magnitude has eight digits or more, all within what a string
// holds without taking memory.
[[gnu::noinline]] std::string LongWholeText(bool negative, std::uint32_t magnitude) {
  char chars[16] = {};
  return std::string(chars, LongWholeChars(negative, magnitude, chars));
}

[[noreturn]] void RaiseNotInteger(std::string_view text) {
  throw pw::EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void RaiseNotFloat(std::string_view text) {
  throw pw::EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

// A non-empty run of digits no greater than limit.
bool ReadMagnitude(std::string_view text, std::uint64_t limit, std::uint64_t& value) {
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (!IsDecimalDigit(c)) return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (digit > limit || v > (limit - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

bool ReadDigits(std::string_view text, std::int64_t limit, std::int64_t& value) {
  std::uint64_t magnitude;
  if (!ReadMagnitude(text, static_cast<std::uint64_t>(limit), magnitude)) return false;
  value = static_cast<std::int64_t>(magnitude);
  return true;
}

// Digits with an optional leading "-", within [min, max] (min <= 0 <= max).
bool ReadSigned(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::uint64_t limit =
      negative ? 0 - static_cast<std::uint64_t>(min) : static_cast<std::uint64_t>(max);
  std::uint64_t magnitude;
  if (!ReadMagnitude(negative ? text.substr(1) : text, limit, magnitude)) return false;
  value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// A part that may be empty (then 0).
bool ReadOptionalPart(std::string_view text, std::int64_t& value) {
  value = 0;
  return text.empty() || ReadDigits(text, kInt32Max, value);
}

// The text before the first separator, and the rest after it (empty, and found false, when
// there is no separator).
struct Split {
  std::string_view head, tail;
  bool found;
};

Split SplitAt(std::string_view text, char separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return {text, {}, false};
  return {text.substr(0, at), text.substr(at + 1), true};
}

std::string Hex(std::uint64_t value, int digits) {
  char text[17];
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// The separator that leads each day-time field when it follows another, and the padding of
// its digits.
struct FieldForm {
  std::int32_t field;
  char separator;
  int width;
};
constexpr FieldForm kFieldForms[] = {{kQualifierDay, 0, 0},
                                     {kQualifierHour, ' ', 0},
                                     {kQualifierMinute, ':', 2},
                                     {kQualifierSecond, ':', 2},
                                     {kQualifierMSecond, '.', 4}};

std::int64_t DayTimeField(const TKVNDayTimeParts& parts, std::size_t k) {
  const std::int64_t values[] = {parts.Days, parts.Hours, parts.Minutes, parts.Seconds,
                                 parts.MSeconds};
  return values[k];
}

std::int64_t FieldUnitOf(std::size_t k) {
  constexpr std::int64_t units[] = {kMSecsPerDay, kMSecsPerHour, kMSecsPerMinute, kMSecsPerSecond,
                                    1};
  return units[k];
}

}  // namespace

char RefreshDecimalSeparator() {
  const char separator = pw::DecimalSeparator();
  float_separator.store(separator, std::memory_order_relaxed);
  decimal_separator.store(separator, std::memory_order_relaxed);
  return separator;
}

std::string IntToText(std::int32_t value) {
  // Row numbers, levels and counts make up much of what clients read as text, mostly of few
  // digits: up to seven digits and the sign are gathered in one word, which the text takes in
  // one copy of fixed width and then cuts to length.
  const bool negative = value < 0;
  const std::uint32_t rest =
      negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  if (rest >= text_into::kShortWholeLimit) return LongWholeText(negative, rest);
  std::uint64_t word;
  const std::size_t length = ShortWholeWord(negative, rest, word);
  return WordText(word, length);
}

namespace text_into {

// A string is lengthened by a fixed number of characters where its memory has room for them,
// and then cut: the library fills a fixed number with fixed-width stores, where a varying
// number takes a call to fill them.
template <std::size_t kRoom>
[[gnu::always_inline]] inline bool Widened(std::string& text) {
  if (text.size() + kRoom > text.capacity()) return false;
  text.append(kRoom, '\0');
  return true;
}

// The ways of a string without that room, apart, so that the quick ones save no registers.
[[gnu::noinline]] bool WordIntoNewMemory(std::uint64_t word, std::size_t length,
                                         std::string& text) {
  text.append(length - text.size(), '\0');
  StoreWord(text.data(), word, length);
  return true;
}

[[gnu::noinline]] bool TextIntoNewMemory(const char* chars, std::size_t length,
                                         std::string& text) {
  // Memory taken anyway for a short text has room for the longest such text and as many
  // more, so that the next ones are lengthened in place; a string with room for this text
  // keeps its memory.
  if (length <= kShortTextRoom && length > text.capacity())
    text.reserve(2 * kShortTextRoom - 1);
  text.assign(chars, length);
  return true;
}

bool LengthenedWordInto(std::uint64_t word, std::size_t length, std::string& text) {
  if (!Widened<8>(text)) return WordIntoNewMemory(word, length, text);
  // Lengthened by eight the string holds the whole word.
  pw::StoreLE(text.data(), word);
  Cut(text, length);
  return true;
}

bool CopiedTextInto(const char* chars, std::size_t length, std::string& text) {
  if (length > kShortTextRoom || !Widened<kShortTextRoom>(text))
    return TextIntoNewMemory(chars, length, text);
  CopyShortBytes(reinterpret_cast<std::uint8_t*>(Cut(text, length)),
                 reinterpret_cast<const std::uint8_t*>(chars), length);
  return true;
}

bool LongWholeInto(std::int32_t value, std::string& text) {
  const bool negative = value < 0;
  char chars[16];
  const std::size_t length = LongWholeChars(
      negative, negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value),
      chars);
  return CopiedTextInto(chars, length, text);
}

bool LargeWholeInto(std::int64_t value, std::string& text) {
  // Decimal digits with a leading "-", as std::to_string writes them; the lowest number takes
  // twenty characters.
  char chars[20];
  const std::to_chars_result end = std::to_chars(chars, chars + sizeof chars, value);
  return CopiedTextInto(chars, static_cast<std::size_t>(end.ptr - chars), text);
}

}  // namespace text_into

std::string Int64ToText(std::int64_t value) { return std::to_string(value); }

std::string ByteToHex(std::uint8_t value) { return Hex(value, 2); }

std::string IntToHex8(std::int32_t value) { return Hex(static_cast<std::uint32_t>(value), 8); }

std::string CurrToText(pw::Currency value) {
  RefreshDecimalSeparator();
  return pw::CurrToStrGeneral(value, decimal_separator.load(std::memory_order_relaxed));
}

std::string FloatToText(double value) {
  RefreshDecimalSeparator();
  return pw::FloatToStrGeneral(value, float_separator.load(std::memory_order_relaxed));
}

std::int32_t TextToInt(std::string_view text) {
  std::int32_t value;
  if (!pw::TryStrToInt(text, value)) RaiseNotInteger(text);
  return value;
}

std::int64_t TextToInt64(std::string_view text) {
  std::int64_t value;
  if (!pw::TryStrToInt64(text, value)) RaiseNotInteger(text);
  return value;
}

pw::Currency TextToCurr(std::string_view text) {
  RefreshDecimalSeparator();
  pw::Currency value;
  if (!pw::TryTextToCurr(text, decimal_separator.load(std::memory_order_relaxed), value))
    RaiseNotFloat(text);
  return value;
}

double TextToFloat(std::string_view text) {
  RefreshDecimalSeparator();
  double value;
  if (!pw::TryTextToFloat(text, float_separator.load(std::memory_order_relaxed), value))
    RaiseNotFloat(text);
  return value;
}

std::int32_t HexTextToInt(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    RaiseNotInteger(text);
  return TextToInt(text);
}

bool TryTextToInt64(std::string_view text, std::int64_t& value) {
  value = 0;
  const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
  if (text.empty()) return false;
  for (char c : digits)
    if (!IsDecimalDigit(c)) return false;
  value = TextToInt64(text);
  return true;
}

std::string BytesToHex(const TKVNBytes& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) text += ByteToHex(b);
  return text;
}

bool HexToBytes(std::string_view text, TKVNBytes& bytes) {
  if (text.size() % 2 != 0) return false;
  for (char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !IsDecimalDigit(c)) return false;
  }
  TKVNBytes result(text.size() / 2);
  for (std::size_t k = 0; k < result.size(); ++k)
    result[k] = static_cast<std::uint8_t>(TextToInt("$" + std::string(text.substr(2 * k, 2))));
  bytes = std::move(result);
  return true;
}

std::string CreateGuidText() { return pw::GUIDToString(pw::CreateGUID()); }

bool HasUnicodeBOM(const TKVNBytes& bytes) {
  return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
}

bool LooksLikeUnicode(const TKVNBytes& bytes) {
  return bytes.size() >= 2 && (bytes[0] == 0 || bytes[1] == 0);
}

std::string BoolToText(bool value) {
  // Each text's bytes as one word, taken in one copy of fixed width.
  constexpr char kTrue[8] = "TRUE";
  constexpr char kFalse[8] = "FALSE";
  return value ? WordText(pw::LoadLE<std::uint64_t>(kTrue), 4)
               : WordText(pw::LoadLE<std::uint64_t>(kFalse), 5);
}

bool TextToBool(std::string_view text, bool& value) {
  value = false;
  const std::string trimmed = TrimControl(text);
  if (EqualsIgnoreCase(trimmed, "TRUE")) {
    value = true;
    return true;
  }
  return EqualsIgnoreCase(trimmed, "FALSE");
}

std::string FloatToSQLText(double value) { return pw::FloatToStrGeneral(value, '.'); }

bool SQLTextToFloat(std::string_view text, double& value) {
  value = 0;
  const std::string trimmed = TrimControl(text);
  if (trimmed.empty()) return false;
  bool point = false, exponent = false;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (IsDecimalDigit(c)) continue;
    if (c == '-' && i == 0) continue;
    if (c == '.' && !point && !exponent) {
      point = true;
    } else if ((c == 'E' || c == 'e') && !exponent) {
      exponent = true;
      if (i + 1 < trimmed.size() && (trimmed[i + 1] == '+' || trimmed[i + 1] == '-')) ++i;
    } else {
      return false;
    }
  }
  value = pw::StrToFloat(trimmed);
  return true;
}

std::string CurrToSQLText(std::int32_t decimals, pw::Currency value) {
  std::string text = pw::CurrToStrGeneral(value, '.');
  return decimals > 0 ? PadDecimals(text, decimals) : text;
}

bool SQLTextToCurr(std::string_view text, pw::Currency& value) {
  value = 0;
  const std::string trimmed = TrimControl(text);
  if (trimmed.empty()) return false;
  bool point = false;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (IsDecimalDigit(c) || (c == '-' && i == 0)) continue;
    if (c != '.' || point) return false;
    point = true;
  }
  if (pw::TryTextToCurr(trimmed, '.', value)) return true;
  value = 0;
  return false;
}

std::string DateValueToText(std::int32_t date) {
  const TKVNDateParts parts = DecodeDateValue(date);
  return PadLeftZeros(parts.Year, 4) + "-" + PadLeftZeros(parts.Month, 2) + "-" + PadLeftZeros(parts.Day, 2);
}

bool TextToDateValue(std::string_view text, std::int32_t& date) {
  date = 0;
  const std::string trimmed = TrimControl(text);
  const Split year = SplitAt(trimmed, '-');
  const Split month = SplitAt(year.tail, '-');
  std::int64_t y, m, d;
  if (!year.found || !month.found || !ReadDigits(year.head, kInt32Max, y) ||
      !ReadDigits(month.head, kInt32Max, m) || !ReadDigits(month.tail, kInt32Max, d))
    return false;
  return EncodeDateValue(
      {static_cast<std::int32_t>(y), static_cast<std::int32_t>(m), static_cast<std::int32_t>(d)},
      false, date);
}

std::string TimeValueToText(std::int32_t time, bool hour24) {
  const TKVNTimeParts parts = DecodeTimeValue(time);
  std::int32_t hour = parts.Hour;
  std::string suffix;
  if (!hour24) {
    suffix = hour >= 12 ? " PM" : " AM";
    if (hour == 0)
      hour = 12;
    else if (hour > 12)
      hour -= 12;
  }
  std::string text = PadLeftZeros(hour, 2) + ":" + PadLeftZeros(parts.Minute, 2);
  if (parts.Second != 0 || parts.MSecond != 0) text += ":" + PadLeftZeros(parts.Second, 2);
  if (parts.MSecond != 0) text += "." + PadLeftZeros(parts.MSecond, 4);
  return text + suffix;
}

bool TextToTimeValue(std::string_view text, std::int32_t& time) {
  time = 0;
  const std::string trimmed = TrimControl(text);
  const Split clock = SplitAt(trimmed, ' ');
  const std::string marker = TrimControl(clock.tail);
  const bool am = EqualsIgnoreCase(marker, "AM");
  const bool pm = EqualsIgnoreCase(marker, "PM");
  if (clock.found && !am && !pm) return false;
  const Split hour = SplitAt(clock.head, ':');
  const Split minute = SplitAt(hour.tail, ':');
  const Split second = SplitAt(minute.tail, '.');
  std::int64_t h, m, s, ms;
  if (!hour.found || !ReadOptionalPart(hour.head, h) || !ReadOptionalPart(minute.head, m) ||
      !ReadOptionalPart(second.head, s) || !ReadOptionalPart(second.tail, ms))
    return false;
  if (am && h == 12) h = 0;
  if (pm && h != 12) h += 12;
  return EncodeTimeValue({static_cast<std::int32_t>(h), static_cast<std::int32_t>(m),
                          static_cast<std::int32_t>(s), static_cast<std::int32_t>(ms)},
                         time);
}

std::string TimestampValueToText(std::int64_t timestamp, bool hour24) {
  return DateValueToText(TimestampDatePart(timestamp)) + " " +
         TimeValueToText(TimestampTimePart(timestamp), hour24);
}

bool TextToTimestampValue(std::string_view text, std::int64_t& timestamp) {
  timestamp = 0;
  const std::string trimmed = TrimControl(text);
  const Split parts = SplitAt(trimmed, ' ');
  std::int32_t date = 0, time = 0;
  if (!TextToDateValue(parts.head, date)) return false;
  if (!TrimControl(parts.tail).empty() && !TextToTimeValue(parts.tail, time)) return false;
  timestamp = DateValueToTimestamp(date) + time;
  return true;
}

std::string YearMonthIntervalToText(std::int32_t months, std::int32_t qualifier) {
  const TKVNYearMonthParts parts = DecodeYearMonthInterval(months, qualifier);
  switch (qualifier) {
    case kQualifierMonth:
      return std::to_string(parts.Months);
    case kQualifierYear:
      return std::to_string(parts.Years);
    case kQualifierYear | kQualifierMonth: {
      // -6 months has no years to carry the sign.
      const std::string sign = months < 0 && parts.Years == 0 ? "-" : "";
      return sign + std::to_string(parts.Years) + "-" +
             PadLeftZeros(parts.Months < 0 ? -parts.Months : parts.Months, 2);
    }
    default:
      return {};
  }
}

bool TextToYearMonthInterval(std::string_view text, std::int32_t qualifier, std::int32_t& months) {
  months = 0;
  const std::string trimmed = TrimControl(text);
  std::int64_t total;
  switch (qualifier) {
    case kQualifierMonth:
      if (!ReadSigned(trimmed, kInt32Min, kInt32Max, total)) return false;
      break;
    case kQualifierYear:
      if (!ReadSigned(trimmed, kInt32Min, kInt32Max, total)) return false;
      total *= 12;
      break;
    case kQualifierYear | kQualifierMonth: {
      const bool negative = !trimmed.empty() && trimmed[0] == '-';
      const Split parts = SplitAt(std::string_view(trimmed).substr(negative ? 1 : 0), '-');
      std::int64_t years, rest;
      if (!parts.found || !ReadDigits(parts.head, kInt32Max + 1, years) ||
          !ReadDigits(parts.tail, kInt32Max, rest))
        return false;
      total = years * 12 + rest;
      if (negative) total = -total;
      break;
    }
    default:
      return false;
  }
  if (total < kInt32Min || total > kInt32Max) return false;
  months = static_cast<std::int32_t>(total);
  return true;
}

std::string DayTimeIntervalToText(std::int64_t milliseconds, std::int32_t qualifier) {
  if (!IsDayTimeQualifier(qualifier)) return {};
  const TKVNDayTimeParts parts = DecodeDayTimeInterval(milliseconds, qualifier);
  std::string text;
  bool leading = true;
  for (std::size_t k = 0; k < 5; ++k) {
    if ((qualifier & kFieldForms[k].field) == 0) continue;
    const std::int64_t value = DayTimeField(parts, k);
    if (leading) {
      // A leading field of 0 cannot show the sign of -0.5 days.
      if (milliseconds < 0 && value == 0) text += '-';
      text += std::to_string(value);
      leading = false;
    } else {
      text += kFieldForms[k].separator;
      text += PadLeftZeros(value < 0 ? -value : value, kFieldForms[k].width);
    }
  }
  return text;
}

bool TextToDayTimeInterval(std::string_view text, std::int32_t qualifier,
                           std::int64_t& milliseconds) {
  milliseconds = 0;
  if (!IsDayTimeQualifier(qualifier)) return false;
  const std::string trimmed = TrimControl(text);
  const bool negative = !trimmed.empty() && trimmed[0] == '-';
  std::string_view rest = std::string_view(trimmed).substr(negative ? 1 : 0);
  std::int64_t total = 0;
  bool leading = true;
  for (std::size_t k = 0; k < 5; ++k) {
    if ((qualifier & kFieldForms[k].field) == 0) continue;
    // The part runs to the separator of the next field of the qualifier, or to the end.
    std::string_view part = rest;
    for (std::size_t next = k + 1; next < 5; ++next) {
      if ((qualifier & kFieldForms[next].field) == 0) continue;
      const Split split = SplitAt(rest, kFieldForms[next].separator);
      if (!split.found) return false;
      part = split.head;
      rest = split.tail;
      break;
    }
    std::int64_t value;
    if (!ReadDigits(part, leading && negative ? kInt32Max + 1 : kInt32Max, value)) return false;
    total += value * FieldUnitOf(k);
    leading = false;
  }
  milliseconds = negative ? -total : total;
  return true;
}

bool TextToCharCode(std::string_view text, char& code) {
  code = 0;
  const std::string trimmed = TrimControl(text);
  std::int64_t value;
  if (trimmed.empty() || trimmed[0] != '#' ||
      !ReadDigits(std::string_view(trimmed).substr(1), kInt32Max, value))
    return false;
  code = static_cast<char>(value & 0xFF);
  return true;
}

bool IsByteText(std::string_view text) {
  std::string trimmed = TrimControl(text);
  if (!trimmed.empty() && trimmed[0] == '#') trimmed.erase(0, 1);
  std::int64_t value;
  return ReadDigits(trimmed, 255, value);
}

bool IsIntegerText(std::string_view text, bool allow_negative) {
  std::int64_t value;
  return ReadSigned(TrimControl(text), allow_negative ? kInt32Min : 0, kInt32Max, value);
}

bool IsInt64Text(std::string_view text) {
  std::int64_t value;
  return ReadSigned(TrimControl(text), std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max(), value);
}

bool IsFloatText(std::string_view text) {
  double value;
  try {
    return SQLTextToFloat(text, value);
  } catch (const pw::EConvertError&) {
    return false;
  }
}

bool IsDateText(std::string_view text) {
  std::int32_t date;
  return TextToDateValue(text, date);
}

bool IsTimeText(std::string_view text) {
  std::int32_t time;
  return TextToTimeValue(text, time);
}

bool IsTimestampText(std::string_view text) {
  std::int64_t timestamp;
  return TextToTimestampValue(text, timestamp);
}

bool IsYearMonthIntervalText(std::string_view text, std::int32_t qualifier) {
  std::int32_t months;
  return TextToYearMonthInterval(text, qualifier, months);
}

bool IsDayTimeIntervalText(std::string_view text, std::int32_t qualifier) {
  std::int64_t milliseconds;
  return TextToDayTimeInterval(text, qualifier, milliseconds);
}

}  // namespace kvn
