// Stateless text and colour routines shared by the whole rich-text engine: HTML entities,
// character sets and code pages, hexadecimal text, 8-bit <-> 16-bit text in a code page, list
// and page number texts, the 16-bit hash of the attribute cache, box fitting, colour
// lightening, comma lists, one-character case changes, border line widths and the procedure
// registry. None of them raises.
#ifndef RICHTEXT_MODEL_TEXT_ROUTINES_H
#define RICHTEXT_MODEL_TEXT_ROUTINES_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"

namespace qz {

using pw::AnsiString;
using pw::WideString;

// One row of the HTML entity table.
struct TQZSpecialChar {
  std::int32_t Code;
  const char* Name;
};

constexpr std::size_t kQZSpecialCharCount = 119;
extern const TQZSpecialChar QZSpecialChars[kQZSpecialCharCount];

// A control character or blank, as style and attribute texts skip them.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Equal but for ASCII letter case: for keywords and entity names, never for user text.
bool SameTextAscii(std::string_view a, std::string_view b);
// The text with ASCII letters changed to lower or upper case; other bytes stay.
AnsiString LowerCaseAscii(std::string_view text);
// A text in double quotes with doubled quotes inside standing for one; what follows the closing
// quote goes. A text that does not start with a quote stands as it is.
AnsiString Unquote(std::string_view text);
AnsiString UpperCaseAscii(std::string_view text);
// The text without leading and trailing blanks (any byte up to code 32).
AnsiString TrimBlanks(std::string_view text);

// The character code of an entity name ("#160", "#x41", "nbsp", ...); -1 when unknown.
std::int32_t HTMLEntityToCode(std::string_view name);

std::uint32_t CharsetToCodePage(int charset);
// Changes one row of the table behind CharsetToCodePage (characters sets 0 to 256 only).
void SetCharsetCodePage(int charset, std::uint32_t codePage);
int CodePageToCharset(std::uint32_t codePage);

// Bytes from pairs of hexadecimal digits; stops at the first invalid pair or after `count`
// bytes. Returns the number of bytes stored.
int HexToBin(std::string_view text, std::uint8_t* buffer, int count);
// Replaces hexadecimal text by the bytes it stands for (data shorter than 2 bytes is left
// alone). True when all size div 2 pairs were valid.
bool HexStreamToBinary(std::string& data);
std::uint8_t HexPairToByte(char high, char low);

// 8-bit text in a code page to and from 16-bit text; code page 0, or a code page without a
// converter, falls back to the system ANSI code page.
WideString AnsiToWideCP(std::uint32_t codePage, std::string_view text);
AnsiString WideToAnsiCP(std::uint32_t codePage, std::u16string_view text);

void RomanNumeral(int number, bool lowerCase, AnsiString& text);
// The text of a list or page number in a numbering mode (1 decimal, 2/3 Roman, 4/5 letters,
// 23 zero-led decimal); empty for other modes.
WideString NumberText(int number, int mode);

std::uint16_t Hash16(const std::uint8_t* block, std::size_t length);

float FitIntoBox(int& width, int& height, int boxWidth, int boxHeight);
std::uint32_t LightenColor(std::uint32_t color, int percent);

void SplitCommaList(std::vector<AnsiString>& list, std::string_view text);
char16_t ChangeCharCase(char16_t ch, bool upper);
int BorderLineWidth(int type, int width);

// Eleven slots of procedure references; nothing in the system calls them.
using TQZRegisteredProcedure = void (*)();
constexpr int kQZProcedureSlots = 11;
void RegisterProcedure(TQZRegisteredProcedure procedure, bool add);
TQZRegisteredProcedure RegisteredProcedure(int slot);

}  // namespace qz

#endif  // RICHTEXT_MODEL_TEXT_ROUTINES_H
