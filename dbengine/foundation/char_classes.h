// How the engine classifies the bytes of its 8-bit text: TKVNCharSet, the fixed character
// classes built once on first use and never changed after, the character tests, the rules for
// valid object names, and the Latin-1 case table of the binary collation.
#ifndef DBENGINE_FOUNDATION_CHAR_CLASSES_H
#define DBENGINE_FOUNDATION_CHAR_CLASSES_H

#include <string>
#include <string_view>

#include "dbengine/foundation/bitmap.h"

namespace kvn {

// A set of the 256 byte values; character code n is bit n + 1 of the bitmap.
class TKVNCharSet {
 public:
  TKVNCharSet() : bits_(256) {}
  virtual ~TKVNCharSet() = default;

  void Include(char c) { bits_.Include(Bit(c)); }
  // Nothing when last is below first.
  void IncludeRange(unsigned char first, unsigned char last);
  bool Contains(char c) const { return bits_.IsSet(Bit(c)); }

 private:
  static std::int32_t Bit(char c) { return static_cast<unsigned char>(c) + 1; }

  TKVNBitmap bits_;
};

// The character classes, in the order they are built.
struct TKVNCharClasses {
  TKVNCharSet DateFormatLetters;   // d D m M y Y
  TKVNCharSet TimeFormatLetters;   // h H m M s S z Z n N
  TKVNCharSet AmPmLetters;         // a A m M p P
  TKVNCharSet Blanks;              // codes 0-32
  TKVNCharSet NameChars;           // blank, "_", "-", letters, digits, Latin-1 letters
  TKVNCharSet IdentifierStart;     // "_", letters, Latin-1 letters
  TKVNCharSet LowerCaseLetters;    // a-z, 224-246, 248-254
  TKVNCharSet UpperCaseLetters;    // A-Z, 192-214, 216-222
  TKVNCharSet AsciiAlphaNumeric;   // A-Z, a-z, 0-9
  TKVNCharSet Digits;              // 0-9
  TKVNCharSet WordLetters;         // A-Z, a-z, Latin-1 letters
  TKVNCharSet WordSeparators;      // neither a word letter nor a digit
  TKVNCharSet LineBreaks;          // CR, LF
  TKVNCharSet ExponentLetters;     // E e
  TKVNCharSet Signs;               // + -
  TKVNCharSet PlaceholderLetters;  // s S
  TKVNCharSet CommaTextSpecials;   // codes 0-32 and ","
  TKVNCharSet TagBrackets;         // < >
};

const TKVNCharClasses& CharClasses();

bool IsIdentifierStartChar(char c);
bool IsDigitChar(char c);
bool IsIdentifierStartOrDigit(char c);
bool IsBlankChar(char c);
bool IsLineBreakChar(char c);
bool IsSignChar(char c);
bool IsExponentChar(char c);

// An identifier start followed by name characters; an empty text is not valid.
bool IsValidName(std::string_view text);
// Every character that breaks IsValidName replaced by "_".
std::string MakeValidName(std::string_view text);

char UpCaseLatin1(char c);
// UpCaseLatin1 as a table indexed by unsigned code, for loops over many characters.
const char* UpCaseLatin1Table();
char LowCaseLatin1(char c);
std::string UpperCaseLatin1(std::string_view text);
std::string LowerCaseLatin1(std::string_view text);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_CHAR_CLASSES_H
