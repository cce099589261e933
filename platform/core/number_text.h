// Numbers as text in the one fixed form the system uses: "." as the decimal separator,
// doubles in their shortest general form of up to 15 significant digits (or the precision
// given). Readers accept blanks and control characters around the number and nothing else.
#ifndef PLATFORM_CORE_NUMBER_TEXT_H
#define PLATFORM_CORE_NUMBER_TEXT_H

#include <cstdint>
#include <string>

namespace pw {

// The text without characters up to and including the blank at either end.
std::string TrimText(const std::string& s);
bool TryStrToInt64(const std::string& text, std::int64_t& value);
// False also for infinities and NaN.
bool TryStrToFloat(const std::string& text, double& value);
std::string FloatToStr(double value, int precision = 15);

}  // namespace pw

#endif  // PLATFORM_CORE_NUMBER_TEXT_H
