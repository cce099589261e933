/*
 * Checks text comparison, case mapping and the names of collations. A collation is one integer: a
 * locale number in the low bits, with flags above it for ignoring case, accents and the like; with
 * no locale number the comparison is by byte values. The binary comparison is tested first, then
 * the equality shorthand, which is held to the answers of the full comparison, and then the locale
 * orders. The last tests take collation names apart and put them together, using the environment's
 * locale list to get from an abbreviation back to its number.
 */
#include "dbengine/foundation/collation.h"

#include <gtest/gtest.h>

#include <string>

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/environment.h"

namespace kvn {
namespace {

constexpr std::int32_t kCI = kCollationCaseInsensitive;
constexpr std::int32_t kAI = kCollationAccentInsensitive;
constexpr std::int32_t kENU = 1033;
constexpr std::int32_t kDEU = 1031;
// 66567 is 65536 + 1031: the German locale number with a sort order of 1 in the bits above it.
constexpr std::int32_t kDEP = 66567;  // German phone-book order

TEST(Collation, BinaryCompare) {
  struct Case {
    const char* a;
    const char* b;
    // 0 means no limit, and trailing blanks are then ignored. With a limit, blanks count like
    // other characters, up to that many.
    std::int32_t max_length;
    bool ignore_case;
    int expected;
  } cases[] = {
      {"abc", "ab", 0, false, 1},
      {"ab", "abc", 0, false, -1},
      {"ab", "ab  ", 0, false, 0},   // trailing blanks don't count
      {"ab\t", "ab", 0, false, 1},   // only code 32 is a trailing blank
      {"abc", "abd", 2, false, 0},   // the maximum length reached
      {"ab", "abc", 5, false, -1},   // shorter than the maximum: the longer sorts last
      {"ab", "ab  ", 5, false, -1},  // with a maximum length blanks count
      {"abc", "ABC", 0, false, 1},   // lower case has the higher codes
      {"abc", "ABC", 0, true, 0},
      {"\xFF", "\x9F", 0, true, 0},  // y-diaeresis and its capital
      {"\xE9", "e", 0, true, 1},     // accents count under the binary collation
      {"\x80", "z", 0, false, 1},    // bytes are unsigned
      {"", "", 0, false, 0},
      {"", "   ", 0, false, 0},
      {"a", "", 0, false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, BinaryCompare(c.a, c.b, c.max_length, c.ignore_case))
        << c.a << " / " << c.b << " max " << c.max_length;
    // Swapping the arguments must flip the sign, so each row also tests the opposite order.
    EXPECT_EQ(-c.expected, BinaryCompare(c.b, c.a, c.max_length, c.ignore_case))
        << c.b << " / " << c.a << " max " << c.max_length;
  }
}

TEST(Collation, BinaryCollationCaseFollowsTheCallerAndBit20) {
  EXPECT_EQ(1, CollationCompare(kCollationBinary, "abc", "ABC", false, 0));
  EXPECT_EQ(0, CollationCompare(kCollationBinary, "abc", "ABC", true, 0));
  // Either the caller's argument or the collation's own bit is enough to ignore case.
  EXPECT_EQ(0, CollationCompare(kCI, "abc", "ABC", false, 0));
  // The accent bit means nothing to the binary collation.
  EXPECT_EQ(1, CollationCompare(kAI | kCI, "\xE9", "E", false, 0));
}

TEST(Collation, Shorthands) {
  EXPECT_TRUE(EqualsIgnoreCase("Contents ", "CONTENTS"));
  EXPECT_FALSE(EqualsCaseSensitive("Contents", "CONTENTS"));
  EXPECT_TRUE(EqualsCaseSensitive("ab", "ab   "));
  EXPECT_EQ(-1, CompareIgnoreCase("abc", "ABD"));
  // The first byte decides here, 'a' (97) against 'A' (65), before the last letters are reached;
  // without case, C against D gives -1 above.
  EXPECT_EQ(1, CompareCaseSensitive("abc", "ABD"));
  EXPECT_EQ(3, TrimmedLength("abc  "));
  EXPECT_EQ(4, TrimmedLength(" abc"));
  EXPECT_EQ(0, BufferLengthWithoutBlanks("    ", 4));
}

TEST(Collation, EqualsIgnoreCaseAgreesWithTheComparison) {
  const char* texts[] = {"",     " ",       "a",         "A ",    "ab",    "AB  ",  "abc",
                         "abd",  "_Title",  "_TITLE   ", "_Titl", "\xE9",  "\xC9", "a b",
                         "a  b", "Contents", "contents "};
  // Pairs every text with every other in both orders, and with itself, so the shorthand cannot
  // differ from the comparison in one direction only. The quotes in the failure text make trailing
  // blanks visible.
  for (const char* a : texts)
    for (const char* b : texts)
      EXPECT_EQ(CompareIgnoreCase(a, b) == 0, EqualsIgnoreCase(a, b)) << '"' << a << "\" \"" << b
                                                                       << '"';
}

// The equality shorthand answers as the full ignore-case comparison does, whether the
// lengths, the trailing blanks or a byte in the middle make the difference.
TEST(Collation, EqualsIgnoreCaseAnswersTheCases) {
  struct Case {
    // Held as std::string so that the rows with a zero byte in the middle keep all three
    // characters; the difference after that byte must still be seen.
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"", "   ", true},
      {"a", "", false},
      {"Parent", "PARENT", true},
      {"Parent", "PARENTS", false},
      {"Parents", "PARENT", false},
      {"Parent  ", "parent", true},
      {" parent", "parent", false},
      {"par ent", "PAR ENT", true},
      {"parent", "parenu", false},
      {"paren ", "parent", false},
      {"PAREN ", "paren ", true},
      {"p  ", "p a", false},
      {"parent ", "parent\t", false},
      {"\xE9t\xE9", "\xC9T\xC9", true},
      {"\xE9t\xE9", "ete", false},
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
      {std::string("a\0b", 3), std::string("A\0C", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + "|" + c.b);
    EXPECT_EQ(c.equal, EqualsIgnoreCase(c.a, c.b));
    EXPECT_EQ(c.equal, EqualsIgnoreCase(c.b, c.a));
    EXPECT_EQ(c.equal, CompareIgnoreCase(c.a, c.b) == 0);
  }
}

// Every pair of bytes, between others that agree and at either end, is equal without case
// exactly when the Latin-1 upper-case table maps both to one character.
TEST(Collation, EqualsIgnoreCaseAgreesWithTheCaseTableOnEveryByte) {
  const char* up = UpCaseLatin1Table();
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char ca = static_cast<char>(a);
      const char cb = static_cast<char>(b);
      // Indexed by the integer code, since a signed char above 127 would give a negative index.
      const bool equal = up[a] == up[b];
      ASSERT_EQ(equal, EqualsIgnoreCase(std::string(1, ca), std::string(1, cb))) << a << " " << b;
      // The neighbours differ in case only, so the bytes under test decide the result. Being in
      // the middle, a blank also cannot pass as a trailing one.
      ASSERT_EQ(equal, EqualsIgnoreCase(std::string("x") + ca + "Y", std::string("X") + cb + "y"))
          << a << " " << b;
    }
  }
}

TEST(Collation, LocaleCompare) {
  struct Case {
    std::int32_t collation;
    // The sharp s and the u-umlaut in the rows are written in octal: a hex escape takes in every
    // hex digit that follows, so the e after the sharp s would become part of it.
    const char* a;
    const char* b;
    bool ignore_case;
    std::int32_t max_length;
    // The locale order puts lower case first, so "abc" against "ABC" gives -1 where the binary
    // comparison gives 1. With accents ignored, the umlaut counts as a plain u in the German
    // order, and "Muller" sorts after "Mueller" because l follows e; in the phone-book order it
    // equals "ue".
    int expected;
  } cases[] = {
      {kENU, "a", "B", false, 0, -1},  // the binary order would put B first
      {kENU, "abc", "ABC", false, 0, -1},
      {kENU, "abc", "ABC", true, 0, 0},
      {kENU | kCI, "abc", "ABC", false, 0, 0},
      {kENU, "r\xE9sum\xE9", "resume", false, 0, 1},
      {kENU | kAI, "r\xE9sum\xE9", "resume", false, 0, 0},
      {kENU | kAI, "R\xE9sum\xE9", "resume", false, 0, 1},
      {kENU | kAI | kCI, "R\xE9sum\xE9", "resume", false, 0, 0},
      {kENU, "abc  ", "abc", false, 0, 0},
      {kENU, "abcd", "abcx", false, 3, 0},
      {kENU, "abc", "abc  ", false, 5, -1},
      {kDEU | kAI, "stra\337e", "strasse", false, 0, 0},
      {kDEP | kAI, "M\374ller", "Mueller", false, 0, 0},
      {kDEU | kAI, "M\374ller", "Mueller", false, 0, 1},  // u-umlaut is no "ue" here
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, CollationCompare(c.collation, c.a, c.b, c.ignore_case, c.max_length))
        << std::hex << c.collation << " " << c.a << " / " << c.b;
}

TEST(Collation, LocaleWithoutCollatorGivesMinusTwo) {
  // The two texts are equal, yet the result is not 0: -2 lies outside the usual -1, 0 and 1, so a
  // caller that tests only for a negative result would take it for "less".
  EXPECT_EQ(-2, CollationCompare(0x0FFF, "a", "a", false, 0));
}

TEST(Collation, CaseMapping) {
  EXPECT_EQ("ABC\x9F\xDF", UpperCaseBinary("abc\xFF\xDF"));
  EXPECT_EQ("ABC\x9F\xDF", CollationUpperCase(kCI, "abc\xFF\xDF"));
  EXPECT_EQ("abc\xFF", CollationLowerCase(kCollationBinary, "ABC\x9F"));
  // The sharp s stays one byte under the German collation too and does not become "SS", so the
  // length is kept.
  EXPECT_EQ("STRA\337E", CollationUpperCase(kDEU, "stra\337e"));
  EXPECT_EQ("\xE9t\xE9", CollationLowerCase(kENU | kCI, "\xC9T\xC9"));
}

TEST(Collation, SplitCollationName) {
  struct Case {
    const char* name;
    const char* locale;
    // The suffixes may come in any order, in lower case or twice, while the locale part keeps the
    // case it was written in.
    bool ci, ai, ki, wi;
  } cases[] = {
      {"DEU_CI_AI", "DEU", true, true, false, false},
      {"ANSI", "ANSI", false, false, false, false},
      {"enu_ci", "enu", true, false, false, false},
      {"JPN_WI_KI_AI_CI", "JPN", true, true, true, true},
      {"ENU_CI_CI", "ENU", true, false, false, false},
  };
  for (const Case& c : cases) {
    const TKVNCollationName n = SplitCollationName(c.name);
    EXPECT_EQ(c.locale, n.Locale) << c.name;
    EXPECT_EQ(c.ci, n.CaseInsensitive) << c.name;
    EXPECT_EQ(c.ai, n.AccentInsensitive) << c.name;
    EXPECT_EQ(c.ki, n.KanaInsensitive) << c.name;
    EXPECT_EQ(c.wi, n.WidthInsensitive) << c.name;
  }
}

TEST(Collation, BuildCollationNameRoundTrips) {
  TKVNEnvironment env;
  EXPECT_EQ("ANSI_CI", BuildCollationName(env, kCI));
  EXPECT_EQ("DEU_CI_AI", BuildCollationName(env, kDEU | kAI | kCI));
  EXPECT_EQ("DEP", BuildCollationName(env, kDEP));
  // 0xF00000 sets the four flag bits 20 to 23 at once, which shows the fixed order in which the
  // suffixes are written.
  EXPECT_EQ("JPN_CI_AI_KI_WI", BuildCollationName(env, 1041 | 0xF00000));

  const std::int32_t collation = kDEU | kCI | kAI;
  const TKVNCollationName split = SplitCollationName(BuildCollationName(env, collation));
  // The split gives only the abbreviation, so the number is looked up in the locale list and the
  // flags are added back. If no locale matched, the number would stay 0 and the final comparison
  // would fail.
  std::int32_t rebuilt = 0;
  for (const TKVNLocale& l : env.Locales())
    if (l.Abbreviation == split.Locale) rebuilt = l.LocaleID;
  if (split.CaseInsensitive) rebuilt |= kCI;
  if (split.AccentInsensitive) rebuilt |= kAI;
  EXPECT_EQ(collation, rebuilt);
}

}  // namespace
}  // namespace kvn
