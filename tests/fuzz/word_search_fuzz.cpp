// The words a user types into the manual's search fields: the input is split at zero bytes
// into "all of these words", "any of these", the exact phrase and "none of these words". A
// finding is a crash, a condition in which a typed word leaves its string literal (outside
// the literals only the condition's own words may stand), or a phrase pattern with a LIKE
// wildcard that is not escaped, other than the two around the phrase.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "manual/manual_schema.h"
#include "manual/word_search.h"

namespace {

// The condition with every complete literal taken out; false when a literal does not close.
// Each literal's text is kept in literals.
bool StripLiterals(const std::string& sql, std::string& rest, std::vector<std::string>& literals) {
  std::size_t i = 0;
  while (i < sql.size()) {
    if (sql[i] != '\'') {
      rest += sql[i++];
      continue;
    }
    std::string literal;
    ++i;
    for (;;) {
      if (i >= sql.size()) return false;
      if (sql[i] == '\'') {
        if (i + 1 < sql.size() && sql[i + 1] == '\'') {
          literal += '\'';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      literal += sql[i++];
    }
    literals.push_back(literal);
    rest += " L ";
  }
  return true;
}

bool OnlyOwnWords(const std::string& rest) {
  static const std::set<std::string> allowed = {"L",    "AND",     "OR",   "NOT",  "D._Document", "CONTAINS",
                                                "DOES", "CONTAIN", "LIKE", "ESCAPE", "_Developer"};
  std::string word;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    const char c = i < rest.size() ? rest[i] : ' ';
    if (c == ' ' || c == '(' || c == ')') {
      if (!word.empty() && allowed.count(word) == 0) return false;
      word.clear();
    } else {
      word += c;
    }
  }
  return true;
}

// A pattern's wildcards other than its first and last character come after the escape.
bool EscapedInside(const std::string& pattern) {
  if (pattern.size() < 2 || pattern.front() != '%' || pattern.back() != '%') return false;
  for (std::size_t i = 1; i + 1 < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (i + 2 >= pattern.size()) return false;
      ++i;
      continue;
    }
    if (pattern[i] == '%' || pattern[i] == '_') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && fields.size() < 4)
      fields.emplace_back();
    else
      fields.back() += static_cast<char>(data[i]);
  }
  fields.resize(4);
  const wuz::TSearchWords words{fields[0], fields[1], fields[2], fields[3]};
  const std::string condition = wuz::SearchCondition(wuz::ScopeFilter(""), words);
  std::string rest;
  std::vector<std::string> literals;
  if (!StripLiterals(condition, rest, literals) || !OnlyOwnWords(rest)) __builtin_trap();
  if (!words.phrase.empty()) {
    // The phrase's pattern and its escape character are the last two literals.
    if (literals.size() < 2 || literals.back() != "\\" || !EscapedInside(literals[literals.size() - 2]))
      __builtin_trap();
  }
  return 0;
}
