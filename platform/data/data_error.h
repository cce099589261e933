// The data-aware layer's exception and its message texts. A dataset or field raises
// EDatabaseError with one of the texts below, each "%s" filled in order; a named dataset puts
// its name and ": " in front. Silent aborts are pw::EAbort.
#ifndef PLATFORM_DATA_DATA_ERROR_H
#define PLATFORM_DATA_DATA_ERROR_H

#include <initializer_list>
#include <string>

#include "platform/core/exception.h"

namespace pw {

class EDatabaseError : public Exception {
 public:
  explicit EDatabaseError(std::string message) : Exception(std::move(message)) {}
};

namespace db_text {
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* SFieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* SFieldIndexError = "Field index out of range";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SNoFieldsForLocate = "No fields specified for locate";
inline constexpr const char* SInvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* SInvalidFloatValue =
    "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* SInvalidDateValue = "'%s' is not a valid date and time for field '%s'";
inline constexpr const char* SFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* SParameterNotFound = "Parameter '%s' not found";
inline constexpr const char* SCircularDataLink = "Circular data links are not allowed";
inline constexpr const char* SIndexNotFound = "Index '%s' not found";
inline constexpr const char* SNoIndexForFields = "No index for fields '%s'";
inline constexpr const char* SFieldDefNotFound = "Field definition '%s' not found";
}  // namespace db_text

// Each "%s" of the pattern takes the next argument; missing arguments leave it empty.
std::string FormatDbText(const char* pattern, std::initializer_list<std::string> args);

// Raise EDatabaseError; a non-empty component name is put in front of the message.
[[noreturn]] void DatabaseError(const std::string& message, const std::string& component = {});
[[noreturn]] void DatabaseErrorFmt(const char* pattern, std::initializer_list<std::string> args,
                                   const std::string& component = {});

}  // namespace pw

#endif  // PLATFORM_DATA_DATA_ERROR_H
