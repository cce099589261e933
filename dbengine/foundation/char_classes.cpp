// The character classes and the Latin-1 case table. Both are built once, on first use, and are
// only read afterwards, so any thread may use them.
#include "dbengine/foundation/char_classes.h"

#include <array>

namespace kvn {
namespace {

// Fills the byte sets that the character tests, the name rules and the case mapping look things up
// in. BuildClasses runs inside the first call of CharClasses, and BuildCaseTable derives its
// letters from those sets, so the classes are complete before the case table exists. Code that
// BuildClasses calls must therefore not go through CharClasses itself, as entering a static's
// initialisation again from within it is undefined. Codes pass as char and are turned back to
// 0-255 before they index a set or a table.
void IncludeAll(TKVNCharSet& set, std::string_view chars) {
  for (char c : chars) set.Include(c);
}

// 215 and 247 are skipped because Latin-1 has the multiplication and division signs there, between
// the letters.
void IncludeLatin1Letters(TKVNCharSet& set) {
  for (int c : {131, 138, 140, 142, 154, 156, 158, 159}) set.Include(static_cast<char>(c));
  set.IncludeRange(192, 214);
  set.IncludeRange(216, 246);
  set.IncludeRange(248, 255);
}

void IncludeLetters(TKVNCharSet& set) {
  set.IncludeRange('A', 'Z');
  set.IncludeRange('a', 'z');
}

TKVNCharClasses BuildClasses() {
  TKVNCharClasses k;
  IncludeAll(k.DateFormatLetters, "dDmMyY");
  IncludeAll(k.TimeFormatLetters, "hHmMsSzZnN");
  IncludeAll(k.AmPmLetters, "aAmMpP");
  k.Blanks.IncludeRange(0, 32);

  IncludeAll(k.NameChars, " _-");
  IncludeLetters(k.NameChars);
  k.NameChars.IncludeRange('0', '9');
  IncludeLatin1Letters(k.NameChars);

  k.IdentifierStart.Include('_');
  IncludeLetters(k.IdentifierStart);
  IncludeLatin1Letters(k.IdentifierStart);

  // BuildCaseTable shifts each member of the two case sets by 32, so only letters whose partner
  // lies that far away belong here. 223 stays out, as it would otherwise upper-case to 191, which
  // is no letter.
  k.LowerCaseLetters.IncludeRange('a', 'z');
  k.LowerCaseLetters.IncludeRange(224, 246);
  k.LowerCaseLetters.IncludeRange(248, 254);
  k.UpperCaseLetters.IncludeRange('A', 'Z');
  k.UpperCaseLetters.IncludeRange(192, 214);
  k.UpperCaseLetters.IncludeRange(216, 222);

  IncludeLetters(k.AsciiAlphaNumeric);
  k.AsciiAlphaNumeric.IncludeRange('0', '9');
  k.Digits.IncludeRange('0', '9');

  IncludeLetters(k.WordLetters);
  IncludeLatin1Letters(k.WordLetters);
  // A complement, so it must come after WordLetters and Digits are filled. "_" ends up a separator
  // here although it may start an identifier.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    if (!k.WordLetters.Contains(ch) && !k.Digits.Contains(ch)) k.WordSeparators.Include(ch);
  }

  IncludeAll(k.LineBreaks, "\r\n");
  IncludeAll(k.ExponentLetters, "Ee");
  IncludeAll(k.Signs, "+-");
  IncludeAll(k.PlaceholderLetters, "sS");
  k.CommaTextSpecials.IncludeRange(0, 32);
  k.CommaTextSpecials.Include(',');
  IncludeAll(k.TagBrackets, "<>");
  return k;
}

struct Latin1CaseTable {
  std::array<char, 256> upper;
  std::array<char, 256> lower;
};

Latin1CaseTable BuildCaseTable() {
  const TKVNCharClasses& k = CharClasses();
  Latin1CaseTable t;
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    // For example 'a' (97) becomes 65 and 224 becomes 192; a code outside the set maps to itself.
    t.upper[c] = k.LowerCaseLetters.Contains(ch) ? static_cast<char>(c - 32) : ch;
    t.lower[c] = k.UpperCaseLetters.Contains(ch) ? static_cast<char>(c + 32) : ch;
  }
  // The letters whose two cases are not 32 codes apart.
  constexpr int kPairs[][2] = {{154, 138}, {156, 140}, {158, 142}, {255, 159}};
  // None of these codes is in the case sets, so the loop above left them mapped to themselves. 255
  // now goes up to 159, and 159 down to 255.
  for (const auto& [low, up] : kPairs) {
    t.upper[low] = static_cast<char>(up);
    t.lower[up] = static_cast<char>(low);
  }
  return t;
}

const Latin1CaseTable& CaseTable() {
  static const Latin1CaseTable table = BuildCaseTable();
  return table;
}

template <typename Map>
std::string MapEach(std::string_view text, Map map) {
  std::string out(text);
  for (char& c : out) c = map(c);
  return out;
}

}  // namespace

void TKVNCharSet::IncludeRange(unsigned char first, unsigned char last) {
  // The counter is an int because an unsigned char could never exceed a last of 255, and the loop
  // would not end.
  for (int c = first; c <= last; ++c) Include(static_cast<char>(c));
}

const TKVNCharClasses& CharClasses() {
  static const TKVNCharClasses classes = BuildClasses();
  return classes;
}

bool IsIdentifierStartChar(char c) { return CharClasses().IdentifierStart.Contains(c); }
bool IsDigitChar(char c) { return CharClasses().Digits.Contains(c); }
bool IsIdentifierStartOrDigit(char c) { return IsIdentifierStartChar(c) || IsDigitChar(c); }
bool IsBlankChar(char c) { return CharClasses().Blanks.Contains(c); }
bool IsLineBreakChar(char c) { return CharClasses().LineBreaks.Contains(c); }
bool IsSignChar(char c) { return CharClasses().Signs.Contains(c); }
bool IsExponentChar(char c) { return CharClasses().ExponentLetters.Contains(c); }

bool IsValidName(std::string_view text) {
  if (text.empty() || !IsIdentifierStartChar(text[0])) return false;
  const TKVNCharSet& name_chars = CharClasses().NameChars;
  for (std::size_t i = 1; i < text.size(); ++i)
    if (!name_chars.Contains(text[i])) return false;
  return true;
}

// "1st.name" becomes "_st_name". An empty text stays empty and so is still not a valid name, and
// different texts can give the same result: "1a" and "2a" both become "_a".
std::string MakeValidName(std::string_view text) {
  std::string out(text);
  if (out.empty()) return out;
  if (!IsIdentifierStartChar(out[0])) out[0] = '_';
  const TKVNCharSet& name_chars = CharClasses().NameChars;
  for (std::size_t i = 1; i < out.size(); ++i)
    if (!name_chars.Contains(out[i])) out[i] = '_';
  return out;
}

char UpCaseLatin1(char c) { return CaseTable().upper[static_cast<unsigned char>(c)]; }
const char* UpCaseLatin1Table() { return CaseTable().upper.data(); }
char LowCaseLatin1(char c) { return CaseTable().lower[static_cast<unsigned char>(c)]; }

std::string UpperCaseLatin1(std::string_view text) { return MapEach(text, UpCaseLatin1); }
std::string LowerCaseLatin1(std::string_view text) { return MapEach(text, LowCaseLatin1); }

}  // namespace kvn
