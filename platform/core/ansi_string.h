// 8-bit text in the system's ANSI code page, and 16-bit wide text.
#ifndef PLATFORM_CORE_ANSI_STRING_H
#define PLATFORM_CORE_ANSI_STRING_H

#include <string>

namespace pw {

using AnsiString = std::string;     // bytes in the ANSI code page (Windows-1252 by default)
using WideString = std::u16string;  // UTF-16 code units

}  // namespace pw

#endif  // PLATFORM_CORE_ANSI_STRING_H
