// The engine exception's displayed message.
#include "dbengine/foundation/engine_error.h"

namespace kvn {

EKVNException::EKVNException(std::int32_t error_code, std::string error_msg,
                             std::int32_t error_line, std::int32_t error_column)
    : pw::Exception(DisplayMessage(error_code, error_msg)),
      error_code_(error_code),
      error_msg_(std::move(error_msg)),
      error_line_(error_line),
      error_column_(error_column) {}

std::string EKVNException::DisplayMessage(std::int32_t error_code, const std::string& error_msg) {
  if (error_code >= 1 && error_code <= 9999)
    return "Kelvarin Error #" + std::to_string(error_code) + " " + error_msg;
  return error_msg;
}

}  // namespace kvn
