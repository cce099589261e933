// The RTF reader on small inputs: the tokenizer's edge cases, groups, destinations that are
// skipped or read, and the character, paragraph, tab, border, shading and page words, each
// with the exact attributes it must give; and inputs that must end the read cleanly.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/memory_stream.h"
#include "richtext/document/text_obj.h"
#include "richtext/formats/rtf_reader.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/formats/rtf_read.h"

namespace qz::fmt::testing {
namespace {

namespace attr = qz::attr;

// Needs no environment: Read hands the bytes straight to a TQZRTFReader. A test may call Read
// several times on the same document, and `block` then points to the newest result, so take Par(n)
// again after each Read.
class RtfReaderTest : public RtfReadTest {};

// The case with a leading blank agrees with the AUTO load in rtf_fixture_test.cpp, which takes
// such bytes as plain text.
TEST_F(RtfReaderTest, HeaderTestIsExactAndCaseSensitive) {
  EXPECT_TRUE(TQZRTFReader::IsRTFHeader("{\\rtf1\\ansi"));
  EXPECT_FALSE(TQZRTFReader::IsRTFHeader("{\\RTF1"));
  EXPECT_FALSE(TQZRTFReader::IsRTFHeader(" {\\rtf1"));
  EXPECT_FALSE(TQZRTFReader::IsRTFHeader("{\\rt"));
}

// Adding a word means changing two numbers here: the total and the count of the word's kind. The
// four counts add up to the total, 16 + 98 + 481 + 8 = 603, so an entry of another kind would show
// as a mismatch.
TEST_F(RtfReaderTest, TheTableHoldsEveryWordOnce) {
  const auto& table = RTFTagTable();
  EXPECT_EQ(table.size(), 603u);
  int kinds[5] = {};
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Kind is used directly as an index, so the array must have a slot for the highest kind.
    ++kinds[table[i].Kind];
    if (i > 0) {
      // Strictly less, so this fails on a word held twice as well as on one out of order.
      EXPECT_LT(table[i - 1].Word, table[i].Word) << table[i].Word;
    }
    // Compares addresses, not words: the lookup must return the table's own entry.
    EXPECT_EQ(FindRTFTag(table[i].Word), &table[i]);
  }
  EXPECT_EQ(kinds[rtfkChar], 16);
  EXPECT_EQ(kinds[rtfkDestination], 98);
  EXPECT_EQ(kinds[rtfkProperty], 481);
  EXPECT_EQ(kinds[rtfkSectionProperty], 8);
  EXPECT_EQ(FindRTFTag("B"), nullptr);  // the reader lowers words before it looks
  EXPECT_EQ(FindRTFTag(""), nullptr);
  // The default is in half points like the word's number: 100 half points are 50 points, the 5000
  // that CharacterWords expects from \fs without a number.
  EXPECT_EQ(FindRTFTag("fs")->DefaultValue, 100);
}

// What one case reads into the body: the paragraphs' texts joined by "|", then a check.
struct TextCase {
  const char* name;
  // A string with its own length, because some cases hold a zero byte that would end a plain
  // literal: `{\rtf1 a\0b}` has to be given as 11 bytes.
  std::string rtf;
  std::u16string text;
};

TEST_F(RtfReaderTest, TokenizerCases) {
  // Binary data is counted, not parsed: in `\bin2 }}}b}` the first two braces are data and the
  // third closes the skipped group. Of the 70 letters q, eight come out as text, so 62 go with the
  // word: the 61 it keeps and one more. The blank after them is then text too. Input cut short
  // keeps what was read so far, including the paragraph still open.
  const std::vector<TextCase> cases = {
      {"plain text", "{\\rtf1 Hello world}", u"Hello world"},
      {"escaped specials", "{\\rtf1 a\\\\b\\{c\\}}", u"a\\b{c}"},
      {"euro with its stand-in skipped", "{\\rtf1 \\u8364?x}", u"\u20ACx"},
      {"no skip after uc0", "{\\rtf1\\uc0 \\u8364?}", u"\u20AC?"},
      {"negative code", "{\\rtf1 \\u-4064?}", u"\uF020"},
      {"hex escape counts as one skipped character", "{\\rtf1\\uc1 \\u8364\\'80x}", u"\u20ACx"},
      {"skip stops at a brace", "{\\rtf1\\uc3 {\\u8364}x}", u"\u20ACx"},
      {"skip stops at a control word", "{\\rtf1\\uc3 \\u8364\\par x}", u"\u20AC|x"},
      {"huge skip count stops at the group's end", "{\\rtf1 {\\uc2000000000 \\u65 bcd}e}", u"Ae"},
      {"hex in code page 1252", "{\\rtf1 \\'e4\\'80}", u"\u00E4\u20AC"},
      {"bad hex is an apostrophe", "{\\rtf1 \\'zz}", u"'zz"},
      {"control symbols", "{\\rtf1 a\\~b\\_c}", u"a\u00A0b-c"},
      {"named characters", "{\\rtf1 \\ldblquote x\\rdblquote\\tab y\\line z}", u"\"x\"\ty\nz"},
      {"unknown ignorable destination", "{\\rtf1 a{\\*\\unknownword text}b}", u"ab"},
      {"star without a word", "{\\rtf1 a{\\* text}b}", u"ab"},
      {"unknown word ignored", "{\\rtf1 a\\foobar b}", u"ab"},
      {"line ends in text ignored", "{\\rtf1 a\r\nb}", u"ab"},
      {"trailing par leaves no empty paragraph", "{\\rtf1 a\\par}", u"a"},
      {"two paragraphs", "{\\rtf1 a\\par b}", u"a|b"},
      {"empty paragraphs between", "{\\rtf1 a\\par\\par b\\par}", u"a||b"},
      {"text after the outermost group is not read", "{\\rtf1 a}b", u"a"},
      {"zero byte in text is ignored", std::string("{\\rtf1 a\0b}", 11), u"ab"},
      {"zero byte after a control word ends the read", std::string("{\\rtf1 a\\b\0c}", 13), u"a"},
      {"cut in a hex escape", "{\\rtf1 a\\par b\\'e", u"a|b'e"},
      {"cut after a backslash", "{\\rtf1 a\\par b\\", u"a|b"},
      {"word of 70 letters is cut at 61", "{\\rtf1 \\" + std::string(70, 'q') + " z}", u"qqqqqqqq z"},
      {"binary data is skipped", "{\\rtf1 a\\bin3 xyzb}", u"ab"},
      {"binary data in a skipped group", "{\\rtf1 a{\\*\\x\\bin2 }}}b}", u"ab"},
      {"negative binary length skips nothing", "{\\rtf1 a\\bin-5 c}", u"ac"},
      {"huge binary length ends at the input's end", "{\\rtf1 a\\bin999999999 xyz}", u"a"},
      {"number of many digits", "{\\rtf1 a\\fs1234567890123 b}", u"ab"},
      {"a hyperlink's result is text between its objects",
       "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}.}", u"\x02link\x03."},
      {"second field in one group is ignored", "{\\rtf1 {\\field\\field{\\fldrslt a}}b}", u"ab"},
      {"font and colour tables give no text",
       "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}x}", u"x"},
      {"skipped destinations", "{\\rtf1{\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}{\\pict 0123}x}", u"x"},
      {"a cell end outside a table ends the paragraph", "{\\rtf1 a\\cell b\\cell c}", u"a|b|c"},
      {"code page of the file", "{\\rtf1\\ansi\\ansicpg1251 \\'c0}", u"\u0410"},
  };
  for (const TextCase& c : cases) {
    // Names the case in a failure message; as the check below is an EXPECT, the remaining cases
    // still run.
    SCOPED_TRACE(c.name);
    Read(c.rtf);
    EXPECT_EQ(BodyText(), c.text);
  }
}

// TokenizerCases reads the same 11 bytes with the plain "RTF" option and gets "ab", so the option
// alone makes the zero byte an end.
TEST_F(RtfReaderTest, ClipboardOperationStopsAtAZeroByte) {
  Read(std::string("{\\rtf1 a\0b}", 11), "RTF-clipboardoperation,");
  EXPECT_EQ(BodyText(), u"a");
}

// Sized from the reader's own limit, so the test still passes that limit if the constant changes.
// The outermost group comes on top of the 50 extra ones and is not closed here. Text read before
// the limit must survive, while "deep", which lies beyond it, must not appear.
TEST_F(RtfReaderTest, DeepNestingEndsTheReadCleanly) {
  std::string rtf = "{\\rtf1 a";
  rtf += std::string(TQZRTFReader::kMaxGroupDepth + 50, '{');
  rtf += "deep";
  rtf += std::string(TQZRTFReader::kMaxGroupDepth + 50, '}');
  Read(rtf);
  EXPECT_EQ(BodyText(), u"a");
}

// The hyphen takes up no position of its own. In `ab\-cd` the mark lands on c, at position 2, and
// d after it is unmarked.
TEST_F(RtfReaderTest, SoftHyphenMarksTheNextCharacter) {
  Read("{\\rtf1 ab\\-cd}");
  TParagraph* par = Par(0);
  ASSERT_NE(par, nullptr);
  EXPECT_EQ(Text(par), u"abcd");
  // The same word also leads to the character's attributes, as CharValue shows, so only the mark's
  // bit may be compared.
  EXPECT_EQ(par->AttrWordAt(2) & qz::kQZSoftHyphenMark, qz::kQZSoftHyphenMark);
  EXPECT_EQ(par->AttrWordAt(3) & qz::kQZSoftHyphenMark, 0u);
}

// Character attributes: the value of one id at a position (-1: absent).
struct CharCase {
  const char* name;
  // The last "x" in it must be the character to check, because the test finds the position by
  // searching from the end.
  std::string body;  // after "{\rtf1{\colortbl;\red255\green0\blue0;\red0\green0\blue255;}"
  int id;
  // Absent and zero are different results: -1 leaves the value to the style or the document's
  // default, 0 is the character's own.
  int value;  // of the character "x"
};

// Sizes are in hundredths of a point, so \fs24, 12 points, gives 1200. CharLevel and CharSpacing
// hold a magnitude, with 32768 added for down or tighter: \dn6 gives 32768 + 6 = 32774 and
// \expndtw-20 gives 32788. That leaves 32767 as the largest wider spacing, where \expndtw99999
// stops.
TEST_F(RtfReaderTest, CharacterWords) {
  // The bit is used twice: in CharStyleMask it says that the character decides bold itself, in
  // CharStyleON which way. After \b\b0 the mask has it and ON does not, so ShownCharValue gives no
  // bold even when the style is bold.
  const int bold = 1 << qz::afsBold;
  const std::vector<CharCase> cases = {
      {"B works as b", "\\B x", attr::CharStyleON, bold},
      {"b0 switches bold off", "\\b\\b0 x", attr::CharStyleON, 0},
      {"b0 decides bold", "\\b\\b0 x", attr::CharStyleMask, bold},
      {"group ends bold", "{\\b a}x", attr::CharStyleMask, -1},
      {"italic", "\\i x", attr::CharStyleON, 1 << qz::afsItalic},
      {"underline", "\\ul x", attr::CharStyleON, 1 << qz::afsUnderline},
      {"ulnone gives mode 200", "\\ul\\ulnone x", attr::UnderlineMode, 200},
      {"dotted underline", "\\uld x", attr::UnderlineMode, 2},
      {"strike", "\\striked\\strike x", attr::CharStyleON, 1 << qz::afsStrikeOut},
      {"super then sub", "\\super\\sub x", attr::CharStyleON, 1 << qz::afsSub},
      {"fs without number is 50 points", "\\fs x", attr::CharFontSize, 5000},
      {"fs24", "\\fs24 x", attr::CharFontSize, 1200},
      {"fs2000 is ignored", "\\fs2000 x", attr::CharFontSize, -1},
      {"dn6", "\\dn6 x", attr::CharLevel, 32774},
      {"dn without number", "\\dn x", attr::CharLevel, 32774},
      {"up40000", "\\up40000 x", attr::CharLevel, 0},
      {"up negative removes", "\\up3\\up-2 x", attr::CharLevel, -1},
      {"expndtw-20", "\\expndtw-20 x", attr::CharSpacing, 32788},
      {"expndtw40", "\\expndtw40 x", attr::CharSpacing, 40},
      {"expndtw huge", "\\expndtw99999 x", attr::CharSpacing, 32767},
      {"colour above 1024 is ignored", "\\cf1025 x", attr::CharColor, -1},
      {"hidden", "\\v x", attr::CharStyleON, 1 << qz::afsHidden},
  };
  for (const CharCase& c : cases) {
    SCOPED_TRACE(c.name);
    Read("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}" + c.body + "}");
    TParagraph* par = Par(0);
    ASSERT_NE(par, nullptr);
    // When no x was read, rfind's npos becomes -1 here and the next check stops the test before a
    // bad position is used.
    const int at = static_cast<int>(Text(par).rfind(u'x'));
    ASSERT_GE(at, 0);
    EXPECT_EQ(CharValue(par, at, c.id), c.value);
  }
}

// Byte B9 is followed through the font: \f1 has charset 238, so it must be read in that font's
// code page, whereas code page 1252 would give a superscript one.
TEST_F(RtfReaderTest, ColoursAndFontsComeFromTheirTables) {
  Read("{\\rtf1\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman\\fcharset238 Times New Roman;}}"
       "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
       "\\f1\\cf2\\highlight1 x\\'b9\\plain y\\cb0 z}");
  TParagraph* par = Par(0);
  ASSERT_NE(par, nullptr);
  EXPECT_EQ(Text(par), u"x\u0105yz");  // 0xB9 is a-ogonek in the font's code page 1250
  EXPECT_EQ(CharValue(par, 0, attr::CharFont), props.GetFontNr("Times New Roman"));
  EXPECT_EQ(CharValue(par, 0, attr::CharCharset), 238);
  // Colour numbers carry blue in the high byte and red in the low one: entry 2, \blue255, is
  // 0xFF0000, and entry 1, \red255, is 0x0000FF.
  EXPECT_EQ(CharValue(par, 0, attr::CharColor), props.ColorToIndex(0xFF0000));
  EXPECT_EQ(CharValue(par, 0, attr::CharBGColor), props.ColorToIndex(0x0000FF));
  // plain: the default font of the file, the default size; colours gone
  EXPECT_EQ(ShownCharValue(par, 2, attr::CharFont), props.GetFontNr("Arial"));
  EXPECT_EQ(CharValue(par, 2, attr::CharColor), -1);
  EXPECT_EQ(ShownCharValue(par, 2, attr::CharFontSize), qz::QZGlobals().DefaultFontSize * 100);
  // \cb0 stores a value of its own, unlike \plain above, which leaves the colour absent (-1).
  EXPECT_EQ(CharValue(par, 3, attr::CharBGColor), 0);  // the automatic colour
}

// A bracketed ending is not enough to be cut: " (Cyrillic)" and "$Cyr" go, but " (CV)" stays part
// of the name. The blank after each font word only ends that word, so a, b and c are at positions
// 0, 1 and 2.
TEST_F(RtfReaderTest, FontNamesLoseTheScriptOtherWritersAdd) {
  Read("{\\rtf1{\\fonttbl{\\f0 Arial (Cyrillic);}{\\f1 Times New Roman (CV);}{\\f2 Courier$Cyr;}}"
       "\\f0 a\\f1 b\\f2 c}");
  EXPECT_EQ(CharValue(Par(0), 0, attr::CharFont), props.GetFontNr("Arial"));
  EXPECT_EQ(CharValue(Par(0), 1, attr::CharFont), props.GetFontNr("Times New Roman (CV)"));
  EXPECT_EQ(CharValue(Par(0), 2, attr::CharFont), props.GetFontNr("Courier"));
}

// Paragraph attributes of the first paragraph: id and value (-1: absent).
struct ParCase {
  const char* name;
  std::string body;
  // The values -2, -3 and -4 stand for colours that the loop looks up, so a case cannot use them
  // as plain expected numbers.
  std::vector<std::pair<int, int>> attrs;
};

// With \slmult1 the line height is a percentage of 240, in either order of the two words: 360
// gives 150, 300 gives 125, and 270 gives 112.5, rounded to the even 112. A negative \sl without
// it is an exact height and goes to SpaceBetween instead, so these cases check that the other
// attribute is absent.
TEST_F(RtfReaderTest, ParagraphWords) {
  // BorderFlags has a bit for each side, here 1 for left, 2 for top and 8 for bottom, and 512 for
  // a box. Border widths stop at 75, which is why \brdrw100 gives that. \shading counts hundredths
  // of a percent: 5000 gives 50, while 50, half a percent, gives 1 and not 0.
  const std::vector<ParCase> cases = {
      {"indents and alignment", "\\li720\\ri360\\fi-360\\qc x",
       {{attr::IndentLeft, 720}, {attr::IndentRight, 360}, {attr::IndentFirst, -360}, {attr::Alignment, 1}}},
      {"ql removes alignment", "\\qr\\ql x", {{attr::Alignment, -1}}},
      {"spacing", "\\sb120\\sa-5 x", {{attr::SpaceBefore, 120}, {attr::SpaceAfter, 0}}},
      {"sl360 slmult1", "\\sl360\\slmult1 x", {{attr::LineHeight, 150}, {attr::SpaceBetween, -1}}},
      {"slmult1 before sl", "\\slmult1\\sl300 x", {{attr::LineHeight, 125}, {attr::SpaceBetween, -1}}},
      {"halves to even", "\\sl270\\slmult1 x", {{attr::LineHeight, 112}}},
      {"sl-360", "\\sl-360 x", {{attr::SpaceBetween, -360}, {attr::LineHeight, -1}}},
      {"sl1000 removes line spacing", "\\sl360\\slmult1\\sl1000 x", {{attr::SpaceBetween, -1}, {attr::LineHeight, -1}}},
      {"keep and keepn", "\\keep\\keepn x", {{attr::ParKeep, 1}, {attr::ParKeepN, 1}}},
      {"keep in a table is not kept", "\\intbl\\keep x", {{attr::ParKeep, -1}}},
      {"widow control", "\\widctlpar x", {{attr::ParFlags, 32}}},
      {"no wrap", "\\nowwrap x", {{attr::NoWrap, 1}}},
      {"pard resets", "\\li720\\qc\\keepn\\pard x", {{attr::IndentLeft, -1}, {attr::Alignment, -1}, {attr::ParKeepN, -1}}},
      {"box border", "\\box\\brdrdb\\brdrw15\\brdrcf1\\brsp40 x",
       {{attr::BorderFlags, 512}, {attr::BorderType, 4}, {attr::BorderWidth, 15},
        {attr::BorderColor, -2}, {attr::PaddingAll, 40}}},
      {"bottom border", "\\brdrb\\brdrdot\\brdrw100 x",
       {{attr::BorderFlags, 8}, {attr::BorderTypeB, 5}, {attr::BorderWidthB, 75}}},
      {"brdrs sets the bit without a type", "\\brdrt\\brdrs x", {{attr::BorderFlags, 2}, {attr::BorderTypeT, -1}}},
      {"brdrnone leaves the flags alone", "\\brdrl\\brdrs\\brdrr\\brdrnone x", {{attr::BorderFlags, 1}}},
      {"cell borders are not the paragraph's", "\\clbrdrt\\brdrs\\brdrw10 x", {{attr::BorderFlags, -1}}},
      {"shading5000", "\\shading5000 x", {{attr::ShadingValue, 50}}},
      {"shading50", "\\shading50 x", {{attr::ShadingValue, 1}}},
      {"cbpat-1 is white", "\\cbpat-1 x", {{attr::BGColor, -3}}},
      {"cbpat auto is black", "\\cbpat0 x", {{attr::BGColor, -4}}},
      {"cfpat", "\\cfpat1 x", {{attr::FGColor, -2}}},
      {"pattern", "\\bgdkcross x", {{attr::ShadingType, 7}}},
      {"bgbnil", "\\bgbnil x", {{attr::ShadingType, 2}}},
      {"group paragraph words do not outlive it", "{\\qc a}x", {{attr::Alignment, -1}}},
  };
  for (const ParCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The closing \par stands outside any group in the body, so in the `{\qc a}x` case the
    // paragraph ends after \qc has lapsed and must have no alignment.
    Read("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}" + c.body + "\\par}");
    TParagraph* par = Par(0);
    ASSERT_NE(par, nullptr);
    for (const auto& [id, expected] : c.attrs) {
      int want = expected;
      // Palette indexes depend on the property store, so they are looked up here and not written
      // into the table.
      if (expected == -2) want = props.ColorToIndex(0x0000FF);   // colour entry 1
      if (expected == -3) want = props.ColorToIndex(0xFFFFFF);
      if (expected == -4) want = props.BlackIndex();
      std::int32_t value = -1;
      // A false result counts as absent, whatever the call left in value.
      if (!par->GetAttr(id, value)) value = -1;
      EXPECT_EQ(value, want) << "id " << id;
    }
  }
}

TEST_F(RtfReaderTest, OptionsLeaveWordsOut) {
  struct Case {
    const char* options;
    std::string body;
    int id;
    int value;  // of the first paragraph (ids above 16) or its first character
  };
  // Plain "RTF" with the same font table is the counterpart to -ignorefonts and shows that the
  // font would otherwise be read. Under -scrivlo4 a type or width after \brdrb goes to the
  // attribute for all sides, not to BorderTypeB or BorderWidthB as in ParagraphWords. Under
  // -scrivlo5 the \brsp distance goes to the bottom side alone.
  const std::vector<Case> cases = {
      {"RTF-ignorefontstyles,", "\\b\\i\\ul x", attr::CharStyleON, -1},
      {"RTF-ignorefontsize,", "\\fs40 x", attr::CharFontSize, -1},
      {"RTF-ignorefonts,", "{\\fonttbl{\\f0 Courier New;}}\\f0 x", attr::CharFont, -1},
      {"RTF", "{\\fonttbl{\\f0 Courier New;}}\\f0 x", attr::CharFont, -2},
      {"RTF-ignorekeepn,", "\\keepn x", attr::ParKeepN, -1},
      {"RTF-scrivlo4,", "\\brdrb\\brdrdb x", attr::BorderType, 4},
      {"RTF-scrivlo4,", "\\brdrb\\brdrw20 x", attr::BorderWidth, 20},
      {"RTF-scrivlo5,", "\\brdrb\\brdrw20\\brsp30 x", attr::PaddingBottom, 30},
      {"RTF-scrivlo5,", "\\keepn x", attr::ParKeepN, -1},  // older than 5.11
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.body);
    Read("{\\rtf1 " + c.body + "}", c.options);
    TParagraph* par = Par(0);
    ASSERT_NE(par, nullptr);
    // -2 stands for the font's number, which is only known from the property store.
    const int want = c.value == -2 ? props.GetFontNr("Courier New") : c.value;
    if (c.id <= 16) {
      EXPECT_EQ(CharValue(par, 0, c.id), want);
    } else {
      EXPECT_EQ(par->GetAttrDef(c.id, -1), want);
    }
  }
  // The \par still separates a from b; only the mark of a new section is left out.
  // PageBreaksAndSections expects that mark without this option.
  Read("{\\rtf1 a\\par\\sect b\\par}", "RTF-ignoresections,");
  ASSERT_NE(Par(1), nullptr);
  EXPECT_FALSE(Par(1)->HasState(qz::parstate::NewSection));
}

TEST_F(RtfReaderTest, ParagraphAttributesCarryOverParUntilPard) {
  Read("{\\rtf1\\qc\\li100 a\\par b\\par\\pard c}");
  // Paragraphs are reached through their siblings, so a third one proves that the first two exist
  // as well.
  ASSERT_NE(Par(2), nullptr);
  EXPECT_EQ(Par(0)->GetAttrDef(attr::Alignment, -1), 1);
  EXPECT_EQ(Par(1)->GetAttrDef(attr::Alignment, -1), 1);
  EXPECT_EQ(Par(1)->GetAttrDef(attr::IndentLeft, -1), 100);
  EXPECT_EQ(Par(2)->GetAttrDef(attr::Alignment, -1), -1);
  EXPECT_EQ(Par(2)->GetAttrDef(attr::IndentLeft, -1), -1);
}

// Kind, fill and colour words come before the \tx they describe and are used up by it: right and
// dotted apply to 5000, centred and the colour to 2000, and the last tab at 100 is plain left
// again. \tb300 makes a bar tab by itself.
TEST_F(RtfReaderTest, TabStops) {
  Read("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\tqr\\tldot\\tx5000\\tbxcolor1\\tqc\\tx2000\\tb300\\tx100 x}");
  TParagraph* par = Par(0);
  ASSERT_NE(par, nullptr);
  ASSERT_EQ(par->TabCount(), 4);
  struct Tab {
    int position, kind, fill, colour;
  };
  const Tab expected[] = {{5000, qz::tkRight, 1, 0},
                          {2000, qz::tkCenter, 0, props.ColorToIndex(0x0000FF)},
                          {300, qz::tkBarTab, 0, 0},
                          {100, qz::tkLeft, 0, 0}};
  for (const Tab& tab : expected) {
    // Looked up by position, so the test does not depend on the order in which the paragraph
    // stores its tabs.
    const int index = par->FindTab(tab.position);
    ASSERT_GE(index, 0) << tab.position;
    int position = 0, colour = 0, fill = 0, kind = 0;
    par->GetTab(index, position, colour, fill, kind);
    EXPECT_EQ(kind, tab.kind) << tab.position;
    EXPECT_EQ(fill, tab.fill) << tab.position;
    EXPECT_EQ(colour, tab.colour) << tab.position;
  }
}

TEST_F(RtfReaderTest, PageSetUpGoesToTheHeader) {
  Read("{\\rtf1\\paperw11906\\paperh16838\\margl1134\\margr567\\margt1417\\margb850\\deftab709 x}");
  // One reference serves the whole test: each Read below writes to this document's header, and the
  // checks after it see the result.
  qz::TTextHeader& header = document.PageHeader();
  EXPECT_EQ(header.GetPageWidth(), 11906);
  EXPECT_EQ(header.GetPageHeight(), 16838);
  EXPECT_EQ(header.GetLeftMargin(), 1134);
  EXPECT_EQ(header.GetRightMargin(), 567);
  EXPECT_EQ(header.GetTopMargin(), 1417);
  EXPECT_EQ(header.GetBottomMargin(), 850);
  EXPECT_EQ(header.GetDefaultTabstop(), 709);

  // Without a number, a height is the page default, not a misspelt one.
  Read("{\\rtf1\\paperh x}");
  EXPECT_EQ(header.GetPageHeight(), 15840);
  // The width is back at its default and not at the 11906 of the first Read, so a read does not
  // build on the page left by the one before.
  EXPECT_EQ(header.GetPageWidth(), 12240);
  EXPECT_EQ(header.GetLeftMargin(), 1800);

  // Landscape: the effective sizes stay as the file gives them, whatever the order.
  Read("{\\rtf1\\landscape\\paperw15840\\paperh12240 x}");
  EXPECT_TRUE(header.GetLandscape());
  EXPECT_EQ(header.GetPageWidth(), 15840);
  EXPECT_EQ(header.GetPageHeight(), 12240);
  Read("{\\rtf1\\paperw15840\\paperh12240\\landscape x}");
  EXPECT_EQ(header.GetPageWidth(), 15840);
  EXPECT_EQ(header.GetPageHeight(), 12240);

  // Neither under -nopageinfo, nor when inserting.
  Read("{\\rtf1\\paperw9999 x}", "RTF-nopageinfo,");
  // Still the width of the previous Read, neither 9999 nor the default 12240: the option leaves
  // the header untouched.
  EXPECT_EQ(header.GetPageWidth(), 15840);
}

// \page ends the paragraph as well as marking the next one, so a and b come apart without a \par.
// \sect marks the following paragraph as a new section and also breaks the page, unless \sbknone
// follows.
TEST_F(RtfReaderTest, PageBreaksAndSections) {
  Read("{\\rtf1 a\\page b\\par\\pagebb c\\par\\sect\\sbknone d\\par\\sect e\\par}");
  // Also shows that a \sect straight after \par adds no empty paragraph. It has to stop the test
  // on failure, because the lines below use Par(0) to Par(4) without checking them.
  ASSERT_EQ(BodyText(), u"a|b|c|d|e");
  EXPECT_FALSE(Par(0)->HasState(qz::parstate::PageBreak));
  EXPECT_TRUE(Par(1)->HasState(qz::parstate::PageBreak));
  EXPECT_TRUE(Par(2)->HasState(qz::parstate::PageBreak));
  EXPECT_EQ(Text(Par(3)), u"d");
  EXPECT_TRUE(Par(3)->HasState(qz::parstate::NewSection));
  EXPECT_FALSE(Par(3)->HasState(qz::parstate::PageBreak));  // sbknone
  EXPECT_TRUE(Par(4)->HasState(qz::parstate::NewSection));
  EXPECT_TRUE(Par(4)->HasState(qz::parstate::PageBreak));
  EXPECT_NE(Par(3)->SectionID, Par(4)->SectionID);

  Read("{\\rtf1 a\\page b}", "RTF-nopagebreaks,");
  // Without page breaks \page does not even end the paragraph.
  EXPECT_EQ(BodyText(), u"ab");

  // Own headers and footers, and outline numbers that start again: a section says so with
  // the word alone or an odd number.
  struct Case {
    const char* words;
    std::uint8_t select;
  };
  // The bare words differ: \sectionpg alone sets its bit, \qzresoutl alone does not. With numbers
  // they agree, as 1 and 3 set the bit while 0 and 2 do not. The last case sets both, so the bits
  // must combine.
  for (const Case& c : {Case{"\\sectionpg", qz::qzsgSelectNewHeader}, Case{"\\sectionpg1", qz::qzsgSelectNewHeader},
                        Case{"\\sectionpg0", 0}, Case{"\\sectionpg2", 0}, Case{"\\qzresoutl1", qz::qzsgResetOutline},
                        Case{"\\qzresoutl", 0}, Case{"\\sectionpg\\qzresoutl3", qz::qzsgSelectNewHeader | qz::qzsgResetOutline}}) {
    SCOPED_TRACE(c.words);
    // The words stand after \sect, so they describe the second section, which is found through b's
    // SectionID.
    Read(std::string("{\\rtf1 a\\par\\sect\\sectd") + c.words + " b\\par}");
    ASSERT_NE(Par(1), nullptr);
    qz::TQZRTFSectionProps* section = document.GetSectionProps(Par(1)->SectionID);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->Select(), c.select);
  }
}

// These words each become an object in one character position, unlike \tab or \ldblquote in
// TokenizerCases, which give plain characters. The five positions are a, the dash, b, the bullet
// and the page number, so the objects are at 1, 3 and 4.
TEST_F(RtfReaderTest, SpecialCharactersBecomeFieldObjects) {
  Read("{\\rtf1 a\\endash b\\bullet\\chpgn}");
  TParagraph* par = Par(0);
  ASSERT_NE(par, nullptr);
  ASSERT_EQ(par->CharCount, 5);
  const auto* dash = static_cast<const qz::doc::TQZTextObj*>(par->ObjectAt(1));
  ASSERT_NE(dash, nullptr);
  EXPECT_EQ(dash->Name, "UNICODEC");
  EXPECT_EQ(dash->IParam, 2013);
  ASSERT_NE(par->ObjectAt(3), nullptr);
  EXPECT_EQ(static_cast<const qz::doc::TQZTextObj*>(par->ObjectAt(3))->IParam, 8226);
  ASSERT_NE(par->ObjectAt(4), nullptr);
  EXPECT_EQ(par->ObjectAt(4)->Name, "PAGE");
}

}  // namespace
}  // namespace qz::fmt::testing
