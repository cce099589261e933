// The database engine's one exception kind. Each raise site passes a literal error number and
// a message it built itself; the displayed message carries the number behind the engine's
// prefix when the number is 1 to 9999.
#ifndef DBENGINE_FOUNDATION_ENGINE_ERROR_H
#define DBENGINE_FOUNDATION_ENGINE_ERROR_H

#include <cstdint>
#include <string>

#include "platform/core/exception.h"

namespace kvn {

class EKVNException : public pw::Exception {
 public:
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

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_ENGINE_ERROR_H
