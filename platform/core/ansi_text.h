// Letter case of 8-bit text in the ANSI code page (Windows-1252): upper and lower case of the
// ASCII and Latin-1 letters and of the code page's own pairs (Š, Œ, Ž, Ÿ), and comparisons
// that ignore it. Bytes that are no letters compare by value.
#ifndef PLATFORM_CORE_ANSI_TEXT_H
#define PLATFORM_CORE_ANSI_TEXT_H

#include <string>

namespace pw {

char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
std::string AnsiUpperCase(const std::string& s);
std::string AnsiLowerCase(const std::string& s);
// <0, 0, >0 after folding both texts to upper case.
int AnsiCompareText(const std::string& a, const std::string& b);
bool AnsiSameText(const std::string& a, const std::string& b);

}  // namespace pw

#endif  // PLATFORM_CORE_ANSI_TEXT_H
