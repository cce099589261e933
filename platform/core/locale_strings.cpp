// Locale comparison and case mapping through ICU. Collators are opened once per thread, locale
// and flag set, since an ICU collator whose attributes we set must not be shared between
// threads. Case mapping of a single-byte code page goes through a 256-entry table per thread,
// locale and flag set, which keeps every byte a byte.
#include "platform/core/locale_strings.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <array>
#include <string>
#include <unordered_map>

#include "platform/core/code_page.h"
#include "platform/core/system_locales.h"

namespace pw {
namespace {

constexpr std::uint32_t kCompareFlags =
    NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH |
    SORT_STRINGSORT;
constexpr std::uint32_t kMapFlags = LCMAP_LOWERCASE | LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING;

std::uint64_t CacheKey(std::uint32_t high, std::uint32_t low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Strength from the insensitivities: accents are told apart at the secondary level, case and
// width and kana type at the tertiary one. The case level keeps case apart when only the other
// tertiary differences, or accents, are to be ignored.
UCollator* OpenCollator(std::uint32_t locale_id, std::uint32_t flags) {
  const std::string name = IcuLocaleName(locale_id);
  if (name.empty()) return nullptr;
  UErrorCode err = U_ZERO_ERROR;
  UCollator* collator = ucol_open(name.c_str(), &err);
  if (U_FAILURE(err)) {
    if (collator) ucol_close(collator);
    return nullptr;
  }
  const bool ignore_case = flags & NORM_IGNORECASE;
  UCollationStrength strength = UCOL_TERTIARY;
  if (flags & NORM_IGNORENONSPACE)
    strength = UCOL_PRIMARY;
  else if (ignore_case || (flags & (NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH)))
    strength = UCOL_SECONDARY;
  ucol_setStrength(collator, strength);
  if (!ignore_case && strength != UCOL_TERTIARY)
    ucol_setAttribute(collator, UCOL_CASE_LEVEL, UCOL_ON, &err);
  ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING,
                    (flags & SORT_STRINGSORT) ? UCOL_NON_IGNORABLE : UCOL_SHIFTED, &err);
  if (U_FAILURE(err)) {
    ucol_close(collator);
    return nullptr;
  }
  return collator;
}

class CollatorCache {
 public:
  ~CollatorCache() {
    for (auto& [key, collator] : collators_)
      if (collator) ucol_close(collator);
  }

  UCollator* Get(std::uint32_t locale_id, std::uint32_t flags) {
    const std::uint64_t key = CacheKey(locale_id, flags);
    auto it = collators_.find(key);
    if (it == collators_.end())
      it = collators_.emplace(key, OpenCollator(locale_id, flags)).first;
    return it->second;
  }

 private:
  std::unordered_map<std::uint64_t, UCollator*> collators_;
};

// Full case mapping of UTF-16 text under an ICU locale ("" for the general rules).
bool MapCase(bool upper, const char* locale, std::u16string_view text, std::u16string& out) {
  out.resize(text.size() + 8);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    auto* dest = reinterpret_cast<UChar*>(out.data());
    const auto capacity = static_cast<int32_t>(out.size());
    const auto* src = reinterpret_cast<const UChar*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    const int32_t written = upper ? u_strToUpper(dest, capacity, src, length, locale, &err)
                                  : u_strToLower(dest, capacity, src, length, locale, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(written));
      continue;
    }
    if (U_FAILURE(err)) return false;
    out.resize(static_cast<std::size_t>(written));
    return true;
  }
  return false;
}

// The mapping of one code page under one locale and flag set. single_byte tells whether every
// byte stands alone for one character, so that the table maps any text of the code page.
struct CaseTable {
  bool single_byte = true;
  std::array<unsigned char, 256> map{};
};

CaseTable BuildCaseTable(bool upper, const char* locale) {
  CaseTable table;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    table.map[b] = static_cast<unsigned char>(b);
    WideString wide;
    AnsiString back;
    bool substituted = false;
    if (!MultiByteToWide(kCodePageAnsi, std::string_view(&byte, 1), wide) || wide.size() != 1 ||
        !WideToMultiByte(kCodePageAnsi, wide, back, kWideDefault, &substituted) || substituted ||
        back.size() != 1 || back[0] != byte) {
      table.single_byte = false;
      continue;
    }
    std::u16string mapped;
    if (!MapCase(upper, locale, wide, mapped) || mapped.size() != 1) continue;
    if (WideToMultiByte(kCodePageAnsi, mapped, back, kWideDefault, &substituted) &&
        !substituted && back.size() == 1)
      table.map[b] = static_cast<unsigned char>(back[0]);
  }
  return table;
}

const CaseTable& CaseTableFor(bool upper, const char* locale, std::uint32_t locale_id,
                              std::uint32_t flags) {
  thread_local std::unordered_map<std::uint64_t, CaseTable> tables;
  thread_local std::uint32_t tables_code_page = 0;
  if (tables_code_page != SystemAnsiCodePage()) {
    tables.clear();
    tables_code_page = SystemAnsiCodePage();
  }
  const std::uint64_t key = CacheKey(locale_id, flags);
  auto it = tables.find(key);
  if (it == tables.end()) it = tables.emplace(key, BuildCaseTable(upper, locale)).first;
  return it->second;
}

}  // namespace

int CompareStringA(std::uint32_t locale_id, std::uint32_t flags, const char* first,
                   std::int32_t first_length, const char* second, std::int32_t second_length) {
  thread_local CollatorCache cache;
  UCollator* collator = cache.Get(locale_id, flags & kCompareFlags);
  if (collator == nullptr || first_length < 0 || second_length < 0) return 0;
  thread_local WideString a;
  thread_local WideString b;
  if (!MultiByteToWide(kCodePageAnsi, std::string_view(first, first_length), a) ||
      !MultiByteToWide(kCodePageAnsi, std::string_view(second, second_length), b))
    return 0;
  const UCollationResult r =
      ucol_strcoll(collator, reinterpret_cast<const UChar*>(a.data()),
                   static_cast<int32_t>(a.size()), reinterpret_cast<const UChar*>(b.data()),
                   static_cast<int32_t>(b.size()));
  return static_cast<int>(r) + CSTR_EQUAL;
}

AnsiString LCMapStringA(std::uint32_t locale_id, std::uint32_t flags, std::string_view text) {
  const bool upper = flags & LCMAP_UPPERCASE;
  if (!upper && !(flags & LCMAP_LOWERCASE)) return AnsiString(text);
  const std::string locale =
      (flags & LCMAP_LINGUISTIC_CASING) ? IcuLocaleName(locale_id) : std::string();
  const CaseTable& table = CaseTableFor(upper, locale.c_str(), locale_id, flags & kMapFlags);
  AnsiString out(text);
  if (table.single_byte) {
    for (char& c : out) c = static_cast<char>(table.map[static_cast<unsigned char>(c)]);
    return out;
  }
  // A multi-byte code page: the whole text at once, kept only when no character changed size.
  WideString wide;
  std::u16string mapped;
  AnsiString back;
  bool substituted = false;
  if (MultiByteToWide(kCodePageAnsi, text, wide) && MapCase(upper, locale.c_str(), wide, mapped) &&
      mapped.size() == wide.size() &&
      WideToMultiByte(kCodePageAnsi, mapped, back, kWideDefault, &substituted) && !substituted &&
      back.size() == text.size())
    return back;
  return out;
}

}  // namespace pw
