// The database engine's one exception kind. Each raise site passes a literal error number and
// a message it built itself; the displayed message carries the number behind the engine's
// prefix when the number is 1 to 9999, and ErrorMsg never does. Numbers are grouped by
// hundreds: 100-409 objects and locks, 500s security, 600s files, 700-905 SQL text and
// execution, 1000s cursors and values, 1100s connections, 1200-1307 compression, backup and
// updates, 1400 format strings, 9999 anything that is not an engine exception.
#ifndef DBENGINE_FOUNDATION_ENGINE_ERROR_H
#define DBENGINE_FOUNDATION_ENGINE_ERROR_H

#include <cstdint>
#include <exception>
#include <string>

#include "platform/core/exception.h"

namespace kvn {

class EKVNException : public pw::Exception {
 public:
  // Without a position (Create) or with the line and column in SQL, routine or import text
  // (CreateWithPosition).
  EKVNException(std::int32_t error_code, std::string error_msg, std::int32_t error_line = 0,
                std::int32_t error_column = 0);

  std::int32_t ErrorCode() const { return error_code_; }
  const std::string& ErrorMsg() const { return error_msg_; }
  std::int32_t ErrorLine() const { return error_line_; }
  std::int32_t ErrorColumn() const { return error_column_; }

  // The displayed message for a number and a plain message.
  static std::string DisplayMessage(std::int32_t error_code, const std::string& error_msg);

 private:
  std::int32_t error_code_;  // 0 when none
  std::string error_msg_;    // the message without the prefix
  std::int32_t error_line_;  // line in SQL, routine or import text; 0 when none
  std::int32_t error_column_;
};

// The number under which any exception is reported: its own for an engine exception, 9999
// for every other kind.
inline constexpr std::int32_t kForeignErrorCode = 9999;

// An exception as the engine reports it (log events, the dataset layer, a server's error
// reply): an engine exception unchanged, any other one as 9999 with its own message.
EKVNException AsEngineException(const std::exception_ptr& error);

// Inside a handler around one statement of a routine or script: raises the current exception
// again under the same number (900 for one that is not an engine exception) with the message
// "An error occurred with the statement at line L and column C (inner message)" and the
// statement's position.
[[noreturn]] void RaiseStatementError(std::int32_t line, std::int32_t column);

// 1011 for a value outside its type's range: "An error occurred with the value <value_text>
// (The value is out of the range of permissible values for the <type_name> type)".
[[noreturn]] void RaiseValueRangeError(const std::string& value_text, const std::string& type_name);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_ENGINE_ERROR_H
