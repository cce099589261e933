// Collation comparison, case mapping and names. The binary comparison is the engine's own and
// exact; locale comparisons give the platform's three-way answer minus 2, so that a failed
// comparison reads as -2.
#include "dbengine/foundation/collation.h"

#include <algorithm>
#include <cstring>

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/string_routines.h"
#include "platform/core/locale_strings.h"

namespace kvn {
namespace {

// Compares and case-maps text by the locale part of a collation id. The string_view forms hand
// pointer and length to the buffer forms, where CollationCompareBuffers sends locale 0 to the
// engine's byte comparison and any other locale to LocaleCompare. EqualsIgnoreCase has its own
// faster loop, which must keep giving the same answer as CompareIgnoreCase being 0. Splitting and
// building collation names both walk kSuffixes, so the two agree on the suffixes and their order.
constexpr std::int32_t kLocaleMask = 0xFFFFF;

// Ties a suffix to its bit in the collation id and to its member in TKVNCollationName, so that one
// loop serves all flags; a further flag needs only its row in the table.
struct FlagSuffix {
  const char* suffix;
  std::int32_t bit;
  bool TKVNCollationName::*flag;
};

// In the order names are split and built.
constexpr FlagSuffix kSuffixes[] = {
    {"_CI", kCollationCaseInsensitive, &TKVNCollationName::CaseInsensitive},
    {"_AI", kCollationAccentInsensitive, &TKVNCollationName::AccentInsensitive},
    {"_KI", kCollationKanaInsensitive, &TKVNCollationName::KanaInsensitive},
    {"_WI", kCollationWidthInsensitive, &TKVNCollationName::WidthInsensitive},
};

std::int32_t Length(std::string_view text) { return static_cast<std::int32_t>(text.size()); }

// The accent, kana and width bits take effect only here; the binary comparison never looks at
// them. The platform answers 1, 2 or 3, or 0 on failure, so a failure comes out as -2, and a
// caller that tests only for a negative result takes it for "less".
int LocaleCompare(std::int32_t collation, const char* first, std::int32_t first_length,
                  const char* second, std::int32_t second_length, bool ignore_case,
                  std::int32_t max_length) {
  std::uint32_t flags = pw::SORT_STRINGSORT;
  if (ignore_case) flags |= pw::NORM_IGNORECASE;
  if (collation & kCollationAccentInsensitive) flags |= pw::NORM_IGNORENONSPACE;
  if (collation & kCollationKanaInsensitive) flags |= pw::NORM_IGNOREKANATYPE;
  if (collation & kCollationWidthInsensitive) flags |= pw::NORM_IGNOREWIDTH;
  // Under a limit, trailing blanks count like other characters; they are dropped only when there
  // is no limit.
  if (max_length > 0) {
    first_length = std::min(first_length, max_length);
    second_length = std::min(second_length, max_length);
  } else {
    first_length = BufferLengthWithoutBlanks(first, first_length);
    second_length = BufferLengthWithoutBlanks(second, second_length);
  }
  return pw::CompareStringA(static_cast<std::uint32_t>(CollationLocale(collation)), flags, first,
                            first_length, second, second_length) -
         pw::CSTR_EQUAL;
}

}  // namespace

// The flag bits fall away: 0x300409 gives 0x409. An id with flags but no locale, such as 0x100000,
// gives 0 and so remains a binary collation, here one that ignores case.
std::int32_t CollationLocale(std::int32_t collation) { return collation & kLocaleMask; }

std::string CollationUpperCase(std::int32_t collation, std::string_view text) {
  const std::int32_t locale = CollationLocale(collation);
  if (locale == 0) return UpperCaseLatin1(text);
  return pw::LCMapStringA(static_cast<std::uint32_t>(locale), pw::LCMAP_UPPERCASE, text);
}

std::string CollationLowerCase(std::int32_t collation, std::string_view text) {
  const std::int32_t locale = CollationLocale(collation);
  if (locale == 0) return LowerCaseLatin1(text);
  return pw::LCMapStringA(static_cast<std::uint32_t>(locale),
                          pw::LCMAP_LOWERCASE | pw::LCMAP_LINGUISTIC_CASING, text);
}

std::string UpperCaseBinary(std::string_view text) {
  return CollationUpperCase(kCollationBinary, text);
}

int CollationCompare(std::int32_t collation, std::string_view first, std::string_view second,
                     bool ignore_case, std::int32_t max_length) {
  return CollationCompareBuffers(collation, first.data(), Length(first), second.data(),
                                 Length(second), ignore_case, max_length);
}

int CollationCompareBuffers(std::int32_t collation, const char* first, std::int32_t first_length,
                            const char* second, std::int32_t second_length, bool ignore_case,
                            std::int32_t max_length) {
  // Either source can switch case off, but passing false doesn't make a case-insensitive collation
  // case-sensitive.
  ignore_case = ignore_case || (collation & kCollationCaseInsensitive);
  if (CollationLocale(collation) != 0)
    return LocaleCompare(collation, first, first_length, second, second_length, ignore_case,
                         max_length);
  return BinaryCompareBuffers(first, first_length, second, second_length, max_length,
                              ignore_case);
}

int BinaryCompare(std::string_view first, std::string_view second, std::int32_t max_length,
                  bool ignore_case) {
  return BinaryCompareBuffers(first.data(), Length(first), second.data(), Length(second),
                              max_length, ignore_case);
}

int BinaryCompareBuffers(const char* first, std::int32_t first_length, const char* second,
                         std::int32_t second_length, std::int32_t max_length, bool ignore_case) {
  const bool limited = max_length > 0;
  if (!limited) {
    first_length = BufferLengthWithoutBlanks(first, first_length);
    second_length = BufferLengthWithoutBlanks(second, second_length);
  }
  std::int32_t n = std::min(first_length, second_length);
  if (limited) n = std::min(n, max_length);
  // Folding to upper case also decides where other characters sort: "_" (95) comes after "a"
  // folded to 65, but before "a" as 97 in the exact comparison. Data ordered one way can't be
  // searched the other way.
  if (ignore_case) {
    const char* up = UpCaseLatin1Table();
    for (std::int32_t i = 0; i < n; ++i) {
      // Codes are compared unsigned; as signed chars, those above 127 would sort before ASCII.
      const auto a = static_cast<unsigned char>(up[static_cast<unsigned char>(first[i])]);
      const auto b = static_cast<unsigned char>(up[static_cast<unsigned char>(second[i])]);
      if (a != b) return a < b ? -1 : 1;
    }
  } else if (n > 0) {
    // Skipped for n of 0, when an empty text may bring a null pointer, which memcmp must not be
    // given. Only the sign of its result is defined, hence the mapping to -1 and 1.
    const int r = std::memcmp(first, second, static_cast<std::size_t>(n));
    if (r != 0) return r < 0 ? -1 : 1;
  }
  // Both texts reached the limit without a difference, so what follows doesn't matter: "abcdef"
  // and "abcxyz" are equal at a limit of 3. "ab" and "abc" at that limit stop at n = 2, and the
  // shorter one is less.
  if (limited && n == max_length) return 0;
  if (first_length == second_length) return 0;
  return first_length > second_length ? 1 : -1;
}

bool EqualsIgnoreCase(std::string_view first, std::string_view second) {
  // As CompareIgnoreCase, but texts of other lengths (trailing blanks aside) differ at once:
  // catalog lists compare names this way by the hundred per statement. Only trailing blanks
  // can make texts of other sizes equal, and no other character upper-cases to a blank, so
  // texts of one size compare whole.
  std::int32_t length = Length(first);
  if (first.size() != second.size()) {
    const bool first_padded = !first.empty() && first.back() == ' ';
    const bool second_padded = !second.empty() && second.back() == ' ';
    if (!first_padded && !second_padded) return false;
    // "ID" and "ID  " both trim to 2 and go on to the loop, which then never reads the blanks.
    length = BufferLengthWithoutBlanks(first.data(), length);
    if (length != BufferLengthWithoutBlanks(second.data(), Length(second))) return false;
  }
  // Two ASCII characters that differ are one letter in its two cases or differ without case
  // too; only a character past ASCII needs the Latin-1 table, which maps ASCII to ASCII and
  // the rest to the rest.
  for (std::int32_t i = 0; i < length; ++i) {
    const auto a = static_cast<unsigned char>(first[i]);
    const auto b = static_cast<unsigned char>(second[i]);
    if (a == b) continue;
    // The OR stays below 0x80 only when both characters are ASCII.
    if ((a | b) < 0x80) {
      // Setting bit 0x20 turns "K" (75) into "k" (107). The letter range is needed as well,
      // because pairs such as "[" (91) and "{" (123) also differ in that bit alone.
      const auto folded = static_cast<unsigned char>(a | 0x20);
      if (folded != (b | 0x20) || folded < 'a' || folded > 'z') return false;
      continue;
    }
    const char* up = UpCaseLatin1Table();
    if (up[a] != up[b]) return false;
  }
  return true;
}

bool EqualsCaseSensitive(std::string_view first, std::string_view second) {
  return CompareCaseSensitive(first, second) == 0;
}

// The limit of 0 is what makes trailing blanks not count, here and in CompareCaseSensitive.
int CompareIgnoreCase(std::string_view first, std::string_view second) {
  return BinaryCompare(first, second, 0, true);
}

int CompareCaseSensitive(std::string_view first, std::string_view second) {
  return BinaryCompare(first, second, 0, false);
}

std::int32_t TrimmedLength(std::string_view text) {
  return BufferLengthWithoutBlanks(text.data(), Length(text));
}

TKVNCollationName SplitCollationName(std::string_view name) {
  TKVNCollationName result;
  result.Locale = std::string(name);
  for (const FlagSuffix& s : kSuffixes) {
    // Upper-casing serves the search only, as the suffixes are held in capitals; Locale keeps the
    // case it was given. Each round searches what the earlier rounds left.
    if (TextPos(s.suffix, UpperCaseBinary(result.Locale)) == 0) continue;
    result.Locale = ReplaceText(result.Locale, s.suffix, "", true);
    result.*(s.flag) = true;
  }
  return result;
}

std::string BuildCollationName(const TKVNEnvironment& environment, std::int32_t collation) {
  // The conversion works on a copy, because the loop below still needs the flag bits in collation.
  // With the case and accent bits set, the name ends in "_CI_AI", in table order.
  std::int32_t locale = collation;
  CollationToLocale(locale);
  std::string name = environment.GetLocaleAbbreviation(locale);
  for (const FlagSuffix& s : kSuffixes)
    if (collation & s.bit) name += s.suffix;
  return name;
}

}  // namespace kvn
