// The system's locale table: the locales a Windows system of the engine's time supports, with
// the English language names and three-letter abbreviations that it reports for them. The
// mapping to ICU locales comes from ICU's own table of Windows locale ids.
#include "platform/core/system_locales.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <iterator>

namespace pw {
namespace {

// Answers questions about locale ids from two separate sources. The names, abbreviations and the
// list of ids come from a constant table, which FindLocale searches by binary search, so its rows
// must stay in ascending order of id. The ICU names come from the ICU library and do not consult
// the table, so an id without a row may still get an ICU name. Nothing here changes after
// start-up, and an unknown id gives an empty text, not an error.
struct SystemLocale {
  // The search key: unique, and without sort-order bits, since it is compared with an id cut to
  // its low 16 bits.
  std::uint32_t id;
  // Not a key: "AZE" and "UZB" each stand in two rows, one for the Latin and one for the Cyrillic
  // form.
  const char* abbreviation;
  const char* name;
};

// Ascending by id, which is the order the system lists them in.
constexpr SystemLocale kLocales[] = {
    {0x0401, "ARA", "Arabic (Saudi Arabia)"},
    {0x0402, "BGR", "Bulgarian"},
    {0x0403, "CAT", "Catalan"},
    {0x0404, "CHT", "Chinese (Taiwan)"},
    {0x0405, "CSY", "Czech"},
    {0x0406, "DAN", "Danish"},
    {0x0407, "DEU", "German (Germany)"},
    {0x0408, "ELL", "Greek"},
    {0x0409, "ENU", "English (United States)"},
    {0x040A, "ESP", "Spanish (Traditional Sort)"},
    {0x040B, "FIN", "Finnish"},
    {0x040C, "FRA", "French (France)"},
    {0x040D, "HEB", "Hebrew"},
    {0x040E, "HUN", "Hungarian"},
    {0x040F, "ISL", "Icelandic"},
    {0x0410, "ITA", "Italian (Italy)"},
    {0x0411, "JPN", "Japanese"},
    {0x0412, "KOR", "Korean"},
    {0x0413, "NLD", "Dutch (Netherlands)"},
    {0x0414, "NOR", "Norwegian (Bokmal)"},
    {0x0415, "PLK", "Polish"},
    {0x0416, "PTB", "Portuguese (Brazil)"},
    {0x0418, "ROM", "Romanian"},
    {0x0419, "RUS", "Russian"},
    {0x041A, "HRV", "Croatian"},
    {0x041B, "SKY", "Slovak"},
    {0x041C, "SQI", "Albanian"},
    {0x041D, "SVE", "Swedish"},
    {0x041E, "THA", "Thai"},
    {0x041F, "TRK", "Turkish"},
    {0x0420, "URD", "Urdu"},
    {0x0421, "IND", "Indonesian"},
    {0x0422, "UKR", "Ukrainian"},
    {0x0423, "BEL", "Belarusian"},
    {0x0424, "SLV", "Slovenian"},
    {0x0425, "ETI", "Estonian"},
    {0x0426, "LVI", "Latvian"},
    {0x0427, "LTH", "Lithuanian"},
    {0x0429, "FAR", "Farsi"},
    {0x042A, "VIT", "Vietnamese"},
    {0x042B, "HYE", "Armenian"},
    {0x042C, "AZE", "Azeri (Latin)"},
    {0x042D, "EUQ", "Basque"},
    {0x042F, "MKI", "FYRO Macedonian"},
    {0x0436, "AFK", "Afrikaans"},
    {0x0437, "KAT", "Georgian"},
    {0x0438, "FOS", "Faroese"},
    {0x0439, "HIN", "Hindi"},
    {0x043E, "MSL", "Malay (Malaysia)"},
    {0x043F, "KKZ", "Kazakh"},
    {0x0440, "KYR", "Kyrgyz"},
    {0x0441, "SWK", "Swahili"},
    {0x0443, "UZB", "Uzbek (Latin)"},
    {0x0444, "TTT", "Tatar"},
    {0x0446, "PAN", "Punjabi"},
    {0x0447, "GUJ", "Gujarati"},
    {0x0449, "TAM", "Tamil"},
    {0x044A, "TEL", "Telugu"},
    {0x044B, "KAN", "Kannada"},
    {0x044E, "MAR", "Marathi"},
    {0x044F, "SAN", "Sanskrit"},
    {0x0450, "MON", "Mongolian"},
    {0x0456, "GLC", "Galician"},
    {0x0457, "KNK", "Konkani"},
    {0x045A, "SYR", "Syriac"},
    {0x0465, "DIV", "Divehi"},
    {0x0801, "ARI", "Arabic (Iraq)"},
    {0x0804, "CHS", "Chinese (PRC)"},
    {0x0807, "DES", "German (Switzerland)"},
    {0x0809, "ENG", "English (United Kingdom)"},
    {0x080A, "ESM", "Spanish (Mexico)"},
    {0x080C, "FRB", "French (Belgium)"},
    {0x0810, "ITS", "Italian (Switzerland)"},
    {0x0813, "NLB", "Dutch (Belgium)"},
    {0x0814, "NON", "Norwegian (Nynorsk)"},
    {0x0816, "PTG", "Portuguese (Portugal)"},
    {0x081A, "SRL", "Serbian (Latin)"},
    {0x081D, "SVF", "Swedish (Finland)"},
    {0x082C, "AZE", "Azeri (Cyrillic)"},
    {0x083E, "MSB", "Malay (Brunei Darussalam)"},
    {0x0843, "UZB", "Uzbek (Cyrillic)"},
    {0x0C01, "ARE", "Arabic (Egypt)"},
    {0x0C04, "ZHH", "Chinese (Hong Kong S.A.R.)"},
    {0x0C07, "DEA", "German (Austria)"},
    {0x0C09, "ENA", "English (Australia)"},
    {0x0C0A, "ESN", "Spanish (International Sort)"},
    {0x0C0C, "FRC", "French (Canada)"},
    {0x0C1A, "SRB", "Serbian (Cyrillic)"},
    {0x1001, "ARL", "Arabic (Libya)"},
    {0x1004, "ZHI", "Chinese (Singapore)"},
    {0x1007, "DEL", "German (Luxembourg)"},
    {0x1009, "ENC", "English (Canada)"},
    {0x100A, "ESG", "Spanish (Guatemala)"},
    {0x100C, "FRS", "French (Switzerland)"},
    {0x1401, "ARG", "Arabic (Algeria)"},
    {0x1404, "ZHM", "Chinese (Macau S.A.R.)"},
    {0x1407, "DEC", "German (Liechtenstein)"},
    {0x1409, "ENZ", "English (New Zealand)"},
    {0x140A, "ESC", "Spanish (Costa Rica)"},
    {0x140C, "FRL", "French (Luxembourg)"},
    {0x1801, "ARM", "Arabic (Morocco)"},
    {0x1809, "ENI", "English (Ireland)"},
    {0x180A, "ESA", "Spanish (Panama)"},
    {0x180C, "FRM", "French (Monaco)"},
    {0x1C01, "ART", "Arabic (Tunisia)"},
    {0x1C09, "ENS", "English (South Africa)"},
    {0x1C0A, "ESD", "Spanish (Dominican Republic)"},
    {0x2001, "ARO", "Arabic (Oman)"},
    {0x2009, "ENJ", "English (Jamaica)"},
    {0x200A, "ESV", "Spanish (Venezuela)"},
    {0x2401, "ARY", "Arabic (Yemen)"},
    {0x2409, "ENB", "English (Caribbean)"},
    {0x240A, "ESO", "Spanish (Colombia)"},
    {0x2801, "ARS", "Arabic (Syria)"},
    {0x2809, "ENL", "English (Belize)"},
    {0x280A, "ESR", "Spanish (Peru)"},
    {0x2C01, "ARJ", "Arabic (Jordan)"},
    {0x2C09, "ENT", "English (Trinidad and Tobago)"},
    {0x2C0A, "ESS", "Spanish (Argentina)"},
    {0x3001, "ARB", "Arabic (Lebanon)"},
    {0x3009, "ENW", "English (Zimbabwe)"},
    {0x300A, "ESF", "Spanish (Ecuador)"},
    {0x3401, "ARK", "Arabic (Kuwait)"},
    {0x3409, "ENP", "English (Republic of the Philippines)"},
    {0x340A, "ESL", "Spanish (Chile)"},
    {0x3801, "ARU", "Arabic (U.A.E.)"},
    {0x380A, "ESY", "Spanish (Uruguay)"},
    {0x3C01, "ARH", "Arabic (Bahrain)"},
    {0x3C0A, "ESZ", "Spanish (Paraguay)"},
    {0x4001, "ARQ", "Arabic (Qatar)"},
    {0x400A, "ESB", "Spanish (Bolivia)"},
    {0x440A, "ESE", "Spanish (El Salvador)"},
    {0x480A, "ESH", "Spanish (Honduras)"},
    {0x4C0A, "ESI", "Spanish (Nicaragua)"},
    {0x500A, "ESU", "Spanish (Puerto Rico)"},
};

// Returns a pointer into the constant table, valid for the life of the program, or null when no
// row has exactly this id. A row added out of order could make this search miss it or its
// neighbours.
const SystemLocale* FindLocale(std::uint32_t id) {
  auto it = std::lower_bound(std::begin(kLocales), std::end(kLocales), id,
                             [](const SystemLocale& l, std::uint32_t v) { return l.id < v; });
  // lower_bound gives the first row whose id is not below the one sought, which need not be a
  // match: 0x0417 lands on 0x0418 and is turned down here. An id above the last row gives the end,
  // which must be tested before it is read.
  return it != std::end(kLocales) && it->id == id ? it : nullptr;
}

}  // namespace

// Copies the ids in table order, so the ascending order of the rows is also the order callers see.
std::vector<std::uint32_t> EnumSystemLocales() {
  std::vector<std::uint32_t> ids;
  ids.reserve(std::size(kLocales));
  for (const SystemLocale& l : kLocales) ids.push_back(l.id);
  return ids;
}

// Only the low 16 bits select the row: 0x00010407, German with another sort order, finds 0x0407
// and gives "German (Germany)" or "DEU". The result is a fresh string, so callers never hold a
// pointer into the table.
std::string GetLocaleInfo(std::uint32_t locale_id, std::uint32_t kind) {
  // Sort orders share their language's texts.
  const SystemLocale* l = FindLocale(locale_id & 0xFFFF);
  // An unknown locale and an unknown kind both give an empty text, so a caller cannot tell the two
  // apart from the result.
  if (l == nullptr) return {};
  switch (kind) {
    case LOCALE_SLANGUAGE:
      return l->name;
    case LOCALE_SABBREVLANGNAME:
      return l->abbreviation;
    default:
      return {};
  }
}

// The id goes to ICU whole, unlike in GetLocaleInfo, because the sort-order bits decide whether
// the name carries a collation keyword. Cutting them off would give different sort orders of a
// language the same ICU locale.
std::string IcuLocaleName(std::uint32_t locale_id) {
  char buffer[ULOC_FULLNAME_CAPACITY];
  // ICU functions do nothing when the status passed in already holds a failure, so it must start
  // as U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = uloc_getLocaleForLCID(locale_id, buffer, sizeof buffer, &status);
  // U_FAILURE is false for warnings, so the missing terminator needs its own test: ICU reports it
  // when the name fills the buffer exactly. A name too long for the buffer is a failure and is
  // caught by the first test.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace pw
