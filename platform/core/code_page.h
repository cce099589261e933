// Code pages: 8-bit text in a Windows code page to and from UTF-16, through ICU converters,
// and the system's ANSI code page, a process-wide setting that is 1252 unless changed.
// Byte-compatibility of stored text rests on these: every byte of an ANSI code page that has a
// character maps to it and back unchanged.
#ifndef PLATFORM_CORE_CODE_PAGE_H
#define PLATFORM_CORE_CODE_PAGE_H

#include <cstdint>
#include <string_view>

#include "platform/core/ansi_string.h"

namespace pw {

// Code page numbers with a meaning of their own.
constexpr std::uint32_t kCodePageAnsi = 0;        // the system ANSI code page
constexpr std::uint32_t kCodePageOem = 1;         // the OEM code page (437)
constexpr std::uint32_t kCodePageMac = 2;         // the Macintosh code page (Roman)
constexpr std::uint32_t kCodePageThreadAnsi = 3;  // as kCodePageAnsi
constexpr std::uint32_t kCodePageUtf8 = 65001;
constexpr std::uint32_t kDefaultAnsiCodePage = 1252;

std::uint32_t SystemAnsiCodePage();
void SetSystemAnsiCodePage(std::uint32_t codePage);  // 0 restores the default

// Conversion options of WideToMultiByte.
enum WideConversionFlags : unsigned {
  kWideDefault = 0,
  // A base character followed by non-spacing marks becomes the precomposed character when the
  // code page has it; marks that are neither composed nor in the code page are dropped.
  kWideCompositeCheck = 1,
};

// Whether a converter exists for the code page.
bool CodePageAvailable(std::uint32_t codePage);

// 8-bit text in the code page to UTF-16. False, with `out` empty, when the code page has no
// converter.
bool MultiByteToWide(std::uint32_t codePage, std::string_view bytes, WideString& out);

// UTF-16 text to 8-bit text in the code page; a character the code page lacks becomes "?" and
// sets *usedDefault. False, with `out` empty, when the code page has no converter.
bool WideToMultiByte(std::uint32_t codePage, std::u16string_view text, AnsiString& out,
                     unsigned flags = kWideDefault, bool* usedDefault = nullptr);

// Whether the byte starts a two-byte character of the (double-byte) code page; false for
// single-byte code pages and code pages without a converter.
bool IsDBCSLeadByte(std::uint32_t codePage, std::uint8_t byte);

// The default conversions, in the system ANSI code page.
WideString AnsiToWide(std::string_view bytes);
AnsiString WideToAnsi(std::u16string_view text);
// The characters of text that the system ANSI code page has, as its bytes; the others are
// appended to `lacking` instead of becoming "?".
AnsiString WideToAnsiKeeping(std::u16string_view text, std::u16string& lacking);

// Simple (one unit to one unit) case mapping of a UTF-16 unit; surrogates map to themselves.
char16_t WideCharUpper(char16_t ch);
char16_t WideCharLower(char16_t ch);

}  // namespace pw

#endif  // PLATFORM_CORE_CODE_PAGE_H
