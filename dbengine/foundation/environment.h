// TKVNEnvironment: what the engine asks of the operating system. It holds the list of
// locales that collations can name (always starting with the binary "ANSI (Binary)" entry)
// and passes the rest through: temporary folder, computer name, ids, ticks, system error
// texts and sleeping. Also the bit and locale-id routines that collation ids are built from.
#ifndef DBENGINE_FOUNDATION_ENVIRONMENT_H
#define DBENGINE_FOUNDATION_ENVIRONMENT_H

#include <cstdint>
#include <string>
#include <vector>

namespace kvn {

struct TKVNLocale {
  std::int32_t LocaleID = 0;  // Windows locale id; 0 for the binary collation
  std::string Name;           // the language name shown to users
  std::string Abbreviation;   // what collation names start with
};

using TKVNLocales = std::vector<TKVNLocale>;

class TKVNEnvironment {
 public:
  TKVNEnvironment();
  virtual ~TKVNEnvironment() = default;
  TKVNEnvironment(const TKVNEnvironment&) = delete;
  TKVNEnvironment& operator=(const TKVNEnvironment&) = delete;

  std::int32_t LocaleCount() const { return static_cast<std::int32_t>(locales_.size()); }
  const TKVNLocales& Locales() const { return locales_; }

  // The abbreviation of the first locale with the id; empty when there is none.
  std::string GetLocaleAbbreviation(std::int32_t locale_id) const;

  // The temporary folder, with its trailing separator.
  std::string GetTempPath() const;
  std::string GetComputerName() const;
  std::uint32_t GetProcessID() const;
  std::uint32_t GetThreadID() const;
  std::int32_t GetLastError() const;
  // Milliseconds since the system started (wrapping at 2^32).
  std::uint32_t GetTickCount() const;
  // end - start in 32-bit arithmetic, right across a wrap of the tick counter.
  static std::int32_t ElapsedTicks(std::int32_t start, std::int32_t end);

 private:
  void LoadLocales();
  void ClearLocales() { locales_.clear(); }
  // Appends an entry, with the suffixes that keep the abbreviations apart and the phone-book
  // order after German (Germany).
  void AddLocale(std::int32_t id, std::string abbreviation, std::string name);

  TKVNLocales locales_;
};

// One locale text from the system (pw::LOCALE_SLANGUAGE, pw::LOCALE_SABBREVLANGNAME).
std::string LocaleInfo(std::int32_t locale_id, std::uint32_t kind);
// The system's message text for an error code, at most 256 characters.
std::string SystemErrorMessage(std::int32_t code);
void SleepMilliseconds(std::uint32_t ms);

// sort id * 65536 + language id.
std::int32_t MakeLocaleID(std::int32_t language_id, std::int32_t sort_id);
// sub * 1024 + primary (8 bits), kept to 18 bits.
std::int32_t MakeLanguageID(std::int32_t primary, std::int32_t sub);
std::int32_t PrimaryLanguageID(std::int32_t language_id);  // bits 0-9
std::int32_t SubLanguageID(std::int32_t language_id);      // bits 10-15

// Bit n (taken modulo 32) of a 32-bit value.
bool IsBitSet(std::int32_t value, std::int32_t n);
void SetBit(std::int32_t& value, std::int32_t n);
void ClearBit(std::int32_t& value, std::int32_t n);
// Clears the insensitivity bits 20-23, leaving the locale part of a collation id.
void CollationToLocale(std::int32_t& collation);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_ENVIRONMENT_H
