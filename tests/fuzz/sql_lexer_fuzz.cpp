// The SQL lexer over any text: every token is read to the end or to the lexer's own 700 error.
// A finding is a crash, a sanitizer report, another exception, or a token that does not move
// forward (a loop that would never end).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kvn::TKVNCompiledExpr expression;
  expression.SetText(text);
  kvn::TKVNExprParser parser;
  try {
    parser.Initialize(expression);
    std::int32_t last = 0;
    while (parser.TokenKind() != kvn::kTokenEnd) {
      // Moving past an unreadable token raises its error.
      if (parser.TokenKind() == kvn::kTokenError) parser.NextToken();
      if (parser.TokenStart() <= last) __builtin_trap();
      last = parser.TokenStart();
      (void)parser.TokenText();
      parser.NextToken();
    }
  } catch (const kvn::EKVNException&) {
  }
  return 0;
}
