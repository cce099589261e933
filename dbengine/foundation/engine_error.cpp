// The engine exception's displayed message, and the two ways other failures are brought under
// an engine number: 9999 when reported, 900 when a routine statement fails.
#include "dbengine/foundation/engine_error.h"

#include "dbengine/foundation/message_format.h"

namespace kvn {
namespace {

// The plain message of any exception; an unknown kind has none.
std::string PlainMessage(const std::exception_ptr& error, std::int32_t& error_code) {
  // Rethrowing a null pointer is undefined behaviour, so no exception counts as an empty message.
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const EKVNException& e) {
    // Only an engine exception overwrites error_code; for other kinds the caller's preset number
    // stands.
    error_code = e.ErrorCode();
    return e.ErrorMsg();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

}  // namespace

// The base class is initialised before the members, so DisplayMessage still reads error_msg before
// it is moved into error_msg_.
EKVNException::EKVNException(std::int32_t error_code, std::string error_msg,
                             std::int32_t error_line, std::int32_t error_column)
    : pw::Exception(DisplayMessage(error_code, error_msg)),
      error_code_(error_code),
      error_msg_(std::move(error_msg)),
      error_line_(error_line),
      error_column_(error_column) {}

std::string EKVNException::DisplayMessage(std::int32_t error_code, const std::string& error_msg) {
  // Codes outside 1 to 9999 show the bare message with no number prefix.
  if (error_code >= 1 && error_code <= 9999)
    return "Kelvarin Error #" + std::to_string(error_code) + " " + error_msg;
  return error_msg;
}

// An engine exception comes back with its own code, message and position; anything else, a null
// pointer included, is wrapped under the foreign code.
EKVNException AsEngineException(const std::exception_ptr& error) {
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const EKVNException& e) {
      return e;
    } catch (...) {
    }
  }
  // PlainMessage requires this argument, but engine exceptions have already returned above, so it
  // is never changed here.
  std::int32_t unused = kForeignErrorCode;
  return EKVNException(kForeignErrorCode, PlainMessage(error, unused));
}

// Meant to be called inside a catch handler, since it reads the exception being handled. An engine
// error keeps its number, so a 1011 stays 1011 and only its text is wrapped; 900 remains for other
// failures.
void RaiseStatementError(std::int32_t line, std::int32_t column) {
  std::int32_t error_code = 900;
  // This is the message without its number prefix, so the prefix appears once, at the front of the
  // new text.
  const std::string inner = PlainMessage(std::current_exception(), error_code);
  throw EKVNException(error_code,
                      FormatText("An error occurred with the statement at line %s and column %s (%s)",
                                 {std::to_string(line), std::to_string(column), inner}),
                      line, column);
}

void RaiseValueRangeError(const std::string& value_text, const std::string& type_name) {
  throw EKVNException(
      1011, FormatText("An error occurred with the value %s (The value is out of the range of "
                       "permissible values for the %s type)",
                       {value_text, type_name}));
}

}  // namespace kvn
