// The SQL text side of a compiled expression: the text the parser reads, the statement
// terminator, the position of the text inside a larger one, and the one way every syntax and
// validation error leaves it, engine error 700 with its line and column. The prepare life
// cycle, the binding hooks and the optimiser passes build on this class.
#ifndef DBENGINE_SQL_COMPILED_EXPR_H
#define DBENGINE_SQL_COMPILED_EXPR_H

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/sql/expr_token.h"

namespace kvn {

inline constexpr std::int32_t kSyntaxErrorCode = 700;

class TKVNCompiledExpr : public TKVNExpr {
 public:
  TKVNCompiledExpr() = default;

  const std::string& SQLText() const { return sql_text_; }
  std::int32_t SQLLength() const { return sql_length_; }
  // A text that differs from the current one (case-sensitively) replaces it and calls
  // TextChanged. Texts too long for the parser's 32-bit positions are refused with
  // std::length_error.
  void SetText(std::string_view text);

  // Raises EKVNException 700 "An error was found in the <description> at line L and column C
  // (<text>)"; StatementLine and StatementColumn, when not 0, replace line and column.
  void RaiseError(const std::string& text, std::int32_t line, std::int32_t column) override;

  char Terminator = ';';           // read by the statement grammar
  std::int32_t StatementLine = 0;  // where this text starts inside a script, 0 when alone
  std::int32_t StatementColumn = 0;

 protected:
  virtual void TextChanged() {}

 private:
  std::string sql_text_;
  std::int32_t sql_length_ = 0;  // kept in step with sql_text_
};

}  // namespace kvn

#endif  // DBENGINE_SQL_COMPILED_EXPR_H
