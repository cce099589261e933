/*
 * Pins down the exact results of the text helpers: entity names, code pages, hex text, list
 * numbers, a 16-bit hash, box fitting, colours, letter case and border widths. Many tests run a
 * table of inputs through one function and print the failing input with the message. The system
 * ANSI code page is global state that several conversions fall back on, so the tests that change
 * it share a fixture that puts it back. Registered procedures outlive a call as well, and their
 * test removes what it added.
 */
#include "richtext/model/text_routines.h"

#include <gtest/gtest.h>

#include "platform/core/colors.h"

#include "platform/core/code_page.h"

namespace qz {
namespace {

TEST(HTMLEntityToCode, NumbersNamesAndCase) {
  struct Case {
    const char* name;
    std::int32_t code;
  };
  // After "#" the digits are decimal unless x, $ or 0x makes them hexadecimal: "#x41" is 4 * 16 +
  // 1 = 65. A number that can't be read gives 0, an unknown name -1. Names match by exact case
  // first, which keeps "Agrave" and "agrave" apart, while "AGRAVE" falls to the first row that
  // matches without case.
  const Case cases[] = {
      {"#160", 160},   {"#x41", 65},    {"#$41", 65},     {"#0x41", 65},   {"#", 0},
      {"#abc", 0},     {"nbsp", 160},   {"trade", 153},   {"8364", 128},   {"euro", 8364},
      {"Agrave", 192}, {"agrave", 224}, {"AGRAVE", 192},  {"copy", 169},   {"yuml", 255},
      {"Scaron", 352}, {"scaron", 353}, {"SCARON", 352},  {"NBSP", 160},   {"nosuch", -1},
      {"", -1},
      // Only the first 20 characters after "#" are read.
      {"#000000000000000000659", 65},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, HTMLEntityToCode(c.name)) << c.name;
}

// Every name of the table, in any letter case, and every beginning of one, answers what a
// search of the table in its order finds: the first row of the same name, else the first of
// the same name in another case.
TEST(HTMLEntityToCode, AgreesWithASearchOfTheTable) {
  // The plain reference search. The exact pass must run over the whole table before the pass
  // without case, or "agrave" would be answered by "Agrave".
  const auto search = [](std::string_view name) {
    for (const TQZSpecialChar& row : QZSpecialChars)
      if (name == row.Name) return row.Code;
    for (const TQZSpecialChar& row : QZSpecialChars)
      if (SameTextAscii(name, row.Name)) return row.Code;
    return -1;
  };
  for (const TQZSpecialChar& row : QZSpecialChars) {
    const std::string name = row.Name;
    // The added "x" makes a form that goes on past the end of a name, and the prefixes cover names
    // broken off early.
    for (const std::string& form : {name, UpperCaseAscii(name), LowerCaseAscii(name), name + "x"})
      for (std::size_t n = 1; n <= form.size(); ++n)
        EXPECT_EQ(search(form.substr(0, n)), HTMLEntityToCode(form.substr(0, n))) << form.substr(0, n);
  }
}

TEST(HTMLEntityToCode, TableLayout) {
  EXPECT_STREQ("mdash", QZSpecialChars[11].Name);
  // Rows 12 to 107 must hold the codes 160 to 255 without a gap, so a code can be turned into its
  // row by subtracting 148.
  for (std::size_t row = 12; row <= 107; ++row)
    EXPECT_EQ(static_cast<std::int32_t>(160 + row - 12), QZSpecialChars[row].Code) << row;
  EXPECT_STREQ("nbsp", QZSpecialChars[12].Name);
  EXPECT_STREQ("yuml", QZSpecialChars[107].Name);
  EXPECT_STREQ("shy", QZSpecialChars[118].Name);
}

class SystemCodePage : public ::testing::Test {
 protected:
  // Runs after a failed test too, so a changed code page can't leak into the tests that follow.
  void TearDown() override { pw::SetSystemAnsiCodePage(pw::kDefaultAnsiCodePage); }
};

TEST_F(SystemCodePage, CharsetsAndCodePages) {
  EXPECT_EQ(1252u, CharsetToCodePage(0));
  EXPECT_EQ(1251u, CharsetToCodePage(204));
  EXPECT_EQ(2u, CharsetToCodePage(77));
  EXPECT_EQ(874u, CharsetToCodePage(222));
  // Values that are no known charset take the system code page, which is 1252 until the test
  // changes it.
  EXPECT_EQ(1252u, CharsetToCodePage(256));
  EXPECT_EQ(1252u, CharsetToCodePage(300));
  pw::SetSystemAnsiCodePage(1250);
  EXPECT_EQ(1250u, CharsetToCodePage(300));
  EXPECT_EQ(1250u, CharsetToCodePage(-1));
  EXPECT_EQ(1252u, CharsetToCodePage(0));  // the table itself does not follow the setting

  EXPECT_EQ(0, CodePageToCharset(1252));
  EXPECT_EQ(128, CodePageToCharset(932));
  EXPECT_EQ(238, CodePageToCharset(1250));
  EXPECT_EQ(77, CodePageToCharset(2));
  // There is no fallback in this direction: a code page without a charset gives -1, and so does 0.
  EXPECT_EQ(-1, CodePageToCharset(0));
  EXPECT_EQ(-1, CodePageToCharset(437));
}

TEST_F(SystemCodePage, AnsiAndWideInACodePage) {
  // The literal is split because a hex escape takes in all hex digits that follow: written as one
  // piece, the b would become part of the number.
  EXPECT_EQ(u"\u0410b", AnsiToWideCP(1251, "\xC0" "b"));
  EXPECT_EQ("\xC0" "b", WideToAnsiCP(1251, u"\u0410b"));
  // Code page 0 and a code page without a converter take the system code page.
  EXPECT_EQ(u"\u20AC", AnsiToWideCP(0, "\x80"));
  EXPECT_EQ(u"\u20AC", AnsiToWideCP(54321, "\x80"));
  EXPECT_EQ("\x80", WideToAnsiCP(54321, u"\u20AC"));
  // The same byte now reads as a Cyrillic letter, as code page 0 follows the setting at the time
  // of the call.
  pw::SetSystemAnsiCodePage(1251);
  EXPECT_EQ(u"\u0410", AnsiToWideCP(0, "\xC0"));
  pw::SetSystemAnsiCodePage(1252);
  // Composite check and the question mark for what the code page lacks.
  EXPECT_EQ("\xE9?", WideToAnsiCP(1252, u"e\u0301\u4E2D"));
  EXPECT_TRUE(AnsiToWideCP(1252, "").empty());
  EXPECT_TRUE(WideToAnsiCP(1252, u"").empty());
}

TEST(Hex, PairsBytesAndStreams) {
  EXPECT_EQ(65, HexPairToByte('4', '1'));
  EXPECT_EQ(0xAF, HexPairToByte('a', 'F'));
  // 255 is the answer when either character is no hex digit, and a blank counts as none.
  EXPECT_EQ(255, HexPairToByte('G', '1'));
  EXPECT_EQ(255, HexPairToByte('1', ' '));

  std::uint8_t buf[4] = {};
  // Decoding ends at the first pair that isn't hex, so the 43 after zz is not reached. The result
  // is the number of bytes written, which the last argument limits.
  EXPECT_EQ(2, HexToBin("4142zz43", buf, 4));
  EXPECT_EQ(0x41, buf[0]);
  EXPECT_EQ(0x42, buf[1]);
  EXPECT_EQ(1, HexToBin("414243", buf, 1));
  EXPECT_EQ(1, HexToBin("415", buf, 4));  // a lone digit at the end is no pair

  // The text is decoded in place. The odd digit at the end is dropped without an error, and a text
  // too short for one pair stays as it is.
  std::string data = "41424";
  EXPECT_TRUE(HexStreamToBinary(data));
  EXPECT_EQ("AB", data);
  data = "41XY";
  // On a bad pair the string has already been replaced by the bytes decoded before it.
  EXPECT_FALSE(HexStreamToBinary(data));
  EXPECT_EQ("A", data);
  data = "4";
  EXPECT_TRUE(HexStreamToBinary(data));
  EXPECT_EQ("4", data);
}

TEST(NumberText, Modes) {
  struct Case {
    int number, mode;
    const char16_t* text;
  };
  // Mode 1 is decimal, 2 and 3 are Roman, 4 and 5 letters, in upper and lower case each; 23 puts a
  // 0 in front whatever the length. Letters count without a zero: 28 = 1 * 26 + 2 gives "ab", and
  // 702 = 26 * 26 + 26 is the last pair, "ZZ". Roman and letter modes have no text for 0.
  const Case cases[] = {
      {4, 2, u"IV"},      {14, 2, u"XIV"},  {1994, 3, u"mcmxciv"}, {28, 5, u"ab"},
      {1, 5, u"a"},       {26, 4, u"Z"},    {27, 5, u"aa"},        {52, 5, u"az"},
      {53, 5, u"ba"},     {702, 4, u"ZZ"},  {703, 5, u"a"},        {9, 23, u"09"},
      {12, 23, u"012"},   {5, 8, u""},      {-7, 1, u"-7"},        {0, 5, u""},
      {0, 2, u""},        {123, 1, u"123"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::u16string(c.text), NumberText(c.number, c.mode)) << c.number << "/" << c.mode;
}

TEST(RomanNumeral, AppendsGreedily) {
  AnsiString text = "p.";
  RomanNumeral(0, false, text);
  EXPECT_EQ("p.", text);
  // M is the largest sign, so 4000 repeats it four times. The numeral is added to the text, which
  // keeps its "p.".
  RomanNumeral(4000, false, text);
  EXPECT_EQ("p.MMMM", text);
  text.clear();
  RomanNumeral(3999, true, text);
  EXPECT_EQ("mmmcmxcix", text);
}

TEST(Hash16, RotatesAndMixes) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  // The values follow from rotating the hash left by 5 bits and XORing in the next byte: 0x0061,
  // then 0x0C20 ^ 0x62 = 0x0C42, then 0x8841 ^ 0x63 = 0x8822.
  EXPECT_EQ(0x8822, Hash16(abc, 3));
  const std::uint8_t one[] = {0xFF};
  EXPECT_EQ(0x00FF, Hash16(one, 1));
  // Four bytes of 0x80 carry the top bit back round into the low bits.
  const std::uint8_t high[] = {0x80, 0x00, 0x00, 0x00};
  // Step by step: 0x0080, 0x1000, 0x0002, 0x0040.
  EXPECT_EQ(0x0040, Hash16(high, 4));
}

TEST(FitIntoBox, ShrinksOrEnlargesToFit) {
  int w = 200, h = 100;
  // The result is the divisor applied to both sides, the larger of 200 / 100 and 100 / 100. A
  // value below 1 therefore means that the picture was enlarged.
  EXPECT_FLOAT_EQ(2.0f, FitIntoBox(w, h, 100, 100));
  EXPECT_EQ(100, w);
  EXPECT_EQ(50, h);
  w = 50, h = 25;
  EXPECT_FLOAT_EQ(0.5f, FitIntoBox(w, h, 100, 100));
  EXPECT_EQ(100, w);
  EXPECT_EQ(50, h);
  w = 0, h = 25;
  // A picture side of 0 allows no ratio, so the sizes stay and the divisor is 1.
  EXPECT_FLOAT_EQ(1.0f, FitIntoBox(w, h, 100, 100));
  EXPECT_EQ(0, w);
  EXPECT_EQ(25, h);
  w = 10, h = 4;  // a box side that is not positive counts as 1
  EXPECT_FLOAT_EQ(10.0f, FitIntoBox(w, h, 0, -5));
  EXPECT_EQ(1, w);
  EXPECT_EQ(0, h);  // 0.4 rounds to 0
  w = 4, h = 5;  // 2.5 rounds to even
  EXPECT_FLOAT_EQ(2.0f, FitIntoBox(w, h, 2, 100));
  EXPECT_EQ(2, w);
  EXPECT_EQ(2, h);
  w = 4, h = 7;  // and 3.5 too
  FitIntoBox(w, h, 2, 100);
  EXPECT_EQ(4, h);
}

TEST(LightenColor, MovesEachChannelTowardsWhite) {
  // The percentage is the share of the old colour that stays: 100 changes nothing and 0 gives
  // white. At 50 a channel of 0 rises to 127 and one of 255 stays. Percentages outside 0 to 100
  // act like the nearer end.
  EXPECT_EQ(0x7F7FFFu, LightenColor(0x0000FF, 50));
  EXPECT_EQ(0xFFFFFFu, LightenColor(0x123456, 0));
  EXPECT_EQ(0x123456u, LightenColor(0x123456, 100));
  EXPECT_EQ(0x123456u, LightenColor(0x123456, 150));
  EXPECT_EQ(0xFFFFFFu, LightenColor(0x123456, -5));
  EXPECT_EQ(0xFFFFFFu, LightenColor(0xFFFFFF, 50));
  // A system colour is first turned into its RGB value, so even 100 percent doesn't give back the
  // constant passed in.
  EXPECT_EQ(pw::ColorToRGB(pw::clBtnShadow), LightenColor(pw::clBtnShadow, 100));
  EXPECT_EQ(0xFF000063u, LightenColor(0xFF000063u, 50));  // no such system colour
}

TEST(SplitCommaList, SkipsEmptyPiecesAndKeepsBlanks) {
  std::vector<AnsiString> list = {"old"};
  // The list is replaced, not extended, so "old" is gone. Only commas separate, which keeps font
  // names with blanks whole.
  SplitCommaList(list, "a,,b");
  EXPECT_EQ((std::vector<AnsiString>{"a", "b"}), list);
  SplitCommaList(list, "Arial,Times New Roman");
  EXPECT_EQ((std::vector<AnsiString>{"Arial", "Times New Roman"}), list);
  SplitCommaList(list, " a , b,");
  EXPECT_EQ((std::vector<AnsiString>{" a ", " b"}), list);
  SplitCommaList(list, "");
  EXPECT_TRUE(list.empty());
}

TEST(ChangeCharCase, EightBitAndWidePaths) {
  EXPECT_EQ(u'A', ChangeCharCase(u'a', true));
  EXPECT_EQ(u'a', ChangeCharCase(u'A', false));
  EXPECT_EQ(u'\u00C9', ChangeCharCase(u'\u00E9', true));
  EXPECT_EQ(u'\u00E9', ChangeCharCase(u'\u00C9', false));
  // Upper case whose character has no byte in 1252: the character stays.
  EXPECT_EQ(u'\u00B5', ChangeCharCase(u'\u00B5', true));
  // The sharp s has no single capital letter to change to, so it stays.
  EXPECT_EQ(u'\u00DF', ChangeCharCase(u'\u00DF', true));
  EXPECT_EQ(u'1', ChangeCharCase(u'1', true));
  EXPECT_EQ(u'\u0080', ChangeCharCase(u'\u0080', true));
  // From 255 on the wide conversion decides.
  EXPECT_EQ(u'\u0178', ChangeCharCase(u'\u00FF', true));
  EXPECT_EQ(u'\u0100', ChangeCharCase(u'\u0101', true));
  EXPECT_EQ(u'\u0161', ChangeCharCase(u'\u0160', false));
}

TEST(BorderLineWidth, MinimumWidths) {
  struct Case {
    int type, width, result;
  };
  // Some types set a least width: type 2 raises 10 to 120 but leaves 200. Type 1 gives 0 at any
  // rate for 100, and the types 0, 29 and -3 pass the width through.
  const Case cases[] = {{1, 100, 0}, {2, 10, 120}, {2, 200, 200}, {7, 0, 4},  {22, 0, 220},
                        {28, 5, 20}, {0, 7, 7},    {29, 7, 7},     {-3, 7, 7}};
  for (const Case& c : cases)
    EXPECT_EQ(c.result, BorderLineWidth(c.type, c.width)) << c.type << "/" << c.width;
}

// The bodies are empty because the test compares just the addresses and doesn't call them.
void ProcA() {}
void ProcB() {}

TEST(RegisterProcedure, ElevenSlotsFirstEmptyWins) {
  RegisterProcedure(ProcA, true);
  RegisterProcedure(ProcB, true);
  RegisterProcedure(ProcA, true);  // moves to the first empty slot, never twice
  EXPECT_EQ(&ProcA, RegisteredProcedure(0));
  EXPECT_EQ(&ProcB, RegisteredProcedure(1));
  // Counting over all slots shows that the repeated registration left no second entry behind.
  int count = 0;
  for (int i = 0; i < kQZProcedureSlots; ++i) count += RegisteredProcedure(i) == &ProcA;
  EXPECT_EQ(1, count);
  RegisterProcedure(ProcA, false);
  EXPECT_EQ(nullptr, RegisteredProcedure(0));
  // The slots outlive the test, so both procedures have to be taken out again.
  RegisterProcedure(ProcB, false);
  EXPECT_EQ(nullptr, RegisteredProcedure(1));
  EXPECT_EQ(nullptr, RegisteredProcedure(11));
}

}  // namespace
}  // namespace qz
