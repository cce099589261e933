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
#include "platform/core/byte_order.h"
#include "platform/core/currency.h"

namespace kvn {

// Copies the locale's current decimal separator into the cached float and decimal separators
// and returns it.
char RefreshDecimalSeparator();

std::string IntToText(std::int32_t value);
std::string Int64ToText(std::int64_t value);

// The count bytes (from kWidth to twice kWidth) as two copies of kWidth bytes that overlap in
// the middle, both read before either is written.
template <std::size_t kWidth>
[[gnu::always_inline]] inline void CopyOverlappingPair(std::uint8_t* to, const std::uint8_t* from,
                                                       std::size_t count) {
  std::uint8_t head[kWidth];
  std::uint8_t tail[kWidth];
  std::memcpy(head, from, kWidth);
  std::memcpy(tail, from + count - kWidth, kWidth);
  std::memcpy(to, head, kWidth);
  std::memcpy(to + count - kWidth, tail, kWidth);
}

// count bytes copied between places that share none, inline where count is short: most texts
// of a row are, and a call to memcpy costs more than their copy.
[[gnu::always_inline]] inline void CopyShortBytes(std::uint8_t* to, const std::uint8_t* from,
                                                  std::size_t count) {
  if (count > 32) {
    std::memcpy(to, from, count);
  } else if (count >= 16) {
    CopyOverlappingPair<16>(to, from, count);
  } else if (count >= 8) {
    CopyOverlappingPair<8>(to, from, count);
  } else if (count >= 4) {
    CopyOverlappingPair<4>(to, from, count);
  } else if (count > 0) {
    const std::uint8_t first = from[0];
    const std::uint8_t middle = from[count / 2];
    const std::uint8_t last = from[count - 1];
    to[0] = first;
    to[count / 2] = middle;
    to[count - 1] = last;
  }
}

// What the texts written into a kept string below share. A text's characters go into the
// string's own memory: where the string already holds at least as many characters it is only
// cut to the new length (no call), and only a longer text takes the call that lengthens it,
// which makes it longer by a fixed number of characters where its memory has room for them.
namespace text_into {

// "00" to "99": each number below 100 as its two digits.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Digits are gathered in a 64-bit word, the first one in its lowest byte: here the two of a
// number below 100.
[[gnu::always_inline]] inline std::uint64_t DigitPair(std::uint32_t value) {
  return pw::LoadLE<std::uint16_t>(kDigitPairs + 2 * value);
}

// The digits of a number below 10,000 into word; how many there are.
[[gnu::always_inline]] inline std::size_t LeadingDigits(std::uint32_t value,
                                                        std::uint64_t& word) {
  if (value < 100) {
    if (value < 10) {
      word = '0' + value;
      return 1;
    }
    word = DigitPair(value);
    return 2;
  }
  const std::uint32_t high = value / 100;
  const std::uint64_t low = DigitPair(value - high * 100);
  if (high < 10) {
    word = ('0' + high) | low << 8;
    return 3;
  }
  word = DigitPair(high) | low << 16;
  return 4;
}

// The four digits of a number below 10,000, leading zeros kept.
[[gnu::always_inline]] inline std::uint64_t FourDigits(std::uint32_t value) {
  const std::uint32_t high = value / 100;
  return DigitPair(high) | DigitPair(value - high * 100) << 16;
}

// Whole numbers whose magnitude is below this have at most seven digits: with the sign they
// fit one word.
inline constexpr std::uint32_t kShortWholeLimit = 10000000;

// The text of a number whose magnitude has at most seven digits, the sign first, gathered in
// one word; how many characters.
[[gnu::always_inline]] inline std::size_t ShortWholeWord(bool negative, std::uint32_t magnitude,
                                                         std::uint64_t& word) {
  std::size_t length;
  if (magnitude < 10000) {
    length = LeadingDigits(magnitude, word);
  } else {
    const std::uint32_t high = magnitude / 10000;
    length = LeadingDigits(high, word);
    word |= FourDigits(magnitude - high * 10000) << 8 * length;
    length += 4;
  }
  if (negative) {
    word = word << 8 | '-';
    ++length;
  }
  return length;
}

// Each writer below puts its text into the string and answers true, as a read that found a
// value answers, so that a value's read can end in it: a call it makes is then the read's last
// step, and its quick way, a string that already holds at least as many characters as the
// text, is made without a call.

// The string cut to length characters, which it holds already.
[[gnu::always_inline]] inline char* Cut(std::string& text, std::size_t length) {
  text.erase(length);
  return text.data();
}

// The first length bytes of the word (1 to 8 of them) stored at to: up to two stores of fixed
// width, which may overlap, each taking the word's bytes that belong at its place.
[[gnu::always_inline]] inline void StoreWord(char* to, std::uint64_t word, std::size_t length) {
  if (length >= 4) {
    pw::StoreLE(to, static_cast<std::uint32_t>(word));
    pw::StoreLE(to + length - 4, static_cast<std::uint32_t>(word >> 8 * (length - 4)));
  } else if (length >= 2) {
    pw::StoreLE(to, static_cast<std::uint16_t>(word));
    pw::StoreLE(to + length - 2, static_cast<std::uint16_t>(word >> 8 * (length - 2)));
  } else {
    to[0] = static_cast<char>(word);
  }
}

// The rarer ways, out of line: a word into a string that holds fewer characters, characters
// into one that holds fewer or more than the fixed-width copies take, a whole number whose
// magnitude has eight digits or more.
bool LengthenedWordInto(std::uint64_t word, std::size_t length, std::string& text);
bool CopiedTextInto(const char* chars, std::size_t length, std::string& text);
bool LongWholeInto(std::int32_t value, std::string& text);
// Int64ToText's text.
bool LargeWholeInto(std::int64_t value, std::string& text);

// The first length bytes of the word (1 to 8 of them, the first in the lowest byte) as the
// whole of the string.
[[gnu::always_inline]] inline bool Word(std::uint64_t word, std::size_t length,
                                        std::string& text) {
  if (length > text.size()) return LengthenedWordInto(word, length, text);
  StoreWord(Cut(text, length), word, length);
  return true;
}

// IntToText's text; up to seven digits and the sign from one word of digits.
[[gnu::always_inline]] inline bool Whole(std::int32_t value, std::string& text) {
  const bool negative = value < 0;
  const std::uint32_t rest =
      negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  if (rest >= kShortWholeLimit) return LongWholeInto(value, text);
  std::uint64_t word;
  const std::size_t length = ShortWholeWord(negative, rest, word);
  return Word(word, length, text);
}

// BoolToText's text: each one's bytes as one word.
[[gnu::always_inline]] inline bool Truth(bool value, std::string& text) {
  constexpr std::uint64_t kTrue = 'T' | 'R' << 8 | 'U' << 16 | std::uint64_t{'E'} << 24;
  constexpr std::uint64_t kFalse =
      'F' | 'A' << 8 | 'L' << 16 | std::uint64_t{'S'} << 24 | std::uint64_t{'E'} << 32;
  return Word(value ? kTrue : kFalse, value ? 4 : 5, text);
}

// The most characters the fixed-width copies below take.
inline constexpr std::size_t kShortTextRoom = 32;

// The characters, which lie outside the string: up to thirty-two go in two copies of fixed
// width, which may overlap.
[[gnu::always_inline]] inline bool Characters(const char* chars, std::size_t length,
                                              std::string& text) {
  if (length > text.size() || length > kShortTextRoom) return CopiedTextInto(chars, length, text);
  CopyShortBytes(reinterpret_cast<std::uint8_t*>(Cut(text, length)),
                 reinterpret_cast<const std::uint8_t*>(chars), length);
  return true;
}

}  // namespace text_into

// The same texts as IntToText and Int64ToText, written into a string the caller keeps, whose
// memory serves again: a caller that reads many values into one string makes no string for
// each, and only a text longer than the one the string holds makes it grow.
inline void IntTextInto(std::int32_t value, std::string& text) { text_into::Whole(value, text); }
inline void Int64TextInto(std::int64_t value, std::string& text) {
  text_into::LargeWholeInto(value, text);
}

// The characters, which lie outside the string, as the whole of a string the caller keeps, in
// the same way.
inline void TextInto(const char* chars, std::size_t length, std::string& text) {
  text_into::Characters(chars, length, text);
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
// BoolToText's text into a string the caller keeps, as IntTextInto writes its text.
inline void BoolTextInto(bool value, std::string& text) { text_into::Truth(value, text); }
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
