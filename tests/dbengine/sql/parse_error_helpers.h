// What the grammar tests read from a 700 error: the parser's own message without the
// expression's wrapping, and the line and column it names; and a parser started on a statement
// text of its own.
#ifndef TESTS_DBENGINE_SQL_PARSE_ERROR_HELPERS_H
#define TESTS_DBENGINE_SQL_PARSE_ERROR_HELPERS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/parse_options.h"

namespace kvn::test {

struct ParseError {
  std::string message;  // the parser's own text, without the expression's wrapping
  int line = 0;
  int column = 0;
};

inline std::string Unwrapped(const std::string& message) {
  const std::size_t open = message.find(" (");
  if (open == std::string::npos || message.back() != ')') return message;
  return message.substr(open + 2, message.size() - open - 3);
}

// Runs the parse, which must fail with a syntax error.
template <typename Run>
ParseError ErrorOf(Run&& run) {
  try {
    TKVNExprToken* tree = run();
    FreeTree(tree);
  } catch (const EKVNException& e) {
    EXPECT_EQ(kSyntaxErrorCode, e.ErrorCode());
    return {Unwrapped(e.ErrorMsg()), e.ErrorLine(), e.ErrorColumn()};
  }
  ADD_FAILURE() << "no error";
  return {};
}

// A parser started on a text of its own.
struct Statement {
  explicit Statement(std::string_view text, char terminator = ';') {
    expression.Terminator = terminator;
    expression.SetText(text);
    parser.Initialize(expression);
  }
  TKVNCompiledExpr expression;
  TKVNExprParser parser;
};

inline TKVNExprToken* ParseStatementText(std::string_view text,
                                         std::int32_t options = kSessionStatementOptions) {
  Statement statement(text);
  return statement.parser.ParseStatement(options);
}

inline ParseError StatementErrorOf(std::string_view text,
                                   std::int32_t options = kSessionStatementOptions,
                                   char terminator = ';') {
  SCOPED_TRACE(text);
  Statement statement(text, terminator);
  return ErrorOf([&] { return statement.parser.ParseStatement(options); });
}

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_SQL_PARSE_ERROR_HELPERS_H
