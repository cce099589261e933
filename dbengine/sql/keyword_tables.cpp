// The keyword tables. Their order is checked when the program is compiled, with the same
// byte order the run-time search uses on upper-case ASCII words, so a word added out of place
// cannot silently become unfindable.
#include "dbengine/sql/keyword_tables.h"

#include <algorithm>
#include <array>

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/collation.h"

namespace kvn {
namespace {

constexpr TKVNKeyword kFunctionWords[] = {
    {"ABORTED", 17},
    {"ABS", 18},
    {"ACOS", 19},
    {"ALLTRIM", 102},
    {"ASIN", 20},
    {"ATAN", 21},
    {"ATAN2", 22},
    {"AVG", 23},
    {"BOF", 24},
    {"CARDINALITY", 25},
    {"CASE", 63},
    {"CAST", 28},
    {"CEIL", 29},
    {"CEILING", 29},
    {"CHARACTER_LENGTH", 68},
    {"CHAR_LENGTH", 68},
    {"COALESCE", 30},
    {"COLUMNCOUNT", 31},
    {"COLUMNNAME", 32},
    {"CONCAT", 33},
    {"COS", 34},
    {"COT", 35},
    {"COUNT", 36},
    {"CURRENT_COMPUTER", 37},
    {"CURRENT_DATABASE", 38},
    {"CURRENT_DATE", 39},
    {"CURRENT_GUID", 40},
    {"CURRENT_TIME", 41},
    {"CURRENT_TIMESTAMP", 42},
    {"CURRENT_USER", 43},
    {"CURRENT_VERSION", 44},
    {"DEGREES", 45},
    {"EOF", 46},
    {"ERRORCODE", 47},
    {"ERRORMSG", 48},
    {"EXISTS", 49},
    {"EXP", 50},
    {"EXTRACT", 51},
    {"FLOOR", 62},
    {"IF", 65},
    {"IFNULL", 64},
    {"INTRANSACTION", 66},
    {"LCASE", 73},
    {"LEFT", 67},
    {"LENGTH", 68},
    {"LIST", 69},
    {"LN", 71},
    {"LOADINGUPDATES", 70},
    {"LOG", 71},
    {"LOG10", 72},
    {"LOWER", 73},
    {"LTRIM", 103},
    {"MAX", 74},
    {"MIN", 75},
    {"NULLIF", 76},
    {"OCCURS", 77},
    {"OPERATION", 78},
    {"PI", 79},
    {"POS", 80},
    {"POSITION", 80},
    {"POWER", 81},
    {"QUOTEDSTR", 82},
    {"RADIANS", 83},
    {"RAND", 84},
    {"REPEAT", 85},
    {"REPLACE", 86},
    {"RIGHT", 87},
    {"ROUND", 88},
    {"ROWCOUNT", 89},
    {"ROWSAFFECTED", 90},
    {"RTRIM", 104},
    {"RUNSUM", 91},
    {"SENSITIVE", 92},
    {"SIGN", 93},
    {"SIN", 94},
    {"SQRT", 95},
    {"STDDEV", 96},
    {"SUBSTR", 97},
    {"SUBSTRING", 97},
    {"SUM", 98},
    {"TAN", 100},
    {"TRIM", 101},
    {"TRUNC", 105},
    {"TRUNCATE", 105},
    {"UCASE", 107},
    {"UPPER", 107},
};

constexpr TKVNKeyword kStatementWords[] = {
    {"ALTER", 211},   {"BACKUP", 212},     {"COPY", 214},      {"CREATE", 215}, {"DELETE", 216},
    {"DISABLE", 218}, {"DISCONNECT", 219}, {"DROP", 220},      {"EMPTY", 221},  {"ENABLE", 222},
    {"EXPORT", 223},  {"GRANT", 225},      {"IMPORT", 228},    {"INSERT", 229}, {"LOAD", 230},
    {"MIGRATE", 231}, {"OPTIMIZE", 232},   {"PUBLISH", 233},   {"REMOVE", 234}, {"RENAME", 235},
    {"REPAIR", 237},  {"RESTORE", 239},    {"REVOKE", 240},    {"SAVE", 243},   {"SELECT", 244},
    {"SET", 245},     {"TABLE", 244},      {"UNPUBLISH", 247}, {"UPDATE", 248}, {"VERIFY", 250},
};

constexpr TKVNKeyword kProceduralWords[] = {
    {"ABORT", 178},    {"CALL", 179},    {"CASE", 180},    {"CLOSE", 181},     {"COMMIT", 182},
    {"DECLARE", 183},  {"DELETE", 184},  {"EXECUTE", 185}, {"FETCH", 187},     {"IF", 189},
    {"INSERT", 190},   {"ITERATE", 191}, {"LEAVE", 192},   {"LOOP", 193},      {"OPEN", 194},
    {"PREPARE", 195},  {"RAISE", 196},   {"REFRESH", 197}, {"REPEAT", 198},    {"RETRY", 199},
    {"ROLLBACK", 201}, {"SET", 202},     {"START", 206},   {"UNPREPARE", 207}, {"UPDATE", 208},
    {"USE", 209},      {"WHILE", 210},
};

static_assert(std::size(kFunctionWords) == kFunctionKeywordCount);
static_assert(std::size(kStatementWords) == kStatementKeywordCount);
static_assert(std::size(kProceduralWords) == kProceduralKeywordCount);

constexpr bool WordBefore(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  return a.size() < b.size();
}

template <std::size_t N>
constexpr bool IsSorted(const TKVNKeyword (&table)[N]) {
  for (std::size_t i = 1; i < N; ++i)
    if (!WordBefore(table[i - 1].Word, table[i].Word)) return false;
  return true;
}

static_assert(IsSorted(kFunctionWords));
static_assert(IsSorted(kStatementWords));
static_assert(IsSorted(kProceduralWords));

// The search upper-cases the sought word and compares it with the table's words as they
// stand, so every table word must be its own upper case: A to Z, digits and underscores.
template <std::size_t N>
constexpr bool IsUpperCase(const TKVNKeyword (&table)[N]) {
  for (const TKVNKeyword& keyword : table)
    for (const char c : keyword.Word)
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

static_assert(IsUpperCase(kFunctionWords));
static_assert(IsUpperCase(kStatementWords));
static_assert(IsUpperCase(kProceduralWords));

template <std::size_t N>
constexpr std::size_t LongestWord(const TKVNKeyword (&table)[N]) {
  std::size_t longest = 0;
  for (const TKVNKeyword& keyword : table) longest = std::max(longest, keyword.Word.size());
  return longest;
}

constexpr std::size_t kLongestKeyword = std::max(
    {LongestWord(kFunctionWords), LongestWord(kStatementWords), LongestWord(kProceduralWords)});

// The lengths of a table's words by their first character: bit n of shapes[c] is set when a
// word of n characters starts with c. Most names the parser meets (columns starting with an
// underscore, one-letter correlation names) start no word of their length, and are told so
// without a search.
using WordShapes = std::array<std::uint64_t, 256>;
static_assert(kLongestKeyword < 64);

template <std::size_t N>
constexpr WordShapes ShapesOf(const TKVNKeyword (&table)[N]) {
  WordShapes shapes{};
  for (const TKVNKeyword& keyword : table)
    shapes[static_cast<unsigned char>(keyword.Word[0])] |= std::uint64_t{1}
                                                           << keyword.Word.size();
  return shapes;
}

constexpr WordShapes kFunctionShapes = ShapesOf(kFunctionWords);
constexpr WordShapes kStatementShapes = ShapesOf(kStatementWords);
constexpr WordShapes kProceduralShapes = ShapesOf(kProceduralWords);

// The shapes of one of the tables above; nil for another table.
const WordShapes* ShapesFor(std::span<const TKVNKeyword> table) {
  if (table.data() == std::data(kFunctionWords)) return &kFunctionShapes;
  if (table.data() == std::data(kStatementWords)) return &kStatementShapes;
  if (table.data() == std::data(kProceduralWords)) return &kProceduralShapes;
  return nullptr;
}

}  // namespace

std::span<const TKVNKeyword> FunctionKeywords() { return kFunctionWords; }
std::span<const TKVNKeyword> StatementKeywords() { return kStatementWords; }
std::span<const TKVNKeyword> ProceduralKeywords() { return kProceduralWords; }

std::uint8_t FindKeywordCode(std::span<const TKVNKeyword> table, std::string_view word) {
  // Every name the parser meets is sought here, column names among them: the word loses its
  // trailing blanks and is upper-cased once, and a word longer than every keyword is none.
  const auto length = static_cast<std::size_t>(TrimmedLength(word));
  if (length == 0 || length > kLongestKeyword) return 0;
  const char* up = UpCaseLatin1Table();
  const WordShapes* shapes = ShapesFor(table);
  const auto first = static_cast<unsigned char>(up[static_cast<unsigned char>(word[0])]);
  if (shapes != nullptr && ((*shapes)[first] & (std::uint64_t{1} << length)) == 0) return 0;
  char upper[kLongestKeyword];
  for (std::size_t i = 0; i < length; ++i) upper[i] = up[static_cast<unsigned char>(word[i])];
  const std::string_view sought(upper, length);
  std::int32_t lo = 0;
  std::int32_t hi = static_cast<std::int32_t>(table.size()) - 1;
  while (lo <= hi) {
    const std::int32_t mid = (lo + hi) / 2;
    // Bytes compare unsigned, as in the order the tables are checked in.
    const int order = table[static_cast<std::size_t>(mid)].Word.compare(sought);
    if (order < 0)
      lo = mid + 1;
    else if (order > 0)
      hi = mid - 1;
    else
      return table[static_cast<std::size_t>(mid)].Code;
  }
  return 0;
}

}  // namespace kvn
