#include "dbengine/foundation/pattern_match.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/collation.h"

namespace kvn {
namespace {

// A text of fewer than most characters drawn from the first alphabet_size of the alphabet.
std::string RandomText(std::mt19937& random, const char* alphabet, int alphabet_size, int most) {
  std::string s(random() % most, ' ');
  for (char& c : s) c = alphabet[random() % alphabet_size];
  return s;
}

bool Like(std::string_view value, std::string_view pattern, std::int32_t collation = 0) {
  return LikeMatch(collation, value, pattern, '%', '_', '\\');
}

TEST(PatternMatch, LikeUnderTheBinaryCollation) {
  struct Case {
    const char* value;
    const char* pattern;
    bool expected;
  } cases[] = {
      {"abc", "a%", true},       {"abc", "a_c", true},     {"abc", "%c", true},
      {"abc", "___", true},      {"ab", "a%%b", true},     {"abc", "ab", false},
      {"abc", "__", false},      {"abc", "____", false},   {"abc", "%b", false},
      {"abc", "%b%", true},      {"abcbc", "%bc", true},   {"abcbd", "%bc", false},
      {"aXbYc", "a%b%c", true},  {"aXbYd", "a%b%c", false}, {"", "%", true},
      {"abc", "ABC", false},     {"a%", "a\\%", true},     {"ab", "a\\%", false},
      {"a_", "a\\_", true},      {"ab", "a\\_", false},    {"a\\b", "a\\\\b", true},
      {"100%", "%\\%", true},    {"100", "%\\%", false},   {"ab\\", "ab\\", true},
      // Standard semantics for empty patterns and trailing wildcards.
      {"", "", true},            {"a", "", false},         {"abc", "abc%%", true},
      {"", "%%", true},          {"abc", "abc%%%", true},  {"abc", "abc%_", false},
      {"abc", "abc%\\%", false}, {"abc%", "abc%\\%", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Like(c.value, c.pattern)) << c.value << " LIKE " << c.pattern;
}

TEST(PatternMatch, LikeCaseFollowsBit20) {
  EXPECT_FALSE(Like("ABC", "a%"));
  EXPECT_TRUE(Like("ABC", "a%", kCollationCaseInsensitive));
  EXPECT_TRUE(Like("\x9F", "\xFF", kCollationCaseInsensitive));
  EXPECT_FALSE(Like("\xE9", "e", kCollationCaseInsensitive | kCollationAccentInsensitive));
}

TEST(PatternMatch, LikeWithoutWildcardsOrEscape) {
  EXPECT_TRUE(LikeMatch(0, "a%c", "a%c", 0, 0, 0));
  EXPECT_FALSE(LikeMatch(0, "abc", "a%c", 0, 0, 0));
  EXPECT_TRUE(LikeMatch(0, "a\\c", "a\\_", '%', '_', 0));
  // CONTAINS hands "*" as its only wildcard.
  EXPECT_TRUE(LikeMatch(0, "database", "data*", '*', 0, 0));
  EXPECT_FALSE(LikeMatch(0, "data_", "data_x", '*', 0, 0));
}

TEST(PatternMatch, LikeUnderLocaleCollations) {
  const std::int32_t german_ai = 1031 | kCollationAccentInsensitive;
  // One character matches a two-character expansion, both ways.
  EXPECT_TRUE(Like("stra\337e", "strasse", german_ai));
  EXPECT_TRUE(Like("strasse", "stra\337e", german_ai));
  EXPECT_TRUE(Like("Strasse", "stra\xDF%", german_ai | kCollationCaseInsensitive));
  EXPECT_FALSE(Like("Strasse", "stra\xDF%", german_ai));
  EXPECT_FALSE(Like("stra\337e", "strasse"));  // never under the binary collation
  EXPECT_TRUE(Like("R\xC9SUM\xC9", "r\xE9sum_", 1033 | kCollationCaseInsensitive));
  EXPECT_TRUE(Like("resume", "r\xE9sum%", 1033 | kCollationAccentInsensitive));
  EXPECT_FALSE(Like("resume", "r\xE9sum%", 1033));
  EXPECT_TRUE(Like("", "", 1033));
  EXPECT_TRUE(Like("abc", "abc%%", 1033));
}

// Standard LIKE over "%" and "_" by dynamic programming, as the yardstick.
bool ReferenceLike(const std::string& v, const std::string& p) {
  std::vector<std::vector<bool>> m(v.size() + 1, std::vector<bool>(p.size() + 1, false));
  m[0][0] = true;
  for (std::size_t j = 1; j <= p.size(); ++j) m[0][j] = m[0][j - 1] && p[j - 1] == '%';
  for (std::size_t i = 1; i <= v.size(); ++i)
    for (std::size_t j = 1; j <= p.size(); ++j) {
      if (p[j - 1] == '%')
        m[i][j] = m[i][j - 1] || m[i - 1][j];
      else
        m[i][j] = m[i - 1][j - 1] && (p[j - 1] == '_' || p[j - 1] == v[i - 1]);
    }
  return m[v.size()][p.size()];
}

TEST(PatternMatch, LikeAgreesWithStandardSemantics) {
  std::mt19937 random(20240611);
  auto make = [&](const char* alphabet, int alphabet_size) {
    std::string s(random() % 7, ' ');
    for (char& c : s) c = alphabet[random() % alphabet_size];
    return s;
  };
  for (int n = 0; n < 20000; ++n) {
    const std::string value = make("ab", 2);
    const std::string pattern = make("ab%_", 4);
    ASSERT_EQ(ReferenceLike(value, pattern), Like(value, pattern))
        << "'" << value << "' LIKE '" << pattern << "'";
  }
}

// A retry after a many-wildcard moves straight to where the character after it matches.
TEST(PatternMatch, LikeRetriesAfterAWildcard) {
  struct Case {
    const char* value;
    const char* pattern;
    std::int32_t collation;
    bool expected;
  } cases[] = {
      {"xx printer xx printer invoice yy", "%printer invoice%", 0, true},
      {"xx printer xx printer invoicf yy", "%printer invoice%", 0, false},
      {"PRINTER INVOICE", "%printer invoice%", 0, false},
      {"a PRINTER Invoice", "%printer invoice%", kCollationCaseInsensitive, true},
      {"a PRINTER Invoicf", "%printer invoice%", kCollationCaseInsensitive, false},
      {"zzz%q", "%\\%q", 0, true},        {"zzzq", "%\\%q", 0, false},
      {"zzzq", "%%%q", 0, true},           {"zzzq", "%_q", 0, true},
      {"q", "%_q", 0, false},              {"abcabd", "%abd", 0, true},
      {"abcab", "%abd", 0, false},         {"ab", "%b%b", 0, false},
      {"", "%a", 0, false},                {"a", "%a%", 0, true},
      {"x\\y", "%\\\\y", 0, true},     {"x\\", "%\\", 0, true},
      // The plain characters after a wildcard are sought together, up to the next wildcard or
      // escape, overlapping a near miss, running past the value's end, in either case.
      {"aaab", "%aab", 0, true},           {"aab", "%aaab", 0, false},
      {"xab%c", "%ab\\%c", 0, true},     {"xabc", "%ab\\%c", 0, false},
      {"ab cab_d", "%ab_d", 0, true},      {"abxd", "%ab_d%", 0, true},
      {"xxAbC", "%abc", kCollationCaseInsensitive, true},
      {"xxAbD abc", "%abc", kCollationCaseInsensitive, true},
      {"xxAb", "%abc", kCollationCaseInsensitive, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Like(c.value, c.pattern, c.collation))
        << c.value << " LIKE " << c.pattern;
  // Long values, where most retries are skipped, against the yardstick, with either case.
  std::mt19937 random(118);
  for (int n = 0; n < 5000; ++n) {
    const std::string value = RandomText(random, "abAB", 4, 24);
    const std::string pattern = RandomText(random, "aAb%_", 5, 8);
    ASSERT_EQ(ReferenceLike(value, pattern), Like(value, pattern))
        << "'" << value << "' LIKE '" << pattern << "'";
    std::string upper_value = value, upper_pattern = pattern;
    for (std::string* text : {&upper_value, &upper_pattern})
      for (char& c : *text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(ReferenceLike(upper_value, upper_pattern),
              Like(value, pattern, kCollationCaseInsensitive))
        << "'" << value << "' LIKE '" << pattern << "', either case";
  }
}

// A pattern read once answers as LikeMatch does, for values and patterns with runs of plain
// characters between wildcards and escapes, under the binary collation in either case and
// under a locale one.
TEST(PatternMatch, APatternReadOnceAnswersAsLikeMatch) {
  std::mt19937 random(4118);
  const std::int32_t collations[] = {0, kCollationCaseInsensitive, 1031 | kCollationAccentInsensitive};
  for (int n = 0; n < 3000; ++n) {
    const std::string pattern = RandomText(random, "abAB%_\\", 7, 10);
    for (const std::int32_t collation : collations) {
      const TKVNLikePattern once(collation, pattern, '%', '_', '\\');
      for (int k = 0; k < 4; ++k) {
        const std::string value = RandomText(random, "abAB%_\\", 7, 20);
        ASSERT_EQ(LikeMatch(collation, value, pattern, '%', '_', '\\'), once.Matches(value))
            << "'" << value << "' LIKE '" << pattern << "' under " << collation;
      }
    }
  }
}

// Patterns that seek one plain run (wildcards, the run, then wildcards or the end) answer as
// LikeMatch does, beside near shapes that must still be walked: a one-character wildcard, an
// escape or a wildcard inside, no leading wildcard.
TEST(PatternMatch, APatternOfOnePlainRunAnswersAsLikeMatch) {
  std::mt19937 random(4119);
  const char* const patterns[] = {"%ab%", "%%aB%%", "%b", "%%Ab", "%a%",  "%abba%", "%a_b%",
                                  "%a\\%b%", "%a%b%", "ab%",  "%ab_", "%ab\\%", "%",      "%%"};
  const std::int32_t collations[] = {0, kCollationCaseInsensitive, 1031 | kCollationAccentInsensitive};
  for (const char* pattern : patterns) {
    for (const std::int32_t collation : collations) {
      const TKVNLikePattern once(collation, pattern, '%', '_', '\\');
      for (int k = 0; k < 200; ++k) {
        const std::string value = RandomText(random, "abAB%_", 6, 12);
        ASSERT_EQ(LikeMatch(collation, value, pattern, '%', '_', '\\'), once.Matches(value))
            << "'" << value << "' LIKE '" << pattern << "' under " << collation;
      }
    }
  }
}

TEST(PatternMatch, Wildcards) {
  struct Case {
    const char* text;
    const char* pattern;
    bool case_sensitive;
    bool expected;
  } cases[] = {
      {"127.0.0.1", "127.*", true, true},
      {"127.0.0.1", "127.0.0.1", true, true},
      {"127.0.0.1", "127.0.0.2", true, false},
      {"127.0.0.1", "*.1", true, true},
      {"127.0.0.1", "*.2", true, false},
      {"10.1.2.3", "*.*.*.*", true, true},
      {"10.1.2", "*.*.*.*", true, false},
      {"host", "", true, false},   // an empty pattern matches nothing
      {"", "", true, false},
      {"", "*", true, true},
      {"abc", "abc**", true, true},
      {"a_c", "a_c", true, true},  // no one-character wildcard
      {"abc", "a_c", true, false},
      {"a*c", "a\\*c", true, true},
      {"abc", "a\\*c", true, false},
      {"HOST", "host", true, false},
      {"HOST", "ho*", false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, WildcardMatch(c.text, c.pattern, '\\', c.case_sensitive))
        << c.text << " ~ " << c.pattern;
}

TEST(PatternMatch, PrefixPatterns) {
  struct Case {
    const char* pattern;
    char escape;
    bool is_prefix;
    const char* stripped;  // null: StripPrefixPattern gives 0 and leaves the pattern
  } cases[] = {
      {"abc*", 0, true, "abc"},
      {"abc***", 0, true, "abc"},
      {"***", 0, true, ""},
      {"abc", 0, false, nullptr},
      {"", 0, false, nullptr},
      {"a*c*", 0, false, "a*c"},
      {"a\\*c*", '\\', false, "a*c"},   // an escaped wildcard before the run: answered no
      {"ab\\c*", '\\', true, "abc"},    // an escaped literal
      {"ab\\**", '\\', false, "ab*"},   // an escaped wildcard in the run stays a literal
      {"ab\\*", '\\', false, "ab*"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.is_prefix, IsPrefixPattern(c.pattern, '*', c.escape)) << c.pattern;
    std::string pattern = c.pattern;
    const std::int32_t n = StripPrefixPattern(pattern, '*', c.escape);
    if (c.stripped == nullptr) {
      EXPECT_EQ(0, n) << c.pattern;
      EXPECT_EQ(c.pattern, pattern);
    } else {
      EXPECT_EQ(c.stripped, pattern) << c.pattern;
      EXPECT_EQ(static_cast<std::int32_t>(pattern.size()), n) << c.pattern;
    }
  }
}

}  // namespace
}  // namespace kvn
