// Values to text and back in the engine's own fixed forms. Plain conversions follow the
// platform (decimal texts, the locale's decimal separator, conversion errors raised as
// pw::EConvertError). SQL-literal readers trim characters below 33 at both ends, answer false
// (and 0) for a text they refuse and write the forms the SQL text builder and the lexer use:
// TRUE/FALSE, "." decimals, yyyy-mm-dd, hh:mm[:ss[.zzzz]], intervals such as -1-06 and
// 1 2:03:04.0005. A negative interval whose leading field is 0 keeps its sign ("-0-06").
#ifndef DBENGINE_FOUNDATION_TEXT_CONVERSIONS_H
#define DBENGINE_FOUNDATION_TEXT_CONVERSIONS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dbengine/foundation/dynamic_arrays.h"
#include "platform/core/currency.h"

namespace kvn {

// Copies the locale's current decimal separator into the cached float and decimal separators
// and returns it.
char RefreshDecimalSeparator();

std::string IntToText(std::int32_t value);
std::string Int64ToText(std::int64_t value);
// The same texts written into a string the caller keeps, whose memory serves again: a caller
// that reads many values into one string makes no string for each.
void IntTextInto(std::int32_t value, std::string& text);
void Int64TextInto(std::int64_t value, std::string& text);

// The characters, which lie outside the string, as the whole of a string the caller keeps:
// its memory serves where it has room, and only a text longer than the one it holds makes it
// grow. Up to sixteen characters go in two copies of fixed width, which may overlap, rather
// than through a call.
inline void TextInto(const char* chars, std::size_t length, std::string& text) {
  if (length > text.size())
    text.append(length - text.size(), '\0');
  else
    text.resize(length);
  char* to = text.data();
  if (length > 16) {
    std::memcpy(to, chars, length);
  } else if (length >= 8) {
    std::memcpy(to, chars, 8);
    std::memcpy(to + length - 8, chars + length - 8, 8);
  } else if (length >= 4) {
    std::memcpy(to, chars, 4);
    std::memcpy(to + length - 4, chars + length - 4, 4);
  } else if (length >= 2) {
    std::memcpy(to, chars, 2);
    std::memcpy(to + length - 2, chars + length - 2, 2);
  } else if (length == 1) {
    to[0] = chars[0];
  }
}
std::string ByteToHex(std::uint8_t value);  // two upper-case digits
std::string IntToHex8(std::int32_t value);  // eight upper-case digits
std::string CurrToText(pw::Currency value);
// Shortest general form with up to 15 significant digits, the locale's separator.
std::string FloatToText(double value);

// These raise pw::EConvertError for a text that is not a number of their kind.
std::int32_t TextToInt(std::string_view text);
std::int64_t TextToInt64(std::string_view text);
pw::Currency TextToCurr(std::string_view text);
double TextToFloat(std::string_view text);
// "0x" followed by hexadecimal digits.
std::int32_t HexTextToInt(std::string_view text);

// False (value 0) unless the text is digits with at most one leading "-"; a lone "-" or more
// digits than 64 bits hold still raise the conversion error.
bool TryTextToInt64(std::string_view text, std::int64_t& value);

std::string BytesToHex(const TKVNBytes& bytes);
// False for an odd length or a character that is no ASCII letter or digit; a pair of letters
// beyond F raises the conversion error.
bool HexToBytes(std::string_view text, TKVNBytes& bytes);

// A new GUID as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string CreateGuidText();

bool HasUnicodeBOM(const TKVNBytes& bytes);     // starts FF FE
bool LooksLikeUnicode(const TKVNBytes& bytes);  // a zero among the first two bytes

// SQL-literal forms.
std::string BoolToText(bool value);
void BoolTextInto(bool value, std::string& text);  // into a string the caller keeps
bool TextToBool(std::string_view text, bool& value);
std::string FloatToSQLText(double value);
// Refuses anything but [-]digits[.digits][E[+|-]digits]; what the shape lets through but the
// platform cannot read (a lone "-") raises the conversion error.
bool SQLTextToFloat(std::string_view text, double& value);
// With decimals > 0 at least that many digits follow the point: (2, 3) is "3.00".
std::string CurrToSQLText(std::int32_t decimals, pw::Currency value);
// False (value 0) for any text that is not [-]digits[.digits] within the Decimal range.
bool SQLTextToCurr(std::string_view text, pw::Currency& value);
std::string DateValueToText(std::int32_t date);  // 0000-00-00 for a day number below 1
bool TextToDateValue(std::string_view text, std::int32_t& date);
// Milliseconds take four digits (.0500 is 500 ms); without hour24 a 12-hour clock and AM/PM.
std::string TimeValueToText(std::int32_t time, bool hour24);
bool TextToTimeValue(std::string_view text, std::int32_t& time);
std::string TimestampValueToText(std::int64_t timestamp, bool hour24);
bool TextToTimestampValue(std::string_view text, std::int64_t& timestamp);
std::string YearMonthIntervalToText(std::int32_t months, std::int32_t qualifier);
bool TextToYearMonthInterval(std::string_view text, std::int32_t qualifier, std::int32_t& months);
std::string DayTimeIntervalToText(std::int64_t milliseconds, std::int32_t qualifier);
bool TextToDayTimeInterval(std::string_view text, std::int32_t qualifier,
                           std::int64_t& milliseconds);
// "#" and a number: the character with the number's low 8 bits.
bool TextToCharCode(std::string_view text, char& code);

// True when the matching reader would accept the text.
bool IsByteText(std::string_view text);  // an optional "#" and 0..255
bool IsIntegerText(std::string_view text, bool allow_negative);
bool IsInt64Text(std::string_view text);
bool IsFloatText(std::string_view text);
bool IsDateText(std::string_view text);
bool IsTimeText(std::string_view text);
bool IsTimestampText(std::string_view text);
bool IsYearMonthIntervalText(std::string_view text, std::int32_t qualifier);
bool IsDayTimeIntervalText(std::string_view text, std::int32_t qualifier);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_TEXT_CONVERSIONS_H
