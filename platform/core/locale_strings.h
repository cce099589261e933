// Locale-aware comparison and case mapping of 8-bit text in the system ANSI code page, under a
// Windows locale id and the system's comparison and mapping flags. ICU collators and case
// mappers do the work; a case mapping never changes the length of the text.
#ifndef PLATFORM_CORE_LOCALE_STRINGS_H
#define PLATFORM_CORE_LOCALE_STRINGS_H

#include <cstdint>
#include <string_view>

#include "platform/core/ansi_string.h"

namespace pw {

// Comparison flags (the system's own numbers).
inline constexpr std::uint32_t NORM_IGNORECASE = 0x00000001;
inline constexpr std::uint32_t NORM_IGNORENONSPACE = 0x00000002;
inline constexpr std::uint32_t NORM_IGNOREKANATYPE = 0x00010000;
inline constexpr std::uint32_t NORM_IGNOREWIDTH = 0x00020000;
inline constexpr std::uint32_t SORT_STRINGSORT = 0x00001000;

// Comparison results.
inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;

// Mapping flags.
inline constexpr std::uint32_t LCMAP_LOWERCASE = 0x00000100;
inline constexpr std::uint32_t LCMAP_UPPERCASE = 0x00000200;
inline constexpr std::uint32_t LCMAP_LINGUISTIC_CASING = 0x01000000;

// CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN; 0 when the locale has no collator.
// Without SORT_STRINGSORT, punctuation and symbols weigh less than letters and digits.
int CompareStringA(std::uint32_t locale_id, std::uint32_t flags, const char* first,
                   std::int32_t first_length, const char* second, std::int32_t second_length);

// The text upper- or lower-cased (LCMAP_UPPERCASE or LCMAP_LOWERCASE), with the locale's own
// rules when LCMAP_LINGUISTIC_CASING is given and the general Unicode rules otherwise. A
// character whose mapping the code page cannot hold in the same number of bytes stays as it is.
AnsiString LCMapStringA(std::uint32_t locale_id, std::uint32_t flags, std::string_view text);

}  // namespace pw

#endif  // PLATFORM_CORE_LOCALE_STRINGS_H
