// Collations: how the engine compares and case-maps its 8-bit text. A collation id holds a
// Windows locale id in bits 0-19 and the case, accent, kana and width insensitivity bits 20-23;
// locale 0 is the binary collation (unsigned bytes, the Latin-1 case table), any other locale
// compares through the platform's locale comparison. Results are -1, 0 or 1 (-2 when the
// platform cannot compare under the locale). Nothing here keeps state.
#ifndef DBENGINE_FOUNDATION_COLLATION_H
#define DBENGINE_FOUNDATION_COLLATION_H

#include <cstdint>
#include <string>
#include <string_view>

namespace kvn {

class TKVNEnvironment;

inline constexpr std::int32_t kCollationBinary = 0;
inline constexpr std::int32_t kCollationCaseInsensitive = 1 << 20;
inline constexpr std::int32_t kCollationAccentInsensitive = 1 << 21;
inline constexpr std::int32_t kCollationKanaInsensitive = 1 << 22;
inline constexpr std::int32_t kCollationWidthInsensitive = 1 << 23;

// The locale part of a collation id (bits 0-19).
std::int32_t CollationLocale(std::int32_t collation);

std::string CollationUpperCase(std::int32_t collation, std::string_view text);
std::string CollationLowerCase(std::int32_t collation, std::string_view text);
std::string UpperCaseBinary(std::string_view text);

// A maximum length of 0 or less means none; then trailing blanks don't count.
int CollationCompare(std::int32_t collation, std::string_view first, std::string_view second,
                     bool ignore_case, std::int32_t max_length);
int CollationCompareBuffers(std::int32_t collation, const char* first, std::int32_t first_length,
                            const char* second, std::int32_t second_length, bool ignore_case,
                            std::int32_t max_length);
int BinaryCompare(std::string_view first, std::string_view second, std::int32_t max_length,
                  bool ignore_case);
int BinaryCompareBuffers(const char* first, std::int32_t first_length, const char* second,
                         std::int32_t second_length, std::int32_t max_length, bool ignore_case);

// Identifiers and keywords: the binary collation with trailing blanks ignored.
bool EqualsIgnoreCase(std::string_view first, std::string_view second);
bool EqualsCaseSensitive(std::string_view first, std::string_view second);
int CompareIgnoreCase(std::string_view first, std::string_view second);
int CompareCaseSensitive(std::string_view first, std::string_view second);

// Length without trailing blanks (code 32 only).
std::int32_t TrimmedLength(std::string_view text);
// Inline, as the index searches trim each stored text they compare.
inline std::int32_t BufferLengthWithoutBlanks(const char* buffer, std::int32_t length) {
  while (length > 0 && buffer[length - 1] == ' ') --length;
  return length;
}

// Characters against characters upper-cased already, both without trailing blanks, as the
// binary collation orders them ignoring case: -1, 0 or 1. upper is the upper-case table the
// second text was folded through.
inline int CompareFoldedWithUpper(const char* chars, std::int32_t length, const char* folded,
                                  std::int32_t folded_length, const char* upper) {
  const std::int32_t n = length < folded_length ? length : folded_length;
  for (std::int32_t i = 0; i < n; ++i) {
    const auto a = static_cast<unsigned char>(upper[static_cast<unsigned char>(chars[i])]);
    const auto b = static_cast<unsigned char>(folded[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return length == folded_length ? 0 : (length > folded_length ? 1 : -1);
}

struct TKVNCollationName {
  std::string Locale;  // the locale abbreviation that remains
  bool CaseInsensitive = false;
  bool AccentInsensitive = false;
  bool KanaInsensitive = false;
  bool WidthInsensitive = false;
};

// Takes the "_CI", "_AI", "_KI" and "_WI" suffixes off a collation name, in any case.
TKVNCollationName SplitCollationName(std::string_view name);
// The name of a collation: its locale's abbreviation, then the suffixes of its flags.
std::string BuildCollationName(const TKVNEnvironment& environment, std::int32_t collation);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_COLLATION_H
