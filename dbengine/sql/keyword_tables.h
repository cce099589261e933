// The parser's keyword tables: the function names, the statement words and the procedural
// statement words, each sorted and searched without case (trailing blanks ignored), each word
// with its code. Several names may share a code. No table lists reserved words: a keyword
// counts only where the grammar asks for one.
#ifndef DBENGINE_SQL_KEYWORD_TABLES_H
#define DBENGINE_SQL_KEYWORD_TABLES_H

#include <cstdint>
#include <span>
#include <string_view>

namespace kvn {

struct TKVNKeyword {
  std::string_view Word;  // upper case
  std::uint8_t Code;
};

inline constexpr std::size_t kFunctionKeywordCount = 86;
inline constexpr std::size_t kStatementKeywordCount = 30;
inline constexpr std::size_t kProceduralKeywordCount = 27;

std::span<const TKVNKeyword> FunctionKeywords();    // codes 17..107
std::span<const TKVNKeyword> StatementKeywords();   // codes 211..250
std::span<const TKVNKeyword> ProceduralKeywords();  // codes 178..210

// The code of the word in the table by binary search; 0 when absent.
std::uint8_t FindKeywordCode(std::span<const TKVNKeyword> table, std::string_view word);

}  // namespace kvn

#endif  // DBENGINE_SQL_KEYWORD_TABLES_H
