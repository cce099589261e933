#include "richtext/formatting/line_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/model/attr_ids.h"
#include "tests/richtext/formatting/block_engine.h"
#include "tests/richtext/formatting/formatting_fixture.h"

namespace qz::fmt::testing {
namespace {

class LineListTest : public FormattingTest {
 protected:
  LineListTest() { document.ActiveEngine = &engine; }

  // Measures a top-level paragraph of the body.
  std::unique_ptr<TQZLineList> Measure(TParagraph* par, std::uint8_t flags) {
    auto list = std::make_unique<TQZLineList>(nullptr, 1440, 1440);
    list->Par = par;
    list->BreakLines(&engine, nullptr, nullptr, flags, 0);
    return list;
  }
  TParagraph* Text(std::u16string_view text) {
    TParagraph* par = Top(body, text);
    par->MarkChanged();
    return par;
  }

  BlockEngine engine;
};

TEST_F(LineListTest, MinimumAndMaximumWidthsOfText) {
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
      {"empty, with the option: only the paddings", u"", 20, false, kLineListNoMinimumWidth, 40, 40},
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

TEST_F(LineListTest, EmptyCells) {
  struct Case {
    std::uint8_t flags;
    int minimum;
  };
  for (const Case& c : std::vector<Case>{{0, 144 + 30}, {kLineListNoMinimumWidth, 1 + 30}}) {
    TParagraph* table = TextTable({{u""}});
    TParagraph* cell = table->FirstChild->FirstChild;
    cell->SetAttr(attr::PaddingLeft, 10);
    cell->SetAttr(attr::PaddingRight, 20);
    auto list = Measure(table, c.flags);
    EXPECT_EQ(list->MinWidth, c.minimum) << int{c.flags};
    EXPECT_EQ(cell->Width, c.minimum);  // the cell's width field receives its minimum
  }
}

TEST_F(LineListTest, TableWidthsSumTheirColumns) {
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

TEST_F(LineListTest, AMergedCellSpreadsItsMinimumOverItsColumns) {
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

TEST_F(LineListTest, ColumnsShareTheWidthByTheirMaxima) {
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
      {"fixed width below the content: keeps it and overflows", 150, 2000, {100, 300}, 150, true},
  };
  for (const Case& c : cases) {
    TParagraph* table = TextTable({{u"a", u"bbb bbb"}});
    if (c.boxWidth > 0) table->SetAttr(attr::BoxWidth, c.boxWidth);
    auto list = Measure(table, 0);
    list->ArrangeLines(c.width, c.width, 0);
    ASSERT_EQ(list->Columns->Cells.size(), 2u);
    EXPECT_EQ(list->Columns->Cells[0]->ArrangedWidth, c.columns[0]) << c.name;
    EXPECT_EQ(list->Columns->Cells[1]->ArrangedWidth, c.columns[1]) << c.name;
    EXPECT_EQ(list->Children[0]->Cells[1]->ArrangedWidth, c.columns[1]) << c.name;
    EXPECT_EQ(list->ArrangedWidth, c.arranged) << c.name;
    EXPECT_EQ(list->Overflow, c.overflow) << c.name;
  }
}

}  // namespace
}  // namespace qz::fmt::testing
