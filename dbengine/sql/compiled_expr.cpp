// The compiled expression's text and its error report. The text's length is kept as a 32-bit
// count because every position the parser and the error messages give is one.
#include "dbengine/sql/compiled_expr.h"

#include <limits>
#include <stdexcept>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"

namespace kvn {

void TKVNCompiledExpr::SetText(std::string_view text) {
  // The parser reads one character past the end and counts positions from 1.
  constexpr std::size_t kLongestText = std::numeric_limits<std::int32_t>::max() - 2;
  if (text.size() > kLongestText) throw std::length_error("SQL text too long");
  if (text == sql_text_) return;
  sql_text_ = std::string(text);
  sql_length_ = static_cast<std::int32_t>(sql_text_.size());
  TextChanged();
}

void TKVNCompiledExpr::RaiseError(const std::string& text, std::int32_t line, std::int32_t column) {
  if (StatementLine != 0) line = StatementLine;
  if (StatementColumn != 0) column = StatementColumn;
  throw EKVNException(
      kSyntaxErrorCode,
      FormatText("An error was found in the %s at line %s and column %s (%s)",
                 {GetDescription(), std::to_string(line), std::to_string(column), text}),
      line, column);
}

}  // namespace kvn
