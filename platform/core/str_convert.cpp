// Number reading of the class library's conversion routines, done by hand so that the result
// never depends on the C locale.
#include "platform/core/str_convert.h"

#include <charconv>
#include <string>

namespace pw {
namespace {

// Turns number texts into integers and doubles. The integer readers share ParseInteger, which
// builds a bit image that each of them narrows to its own width. The float reader checks the whole
// shape itself and leaves the arithmetic to from_chars. The Try functions report a bad text with
// false, and the other two build on them: StrToIntDef falls back to its default and StrToFloat
// raises.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The two's-complement image of an integer text of the given width: a decimal value must fit
// the signed range, a hexadecimal one may use every bit.
bool ParseInteger(std::string_view text, int width, std::uint64_t& bits) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Catches an empty text, a lone sign and a bare prefix such as "$" or "0x", none of which holds
  // a digit.
  if (i >= n) return false;
  const unsigned __int128 top = static_cast<unsigned __int128>(1) << (width - 1);
  // For width 32 a decimal text may reach 2147483647, or 2147483648 after a minus, and a
  // hexadecimal one 0xFFFFFFFF.
  const unsigned __int128 limit = hex ? top * 2 - 1 : (negative ? top : top - 1);
  unsigned __int128 magnitude = 0;
  for (; i < n; ++i) {
    const int d = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<unsigned>(d);
    // Testing after each digit keeps the magnitude within 64 bits, so the next multiplication
    // cannot overflow 128 bits however long the text is.
    if (magnitude > limit) return false;
  }
  bits = static_cast<std::uint64_t>(magnitude);
  // Unsigned negation wraps, so "-1" gives all bits set and the lowest value needs no case of its
  // own.
  if (negative) bits = 0 - bits;
  return true;
}

}  // namespace

bool TryStrToInt(std::string_view text, std::int32_t& value) {
  std::uint64_t bits;
  if (!ParseInteger(text, 32, bits)) return false;
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  return true;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
  std::uint64_t bits;
  if (!ParseInteger(text, 64, bits)) return false;
  value = static_cast<std::int64_t>(bits);
  return true;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue) {
  std::int32_t value;
  return TryStrToInt(text, value) ? value : defaultValue;
}

bool TryStrToFloat(std::string_view text, double& value) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  // Validate the whole shape first: from_chars would stop early instead of failing.
  std::size_t i = begin;
  if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < end && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < end && text[i] == '.') {
    ++i;
    while (i < end && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // A lone "." or sign ends here, while "5." and ".5" pass.
  if (digits == 0) return false;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < end && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != end) return false;
  std::string plain(text.substr(begin, end - begin));
  // from_chars accepts a leading minus but not a plus.
  if (!plain.empty() && plain[0] == '+') plain.erase(0, 1);
  const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // A well-shaped number can still fail here: "1e999" is out of range for a double.
  return result.ec == std::errc() && result.ptr == plain.data() + plain.size();
}

double StrToFloat(std::string_view text) {
  double value;
  if (!TryStrToFloat(text, value))
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return value;
}

}  // namespace pw
