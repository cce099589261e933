#include "richtext/formatting/line_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/model/attr_ids.h"
#include "tests/richtext/formatting/layout_fixture.h"

namespace qz::fmt::testing {
namespace {

// A document laid out as a web page.
class LineListTest : public LaidOutTest {
 protected:
  LineListTest() : LaidOutTest(engine) { document.AsWebpage = qzFormatAsWebpage; }
  // A one-row table of cells with the texts.
  TParagraph* Row(std::initializer_list<std::u16string_view> texts) {
    TParagraph* table = Top(body);
    table->SetParType(ptTable);
    TParagraph* row = Child(table);
    row->SetParType(ptRow);
    for (std::u16string_view text : texts) {
      TParagraph* cell = Child(row, text);
      cell->IncludeState(parstate::Cell);
      cell->MarkChanged();
    }
    return table;
  }
  std::vector<TQZVirtPageLineInfo> Lines(int page) {
    std::vector<TQZVirtPageLineInfo> lines;
    TQZVirtPageLineInfo line;
    for (int i = 0; Page(page)->GetLineInfo(i, line); ++i) lines.push_back(line);
    return lines;
  }

  BoxEngine engine;
};

TEST_F(LineListTest, EmptyParagraphsAndCellsTakeTheMinimumTheOptionsAllow) {
  TParagraph* plain = Par(u"");
  plain->SetAttr(attr::PaddingAll, 100);
  TParagraph* table = Row({u""});
  TParagraph* cell = table->FirstChild->FirstChild;
  cell->SetAttr(attr::PaddingAll, 100);
  struct Case {
    std::uint8_t flags;
    int plainMin, cellMin;
  } cases[] = {
      {kMeasureAlways | kMeasureNoMinimumWidth, 200, 1 + 200},
      {kMeasureAlways, 144 + 200, 144 + 200},  // a tenth of an inch
  };
  for (const Case& c : cases) {
    TQZLineList root(nullptr, 1440, 1440);
    TQZLineList* forPlain = root.AddChild();
    forPlain->BreakLines(&engine, plain, nullptr, c.flags, 0);
    EXPECT_EQ(forPlain->MinWidth, c.plainMin) << int(c.flags);
    TQZLineList* forCell = root.AddChild();
    forCell->BreakLines(&engine, cell, nullptr, c.flags, 0);
    EXPECT_EQ(forCell->MinWidth, c.cellMin) << int(c.flags);
    EXPECT_EQ(cell->Width, c.cellMin);  // the cell keeps its minimum in pixels
  }
}

TEST_F(LineListTest, TextWidthsAndNoWrap) {
  TParagraph* par = Par(u"aa bbbb\nc");
  TQZLineList root(nullptr, 1440, 1440);
  TQZLineList* list = root.AddChild();
  list->BreakLines(&engine, par, nullptr, kMeasureAlways, 0);
  EXPECT_EQ(list->MinWidth, 400);  // the widest word
  EXPECT_EQ(list->MaxWidth, 800);  // every advance but the soft break's, as one line
  par->SetAttr(attr::NoWrap, 1);
  list->BreakLines(&engine, par, nullptr, kMeasureAlways, 0);
  EXPECT_EQ(list->MinWidth, list->MaxWidth);
}

TEST_F(LineListTest, TableColumnsShareTheRoomByTheirWidestContent) {
  struct Case {
    const char* name;
    int boxWidthTwips, percent;
    std::vector<int> cellWidths;
    bool overflow;
  } cases[] = {
      // Without a target width the table is no wider than its content on one line (1600); what
      // that leaves above the minima (1000) goes by the widest contents: 14/16 and 2/16.
      {"content", 0, 0, {400 + 875, 200 + 125}, false},
      // A full-width table shares the rest in proportion to the widest contents: 3400 x 14/16.
      {"percent", 0, 10000, {400 + 2975, 200 + 425}, false},
      // A fixed width below the content's minimum stays, and the table overflows.
      {"too narrow", 300, 0, {400, 200}, true},
  };
  for (const Case& c : cases) {
    body->Clear(true);
    TParagraph* table = Row({u"aaaa aaaa aaaa", u"bb"});
    if (c.boxWidthTwips > 0) table->SetAttr(attr::BoxWidth, c.boxWidthTwips);
    if (c.percent > 0) table->SetAttr(attr::BoxWidth_PC, c.percent);
    TQZLineList root(nullptr, 1440, 1440);
    TQZLineList* list = root.AddChild();
    list->BreakLines(&engine, table, nullptr, kMeasureAlways, 0);
    list->ArrangeLines(4000, 4000, kMeasureAlways);
    ASSERT_EQ(list->Children.size(), 1u) << c.name;
    std::vector<int> widths;
    for (const auto& cell : list->Children[0]->Cells) widths.push_back(cell->GivenWidth);
    EXPECT_EQ(widths, c.cellWidths) << c.name;
    EXPECT_EQ(list->Overflow, c.overflow) << c.name;
  }
}

TEST_F(LineListTest, TheFlowFillsPagesAndPlacesCellsSideBySide) {
  TParagraph* first = Par(u"first");
  TParagraph* table = Row({u"aa", u"bbbbbb"});
  for (int i = 0; i < 10; ++i) Par(u"line");
  body->Reformat(-1, -1);
  ASSERT_EQ(body->Pages().Count(), 2);
  const std::vector<TQZVirtPageLineInfo> lines = Lines(0);
  ASSERT_GE(lines.size(), 5u);
  // The paragraph, the table frame, then each cell's frame and line at the same height.
  EXPECT_EQ(lines[0].Par, first);
  EXPECT_EQ(lines[1].Flags, kLineTableFrame);
  EXPECT_EQ(lines[1].Par, table);
  EXPECT_EQ(lines[1].Width, 800);
  EXPECT_EQ(lines[1].Height, 200);
  EXPECT_EQ(lines[2].Flags, kLineCellFrame);
  EXPECT_EQ(lines[3].Y, lines[1].Y);
  EXPECT_EQ(lines[4].Flags, kLineCellFrame);
  EXPECT_EQ(lines[4].X, lines[2].X + 200);
  EXPECT_EQ(lines[5].Y, lines[3].Y);
  // 400 high so far: eight of the ten lines fill the 2000-high area, two go onto the next page.
  EXPECT_EQ(Lines(1).size(), 2u);
  EXPECT_EQ(first->Lines[0].FormatterA, 1);  // its page line, plus one
}

}  // namespace
}  // namespace qz::fmt::testing
