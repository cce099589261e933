// Number texts in the class library's general form: the locale's decimal separator (read once
// from the user's numeric locale, then settable like the library's global), floats in the
// shortest general form with up to 15 significant digits, currency numbers with up to four
// decimals, and the readers of those forms. Readers never depend on the C library's locale.
#ifndef PLATFORM_CORE_NUMBER_TEXT_H
#define PLATFORM_CORE_NUMBER_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/currency.h"

namespace pw {

// The text without control characters and blanks at either end.
std::string TrimText(std::string_view s);
// The shortest general form with at most the given significant digits and "." as the separator.
std::string FloatToStr(double value, int precision = 15);

char DecimalSeparator();
void SetDecimalSeparator(char separator);

// Fixed notation when the decimal exponent lies in -4..14, else d.dddE[-]x ("1E20", "1.5E-5");
// "NAN", "INF" and "-INF" for the special values.
std::string FloatToStrGeneral(double value, char separator);
// The value's decimals without trailing zeros: 3 -> "3", 1.5 -> "1.5".
std::string CurrToStrGeneral(Currency value, char separator);

// Blanks around the number, a sign, digits with one separator, an exponent. A text holding a
// "." while the separator is another character is refused.
bool TryTextToFloat(std::string_view text, char separator, double& value);
// The same shape, rounded to four decimals (ties to even); refused outside the currency range.
bool TryTextToCurr(std::string_view text, char separator, Currency& value);

}  // namespace pw

#endif  // PLATFORM_CORE_NUMBER_TEXT_H
