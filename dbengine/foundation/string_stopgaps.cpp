// Stand-ins for the engine's string routines, kept in one place so that they can be swapped
// for those routines in one step.
#include "dbengine/foundation/string_stopgaps.h"

namespace kvn::stopgap {
namespace {

// Trims, upper-cases, compares and pads 8-bit text, keeping no state and using no locale. One
// ASCII-only case fold serves both upper-casing and comparison, so two texts compare equal exactly
// when their upper-cased forms match.
char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string TrimControl(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) < 33) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) < 33) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string UpperBinary(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperChar(c);
  return result;
}

bool SameTextBinary(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

std::string ZeroPad(std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  // Text already at width is never cut: at width 2, 7 gives "07" and 123 stays "123".
  if (static_cast<int>(digits.size()) < width)
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

std::string PadDecimals(std::string text, int n) {
  std::size_t point = text.rfind('.');
  if (point == std::string::npos) {
    point = text.size();
    text += '.';
  }
  const std::size_t decimals = text.size() - point - 1;
  // With n = 4, "1.25" has two decimals and gains "00"; a longer fraction stays uncut. n must not
  // be negative, since the cast would make it huge.
  if (decimals < static_cast<std::size_t>(n))
    text.append(static_cast<std::size_t>(n) - decimals, '0');
  return text;
}

}  // namespace kvn::stopgap
