// Number texts as the class library reads them: integers in decimal or with a hexadecimal prefix
// ("$", "x", "X", "0x", "0X"), floating-point numbers with "." as the decimal separator, and the
// conversion error raised for a text that is not a number. Nothing here depends on the locale.
#ifndef PLATFORM_CORE_STR_CONVERT_H
#define PLATFORM_CORE_STR_CONVERT_H

#include <cstdint>
#include <string_view>

#include "platform/core/exception.h"

namespace pw {

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Leading blanks and a sign are allowed, nothing may follow the digits. Decimal values must fit
// 32 bits; hexadecimal ones may use all 32 bits (0xFFFFFFFF reads as -1).
bool TryStrToInt(std::string_view text, std::int32_t& value);
std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue);
// The same for 64 bits.
bool TryStrToInt64(std::string_view text, std::int64_t& value);

// Blanks around the number are allowed; raises EConvertError for anything else.
bool TryStrToFloat(std::string_view text, double& value);
double StrToFloat(std::string_view text);

}  // namespace pw

#endif  // PLATFORM_CORE_STR_CONVERT_H
