// Number texts done by hand: the C library's printf gives the fifteen significant digits, the
// layout around them is ours, and the readers validate the whole text before converting, so a
// result never depends on setlocale. Currency reading is exact decimal arithmetic.
#include "platform/core/number_text.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/core/str_convert.h"

namespace pw {

std::string TrimText(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string FloatToStr(double value, int precision) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*g", precision > 0 && precision <= 17 ? precision : 15, value);
  return buf;
}

namespace {

char ReadLocaleSeparator() {
  locale_t user = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return '.';
  const char* radix = ::nl_langinfo_l(RADIXCHAR, user);
  // A separator the 8-bit strings cannot hold in one character falls back to the point.
  const char separator = radix != nullptr && radix[0] != '\0' && radix[1] == '\0' ? radix[0] : '.';
  ::freelocale(user);
  return separator;
}

std::atomic<char>& SeparatorCell() {
  static std::atomic<char> cell{ReadLocaleSeparator()};
  return cell;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The pieces of a number text "[blanks][sign]digits[sep digits][E[sign]digits][blanks]".
struct NumberShape {
  bool negative = false;
  std::string digits;      // every mantissa digit, in order
  std::int64_t scale = 0;  // the value is digits x 10^scale
};

bool ParseNumberShape(std::string_view text, char separator, NumberShape& shape) {
  std::size_t i = 0, end = text.size();
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  if (i < end && (text[i] == '+' || text[i] == '-')) shape.negative = text[i++] == '-';
  std::int64_t decimals = 0;
  bool seen_separator = false;
  for (; i < end; ++i) {
    if (IsDigit(text[i])) {
      shape.digits += text[i];
      if (seen_separator) ++decimals;
    } else if (text[i] == separator && !seen_separator) {
      seen_separator = true;
    } else {
      break;
    }
  }
  if (shape.digits.empty()) return false;
  std::int64_t exponent = 0;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative_exponent = text[i++] == '-';
    std::size_t exponent_digits = 0;
    for (; i < end && IsDigit(text[i]); ++i, ++exponent_digits)
      if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
    if (exponent_digits == 0) return false;
    if (negative_exponent) exponent = -exponent;
  }
  if (i != end) return false;
  shape.scale = exponent - decimals;
  return true;
}

}  // namespace

char DecimalSeparator() { return SeparatorCell().load(std::memory_order_relaxed); }

void SetDecimalSeparator(char separator) {
  SeparatorCell().store(separator, std::memory_order_relaxed);
}

std::string FloatToStrGeneral(double value, char separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  // Fifteen significant digits, rounded as printf's "%.14e" rounds them (to nearest, ties to
  // even, from the exact binary value), without printf's cost per call: exports write a
  // number a row.
  char buffer[40];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer - 1, std::fabs(value),
                    std::chars_format::scientific, 14);
  *written.ptr = '\0';
  // buffer holds d.dddddddddddddde[+-]xx; position 1 is the point, skipped.
  std::string digits(1, buffer[0]);
  std::size_t i = 2;
  for (; IsDigit(buffer[i]); ++i) digits += buffer[i];
  const int exponent = std::atoi(buffer + i + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string text = value < 0 ? "-" : "";
  if (exponent >= -4 && exponent <= 14) {
    if (exponent < 0) {
      text += '0';
      text += separator;
      text.append(static_cast<std::size_t>(-exponent - 1), '0');
      text += digits;
    } else {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        text += digits;
        text.append(whole - digits.size(), '0');
      } else {
        text += digits.substr(0, whole);
        text += separator;
        text += digits.substr(whole);
      }
    }
    return text;
  }
  text += digits[0];
  if (digits.size() > 1) {
    text += separator;
    text += digits.substr(1);
  }
  text += 'E';
  if (exponent < 0) text += '-';
  text += std::to_string(exponent < 0 ? -exponent : exponent);
  return text;
}

std::string CurrToStrGeneral(Currency value, char separator) {
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string text = value < 0 ? "-" : "";
  text += std::to_string(magnitude / kCurrencyScale);
  std::uint64_t fraction = magnitude % kCurrencyScale;
  if (fraction != 0) {
    std::string decimals = std::to_string(fraction + kCurrencyScale).substr(1);
    while (decimals.back() == '0') decimals.pop_back();
    text += separator;
    text += decimals;
  }
  return text;
}

bool TryTextToFloat(std::string_view text, char separator, double& value) {
  if (separator == '.') return TryStrToFloat(text, value);
  std::string plain(text);
  for (char& c : plain) {
    if (c == '.') return false;
    if (c == separator) c = '.';
  }
  return TryStrToFloat(plain, value);
}

bool TryTextToCurr(std::string_view text, char separator, Currency& value) {
  NumberShape shape;
  if (!ParseNumberShape(text, separator, shape)) return false;
  const std::size_t first = shape.digits.find_first_not_of('0');
  if (first == std::string::npos) {
    value = 0;
    return true;
  }
  const std::string digits = shape.digits.substr(first);
  // The currency image is digits x 10^(scale + 4); keep the whole part, round the rest.
  const std::int64_t shift = shape.scale + 4;
  const auto length = static_cast<std::int64_t>(digits.size());
  if (length + shift > 19) return false;
  unsigned __int128 image = 0;
  const std::int64_t kept = shift >= 0 ? length : length + shift;
  for (std::int64_t k = 0; k < kept; ++k)
    image = image * 10 + static_cast<unsigned>(digits[k] - '0');
  for (std::int64_t k = 0; k < shift; ++k) image *= 10;
  if (kept >= 0 && kept < length) {
    // The first dropped digit against 5; later ones only break a tie; ties go to the even image.
    // (When kept < 0 the dropped part starts with a zero and stays below one half.)
    const int first_dropped = digits[kept] - '0';
    bool beyond = false;
    for (std::int64_t k = kept + 1; k < length && !beyond; ++k) beyond = digits[k] != '0';
    if (first_dropped > 5 || (first_dropped == 5 && (beyond || (image & 1) != 0))) ++image;
  }
  const unsigned __int128 limit = shape.negative ? (static_cast<unsigned __int128>(1) << 63)
                                                 : (static_cast<unsigned __int128>(1) << 63) - 1;
  if (image > limit) return false;
  const auto bits = static_cast<std::uint64_t>(image);
  value = static_cast<Currency>(shape.negative ? 0 - bits : bits);
  return true;
}

}  // namespace pw
