// The set-mode control: attributes at a selection or as writing attributes, the paragraph colour
// and its shading, the read fallbacks, the palette, numbering kinds, borders of selected
// paragraphs and of blocks of cells, and Assign between editors.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/exception.h"
#include "platform/core/str_convert.h"
#include "richtext/document/data_collection.h"
#include "richtext/model/property_store.h"
#include "tests/richtext/editor/rich_text_fixture.h"

namespace qz::editor::testing {
namespace {

// Sets a value through the control behind Mode() and checks two sides: the attributes found on the
// paragraphs or cells, and what the control's own getters read back. Each test loads its text
// first and then works at a selection or caret, because that position decides what the next setter
// touches. Colours are set as palette indexes, so a colour value passes through IndexOfColor
// first.
class SetModeControlTest : public RichTextTest {};

constexpr std::uint16_t kBold = 0x1;

// Gives one mark per character, so a single string comparison also catches a style that spilled
// onto neighbours of the intended range.
std::string BoldMarks(TParagraph* par) {
  std::string marks;
  for (int i = 0; i < par->CharCount; ++i) marks += par->CharHasStyle(i, kBold) ? 'B' : '.';
  return marks;
}

TEST_F(SetModeControlTest, BoldOnASelectionChangesOnlyTheSelectedCharacters) {
  LoadText("one two three");
  rich->SetSelection(4, 3, false);
  Mode().SetStyles(kBold, true);
  EXPECT_EQ(BoldMarks(Par(0)), "....BBB......");
  EXPECT_EQ(Mode().GetStyles() & kBold, kBold) << "the selection reads bold";
  Mode().SetStyles(kBold, false);
  EXPECT_EQ(BoldMarks(Par(0)), ".............");
  EXPECT_EQ(Mode().GetStyles() & kBold, 0);
}

TEST_F(SetModeControlTest, BoldWithoutASelectionGoesToTheNextTypedCharacters) {
  LoadText("abc", 3);
  Mode().SetStyles(kBold, true);
  EXPECT_EQ(BoldMarks(Par(0)), "...") << "the text stays as it was";
  EXPECT_EQ(Mode().GetStyles() & kBold, kBold) << "the writing attributes carry bold";
  rich->InputText("x");
  EXPECT_EQ(BoldMarks(Par(0)), "...B");
}

TEST_F(SetModeControlTest, ParagraphColourAndItsShading) {
  LoadText("abc");
  TParagraph* par = Par(0);
  // Both shading attributes are put in place first because SetParColor treats them differently:
  // the type is deleted and the value is kept.
  par->SetAttr(attr::ShadingValue, 40);
  par->SetAttr(attr::ShadingType, 3);
  Mode().SetParColor(5);
  EXPECT_EQ(par->GetAttrDef(attr::ShadingValue, -1), 40) << "the shading value stays";
  EXPECT_FALSE(par->HasAttr(attr::ShadingType));
  EXPECT_EQ(par->GetAttrDef(attr::FGColor, 0), 5);
  EXPECT_EQ(par->GetAttrDef(attr::BGColor, 0), 5);
  Mode().SetParColor(0);
  EXPECT_FALSE(par->HasAttr(attr::FGColor));
  EXPECT_FALSE(par->HasAttr(attr::BGColor));

  // A stored shading value of 0 makes GetParColor return the background index, 7 here; with no
  // shading value at all it returns the foreground index, 5.
  const struct {
    bool shadingZero;
    int expected;
  } cases[] = {{true, 7}, {false, 5}};
  for (const auto& c : cases) {
    // Clears the 40 left from above and the 0 of the first case; otherwise the second case would
    // not test an absent value.
    par->DelAttrs({attr::ShadingValue, attr::ShadingType});
    par->SetAttr(attr::FGColor, 5);
    par->SetAttr(attr::BGColor, 7);
    if (c.shadingZero) par->SetAttr(attr::ShadingValue, 0);
    EXPECT_EQ(Mode().GetParColor(), c.expected) << c.shadingZero;
  }
}

TEST_F(SetModeControlTest, TextColoursAndTheColourDisplay) {
  LoadText("one two");
  EXPECT_EQ(Mode().GetAttrValue(attr::CharColor), -1) << "nobody defines a text colour";
  rich->SetSelection(0, 3, false);
  // Colour values keep red in the low byte, so 0x0000FF is red. The index must be above 0, since
  // SetBGColor takes 0 as a removal.
  const int red = Mode().IndexOfColor(0x0000FF, true);
  ASSERT_GT(red, 0);
  Mode().SetTextColor(red);
  Mode().SetBGColor(red);
  EXPECT_EQ(Mode().GetTextColor(), red);
  EXPECT_EQ(Mode().GetAttrValue(attr::CharColor), red);
  EXPECT_EQ(Mode().ColorOfIndex(Mode().GetAttrValue(attr::CharColor)), 0x0000FFu);
  Mode().SetBGColor(0);
  EXPECT_EQ(Mode().GetBGColor(), 0) << "0 removes the background";
  EXPECT_EQ(Mode().GetAttrValue(attr::CharBGColor), -1);
}

TEST_F(SetModeControlTest, ReadsFallBackToTheEnginesDefaults) {
  // With an empty document no character carries a font, so the getters must supply the defaults,
  // and values set afterwards must read back without anything having been typed.
  LoadText("");
  EXPECT_EQ(Mode().GetFontName(), "Arial");
  EXPECT_DOUBLE_EQ(Mode().GetFontSize(), 11.0);
  EXPECT_EQ(Mode().GetAlignment(), 0);
  Mode().SetFontName("Courier New");
  Mode().SetFontSize(14);
  EXPECT_EQ(Mode().GetFontName(), "Courier New");
  EXPECT_DOUBLE_EQ(Mode().GetFontSize(), 14.0);
  Mode().SetFontName(kQZNoFontPlaceholder);
  EXPECT_EQ(Mode().GetFontName(), "Courier New") << "the no-font placeholder changes nothing";
}

TEST_F(SetModeControlTest, ThePaletteGivesIndexesAndRefusesToGrowWhenAsked) {
  LoadText("x");
  EXPECT_EQ(Mode().IndexOfColor(0x1FFFFFFF, true), 0) << "no colour";
  EXPECT_EQ(Mode().IndexOfColor(0, true), 0) << "black";
  const int green = Mode().IndexOfColor(0x00FF00, true);
  EXPECT_EQ(Mode().IndexOfColor(0x00FF00, true), green) << "a colour in use keeps its entry";
  TQZRTFProps* props = rich->GetRTFData()->Props;
  // Counting up from 0x010101 asks for a colour not met before on each pass, so each call takes a
  // new entry until the used count exceeds PaletteTop.
  std::uint32_t colour = 0x010101;
  while (props->UsedPaletteCount() <= props->PaletteTop()) Mode().IndexOfColor(colour++, true);
  try {
    // The loop's last increment left a colour that has not been requested yet, so it cannot be
    // answered from an existing entry.
    Mode().IndexOfColor(colour, true);
    FAIL() << "a full palette raises";
  } catch (const pw::Exception& e) {
    EXPECT_STREQ(e.what(), "All colors in palette in use");
  }
  EXPECT_GT(Mode().IndexOfColor(colour + 1, false), 0) << "without add the grown palette answers";
}

TEST_F(SetModeControlTest, LineHeightAndSpaceBetweenExcludeEachOther) {
  LoadText("abc");
  Mode().SetSpaceBetween(120);
  Mode().SetLineHeight(300);
  EXPECT_FALSE(Par(0)->HasAttr(attr::SpaceBetween));
  EXPECT_EQ(Mode().GetLineHeight(), 300);
  Mode().SetSpaceBetween(80);
  EXPECT_FALSE(Par(0)->HasAttr(attr::LineHeight));
  EXPECT_EQ(Mode().GetSpaceBetween(), 80);
}

TEST_F(SetModeControlTest, NumberKindsAndLevels) {
  LoadText("item");
  Mode().SetNumberKind(qz_bullet);
  EXPECT_EQ(Mode().GetNumberKind(), qz_bullet);
  EXPECT_GT(Mode().GetNumberStyleNr(), 0);
  Mode().SetNumberKind(qz_none);
  EXPECT_EQ(Mode().GetNumberStyleNr(), 0);
  // Number 0 deletes the attribute instead of storing 0, so the paragraph enters the level check
  // without a style.
  Mode().SetNumberStyleNr(0);
  EXPECT_FALSE(Par(0)->HasAttr(attr::NumberStyle));
  Mode().SetNumberLevel(2);
  EXPECT_EQ(Mode().GetNumberLevel(), 2);
  EXPECT_NE(Mode().GetNumberStyleNr(), 0) << "the outline style of the level numbers the paragraph";
  Mode().SetIsOutline(true);
  EXPECT_TRUE(Mode().GetIsOutline());
  Mode().SetIsOutline(false);
  EXPECT_FALSE(Par(0)->HasAttr(attr::ParIsOutline));
}

// Each paragraph break counts as one position, so a, b and c sit at 0, 2 and 4 and d at 6. Length
// 5 stops before the third break; length 6 takes it in and touches d without covering a character,
// which must not give d a border.
TEST_F(SetModeControlTest, LeftBorderOnThreeParagraphsMakesOneGroup) {
  const struct {
    int length;  // from the start of the first paragraph
    const char* why;
  } cases[] = {{5, "to the end of the third"}, {6, "to position 0 of the fourth"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    LoadText("a\r\nb\r\nc\r\nd");
    rich->SetSelection(0, c.length, false);
    // Arguments run left, top, right, bottom, inner, and 0 leaves an edge as it is. In the flags 1
    // is left, 2 top, 4 right, 8 bottom and 0x400 the group end.
    Mode().SetBorders(kQZBorderOn, 0, 0, 0, 0);
    EXPECT_EQ(Flags(Par(0)), 1);
    EXPECT_EQ(Flags(Par(1)), 1);
    EXPECT_EQ(Flags(Par(2)), 1 | 0x400) << "only the last carries the group end";
    EXPECT_EQ(Flags(Par(3)), 0);
  }
  LoadText("a\r\nb", 3);
  Mode().SetBorders(kQZBorderOn, kQZBorderOn, 0, 0, 0);
  EXPECT_EQ(Flags(Par(1)), 1 | 2 | 0x400) << "the caret paragraph without a selection";
  Mode().SetBorders(kQZBorderOff, 0, 0, 0, 0);
  EXPECT_EQ(Flags(Par(1)), 2 | 0x400);
}

TEST_F(SetModeControlTest, BordersOnABlockOfCellsInsideALargerTable) {
  LoadText("");
  TParagraph* table = MakeTable(3, 3);
  ASSERT_NE(table, nullptr);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) Cell(table, r, c)->SetAttr(attr::BorderFlags, 0);
  SelectCells(table, 0, 0, 1, 1);
  Mode().SetBorders(kQZBorderOn, kQZBorderOn, kQZBorderOn, kQZBorderOn, kQZBorderOn);
  // Top from Top in the first row, from Inner below; left from Left then Inner; bottom only in
  // the last row; right bits go and the cell beside the box takes the right edge as its left.
  EXPECT_EQ(Flags(Cell(table, 0, 0)), 1 | 2);
  EXPECT_EQ(Flags(Cell(table, 0, 1)), 1 | 2);
  EXPECT_EQ(Flags(Cell(table, 1, 0)), 1 | 2 | 8);
  EXPECT_EQ(Flags(Cell(table, 1, 1)), 1 | 2 | 8);
  EXPECT_EQ(Flags(Cell(table, 0, 2)), 1);
  EXPECT_EQ(Flags(Cell(table, 1, 2)), 1);
  EXPECT_EQ(Flags(Cell(table, 2, 0)), 0) << "outside the box";

  // The 2 by 2 block is still selected. Its right edge is stored as the left bit of column 2, so
  // that is the bit to clear.
  Mode().SetBorders(0, 0, kQZBorderOff, 0, 0);
  EXPECT_EQ(Flags(Cell(table, 0, 2)), 0) << "Right off clears the neighbour's left edge";
  EXPECT_EQ(Flags(Cell(table, 0, 1)), 1 | 2) << "and leaves the cell's own left edge";

  // Now the selection reaches column 2, which has no cell to its right to hold the edge, so bit 4
  // is set on the cell itself.
  SelectCells(table, 0, 1, 0, 2);
  Mode().SetBorders(0, 0, kQZBorderOn, 0, 0);
  EXPECT_EQ(Flags(Cell(table, 0, 2)) & 4, 4) << "the row's last cell draws its own right edge";
}

TEST_F(SetModeControlTest, AssignCopiesTheAttributesWhereTheUserIs) {
  LoadText("source");
  Mode().SetAlignment(2);
  Mode().SetIndentLeft(720);
  Mode().SetSpaceBefore(120);
  Mode().SetLineHeight(280);
  Mode().SetParID(9);
  auto* other = new TQZRichText(form.get());
  other->SetParent(form.get());
  other->LoadFromString("target", "ANSI", true);
  Run();
  other->SetCPPosition(0);
  other->SetMode().Assign(&Mode());
  TQZSetModeControl& copy = other->SetMode();
  EXPECT_EQ(copy.GetAlignment(), 2);
  EXPECT_EQ(copy.GetIndentLeft(), 720);
  EXPECT_EQ(copy.GetSpaceBefore(), 120);
  EXPECT_EQ(copy.GetLineHeight(), 280);
  EXPECT_EQ(copy.GetParID(), 9);
  // The form is no source the control can copy from, so Assign raises instead of ignoring the
  // call.
  EXPECT_THROW(copy.Assign(form.get()), pw::EConvertError);
}

}  // namespace
}  // namespace qz::editor::testing
