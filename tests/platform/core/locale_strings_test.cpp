#include "platform/core/locale_strings.h"

#include <gtest/gtest.h>

#include "platform/core/code_page.h"

namespace pw {
namespace {

constexpr std::uint32_t kEnglishUS = 0x0409;
constexpr std::uint32_t kGerman = 0x0407;
constexpr std::uint32_t kSwedish = 0x041D;
constexpr std::uint32_t kTurkish = 0x041F;

int Compare(std::uint32_t locale, std::uint32_t flags, std::string_view a, std::string_view b) {
  return CompareStringA(locale, flags | SORT_STRINGSORT, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size()));
}

TEST(LocaleStrings, CompareFollowsTheFlags) {
  struct Case {
    std::uint32_t locale;
    std::uint32_t flags;
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {kEnglishUS, 0, "a", "B", CSTR_LESS_THAN},  // linguistic, not byte order
      {kEnglishUS, 0, "abc", "ABC", CSTR_LESS_THAN},
      {kEnglishUS, NORM_IGNORECASE, "abc", "ABC", CSTR_EQUAL},
      {kEnglishUS, NORM_IGNORECASE, "r\xE9sum\xE9", "RESUME", CSTR_GREATER_THAN},
      {kEnglishUS, NORM_IGNORENONSPACE, "r\xE9sum\xE9", "resume", CSTR_EQUAL},
      // Accents ignored, case still kept apart.
      {kEnglishUS, NORM_IGNORENONSPACE, "R\xE9sum\xE9", "resume", CSTR_GREATER_THAN},
      {kEnglishUS, NORM_IGNORENONSPACE | NORM_IGNORECASE, "R\xE9sum\xE9", "resume", CSTR_EQUAL},
      // Width ignored, case still kept apart.
      {kEnglishUS, NORM_IGNOREWIDTH, "abc", "ABC", CSTR_LESS_THAN},
      // String sort: a hyphen counts.
      {kEnglishUS, 0, "co-op", "coop", CSTR_LESS_THAN},
      {kSwedish, 0, "\xE4", "z", CSTR_GREATER_THAN},  // a-umlaut after z in Swedish
      {kEnglishUS, 0, "\xE4", "z", CSTR_LESS_THAN},
      {kGerman, NORM_IGNORENONSPACE, "stra\337e", "strasse", CSTR_EQUAL},
      {kGerman | 0x10000, NORM_IGNORENONSPACE, "M\xFCller", "Mueller", CSTR_EQUAL},  // phone book
      {kTurkish, NORM_IGNORECASE, "I", "i", CSTR_LESS_THAN},  // dotless and dotted i differ
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Compare(c.locale, c.flags, c.a, c.b))
        << std::hex << c.locale << " " << c.flags << " " << c.a << " " << c.b;
}

TEST(LocaleStrings, CompareFailsWithoutACollator) {
  EXPECT_EQ(0, Compare(0x0FFF, 0, "a", "b"));
  EXPECT_EQ(0, Compare(0x1234, NORM_IGNORECASE, "a", "b"));
}

TEST(LocaleStrings, CaseMappingKeepsTheLength) {
  // Sharp s has no one-letter capital; micro sign's capital is not in the code page.
  EXPECT_EQ("STRA\337E \x9F \xB5", LCMapStringA(kGerman, LCMAP_UPPERCASE, "stra\337e \xFF \xB5"));
  EXPECT_EQ("\xE9t\xE9 \xFF", LCMapStringA(kEnglishUS, LCMAP_LOWERCASE, "\xC9T\xC9 \x9F"));
  // Turkish linguistic lower case of I is a dotless i, which the code page lacks.
  EXPECT_EQ("I \xE9", LCMapStringA(kTurkish, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, "I \xC9"));
  EXPECT_EQ("i", LCMapStringA(kEnglishUS, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, "I"));
  EXPECT_EQ("Same", LCMapStringA(kEnglishUS, 0, "Same"));
}

TEST(LocaleStrings, CaseMappingInAnotherSingleByteCodePage) {
  SetSystemAnsiCodePage(1251);  // Cyrillic: 0xE0 is a small a, 0xC0 its capital
  const AnsiString upper = LCMapStringA(0x0419, LCMAP_UPPERCASE, "\xE0\xE1 ab");
  SetSystemAnsiCodePage(0);
  EXPECT_EQ("\xC0\xC1 AB", upper);
  EXPECT_EQ("\xC0", LCMapStringA(0x0419, LCMAP_UPPERCASE, "\xE0"));  // 1252: a-grave
}

}  // namespace
}  // namespace pw
