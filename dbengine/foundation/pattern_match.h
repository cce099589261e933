// Pattern matching on engine text: SQL LIKE under a collation, the "*" wildcard lists of
// allowed and blocked addresses, and the test that lets an index range over a literal prefix
// serve a pattern. A wildcard or escape character of 0 means none.
#ifndef DBENGINE_FOUNDATION_PATTERN_MATCH_H
#define DBENGINE_FOUNDATION_PATTERN_MATCH_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// Standard LIKE: '' LIKE '' holds and trailing many-wildcards match an empty remainder. Under
// a locale collation one character may match a two-character expansion (sharp s and ss).
bool LikeMatch(std::int32_t collation, std::string_view value, std::string_view pattern,
               char many_wildcard, char one_wildcard, char escape);

// A LIKE pattern read once for the many values it is matched with: LikeMatch's answers, without
// reading the pattern's shape again for each value.
class TKVNLikePattern {
 public:
  TKVNLikePattern(std::int32_t collation, std::string pattern, char many_wildcard,
                  char one_wildcard, char escape);
  bool Matches(std::string_view value) const;

 private:
  // Patterns that only ask where one run of plain characters lies in the value, under a
  // collation that compares one character with one: that run sought in the value, or
  // compared with its end, without the walk.
  enum class Shape : std::uint8_t { Walked, Contains, EndsWith };

  std::int32_t collation_;
  std::string pattern_;
  char many_;
  char one_;
  char escape_;
  // For each 1-based offset of a plain character (no wildcard nor escape), one past its run.
  std::vector<std::uint32_t> plain_ends_;
  Shape shape_ = Shape::Walked;
  // Where the plain run of a Contains or EndsWith pattern lies in pattern_.
  std::size_t run_at_ = 0;
  std::size_t run_size_ = 0;
};

// "*" matches any run of characters; an empty pattern matches nothing.
bool WildcardMatch(std::string_view text, std::string_view pattern, char escape,
                   bool case_sensitive);

// Whether the pattern is literal characters followed by unescaped many-wildcards only.
bool IsPrefixPattern(std::string_view pattern, char many_wildcard, char escape);
// Cuts such a pattern to its literal prefix, escapes removed; returns the new length, or 0
// (pattern unchanged) when it does not end with the many-wildcard.
std::int32_t StripPrefixPattern(std::string& pattern, char many_wildcard, char escape);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_PATTERN_MATCH_H
