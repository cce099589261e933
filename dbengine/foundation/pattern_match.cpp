// LIKE and wildcard matching. One matcher serves both: it walks value and pattern from the
// front and keeps a single restart point, the last many-wildcard, which swallows one more
// value character on each retry. Under a locale collation a character may also match two
// (value or pattern) characters; the binary collation never matches across lengths.
#include "dbengine/foundation/pattern_match.h"

#include <string_view>
#include <utility>

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/collation.h"

namespace kvn {
namespace {

// Byte equality, optionally through the Latin-1 case table: what the binary collation's
// comparisons of one character against one come to.
struct BinaryChars {
  const char* up;  // the Latin-1 upper-case table, or null to compare bytes as they are
  bool One(const char* v, const char* p) const {
    if (up == nullptr) return *v == *p;
    return up[static_cast<unsigned char>(*v)] == up[static_cast<unsigned char>(*p)];
  }
  bool OneToTwo(const char*, const char*) const { return false; }
  bool TwoToOne(const char*, const char*) const { return false; }
  // The first position of [from, end) where the n characters from p match one against one,
  // or end.
  const char* Seek(const char* from, const char* end, const char* p, std::size_t n) const {
    if (up == nullptr) {
      const std::string_view value(from, static_cast<std::size_t>(end - from));
      const std::size_t found = value.find(std::string_view(p, n));
      return found == std::string_view::npos ? end : from + found;
    }
    const char sought = up[static_cast<unsigned char>(*p)];
    for (; static_cast<std::size_t>(end - from) >= n; ++from) {
      if (up[static_cast<unsigned char>(*from)] != sought) continue;
      std::size_t i = 1;
      while (i < n && One(from + i, p + i)) ++i;
      if (i == n) return from;
    }
    return end;
  }
};

struct LocaleChars {
  std::int32_t collation;
  bool Equal(const char* v, std::int32_t nv, const char* p, std::int32_t np) const {
    return CollationCompareBuffers(collation, v, nv, p, np, false, nv > np ? nv : np) == 0;
  }
  bool One(const char* v, const char* p) const { return Equal(v, 1, p, 1); }
  bool OneToTwo(const char* v, const char* p) const { return Equal(v, 1, p, 2); }
  bool TwoToOne(const char* v, const char* p) const { return Equal(v, 2, p, 1); }
};

const char* CaseTableIf(bool ignore_case) { return ignore_case ? UpCaseLatin1Table() : nullptr; }

// A plain character of a pattern: neither wildcard nor escape.
bool IsPlain(char c, char many, char one, char escape) {
  return !(many != 0 && c == many) && !(one != 0 && c == one) && !(escape != 0 && c == escape);
}

// Whether pattern[off..] (1-based) is a run of unescaped many-wildcards.
bool OnlyManyWildcardsFrom(std::string_view pattern, std::size_t off, char many, char escape) {
  if (many == 0) return false;
  for (std::size_t i = off; i <= pattern.size(); ++i) {
    const char c = pattern[i - 1];
    if (escape != 0 && c == escape && i < pattern.size()) return false;
    if (c != many) return false;
  }
  return true;
}

template <typename Chars>
class Matcher {
 public:
  // plain_ends, when given, holds for each 1-based offset of a plain pattern character the
  // offset one past its run of plain characters.
  Matcher(std::string_view value, std::string_view pattern, char many, char one, char escape,
          Chars chars, const std::uint32_t* plain_ends = nullptr)
      : v_(value),
        p_(pattern),
        many_(many),
        one_(one),
        escape_(escape),
        chars_(chars),
        plain_ends_(plain_ends) {}

  bool Run() {
    std::size_t pos = 1;
    std::size_t off = 1;
    for (;;) {
      if (Attempt(pos, off)) return true;
      if (!has_restart_) return false;
      pos = restart_pos_;
      off = restart_off_;
      has_restart_ = false;
      if constexpr (kSeeks) SkipToLiteral(pos, off);
    }
  }

 private:
  static constexpr bool kSeeks = requires(const Chars& chars, const char* at) {
    chars.Seek(at, at, at, std::size_t{1});
  };

  // Positions are 1-based, as in the engine's description of the walk.
  char P(std::size_t off) const { return p_[off - 1]; }
  const char* VAt(std::size_t pos) const { return v_.data() + pos - 1; }
  const char* PAt(std::size_t off) const { return p_.data() + off - 1; }

  // Matches value[pos] against the literal pattern character at lit (after an escape, one past
  // off), trying one against one, one against two and two against one.
  bool Literal(std::size_t& pos, std::size_t& off, std::size_t lit) const {
    const std::size_t size = v_.size();
    const std::size_t len = p_.size();
    if (chars_.One(VAt(pos), PAt(lit))) {
      pos += 1;
      off = lit + 1;
    } else if (lit < len && chars_.OneToTwo(VAt(pos), PAt(lit))) {
      pos += 1;
      off = lit + 2;
    } else if (pos < size && chars_.TwoToOne(VAt(pos), PAt(lit))) {
      pos += 2;
      off = lit + 1;
    } else {
      return false;
    }
    return true;
  }

  // A retry from the many-wildcard at off fails at once wherever the plain characters after
  // its run do not match the value's: the retry moves to the first position they all match,
  // and on past them, with the restart the walk would have taken there, which gives the
  // walk's answer without the failed retries. Where they match nowhere, the retry starts one
  // past the value.
  void SkipToLiteral(std::size_t& pos, std::size_t& off) {
    const std::size_t size = v_.size();
    const std::size_t len = p_.size();
    if (pos > size) return;
    std::size_t lit = off + 1;
    while (lit <= len && P(lit) == many_ && !(escape_ != 0 && P(lit) == escape_ && lit < len))
      ++lit;
    if (lit > len || !IsPlain(P(lit), many_, one_, escape_)) return;
    std::size_t plain_end = lit + 1;
    if (plain_ends_ != nullptr)
      plain_end = plain_ends_[lit];
    else
      while (plain_end <= len && IsPlain(P(plain_end), many_, one_, escape_)) ++plain_end;
    const char* end = v_.data() + size;
    const char* found = chars_.Seek(VAt(pos), end, PAt(lit), plain_end - lit);
    if (found == end) {
      pos = size + 1;
      return;
    }
    const std::size_t at = static_cast<std::size_t>(found - v_.data()) + 1;
    has_restart_ = true;
    restart_pos_ = at + 1;
    restart_off_ = lit - 1;
    pos = at + (plain_end - lit);
    off = plain_end;
  }

  bool Attempt(std::size_t pos, std::size_t off) {
    const std::size_t size = v_.size();
    const std::size_t len = p_.size();
    while (off <= len) {
      const char c = P(off);
      if (off == len && many_ != 0 && c == many_) return true;
      if (off == len && one_ != 0 && c == one_) return pos == size;
      if (pos > size) return OnlyManyWildcardsFrom(p_, off, many_, escape_);
      if (escape_ != 0 && c == escape_ && off < len) {
        if (!Literal(pos, off, off + 1)) return false;
      } else if (many_ != 0 && c == many_) {
        has_restart_ = true;
        restart_pos_ = pos + 1;
        restart_off_ = off;
        off += 1;
      } else if (one_ != 0 && c == one_) {
        pos += 1;
        off += 1;
      } else if (!Literal(pos, off, off)) {
        return false;
      }
    }
    return pos > size;
  }

  std::string_view v_;
  std::string_view p_;
  char many_;
  char one_;
  char escape_;
  Chars chars_;
  const std::uint32_t* plain_ends_;
  bool has_restart_ = false;
  std::size_t restart_pos_ = 0;
  std::size_t restart_off_ = 0;
};

// LIKE under the collation, with the pattern's plain runs when they were found before.
[[gnu::always_inline]] inline bool LikeUnder(std::int32_t collation, std::string_view value,
                                             std::string_view pattern, char many, char one,
                                             char escape, const std::uint32_t* plain_ends) {
  if (CollationLocale(collation) == 0)
    return Matcher<BinaryChars>(value, pattern, many, one, escape,
                                {CaseTableIf((collation & kCollationCaseInsensitive) != 0)},
                                plain_ends)
        .Run();
  return Matcher<LocaleChars>(value, pattern, many, one, escape, {collation}).Run();
}

}  // namespace

bool LikeMatch(std::int32_t collation, std::string_view value, std::string_view pattern,
               char many_wildcard, char one_wildcard, char escape) {
  return LikeUnder(collation, value, pattern, many_wildcard, one_wildcard, escape, nullptr);
}

TKVNLikePattern::TKVNLikePattern(std::int32_t collation, std::string pattern, char many_wildcard,
                                 char one_wildcard, char escape)
    : collation_(collation),
      pattern_(std::move(pattern)),
      many_(many_wildcard),
      one_(one_wildcard),
      escape_(escape),
      plain_ends_(pattern_.size() + 2, 0) {
  for (std::size_t off = pattern_.size(); off >= 1; --off) {
    if (!IsPlain(pattern_[off - 1], many_, one_, escape_)) continue;
    const bool run_goes_on = off < pattern_.size() && IsPlain(pattern_[off], many_, one_, escape_);
    plain_ends_[off] = run_goes_on ? plain_ends_[off + 1] : static_cast<std::uint32_t>(off + 1);
  }
  // Many-wildcards, one plain run, and many-wildcards or the end.
  if (many_ == 0 || many_ == escape_ || CollationLocale(collation_) != 0) return;
  std::size_t at = 0;
  while (at < pattern_.size() && pattern_[at] == many_) ++at;
  if (at == 0 || at == pattern_.size() || plain_ends_[at + 1] == 0) return;
  const std::size_t end = plain_ends_[at + 1] - 1;
  std::size_t rest = end;
  while (rest < pattern_.size() && pattern_[rest] == many_) ++rest;
  if (rest < pattern_.size()) return;
  shape_ = end < pattern_.size() ? Shape::Contains : Shape::EndsWith;
  run_at_ = at;
  run_size_ = end - at;
}

bool TKVNLikePattern::Matches(std::string_view value) const {
  if (shape_ == Shape::Walked)
    return LikeUnder(collation_, value, pattern_, many_, one_, escape_, plain_ends_.data());
  const BinaryChars chars{CaseTableIf((collation_ & kCollationCaseInsensitive) != 0)};
  const char* run = pattern_.data() + run_at_;
  const char* end = value.data() + value.size();
  if (shape_ == Shape::Contains)
    return value.size() >= run_size_ && chars.Seek(value.data(), end, run, run_size_) != end;
  // The run sought over the value's last run_size_ bytes alone.
  return value.size() >= run_size_ && chars.Seek(end - run_size_, end, run, run_size_) != end;
}

bool WildcardMatch(std::string_view text, std::string_view pattern, char escape,
                   bool case_sensitive) {
  if (pattern.empty()) return false;
  return Matcher<BinaryChars>(text, pattern, '*', 0, escape, {CaseTableIf(!case_sensitive)}).Run();
}

bool IsPrefixPattern(std::string_view pattern, char many_wildcard, char escape) {
  if (many_wildcard == 0 || pattern.empty() || pattern.back() != many_wildcard) return false;
  std::size_t i = pattern.size();
  while (i > 0 && pattern[i - 1] == many_wildcard) {
    // An escaped wildcard in the trailing run is answered conservatively.
    if (escape != 0 && i > 1 && pattern[i - 2] == escape) return false;
    --i;
  }
  return pattern.substr(0, i).find(many_wildcard) == std::string_view::npos;
}

std::int32_t StripPrefixPattern(std::string& pattern, char many_wildcard, char escape) {
  if (many_wildcard == 0 || pattern.empty() || pattern.back() != many_wildcard) return 0;
  std::size_t i = pattern.size();
  std::string tail;
  while (i > 0 && pattern[i - 1] == many_wildcard) {
    if (escape != 0 && i > 1 && pattern[i - 2] == escape) {
      tail.insert(tail.begin(), many_wildcard);
      i -= 2;
      break;
    }
    --i;
  }
  std::string prefix;
  prefix.reserve(i + tail.size());
  for (std::size_t k = 0; k < i; ++k) {
    if (escape != 0 && pattern[k] == escape && k + 1 < i) ++k;
    prefix += pattern[k];
  }
  pattern = prefix + tail;
  return static_cast<std::int32_t>(pattern.size());
}

}  // namespace kvn
