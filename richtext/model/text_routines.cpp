// Stateless text and colour routines of the rich-text engine. The tables here (entities,
// character sets, Roman numerals, border widths) are constant; the only state is the procedure
// registry.
#include "richtext/model/text_routines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/core/colors.h"
#include "platform/core/mul_div.h"
#include "platform/core/number_text.h"
#include "platform/core/str_convert.h"

namespace qz {

// Searched in this order. Some codes are code-page-1252 positions rather than Unicode values
// (128, 150, 151, 153), and some names occur twice: the first row wins.
const TQZSpecialChar QZSpecialChars[kQZSpecialCharCount] = {
    {34, "quot"},     {38, "amp"},      {60, "lt"},       {62, "gt"},       {128, "8364"},
    {169, "copy"},    {8364, "euro"},   {153, "trade"},   {47, "8260"},     {47, "frasl"},
    {150, "ndash"},   {151, "mdash"},
    // The Latin-1 entities in code order, 160..255.
    {160, "nbsp"},    {161, "iexcl"},   {162, "cent"},    {163, "pound"},   {164, "curren"},
    {165, "yen"},     {166, "brvbar"},  {167, "sect"},    {168, "uml"},     {169, "copy"},
    {170, "ordf"},    {171, "laquo"},   {172, "not"},     {173, "shy"},     {174, "reg"},
    {175, "macr"},    {176, "deg"},     {177, "plusmn"},  {178, "sup2"},    {179, "sup3"},
    {180, "acute"},   {181, "micro"},   {182, "para"},    {183, "middot"},  {184, "cedil"},
    {185, "sup1"},    {186, "ordm"},    {187, "raquo"},   {188, "frac14"},  {189, "frac12"},
    {190, "frac34"},  {191, "iquest"},  {192, "Agrave"},  {193, "Aacute"},  {194, "Acirc"},
    {195, "Atilde"},  {196, "Auml"},    {197, "Aring"},   {198, "AElig"},   {199, "Ccedil"},
    {200, "Egrave"},  {201, "Eacute"},  {202, "Ecirc"},   {203, "Euml"},    {204, "Igrave"},
    {205, "Iacute"},  {206, "Icirc"},   {207, "Iuml"},    {208, "ETH"},     {209, "Ntilde"},
    {210, "Ograve"},  {211, "Oacute"},  {212, "Ocirc"},   {213, "Otilde"},  {214, "Ouml"},
    {215, "times"},   {216, "Oslash"},  {217, "Ugrave"},  {218, "Uacute"},  {219, "Ucirc"},
    {220, "Uuml"},    {221, "Yacute"},  {222, "THORN"},   {223, "szlig"},   {224, "agrave"},
    {225, "aacute"},  {226, "acirc"},   {227, "atilde"},  {228, "auml"},    {229, "aring"},
    {230, "aelig"},   {231, "ccedil"},  {232, "egrave"},  {233, "eacute"},  {234, "ecirc"},
    {235, "euml"},    {236, "igrave"},  {237, "iacute"},  {238, "icirc"},   {239, "iuml"},
    {240, "eth"},     {241, "ntilde"},  {242, "ograve"},  {243, "oacute"},  {244, "ocirc"},
    {245, "otilde"},  {246, "ouml"},    {247, "divide"},  {248, "oslash"},  {249, "ugrave"},
    {250, "uacute"},  {251, "ucirc"},   {252, "uuml"},    {253, "yacute"},  {254, "thorn"},
    {255, "yuml"},
    {8216, "lsquo"},  {8217, "rsquo"},  {8218, "sbquo"},  {8220, "ldquo"},  {8221, "rdquo"},
    {8222, "bdquo"},  {8240, "permil"}, {352, "Scaron"},  {353, "scaron"},  {163, "pound"},
    {173, "shy"},
};

namespace {

// Only the 26 ASCII letters change, whatever the locale, so bytes above 127 in an 8-bit text keep
// their value.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

constexpr int kCharsetCount = 257;

// Charsets without a line of their own map to 1252. Looked up backwards, 1252 therefore belongs to
// many rows, and CodePageToCharset gives the lowest of them, 0 as long as that row is unchanged.
constexpr std::array<std::uint32_t, kCharsetCount> MakeCharsetTable() {
  std::array<std::uint32_t, kCharsetCount> t{};
  for (auto& cp : t) cp = 1252;
  t[77] = pw::kCodePageMac;
  t[128] = 932;
  t[129] = 949;
  t[134] = 936;
  t[136] = 950;
  t[161] = 1253;
  t[162] = 1254;
  t[163] = 1258;
  t[177] = 1255;
  t[178] = 1256;
  t[186] = 1257;
  t[204] = 1251;
  t[222] = 874;
  t[238] = 1250;
  return t;
}

// Not constant: the editor's start-up gives the default character set the system's code page.
std::array<std::uint32_t, kCharsetCount> charsetCodePages = MakeCharsetTable();

struct RomanRow {
  int Value;
  const char* Upper;
  const char* Lower;
};

// Values must descend, with the subtractive pairs as rows of their own: RomanNumeral takes rows
// greedily, so 9 has to meet IX before V, or it would come out as VIIII.
constexpr RomanRow kRoman[] = {
    {1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"}, {400, "CD", "cd"}, {100, "C", "c"},
    {90, "XC", "xc"}, {50, "L", "l"},    {40, "XL", "xl"}, {10, "X", "x"},   {9, "IX", "ix"},
    {5, "V", "v"},    {4, "IV", "iv"},   {1, "I", "i"},
};

// Minimum widths of border line types 2..28, halved.
constexpr int kBorderHalfWidths[27] = {60, 30, 30, 10, 10, 2,  20, 10, 10, 10, 20, 50, 40, 40,
                                       40, 60, 60, 70, 90, 90, 110, 60, 100, 100, 40, 40, 10};

// The result is 0 to 15, or -1 for a character that is no hexadecimal digit; callers test for a
// negative value before combining two digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One byte becomes one 16-bit unit without a code page, which is right only for ASCII such as the
// digits and letters NumberText builds.
WideString Widen(std::string_view ascii) { return WideString(ascii.begin(), ascii.end()); }

// A null entry marks a free slot; RegisterProcedure relies on that both to remove and to add.
TQZRegisteredProcedure g_procedures[kQZProcedureSlots] = {};

}  // namespace

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Example: "a""b"c in the source gives a"b, since the doubled quote yields one and the next single
// quote ends the text. Without a closing quote, the rest of the text is taken to its end.
AnsiString Unquote(std::string_view text) {
  AnsiString result;
  if (text.empty() || text.front() != '"') return AnsiString(text);
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '"') {
      // The look-ahead has to come before the break: only a quote that is not followed by another
      // one closes the text.
      if (i + 1 < text.size() && text[i + 1] == '"') {
        result += '"';
        ++i;
        continue;
      }
      break;
    }
    result += text[i];
  }
  return result;
}

AnsiString LowerCaseAscii(std::string_view text) {
  AnsiString result(text);
  for (char& c : result) c = AsciiLower(c);
  return result;
}

AnsiString UpperCaseAscii(std::string_view text) {
  AnsiString result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

AnsiString TrimBlanks(std::string_view text) { return pw::TrimText(text); }

// Numeric references are converted directly. Names pass a cheap filter on first letter, last
// letter and length, then an exact lookup, then one without regard to case. The exact one must
// come first because case matters in names such as Agrave (192) and agrave (224); AGRAVE matches
// neither exactly and gives 192, the earlier row.
std::int32_t HTMLEntityToCode(std::string_view name) {
  if (!name.empty() && name[0] == '#') {
    // At most 20 characters after the # are read. A number that cannot be converted gives 0, not
    // the -1 of an unknown name.
    std::int32_t value;
    return pw::TryStrToInt(name.substr(1, 20), value) ? value : 0;
  }
  // Readers try each growing prefix of a reference: most are no name at all, and the first and
  // last letters with the length tell most of those at once, in any letter case.
  constexpr std::size_t kSlots = 37;  // letters, digits, anything else
  // Both letter cases share a slot, so the filter cannot reject a name that the lower-case index
  // would still find.
  const auto slot = [](char c) -> std::size_t {
    if (c >= 'A' && c <= 'Z') return static_cast<std::size_t>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<std::size_t>(c - 'a');
    if (c >= '0' && c <= '9') return static_cast<std::size_t>(26 + c - '0');
    return 36;
  };
  // One 64-bit word per pair of first and last slot, with bit n set when a name of n characters
  // has that pair. For amp the slots are 0 and 15, so word 15 gets bit 3. The words are built on
  // the first call and only read afterwards.
  static const std::vector<std::uint64_t> lengths = [&] {
    std::vector<std::uint64_t> made(kSlots * kSlots, 0);
    for (const TQZSpecialChar& row : QZSpecialChars) {
      const std::string_view rowName = row.Name;
      if (rowName.empty()) continue;
      const std::size_t at = slot(rowName.front()) * kSlots + slot(rowName.back());
      made[at] |= rowName.size() < 64 ? std::uint64_t{1} << rowName.size() : std::uint64_t{1};
    }
    return made;
  }();
  if (!name.empty()) {
    const std::uint64_t known = lengths[slot(name.front()) * kSlots + slot(name.back())];
    // Lengths from 64 up share bit 0, which is free because empty names are skipped above. The
    // rule must stay the same as the one that filled the table, or valid names would be rejected
    // here.
    const std::uint64_t bit = name.size() < 64 ? std::uint64_t{1} << name.size() : std::uint64_t{1};
    if ((known & bit) == 0) return -1;
  }
  // Two indexes made once: exact names, and lower-case names; in both the first row of a
  // name wins, as a search in table order would find it.
  using Index = std::unordered_map<std::string_view, std::int32_t>;
  // The exact index can keep views, since the names are literals that live as long as the program.
  // The lower-case index has to own its keys because LowerCaseAscii returns a temporary.
  static const std::pair<Index, std::unordered_map<AnsiString, std::int32_t>> indexes = [] {
    std::pair<Index, std::unordered_map<AnsiString, std::int32_t>> made;
    for (const TQZSpecialChar& row : QZSpecialChars) {
      // emplace leaves an existing key alone, and that is what makes the first row win; assigning
      // through operator[] would let the last one win.
      made.first.emplace(row.Name, row.Code);
      made.second.emplace(LowerCaseAscii(row.Name), row.Code);
    }
    return made;
  }();
  if (const auto exact = indexes.first.find(name); exact != indexes.first.end()) return exact->second;
  if (const auto any = indexes.second.find(LowerCaseAscii(name)); any != indexes.second.end())
    return any->second;
  return -1;
}

std::uint32_t CharsetToCodePage(int charset) {
  // A negative charset has no row either; it takes the same way as one above 256.
  if (charset < 0 || charset >= kCharsetCount) return pw::SystemAnsiCodePage();
  return charsetCodePages[static_cast<std::size_t>(charset)];
}

// CodePageToCharset searches the same table, so a change here affects both directions. Charsets
// outside the table are ignored.
void SetCharsetCodePage(int charset, std::uint32_t codePage) {
  if (charset < 0 || charset >= kCharsetCount) return;
  charsetCodePages[static_cast<std::size_t>(charset)] = codePage;
}

// The lowest charset with the code page wins. Code page 0 gives -1 even if a row has been set to
// 0.
int CodePageToCharset(std::uint32_t codePage) {
  if (codePage == 0) return -1;
  for (int i = 0; i < kCharsetCount; ++i)
    if (charsetCodePages[static_cast<std::size_t>(i)] == codePage) return i;
  return -1;
}

// An invalid pair gives 255, the same as the valid pair FF. A caller that must tell them apart
// needs HexToBin, whose count shows where the digits ended.
std::uint8_t HexPairToByte(char high, char low) {
  const int h = HexValue(high), l = HexValue(low);
  if (h < 0 || l < 0) return 255;
  return static_cast<std::uint8_t>(h * 16 + l);
}

// The buffer must have room for `count` bytes. A single digit left at the end is ignored: 4A6
// stores 4A and returns 1. Blanks and line breaks are not skipped; they end the run like any other
// invalid character.
int HexToBin(std::string_view text, std::uint8_t* buffer, int count) {
  int stored = 0;
  for (std::size_t i = 0; stored < count && i + 1 < text.size(); i += 2) {
    const int h = HexValue(text[i]), l = HexValue(text[i + 1]);
    if (h < 0 || l < 0) break;
    buffer[stored++] = static_cast<std::uint8_t>(h * 16 + l);
  }
  return stored;
}

// On an invalid pair the data still changes: 41ZZ42 becomes the single byte 0x41 and the result is
// false. An odd last digit does not count as an error, so 414 also leaves 0x41 but returns true.
bool HexStreamToBinary(std::string& data) {
  if (data.size() < 2) return true;
  const int pairs = static_cast<int>(data.size() / 2);
  // The bytes go to a string of their own, then are cut to the number really stored, so no zero
  // filling stays behind after an early stop.
  std::string bytes(static_cast<std::size_t>(pairs), '\0');
  const int stored = HexToBin(data, reinterpret_cast<std::uint8_t*>(bytes.data()), pairs);
  bytes.resize(static_cast<std::size_t>(stored));
  data = std::move(bytes);
  return stored == pairs;
}

WideString AnsiToWideCP(std::uint32_t codePage, std::string_view text) {
  if (text.empty()) return {};
  WideString out;
  if (codePage != 0 && pw::MultiByteToWide(codePage, text, out)) return out;
  return pw::AnsiToWide(text);
}

AnsiString WideToAnsiCP(std::uint32_t codePage, std::u16string_view text) {
  if (text.empty()) return {};
  AnsiString out;
  if (codePage != 0 && pw::WideToMultiByte(codePage, text, out, pw::kWideCompositeCheck))
    return out;
  return pw::WideToAnsi(text);
}

// Appends to `text` without clearing it. 1994 takes M, CM, XC and IV in turn. Zero and negative
// numbers add nothing, and as M is the largest row, 5000 gives five of them.
void RomanNumeral(int number, bool lowerCase, AnsiString& text) {
  for (const RomanRow& row : kRoman) {
    while (number >= row.Value) {
      text += lowerCase ? row.Lower : row.Upper;
      number -= row.Value;
    }
  }
}

WideString NumberText(int number, int mode) {
  switch (mode) {
    case 1:
      return Widen(std::to_string(number));
    case 2:
    case 3: {
      AnsiString roman;
      RomanNumeral(number, mode == 3, roman);
      return Widen(roman);
    }
    case 4:
    case 5: {
      // Numbers below 1 have no letter text.
      if (number < 1) return {};
      const char16_t a = mode == 4 ? u'A' : u'a';
      // There are 26 one-letter and 676 two-letter texts, 702 in all, after which the series
      // starts again: 702 is ZZ and 703 is A.
      const int m = (number - 1) % 702 + 1;
      if (m <= 26) return WideString(1, static_cast<char16_t>(a + m - 1));
      WideString letters;
      // From 27 on, m - 27 is split into two base-26 digits: 27 gives AA, 52 gives AZ and 53 gives
      // BA.
      letters += static_cast<char16_t>(a + (m - 27) / 26);
      letters += static_cast<char16_t>(a + (m - 27) % 26);
      return letters;
    }
    case 23: {
      // The zero goes in front whatever the number of digits, so 5 gives 05 and 12 gives 012.
      AnsiString text(1, '0');
      text += std::to_string(number);
      return Widen(text);
    }
    default:
      return {};
  }
}

// Rotates the 16 bits left by 5 and then mixes in the next byte, so the order of the bytes
// matters. Bytes 1 and 2 give 1, then 32 xor 2 = 34. An empty block, or one of zeros only, gives
// 0.
std::uint16_t Hash16(const std::uint8_t* block, std::size_t length) {
  std::uint16_t h = 0;
  for (std::size_t i = 0; i < length; ++i) {
    h = static_cast<std::uint16_t>((h << 5) | (h >> 11));
    h ^= block[i];
  }
  return h;
}

// Divides both sides by the larger of the two ratios, which keeps the proportions. 200 by 100 in a
// box of 50 by 50 has ratios 4 and 2 and becomes 50 by 25. The divisor is returned; below 1 it
// means that the size grew to fill the box. A size without area is left alone and gives 1.
float FitIntoBox(int& width, int& height, int boxWidth, int boxHeight) {
  if (width <= 0 || height <= 0) return 1.0f;
  // A box side of 0 would divide by zero below, so the smallest side is 1.
  if (boxWidth <= 0) boxWidth = 1;
  if (boxHeight <= 0) boxHeight = 1;
  const float fw = static_cast<float>(width) / static_cast<float>(boxWidth);
  const float fh = static_cast<float>(height) / static_cast<float>(boxHeight);
  const float f = std::max(fw, fh);
  // Each side is rounded on its own and has no lower limit: 1000 by 1 in a box of 10 by 10 gives
  // 10 by 0.
  width = static_cast<int>(std::nearbyint(static_cast<double>(width) / f));
  height = static_cast<int>(std::nearbyint(static_cast<double>(height) / f));
  return f;
}

// `percent` is how much of the distance from white remains: 100 keeps the colour and 0 gives
// white. A channel of 55 at 50 percent becomes 255 - 100 = 155. A colour that cannot be resolved
// to RGB comes back as it was given.
std::uint32_t LightenColor(std::uint32_t color, int percent) {
  percent = std::clamp(percent, 0, 100);
  if (color == 0xFFFFFF) return color;
  pw::TColor rgb;
  if (!pw::TryColorToRGB(color, rgb)) return color;
  auto lighten = [percent](int c) { return 255 - pw::MulDiv(percent, 255 - c, 100); };
  return pw::RGB(lighten(pw::GetRValue(rgb)), lighten(pw::GetGValue(rgb)),
                 lighten(pw::GetBValue(rgb)));
}

// Empty items are dropped and blanks are kept, so "a,, b," gives "a" and " b". The old contents of
// the list go first, even for an empty text.
void SplitCommaList(std::vector<AnsiString>& list, std::string_view text) {
  list.clear();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    // The end of the text serves as a last comma; `start` then becomes size + 1, which ends the
    // loop.
    if (comma == std::string_view::npos) comma = text.size();
    if (comma > start) list.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

// Characters above 254 change case directly. Lower ones change only if both the character and its
// other case can be written in the system code page, so that a text stored in 8 bits does not lose
// them.
char16_t ChangeCharCase(char16_t ch, bool upper) {
  if (ch > 254) return upper ? pw::WideCharUpper(ch) : pw::WideCharLower(ch);
  // The 8-bit conversion of the system code page: a character that has no byte there, or whose
  // other case has none, stays as it is.
  const std::uint32_t cp = pw::SystemAnsiCodePage();
  AnsiString bytes;
  bool missing = false;
  if (!pw::WideToMultiByte(cp, std::u16string_view(&ch, 1), bytes, pw::kWideDefault, &missing) ||
      missing || bytes.empty())
    return ch;
  const char16_t changed = upper ? pw::WideCharUpper(ch) : pw::WideCharLower(ch);
  if (changed == ch) return ch;
  // The result must take exactly one byte; a character that would need two in a multi-byte code
  // page is refused.
  if (!pw::WideToMultiByte(cp, std::u16string_view(&changed, 1), bytes, pw::kWideDefault,
                           &missing) ||
      missing || bytes.size() != 1)
    return ch;
  return changed;
}

// Type 1 has no width whatever is asked for. Types 2 to 28 have a minimum: type 7 reads the sixth
// entry, 2, so a width of 1 is raised to 4. Other types keep the width given.
int BorderLineWidth(int type, int width) {
  if (type == 1) return 0;
  if (type >= 2 && type <= 28) return std::max(width, 2 * kBorderHalfWidths[type - 2]);
  return width;
}

// The procedure is first taken out of the slots, so it holds at most one; adding it again may move
// it to an earlier free slot. When the slots are full, the request is dropped without notice.
void RegisterProcedure(TQZRegisteredProcedure procedure, bool add) {
  for (TQZRegisteredProcedure& slot : g_procedures)
    if (slot == procedure) slot = nullptr;
  if (!add || !procedure) return;
  for (TQZRegisteredProcedure& slot : g_procedures) {
    if (!slot) {
      slot = procedure;
      return;
    }
  }
}

TQZRegisteredProcedure RegisteredProcedure(int slot) {
  if (slot < 0 || slot >= kQZProcedureSlots) return nullptr;
  return g_procedures[slot];
}

}  // namespace qz
