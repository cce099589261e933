#include "platform/core/code_page.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

// Restores the system ANSI code page a test changed.
class CodePageTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSystemAnsiCodePage(kDefaultAnsiCodePage); }
};

TEST_F(CodePageTest, EveryByteOf1252SurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  WideString wide;
  ASSERT_TRUE(MultiByteToWide(1252, all, wide));
  ASSERT_EQ(256u, wide.size());
  EXPECT_EQ(u'\u20AC', wide[0x80]);  // euro sign
  EXPECT_EQ(u'\u0081', wide[0x81]);  // a byte without a character keeps its code
  EXPECT_EQ(u'\u2122', wide[0x99]);  // trade mark
  EXPECT_EQ(u'\u00E9', wide[0xE9]);
  AnsiString back;
  bool usedDefault = true;
  ASSERT_TRUE(WideToMultiByte(1252, wide, back, kWideDefault, &usedDefault));
  EXPECT_EQ(all, back);
  EXPECT_FALSE(usedDefault);
}

TEST_F(CodePageTest, MissingCharactersBecomeQuestionMarks) {
  AnsiString out;
  bool usedDefault = false;
  ASSERT_TRUE(WideToMultiByte(1252, u"a\u4E2Db", out, kWideDefault, &usedDefault));
  EXPECT_EQ("a?b", out);
  EXPECT_TRUE(usedDefault);
  // A character outside the basic plane is one character, hence one question mark.
  ASSERT_TRUE(WideToMultiByte(1252, u"x\U0001F600y", out));
  EXPECT_EQ("x?y", out);
}

TEST_F(CodePageTest, KeepingConversionSetsAsideWhatTheCodePageLacks) {
  struct Case {
    std::u16string text;
    AnsiString kept;
    std::u16string lacking;
  } cases[] = {
      {u"a\u20ACb", "a\x80" "b", u""},
      {u"a\u0142b?", "ab?", u"\u0142"},  // a typed question mark stays one
      {u"\U0001F600x\u03B1", "x", u"\U0001F600\u03B1"},
      {u"", "", u""},
  };
  for (const Case& c : cases) {
    std::u16string lacking;
    EXPECT_EQ(WideToAnsiKeeping(c.text, lacking), c.kept);
    EXPECT_EQ(lacking, c.lacking);
  }
}

TEST_F(CodePageTest, CompositeCheckComposesOrDropsMarks) {
  AnsiString out;
  // e + combining acute is the precomposed e-acute of 1252.
  ASSERT_TRUE(WideToMultiByte(1252, u"e\u0301!", out, kWideCompositeCheck));
  EXPECT_EQ("\xE9!", out);
  // No precomposed q-acute exists: the mark is dropped, the base stays.
  ASSERT_TRUE(WideToMultiByte(1252, u"q\u0301", out, kWideCompositeCheck));
  EXPECT_EQ("q", out);
  // Without the check the mark has no byte of its own.
  ASSERT_TRUE(WideToMultiByte(1252, u"e\u0301", out));
  EXPECT_EQ("e?", out);
}

TEST_F(CodePageTest, OtherCodePagesConvert) {
  struct Case {
    std::uint32_t codePage;
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {1251, "\xC0\xFF", u"\u0410\u044F"},           // Cyrillic A, ya
      {1250, "\x8A", u"\u0160"},                     // S caron
      {1253, "\xC1", u"\u0391"},                     // Greek Alpha
      {932, "\x82\xA0", u"\u3042"},                  // hiragana a, two bytes
      {kCodePageMac, "\x8E", u"\u00E9"},             // e acute on the Macintosh
      {kCodePageUtf8, "\xE2\x82\xAC", u"\u20AC"},
  };
  for (const Case& c : cases) {
    WideString wide;
    ASSERT_TRUE(MultiByteToWide(c.codePage, c.bytes, wide)) << c.codePage;
    EXPECT_EQ(c.text, wide) << c.codePage;
    AnsiString back;
    ASSERT_TRUE(WideToMultiByte(c.codePage, c.text, back)) << c.codePage;
    EXPECT_EQ(c.bytes, back) << c.codePage;
  }
}

TEST_F(CodePageTest, UnknownCodePageFailsAndZeroMeansTheSystemCodePage) {
  WideString wide;
  EXPECT_FALSE(CodePageAvailable(54321));
  EXPECT_FALSE(MultiByteToWide(54321, "abc", wide));
  EXPECT_TRUE(wide.empty());

  EXPECT_EQ(1252u, SystemAnsiCodePage());
  ASSERT_TRUE(MultiByteToWide(kCodePageAnsi, "\x80", wide));
  EXPECT_EQ(u"\u20AC", wide);
  SetSystemAnsiCodePage(1251);
  EXPECT_EQ(u"\u0410", AnsiToWide("\xC0"));
  EXPECT_EQ("\xC0", WideToAnsi(u"\u0410"));
  SetSystemAnsiCodePage(0);
  EXPECT_EQ(1252u, SystemAnsiCodePage());
}

TEST_F(CodePageTest, WideCaseMapsOneUnitToOne) {
  EXPECT_EQ(u'A', WideCharUpper(u'a'));
  EXPECT_EQ(u'\u0178', WideCharUpper(u'\u00FF'));  // y diaeresis
  EXPECT_EQ(u'\u00DF', WideCharUpper(u'\u00DF'));  // sharp s has no one-unit upper case
  EXPECT_EQ(u'\u03C9', WideCharLower(u'\u03A9'));
  EXPECT_EQ(u'\xD800', WideCharUpper(u'\xD800'));
}

TEST_F(CodePageTest, LeadBytesOfDoubleByteCodePages) {
  struct Case {
    std::uint32_t codePage;
    std::uint8_t byte;
    bool lead;
  };
  const Case cases[] = {
      {949, 0xB0, true},  {949, 0x41, false}, {950, 0xA4, true}, {950, 0x7F, false},
      {932, 0x82, true},  {932, 0xA0, false}, {1252, 0xB0, false}, {9999, 0xB0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pw::IsDBCSLeadByte(c.codePage, c.byte), c.lead) << c.codePage << " " << int{c.byte};
}

}  // namespace
}  // namespace pw
