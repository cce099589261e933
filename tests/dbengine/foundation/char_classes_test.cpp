/*
 * Checks the character sets and the functions built on them, with characters taken as single bytes
 * of a Latin-1 style code page. The sets are probed with bytes that must be in and bytes that must
 * be out, and the letters and separators are also checked against each other over all 256 codes.
 * The later tests cover name checking and repair, then the case tables, where single bytes are
 * tried before whole strings.
 */
#include "dbengine/foundation/char_classes.h"

#include <gtest/gtest.h>

#include <string>

namespace kvn {
namespace {

// Lets the tests write a byte as its code from 0 to 255, even where char is signed.
char C(int code) { return static_cast<char>(code); }

TEST(CharClasses, CharSetRanges) {
  TKVNCharSet set;
  set.IncludeRange(250, 255);
  // The bounds are reversed, so nothing is added; code 15, which lies between them, is checked
  // below.
  set.IncludeRange(20, 10);  // nothing
  set.Include(C(0));
  EXPECT_TRUE(set.Contains(C(0)));
  EXPECT_TRUE(set.Contains(C(250)));
  EXPECT_TRUE(set.Contains(C(255)));
  EXPECT_FALSE(set.Contains(C(249)));
  EXPECT_FALSE(set.Contains(C(15)));
}

TEST(CharClasses, Membership) {
  const TKVNCharClasses& k = CharClasses();
  struct Case {
    const TKVNCharSet& set;
    const char* name;
    // Strings with explicit lengths, because the blanks and the word separators begin with a zero
    // byte that would end a plain literal.
    std::string in;
    std::string out;
  } cases[] = {
      {k.Blanks, "blanks", std::string("\0\t\r\n ", 5), "!a\x7F"},
      {k.NameChars, "name", " _-Az09\x83\xC0\xFF", "!.$\t\xD7\xF7"},
      {k.IdentifierStart, "identifier start", "_aZ\x8A\x9F\xC0\xF8", "0 -\xD7\xF7\xB5"},
      {k.LowerCaseLetters, "lower", "az\xE0\xF6\xF8\xFE", "AZ\xF7\xFF\x9A\xDF"},
      {k.UpperCaseLetters, "upper", "AZ\xC0\xD6\xD8\xDE", "az\xD7\x8A\xDF"},
      {k.WordLetters, "word letters", "aZ\x83\x8A\x8C\x8E\x9A\x9C\x9E\x9F\xC0\xFF",
       "09*-\xD7\xF7\xB5"},
      {k.WordSeparators, "word separators", std::string("\0 */:@[`{\xD7\xF7\xB5", 12), "09az\xC0"},
      {k.CommaTextSpecials, "comma text", ", \x01", "\"a;"},
      {k.PlaceholderLetters, "placeholders", "sS", "dt%"},
      {k.DateFormatLetters, "date", "dDmMyY", "hs"},
      {k.TimeFormatLetters, "time", "hHmMsSzZnN", "dy"},
      {k.AmPmLetters, "am/pm", "aAmMpP", "x"},
      {k.TagBrackets, "tags", "<>", "/"},
  };
  for (const Case& c : cases) {
    // The mask prints the byte's code in a failure: with a signed char, 0x83 would otherwise show
    // as -125.
    for (char ch : c.in) EXPECT_TRUE(c.set.Contains(ch)) << c.name << " " << int(ch & 0xFF);
    for (char ch : c.out) EXPECT_FALSE(c.set.Contains(ch)) << c.name << " " << int(ch & 0xFF);
  }
}

TEST(CharClasses, WordLettersAndSeparatorsLeaveOnlyTheDigits) {
  const TKVNCharClasses& k = CharClasses();
  for (int code = 0; code < 256; ++code) {
    const bool letter = k.WordLetters.Contains(C(code));
    const bool separator = k.WordSeparators.Contains(C(code));
    EXPECT_FALSE(letter && separator) << code;
    // A byte that is in neither set must be a digit and the reverse, so each code falls into
    // exactly one of three groups.
    EXPECT_EQ(code >= '0' && code <= '9', !letter && !separator) << code;
  }
}

TEST(CharClasses, CharacterTests) {
  EXPECT_TRUE(IsIdentifierStartChar('_'));
  EXPECT_FALSE(IsIdentifierStartChar('1'));
  EXPECT_TRUE(IsIdentifierStartOrDigit('1'));
  EXPECT_TRUE(IsDigitChar('9'));
  EXPECT_FALSE(IsDigitChar('a'));
  EXPECT_TRUE(IsBlankChar(C(0)));
  EXPECT_FALSE(IsBlankChar(C(0xA0)));
  EXPECT_TRUE(IsLineBreakChar('\r'));
  EXPECT_FALSE(IsLineBreakChar('\t'));
  EXPECT_TRUE(IsSignChar('-'));
  EXPECT_TRUE(IsExponentChar('e'));
  EXPECT_FALSE(IsExponentChar('d'));
}

TEST(CharClasses, ValidNames) {
  EXPECT_TRUE(IsValidName("_Contents"));
  EXPECT_TRUE(IsValidName("My table-2"));
  EXPECT_TRUE(IsValidName("\xC9l\xE8ve"));
  EXPECT_FALSE(IsValidName(""));
  EXPECT_FALSE(IsValidName("1st"));
  EXPECT_FALSE(IsValidName("a.b"));
  // A bad character is replaced in place, not prefixed, so the length stays: the 1 becomes an
  // underscore and the blank is kept. An empty name stays empty and so is still not valid.
  EXPECT_EQ("_st column", MakeValidName("1st column"));
  EXPECT_EQ("a_b_c", MakeValidName("a.b$c"));
  EXPECT_EQ("", MakeValidName(""));
  EXPECT_TRUE(IsValidName(MakeValidName("9 lives! \x01")));
}

TEST(CharClasses, Latin1CaseTable) {
  EXPECT_EQ(C(159), UpCaseLatin1(C(255)));
  EXPECT_EQ(C(138), UpCaseLatin1(C(154)));
  EXPECT_EQ(C(140), UpCaseLatin1(C(156)));
  EXPECT_EQ(C(142), UpCaseLatin1(C(158)));
  EXPECT_EQ(C(223), UpCaseLatin1(C(223)));  // sharp s has no capital here
  EXPECT_EQ(C(247), UpCaseLatin1(C(247)));
  EXPECT_EQ(C(255), LowCaseLatin1(C(159)));
  EXPECT_EQ(C(215), LowCaseLatin1(C(215)));
  // Each byte that has a capital must come back from it, so no two bytes share one. Bytes that map
  // to themselves are passed over: 'A' stays 'A' going up but becomes 'a' going down.
  for (int code = 0; code < 256; ++code) {
    const char up = UpCaseLatin1(C(code));
    if (up != C(code)) {
      EXPECT_EQ(C(code), LowCaseLatin1(up)) << code;
    }
  }
  EXPECT_EQ("ABC \xC0\xDE\x8A\xDF 1", UpperCaseLatin1("abC \xE0\xFE\x9A\xDF 1"));
  EXPECT_EQ("abc \xE0\xFE\x9A\xFF 1", LowerCaseLatin1("ABc \xC0\xDE\x8A\x9F 1"));
}

}  // namespace
}  // namespace kvn
