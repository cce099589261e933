/*
 * Checks the functions that turn a field's name, instruction and stored value into the text and
 * font it shows. They are called directly, without an engine or document: page numbers arrive in a
 * PageFieldContext that a test fills step by step, and dates as a fixed time. Much of the checking
 * concerns precedence, meaning which of several page numbers, styles or patterns wins, and what is
 * shown when none applies. Contexts are reused within a test, so a value set earlier holds until
 * it is changed or the context is reset.
 */
#include "richtext/paint/field_texts.h"

#include <gtest/gtest.h>

#include "platform/core/date_time.h"

namespace qz::paint {
namespace {

// A nonzero style decides alone: 2 and 3 give roman numerals, 1 and 7 plain digits. With style 0
// the source is searched for the form's name, ROMAN taking precedence over alphabetic, and digits
// are used when nothing matches. Letters continue after Z with two places, so 28 = 26 + 2 becomes
// AB.
TEST(PageNumberTextTest, StyleAndSourceChooseTheForm) {
  struct Case {
    int number, style;
    std::u16string_view source;
    std::u16string_view text;
  } cases[] = {
      {14, 1, u"PAGE \\* ROMAN", u"14"},        // the page set-up's style wins over the source
      {14, 2, u"", u"xiv"},
      {14, 3, u"", u"XIV"},
      {14, 7, u"", u"14"},
      {14, 0, u"PAGE \\* ROMAN \\* alphabetic", u"XIV"},
      {9, 0, u"roman", u"ix"},
      {9, 0, u"ArabicDash", u"- 9 -"},
      {3, 0, u"alphabetic", u"c"},
      {28, 0, u"ALPHABETIC", u"AB"},
      {3, 0, u"Alphabetic", u"3"},              // the words are tested with case
      {1999, 0, u"ROMAN", u"MCMXCIX"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetPageNumberText(c.number, c.style, c.source), c.text) << c.number << " " << c.style;
}

// The text starts out as "stale", so a field that should come out empty passes only if the
// function really overwrites it.
WideString Field(std::string_view name, const PageFieldContext& page, std::u16string_view textValue = u"") {
  WideString text = u"stale";
  EXPECT_TRUE(PageFieldText(name, page, u"", textValue, text));
  return text;
}

TEST(PageFieldTextTest, PageAndNeighbours) {
  PageFieldContext page;
  // The index is zero-based: 4 is the fifth page, with neighbours 6 and 4.
  page.PageIndex = 4;
  page.PageCount = 12;
  EXPECT_EQ(Field("PAGE", page), u"5");
  EXPECT_EQ(Field("NEXTPAGE", page), u"6");
  EXPECT_EQ(Field("PRIORPAGE", page), u"4");
  // Without a section number of its own, the field falls back to the page number.
  EXPECT_EQ(Field("SECTIONPAGE", page), u"5");
  // Each optional number comes with a flag, and its value counts only while that flag is set.
  page.HasPaintPageNumber = true;
  page.PaintPageNumber = 40;
  page.HasSectionPageNumber = true;
  page.SectionPageNumber = 2;
  EXPECT_EQ(Field("PAGE", page), u"40");
  EXPECT_EQ(Field("SECTIONPAGE", page), u"2");
  page.NumberingStyle = 3;
  // The style applies to the overriding number too: 40 becomes XL.
  EXPECT_EQ(Field("PAGE", page), u"XL");

  // Measuring without a canvas takes the number the displayed block keeps.
  page = {};
  page.Measuring = true;
  // The stored number is already one-based and is shown unchanged; 0 means there is none yet and
  // gives empty text.
  page.StoredPageNumber = 7;
  EXPECT_EQ(Field("PAGE", page), u"7");
  page.StoredPageNumber = 0;
  EXPECT_EQ(Field("PAGE", page), u"");

  WideString text;
  // Names that are not page fields are refused with false, which leaves them to other code.
  EXPECT_FALSE(PageFieldText("DATE", page, u"", u"", text));
}

TEST(PageFieldTextTest, NextAndPriorPageBlanks) {
  PageFieldContext page;
  page.PageCount = 12;
  // This is the last of the twelve pages, so there is no next number, and blanks hold its place.
  page.PageIndex = 11;
  EXPECT_EQ(Field("NEXTPAGE", page), u"    ");  // twice the two digits of 13
  page.PageIndex = 7;
  page.PageCount = 8;
  EXPECT_EQ(Field("NEXTPAGE", page), u"  ");
  // A handler that changes the number shows it even on the last page.
  page.OnCalcPageNr = [](int, int& number) { number += 100; };
  EXPECT_EQ(Field("NEXTPAGE", page), u"109");
  page.OnCalcPageNr = nullptr;

  // The first page has no prior one. In the body the field is empty; elsewhere it becomes blanks,
  // two for each digit of the stored number, so 123 gives six.
  page.PageIndex = 0;
  page.StoredPageNumber = 123;
  EXPECT_EQ(Field("PRIORPAGE", page), u"");
  page.BodyBlock = false;
  EXPECT_EQ(Field("PRIORPAGE", page), u"      ");
  // Six digits would ask for twelve blanks, which is more than the limit.
  page.StoredPageNumber = 123456;
  EXPECT_EQ(Field("PRIORPAGE", page), u"         ");  // never more than the nine blanks there are

  // Printing with the environment's page numbers.
  page = {};
  page.PageCount = 10;
  page.UseEnvironmentPageNumbers = true;
  // This number is one-based and replaces the page index, so the neighbours are 5 and 3 although
  // the index was never set.
  page.EnvironmentPageNumber = 4;
  EXPECT_EQ(Field("PAGE", page), u"4");
  EXPECT_EQ(Field("NEXTPAGE", page), u"5");
  EXPECT_EQ(Field("PRIORPAGE", page), u"3");
}

TEST(PageFieldTextTest, NumberOfPages) {
  PageFieldContext page;
  page.HasDisplayedBlock = false;
  EXPECT_EQ(Field("NUMPAGES", page), u"99");  // before any page exists

  page = {};
  page.PageCount = 12;
  EXPECT_EQ(Field("NUMPAGES", page), u"12");
  // While measuring, the stored 15 wins over the count of 12.
  page.Measuring = true;
  page.StoredPageNumber = 15;
  EXPECT_EQ(Field("NUMPAGES", page), u"15");
  page.UseEnvironmentPageNumbers = true;
  // The combined count is used with the environment's page numbers, here with measuring switched
  // off again.
  page.CombinedPageCount = 30;
  page.Measuring = false;
  EXPECT_EQ(Field("NUMPAGES", page), u"30");

  page = {};
  EXPECT_EQ(Field("NUMPAGES", page, u"8"), u"8");  // the text shown last
  EXPECT_EQ(Field("NUMPAGES", page), u" ");

  // A total of zero counts as unknown and gives two blanks, where NUMPAGES without a count gives
  // one.
  page.SectionPageTotal = 0;
  EXPECT_EQ(Field("SECTIONPAGES", page), u"  ");
  page.SectionPageTotal = 6;
  page.NumberingStyle = 2;
  EXPECT_EQ(Field("SECTIONPAGES", page), u"vi");
}

// The results are character codes that look like boxes only in Wingdings, the font FieldFontOf
// names for this field. "on" and "off" have their own pair of characters, apart from yes and no,
// and an unknown value is shown as it is.
TEST(CheckBoxTextTest, ValuesGiveWingdingsCharacters) {
  struct Case {
    std::u16string_view value, text;
  } cases[] = {
      {u"Yes", u"\u00FD"}, {u"TRUE", u"\u00FD"}, {u"", u"p"},          {u"no", u"p"},
      {u"False", u"p"},    {u"on", u"\u00A4"},   {u"OFF", u"\u00A1"}, {u"maybe", u"maybe"},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckBoxText(c.value), c.text);
}

// The pattern is the quoted part after the \@ switch. M is the month and m the minute, AM/PM
// switches h to twelve hours so that 14 becomes 2, and text in single quotes is copied literally.
TEST(DateFieldTextTest, PatternsAndFallbacks) {
  const pw::TDateTime when = pw::EncodeDate(2024, 3, 7) + pw::EncodeTime(14, 5, 9, 0);
  struct Case {
    std::string_view instruction;
    bool time;
    std::u16string_view text;
  } cases[] = {
      {"DATE \\@ \"dd.MM.yyyy\"", false, u"07.03.2024"},
      {"DATE \\@ \"d/M/yy\"", false, u"7/3/24"},
      {"TIME \\@ \"HH:mm:ss\"", true, u"14:05:09"},
      {"TIME \\@ \"h:mm AM/PM\"", true, u"2:05 PM"},
      {"DATE \\@ \"'Day' d\"", false, u"Day 7"},
      {"DATE", false, u"07/03/2024"},                 // no pattern: the short date format
      {"TIME", true, u"14:05:09"},                    // the long time format
      {"DATE \\@ \"--\"", false, u"07/03/2024"},       // nothing to apply
      {"DATE \\@ \"'dd\"", false, u"07/03/2024"},     // an open quote
  };
  for (const Case& c : cases) EXPECT_EQ(DateFieldText(c.instruction, c.time, when), c.text) << c.instruction;
}

// Only the first occurrence of a marker is replaced. The values are passed in the order %N, %S,
// %Y, %P, whatever order the template uses.
TEST(ExpandTemplateTest, EachMarkerOnce) {
  EXPECT_EQ(ExpandTemplate(u"%N", u"Name", u"", u"", u""), u"Name");
  EXPECT_EQ(ExpandTemplate(u"<%N %N>", u"Name", u"", u"", u""), u"<Name %N>");
  EXPECT_EQ(ExpandTemplate(u"%P|%Y|%S|%N", u"n", u"s", u"y", u"p"), u"p|y|s|n");
  EXPECT_EQ(ExpandTemplate(u"plain", u"n", u"s", u"y", u"p"), u"plain");
}

}  // namespace
}  // namespace qz::paint

namespace qz::paint {
namespace {

// The numeric parameter matters for UNICODEC, which shows it as a character, while SYMBOL reads
// its code from the instruction: 183 is hex B7. Form text ends where the hint marker begins, and
// an unknown name shows its stored value.
TEST(FieldTextTest, TextsByFieldName) {
  const pw::TDateTime when = pw::EncodeDate(2024, 3, 7);
  struct Case {
    std::string_view name, instruction;
    std::u16string_view value;
    std::int32_t param;
    std::u16string_view text;
  } cases[] = {
      {"UNICODEC", "", u"", 0x263A, u"\u263A"},
      {"CALC", "", u"42", 0, u"42"},
      {"PAINT_CALC", "", u"7", 0, u"7"},
      {"FORMEDITFIELD", "", u"typed@@HINT@@a hint", 0, u"typed"},
      {"FORMEDITFIELD", "", u"no hint", 0, u"no hint"},
      {"FORMCHECKBOX", "", u"Yes", 0, u"\u00FD"},
      {"SYMBOL", "SYMBOL 183 \\f \"Symbol\"", u"", 0, u"\u00B7"},
      {"DATE", "DATE \\@ \"yyyy-MM-dd\"", u"", 0, u"2024-03-07"},
      {"MYFIELD", "", u"shown last", 0, u"shown last"},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldText(c.name, c.instruction, c.value, c.param, when), c.text) << c.name;
}

TEST(FieldTextTest, FieldFonts) {
  FieldFont f = FieldFontOf("FORMCHECKBOX", "", 1.0, 600);
  EXPECT_EQ(f.Name, "Wingdings");
  EXPECT_EQ(f.Charset, 2);
  EXPECT_EQ(f.Height, 0);
  f = FieldFontOf("SYMBOL", "SYMBOL 183 \\f \"ms sans serif\" \\s 12", 1.0, 600);
  EXPECT_EQ(f.Name, "Arial");
  EXPECT_EQ(f.Charset, 1);
  // 12 pt at 600 dpi and scale 1.0 is 12 * 600 / 72 = 100; with scale 1.5 below it is 150. A
  // missing or non-numeric size leaves the height at 0.
  EXPECT_EQ(f.Height, -100);
  f = FieldFontOf("SYMBOL", "SYMBOL 183 \\s 12", 1.5, 600);
  EXPECT_EQ(f.Name, "");
  EXPECT_EQ(f.Height, -150);
  EXPECT_EQ(FieldFontOf("SYMBOL", "SYMBOL 183 \\s big", 1.0, 600).Height, 0);
}

// The two flags mark an opening and a closing object; with neither set, the tag gets a bracket on
// each side.
TEST(FieldTextTest, CodeObjectsAsTags) {
  EXPECT_EQ(CodeObjectText(u"b", true, false), u"  [b[");
  EXPECT_EQ(CodeObjectText(u"b", false, true), u"]b] ");
  EXPECT_EQ(CodeObjectText(u"br", false, false), u" [br] ");
}

}  // namespace
}  // namespace qz::paint

namespace qz::paint {
namespace {

// A limit of 0 switches cutting off, and a name exactly as long as the limit stays whole. The
// ellipsis comes on top of the limit, so a cut name has one character more.
TEST(ShownMergeFieldNameTest, LongNamesAreCut) {
  const std::u16string thirty = u"abcdefghijklmnopqrstuvwxyz1234";
  EXPECT_EQ(ShownMergeFieldName(thirty, 10), u"abcdefghij\u2026");
  EXPECT_EQ(ShownMergeFieldName(thirty, 0), thirty);
  EXPECT_EQ(ShownMergeFieldName(u"Name", 4), u"Name");
  EXPECT_EQ(ShownMergeFieldName(u"Name", 3), u"Nam\u2026");
}

}  // namespace
}  // namespace qz::paint
