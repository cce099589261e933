// What the grammar tests read from a 700 error: the parser's own message without the
// expression's wrapping, and the line and column it names.
#ifndef TESTS_DBENGINE_SQL_PARSE_ERROR_HELPERS_H
#define TESTS_DBENGINE_SQL_PARSE_ERROR_HELPERS_H

#include <gtest/gtest.h>

#include <string>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/expr_token.h"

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

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_SQL_PARSE_ERROR_HELPERS_H
