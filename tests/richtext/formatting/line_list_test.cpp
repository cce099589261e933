#include "richtext/formatting/line_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/model/attr_ids.h"
#include "tests/richtext/formatting/formatting_fixture.h"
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
  EXPECT_EQ(lines[1].Flags, kWebTableFrame);
  EXPECT_EQ(lines[1].Par, table);
  EXPECT_EQ(lines[1].Width, 800);
  EXPECT_EQ(lines[1].Height, 200);
  EXPECT_EQ(lines[2].Flags, kWebCellFrame);
  EXPECT_EQ(lines[3].Y, lines[1].Y);
  EXPECT_EQ(lines[4].Flags, kWebCellFrame);
  EXPECT_EQ(lines[4].X, lines[2].X + 200);
  EXPECT_EQ(lines[5].Y, lines[3].Y);
  // 400 high so far: eight of the ten lines fill the 2000-high area, two go onto the next page.
  EXPECT_EQ(Lines(1).size(), 2u);
  EXPECT_EQ(first->Lines[0].FormatterA, 1);  // its page line, plus one
}

// Widths measured without a laid-out document.
class LineListWidthTest : public FormattingTest {
 protected:
  LineListWidthTest() { document.ActiveEngine = &engine; }

  // Measures a top-level paragraph of the body.
  std::unique_ptr<TQZLineList> Measure(TParagraph* par, std::uint8_t flags) {
    auto list = std::make_unique<TQZLineList>(nullptr, 1440, 1440);
    list->BreakLines(&engine, par, nullptr, flags, 0);
    return list;
  }
  TParagraph* Text(std::u16string_view text) {
    TParagraph* par = Top(body, text);
    par->MarkChanged();
    return par;
  }

  BoxEngine engine;
};

TEST_F(LineListWidthTest, MinimumAndMaximumWidthsOfText) {
  struct Case {
    const char* name;
    std::u16string text;
    std::int32_t padding;  // PaddingAll, twips (= pixels here)
    bool noWrap;
    std::uint8_t flags;
    int minimum, maximum;
  };
  const std::vector<Case> cases = {
      {"widest word", u"ab cde f", 0, false, 0, 300, 800},
      {"paddings on both sides", u"ab cde f", 50, false, 0, 400, 900},
      {"a soft break ends a run", u"abcd\nef", 0, false, 0, 400, 600},
      {"no wrap: all on one line", u"ab cde f", 0, true, 0, 800, 800},
      {"empty, without the option: a tenth of an inch", u"", 20, false, 0, 184, 40},
      {"empty, with the option: only the paddings", u"", 20, false, kMeasureNoMinimumWidth, 40, 40},
  };
  for (const Case& c : cases) {
    TParagraph* par = Text(c.text);
    if (c.padding > 0) par->SetAttr(attr::PaddingAll, c.padding);
    if (c.noWrap) par->SetAttr(attr::NoWrap, 1);
    auto list = Measure(par, c.flags);
    EXPECT_EQ(list->MinWidth, c.minimum) << c.name;
    EXPECT_EQ(list->MaxWidth, c.maximum) << c.name;
    EXPECT_EQ(list->State, -1) << c.name;
  }
}

TEST_F(LineListWidthTest, EmptyCells) {
  struct Case {
    std::uint8_t flags;
    int minimum;
  };
  for (const Case& c : std::vector<Case>{{0, 144 + 30}, {kMeasureNoMinimumWidth, 1 + 30}}) {
    TParagraph* table = TextTable({{u""}});
    TParagraph* cell = table->FirstChild->FirstChild;
    cell->SetAttr(attr::PaddingLeft, 10);
    cell->SetAttr(attr::PaddingRight, 20);
    auto list = Measure(table, c.flags);
    EXPECT_EQ(list->MinWidth, c.minimum) << int{c.flags};
    EXPECT_EQ(cell->Width, c.minimum);  // the cell's width field receives its minimum
  }
}

TEST_F(LineListWidthTest, TableWidthsSumTheirColumns) {
  TParagraph* table = TextTable({{u"aa bbb", u"c"}, {u"d", u"eeee"}});
  auto list = Measure(table, 0);
  ASSERT_EQ(list->Columns->Cells.size(), 2u);
  EXPECT_EQ(list->Columns->Cells[0]->MinWidth, 300);
  EXPECT_EQ(list->Columns->Cells[0]->MaxWidth, 600);
  EXPECT_EQ(list->Columns->Cells[1]->MinWidth, 400);
  EXPECT_EQ(list->Columns->Cells[1]->MaxWidth, 400);
  EXPECT_EQ(list->MinWidth, 700);
  EXPECT_EQ(list->MaxWidth, 1000);
  // A fixed width raises the minimum; margins add to it.
  table->SetAttr(attr::BoxWidth, 2000);
  table->SetAttr(attr::BoxMarginLeft, 100);
  list = Measure(table, 0);
  EXPECT_EQ(list->FixedWidth, 2000);
  EXPECT_EQ(list->MinWidth, 2100);
  // A percentage is capped.
  table->DelAttr(attr::BoxWidth);
  table->SetAttr(attr::BoxWidth_PC, 15000);
  EXPECT_EQ(Measure(table, 0)->PercentWidth, 10000);
}

TEST_F(LineListWidthTest, AMergedCellSpreadsItsMinimumOverItsColumns) {
  // The first row's cell spans both columns and needs 900; the columns' own minima are 100
  // and 200 (maxima 100 and 200).
  TParagraph* table = TextTable({{u"aaaaaaaaa", u""}, {u"b", u"cc"}});
  table->FirstChild->ChildAt(1)->IncludeState(parstate::HorzMerged);
  auto list = Measure(table, 0);
  // The missing 800 go to the columns before the last in proportion to their maxima (all of
  // them to column 0), the rest to the last column.
  EXPECT_EQ(list->Columns->Cells[0]->MinWidth, 900);
  EXPECT_EQ(list->Columns->Cells[1]->MinWidth, 200);
  EXPECT_EQ(list->MinWidth, 1100);
  EXPECT_EQ(list->Children[0]->Cells[0]->SavedMinWidth, 900);
  EXPECT_EQ(list->Children[0]->Cells[0]->MinWidth, 0);
}

TEST_F(LineListWidthTest, ColumnsShareTheWidthByTheirMaxima) {
  struct Case {
    const char* name;
    std::int32_t boxWidth;  // 0 = none
    int width;
    std::vector<int> columns;
    int arranged;
    bool overflow;
  };
  // Column minima 100 and 300, maxima 100 and 700: what the minima leave over is shared in
  // proportion to the maxima.
  const std::vector<Case> cases = {
      {"room for all: up to the sum of the maxima", 0, 1000, {150, 650}, 800, false},
      {"narrower: the rest goes to the last column", 0, 450, {106, 344}, 450, false},
      {"too narrow: grows to the minima", 0, 150, {100, 300}, 400, false},
      {"fixed width: shares all of it", 1400, 2000, {225, 1175}, 1400, false},
      // The columns keep their minima and the table is as wide as they are; only the overflow
      // mark tells it from a table without a target width.
      {"fixed width below the content: overflows", 150, 2000, {100, 300}, 400, true},
  };
  for (const Case& c : cases) {
    TParagraph* table = TextTable({{u"a", u"bbb bbb"}});
    if (c.boxWidth > 0) table->SetAttr(attr::BoxWidth, c.boxWidth);
    auto list = Measure(table, 0);
    list->ArrangeLines(c.width, c.width, 0);
    ASSERT_EQ(list->Columns->Cells.size(), 2u);
    EXPECT_EQ(list->Children[0]->Cells[0]->GivenWidth, c.columns[0]) << c.name;
    EXPECT_EQ(list->Children[0]->Cells[1]->GivenWidth, c.columns[1]) << c.name;
    EXPECT_EQ(list->ArrangedWidth, c.arranged) << c.name;
    EXPECT_EQ(list->Overflow, c.overflow) << c.name;
  }
}

}  // namespace
}  // namespace qz::fmt::testing
