// The engine's environment. The locale list is built from the system's supported locales in
// the order the system lists them; the list is built in the object itself, so environments
// may be created on any thread.
#include "dbengine/foundation/environment.h"

#include "platform/core/system_locales.h"
#include "platform/sys/interlocked.h"
#include "platform/sys/system_info.h"

namespace kvn {
namespace {

// Fills the locale table once, in the constructor, and answers lookups from it afterwards.
// LoadLocales passes each system id to AddLocale, which takes the id apart with the routines
// further down to find the languages that need extra treatment. The other functions are thin calls
// into the platform layer or plain arithmetic on ids and bits, without shared state.
constexpr std::int32_t kAzeriLatin = 1068;
constexpr std::int32_t kUzbekLatin = 1091;
constexpr std::int32_t kAzeriCyrillic = 2092;
constexpr std::int32_t kUzbekCyrillic = 2115;

}  // namespace

TKVNEnvironment::TKVNEnvironment() { LoadLocales(); }

void TKVNEnvironment::LoadLocales() {
  ClearLocales();
  AddLocale(0, "ANSI", "ANSI (Binary)");
  for (std::uint32_t system_id : pw::EnumSystemLocales()) {
    // Keeping the low 16 bits drops any sort id, so no system entry can take the id 66567 that
    // AddLocale makes for the phone-book order.
    auto id = static_cast<std::int32_t>(system_id & 0xFFFF);
    AddLocale(id, LocaleInfo(id, pw::LOCALE_SABBREVLANGNAME), LocaleInfo(id, pw::LOCALE_SLANGUAGE));
  }
}

void TKVNEnvironment::AddLocale(std::int32_t id, std::string abbreviation, std::string name) {
  // The two scripts of a language share the primary id and differ in the sublanguage: 2092 is 1068
  // + 1024.
  if (id == kAzeriLatin || id == kUzbekLatin)
    abbreviation += "L";
  else if (id == kAzeriCyrillic || id == kUzbekCyrillic)
    abbreviation += "C";
  locales_.push_back({id, std::move(name), std::move(abbreviation)});
  // Id 1031 = 1 * 1024 + 7 passes this test; its extra entry gets 1 * 65536 + 1031 = 66567.
  if (PrimaryLanguageID(id) == 7 && SubLanguageID(id) == 1)
    locales_.push_back(
        {MakeLocaleID(MakeLanguageID(7, 1), 1), "German (German Phone Book)", "DEP"});
}

std::string TKVNEnvironment::GetLocaleAbbreviation(std::int32_t locale_id) const {
  for (const TKVNLocale& locale : locales_)
    if (locale.LocaleID == locale_id) return locale.Abbreviation;
  return {};
}

std::string TKVNEnvironment::GetTempPath() const { return pw::GetTempPath(); }
std::string TKVNEnvironment::GetComputerName() const { return pw::GetComputerName(); }
std::uint32_t TKVNEnvironment::GetProcessID() const { return pw::GetCurrentProcessId(); }
std::uint32_t TKVNEnvironment::GetThreadID() const { return pw::GetCurrentThreadId(); }
std::int32_t TKVNEnvironment::GetLastError() const { return pw::GetLastError(); }
std::uint32_t TKVNEnvironment::GetTickCount() const { return pw::GetTickCount(); }

std::int32_t TKVNEnvironment::ElapsedTicks(std::int32_t start, std::int32_t end) {
  // Unsigned subtraction wraps where signed would be undefined: start -1 and end 4 give 5.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(end) -
                                   static_cast<std::uint32_t>(start));
}

std::string LocaleInfo(std::int32_t locale_id, std::uint32_t kind) {
  return pw::GetLocaleInfo(static_cast<std::uint32_t>(locale_id), kind);
}

std::string SystemErrorMessage(std::int32_t code) { return pw::SystemErrorMessage(code); }

void SleepMilliseconds(std::uint32_t ms) { pw::Sleep(ms); }

std::int32_t MakeLocaleID(std::int32_t language_id, std::int32_t sort_id) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(sort_id) * 65536u +
                                   (static_cast<std::uint32_t>(language_id) & 0xFFFF));
}

std::int32_t MakeLanguageID(std::int32_t primary, std::int32_t sub) {
  return static_cast<std::int32_t>(
      (static_cast<std::uint32_t>(sub) * 1024u + (static_cast<std::uint32_t>(primary) & 0xFF)) &
      0x3FFFF);
}

std::int32_t PrimaryLanguageID(std::int32_t language_id) { return language_id & 0x3FF; }

std::int32_t SubLanguageID(std::int32_t language_id) { return (language_id >> 10) & 0x3F; }

bool IsBitSet(std::int32_t value, std::int32_t n) {
  // Masking n keeps the shift below 32, beyond which it is undefined; n = 33 tests bit 1.
  return (static_cast<std::uint32_t>(value) >> (n & 31)) & 1u;
}

void SetBit(std::int32_t& value, std::int32_t n) {
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) | (1u << (n & 31)));
}

void ClearBit(std::int32_t& value, std::int32_t n) {
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) & ~(1u << (n & 31)));
}

void CollationToLocale(std::int32_t& collation) {
  // The sort id in bits 16-19 survives: 66567 with bit 20 set becomes 66567 again.
  for (std::int32_t bit = 20; bit <= 23; ++bit) ClearBit(collation, bit);
}

}  // namespace kvn
