// The engine's plain string routines. Out-of-range positions and counts are clamped the way
// the routines' callers expect of the platform's string primitives: nothing is deleted outside
// the text, and an insert past the end appends.
#include "dbengine/foundation/string_routines.h"

#include <algorithm>

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/string_builder.h"
#include "platform/core/number_text.h"

namespace kvn {
namespace {

// Searches, splits, replaces, pads, trims, joins and wraps texts, mostly by building a new string;
// SplitFirst and AppendWithSeparator instead change an argument. Positions count from 1, and
// PositionOf turns a library index into such a position, with 0 for "not found". Lengths go
// through ViewLength as signed 32-bit numbers, so they compare correctly with counts that may be
// negative, and texts must fit that range. The routines keep no state between calls.
std::int32_t ViewLength(std::string_view text) { return static_cast<std::int32_t>(text.size()); }

std::int32_t PositionOf(std::size_t index) {
  return index == std::string_view::npos ? 0 : static_cast<std::int32_t>(index) + 1;
}

}  // namespace

std::int32_t TextPos(std::string_view sub, std::string_view text) {
  // The library finds an empty text at index 0, which would come out as position 1; here it counts
  // as not found.
  if (sub.empty()) return 0;
  return PositionOf(text.find(sub));
}

std::int32_t LastPos(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  return PositionOf(text.rfind(sub));
}

std::int32_t CountOccurrences(std::string_view sub, std::string_view text) {
  // An empty sub would match at the same index again and again, and the loop would never end.
  // Matches don't overlap: "aa" occurs once in "aaa".
  if (sub.empty()) return 0;
  std::int32_t count = 0;
  for (std::size_t i = text.find(sub); i != std::string_view::npos;
       i = text.find(sub, i + sub.size()))
    ++count;
  return count;
}

// Takes the part before the first separator off text: "a;b;c" returns "a" and leaves "b;c".
// Without a separator the whole text is returned and text becomes empty, so a loop can run until
// nothing is left.
std::string SplitFirst(std::string& text, std::string_view separator) {
  const std::size_t i = separator.empty() ? std::string::npos : text.find(separator);
  if (i == std::string::npos) {
    std::string all = std::move(text);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    text.clear();
    return all;
  }
  std::string first = text.substr(0, i);
  text.erase(0, i + separator.size());
  return first;
}

std::string ReplaceText(std::string_view text, std::string_view old_text,
                        std::string_view new_text, bool ignore_case) {
  if (old_text.empty()) return std::string(text);
  // The search runs on folded copies while the output is cut from the original, so unmatched parts
  // keep their case. This relies on the folding mapping one character to one, as both share the
  // same indexes.
  const std::string folded_text = ignore_case ? UpperCaseLatin1(text) : std::string();
  const std::string folded_old = ignore_case ? UpperCaseLatin1(old_text) : std::string();
  const std::string_view haystack = ignore_case ? std::string_view(folded_text) : text;
  const std::string_view needle = ignore_case ? std::string_view(folded_old) : old_text;
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t i = haystack.find(needle); i != std::string_view::npos;
       i = haystack.find(needle, from)) {
    out.append(text.substr(from, i - from));
    out.append(new_text);
    // Continuing after the match in the source means inserted text is never searched again: "a"
    // replaced by "aa" in "aXa" gives "aaXaa".
    from = i + needle.size();
  }
  out.append(text.substr(from));
  return out;
}

// Only the length of old_text matters; its characters are not compared with what stands at
// position. "abcdef" with a two-character old_text, position 3 and "X" gives "abXef".
std::string ReplaceAt(std::string_view text, std::string_view old_text, std::int32_t position,
                      std::string_view new_text) {
  std::string out(text);
  if (position >= 1 && position <= ViewLength(text))
    out.erase(static_cast<std::size_t>(position - 1), old_text.size());
  // Clamped against the text after the erase. A position below 1 inserts in front and one past the
  // end appends; in both cases nothing was erased.
  const std::int32_t at = std::clamp(position, 1, ViewLength(out) + 1);
  out.insert(static_cast<std::size_t>(at - 1), new_text);
  return out;
}

std::string RepeatString(std::string_view text, std::int32_t n) {
  std::string out;
  if (n <= 0 || text.empty()) return out;
  out.reserve(text.size() * static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) out.append(text);
  return out;
}

// Gives exactly n characters: a longer text is cut to its first n, so "abcde" with n = 3 becomes
// "abc". PadLeftZeros, by contrast, never cuts.
std::string PadLeft(std::string_view text, std::int32_t n, char c) {
  n = std::max(n, 0);
  if (ViewLength(text) >= n) return std::string(text.substr(0, static_cast<std::size_t>(n)));
  return std::string(static_cast<std::size_t>(n - ViewLength(text)), c) + std::string(text);
}

std::string PadLeftZeros(std::string_view text, std::int32_t n) {
  if (ViewLength(text) >= n) return std::string(text);
  return std::string(static_cast<std::size_t>(n - ViewLength(text)), '0') + std::string(text);
}

std::string PadLeftZeros(std::int64_t value, std::int32_t n) {
  return PadLeftZeros(std::to_string(value), n);
}

// Fills up the decimals but never cuts or rounds them: with n = 2, "12" becomes "12.00", "1.5"
// becomes "1.50" and "1.234" stays.
std::string PadDecimals(std::string_view text, std::int32_t n) {
  std::string out(text);
  std::size_t dot = out.rfind('.');
  if (dot == std::string::npos) {
    dot = out.size();
    out += '.';
  }
  const auto decimals = static_cast<std::int32_t>(out.size() - dot - 1);
  if (decimals < n) out.append(static_cast<std::size_t>(n - decimals), '0');
  return out;
}

std::string RightPart(std::string_view text, std::int32_t n) {
  if (n <= 0) return {};
  if (n >= ViewLength(text)) return std::string(text);
  return std::string(text.substr(text.size() - static_cast<std::size_t>(n)));
}

std::string TrimLeftChar(std::string_view text, char c) {
  const std::size_t first = text.find_first_not_of(c);
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string TrimRightChar(std::string_view text, char c) {
  const std::size_t last = text.find_last_not_of(c);
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string TrimChar(std::string_view text, char c) {
  return TrimLeftChar(TrimRightChar(text, c), c);
}

std::string TrimControl(std::string_view text) { return pw::TrimText(text); }

std::string StripLeadingZeros(std::string_view text) {
  // The loop stops before the last character, so "000" gives "0" rather than an empty text.
  std::size_t first = 0;
  while (first + 1 < text.size() && text[first] == '0') ++first;
  return std::string(text.substr(first));
}

std::string ProperCase(std::string_view text) {
  std::string out(text);
  const TKVNCharSet& separators = CharClasses().WordSeparators;
  // Characters that don't start a word keep their case: "aBC" becomes "ABC", not "Abc".
  for (std::size_t i = 0; i < out.size(); ++i)
    if (i == 0 || separators.Contains(text[i - 1])) out[i] = UpCaseLatin1(out[i]);
  return out;
}

void AppendWithSeparator(std::string_view text, TKVNStringBuilder& builder,
                         std::string_view separator) {
  // The test is on the builder, not on text: an empty first item leaves the builder empty, so the
  // next one gets no separator either.
  if (builder.Length() > 0) builder.Append(separator);
  builder.Append(text);
}

std::string JoinLines(const std::vector<std::string>& strings, std::int32_t count) {
  const std::size_t n = std::min(strings.size(), static_cast<std::size_t>(std::max(count, 0)));
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += "\r\n";
    out += strings[i];
  }
  return out;
}

std::string IfThenStr(bool flag, std::string_view a, std::string_view b) {
  return std::string(flag ? a : b);
}

std::int32_t TextLength(std::string_view text) { return ViewLength(text); }

std::int32_t StringMemorySize(std::string_view text) { return ViewLength(text); }

std::string WrapText(std::string_view text, std::string_view break_chars,
                     std::string_view line_break, bool force, std::int32_t width) {
  // Also keeps the division in the reserve below from dividing by zero.
  if (width <= 0) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / static_cast<std::size_t>(width) * line_break.size());
  std::int32_t count = 0;               // characters of the current line, the current included
  std::size_t last_break = std::string::npos;  // in out: the line's last break character
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      out += c;
      count = 0;
      // A break character of a finished line must not be replaced later, when the next line gets
      // too long.
      last_break = std::string::npos;
      continue;
    }
    const bool is_break = break_chars.find(c) != std::string_view::npos;
    ++count;
    if (count < width) {
      if (is_break) last_break = out.size();
      out += c;
    } else if (last_break != std::string::npos) {
      // The line reached width, so it is split at its last break character, which line_break
      // replaces. "ab cd" with a blank as break character and width 4 splits on reaching "c" and
      // gives "ab" and "cd".
      out.replace(last_break, 1, line_break);
      const std::size_t line_start = last_break + line_break.size();
      // Set after the replacement and before c is added, so that out.size() is the index c will
      // get.
      last_break = is_break ? out.size() : std::string::npos;
      out += c;
      // What followed the break has moved to the new line, so the count restarts from its real
      // length, c included.
      count = static_cast<std::int32_t>(out.size() - line_start);
    } else if (is_break) {
      // The break character itself is dropped here: "abc de" with width 4 gives "abc" and "de".
      out += line_break;
      count = 0;
    } else {
      out += c;
      // Without force an overlong word runs on until the next break character, which then ends the
      // line. With force and width 3, "abcd" is split into "abc" and "d".
      if (force) {
        out += line_break;
        count = 0;
      }
    }
  }
  return out;
}

}  // namespace kvn
