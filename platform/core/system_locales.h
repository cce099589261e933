// The locales the system supports, named by Windows locale ids as the engine stores them in
// collation ids, with the language name and abbreviation the system shows for each. Each id
// stands for an ICU locale, which does the real comparing and case mapping.
// The table is fixed data: ids ascend, and every id maps to an ICU locale.
#ifndef PLATFORM_CORE_SYSTEM_LOCALES_H
#define PLATFORM_CORE_SYSTEM_LOCALES_H

#include <cstdint>
#include <string>
#include <vector>

namespace pw {

// Kinds of locale text that GetLocaleInfo answers (the system's own numbers).
inline constexpr std::uint32_t LOCALE_SLANGUAGE = 0x00000002;
inline constexpr std::uint32_t LOCALE_SABBREVLANGNAME = 0x00000003;

// The supported locale ids in the order the system lists them.
std::vector<std::uint32_t> EnumSystemLocales();

// One text of a locale's data; empty for an id or kind the system doesn't know.
std::string GetLocaleInfo(std::uint32_t locale_id, std::uint32_t kind);

// The ICU locale that stands for a locale id, sort order included ("de_DE@collation=phonebook"
// for the German phone-book order); empty when there is none.
std::string IcuLocaleName(std::uint32_t locale_id);

}  // namespace pw

#endif  // PLATFORM_CORE_SYSTEM_LOCALES_H
