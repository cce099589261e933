#include "richtext/formatting/table_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "richtext/formatting/page_layout.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"
#include "richtext/model/page_setup.h"
#include "tests/richtext/formatting/formatting_fixture.h"
#include "tests/richtext/formatting/layout_fixture.h"

namespace qz::fmt::testing {
namespace {

// Pages of 6000 x 4000 pixels with margins of 1000: one text area at (1000, 1000) of 4000 x 2000.
// One screen pixel is 15 layout pixels.
class TableLayoutTest : public FormattingTest {
 protected:
  TableLayoutTest() {
    InstallBlockLayout();
    document.ActiveEngine = &engine;
    PageSetup(6000, 4000, 1000);
  }
  ~TableLayoutTest() override {
    doc::SetBlockReformat(nullptr);
    SetSpecialTextMeasure(nullptr);
    doc::SetPageRecordSource(nullptr);
    LayoutLimits() = TQZLayoutLimits{};
  }
  TQZVirtPage* Page(int n) { return dynamic_cast<TQZVirtPage*>(body->Pages().GetItem(n)); }
  int Pages() { return body->Pages().Count(); }
  TParagraph* Cell(TParagraph* table, int row, int column) { return table->ChildAt(row)->ChildAt(column); }
  // The records of a page that belong to a paragraph, as "x y w h flags".
  std::vector<std::string> Records(int page, const TParagraph* par) {
    std::vector<std::string> out;
    TQZVirtPageLineInfo line;
    for (int i = 0; i < Page(page)->LineCount(); ++i) {
      Page(page)->GetLineInfo(i, line);
      if (line.Par != par) continue;
      out.push_back(std::to_string(line.X) + " " + std::to_string(line.Y) + " " + std::to_string(line.Width) +
                    " " + std::to_string(line.Height) + " " + std::to_string(line.Flags));
    }
    return out;
  }
  // The text lines (frames left out) of a page that belong to a paragraph, as "x y".
  std::vector<std::string> TextAt(int page, const TParagraph* par) {
    std::vector<std::string> out;
    TQZVirtPageLineInfo line;
    for (int i = 0; i < Page(page)->LineCount(); ++i) {
      Page(page)->GetLineInfo(i, line);
      if (line.Par == par && !line.IsFrame()) out.push_back(std::to_string(line.X) + " " + std::to_string(line.Y));
    }
    return out;
  }
  void Filler(int lines) {
    for (int i = 0; i < lines; ++i) Top(body, u"x")->MarkChanged();
  }

  BoxEngine engine;
};

// ---------------------------------------------------------------- widths

TEST_F(TableLayoutTest, TableBoxFromItsAttributes) {
  struct Attr {
    int id;
    std::int32_t value;
  };
  struct Case {
    const char* name;
    std::vector<Attr> attrs;
    int pageRight;
    std::uint32_t optionsEx;
    int left, width;
  };
  const std::vector<Case> cases = {
      {"fills the width less a screen pixel", {}, 5000, 0, 0, 3985},
      {"fixed width", {{attr::BoxWidth, 2000}}, 5000, 0, 0, 2000},
      {"percentage", {{attr::BoxWidth_PC, 5000}}, 5000, 0, 0, 2000},
      {"percentage over 100 is capped", {{attr::BoxWidth_PC, 12000}}, 5000, 0, 0, 4000},
      {"a few pixels too wide are cut", {{attr::BoxWidth_PC, 10100}}, 5000, 0, 0, 4000},
      {"minimum width replaces", {{attr::BoxWidth_PC, 5000}, {attr::BoxMinWidth, 3000}}, 5000, 0, 0, 3000},
      {"a fixed width holds over the minimum", {{attr::BoxWidth, 2000}, {attr::BoxMinWidth, 3000}}, 5000, 0, 0, 2000},
      {"maximum width within tolerance", {{attr::BoxMaxWidth, 4040}}, 5000, 0, 0, 4000},
      {"left margin", {{attr::BoxMarginLeft, 500}}, 5000, 0, 500, 3485},
      {"both margins", {{attr::BoxMarginLeft, 500}, {attr::BoxMarginRight, 300}}, 5000, 0, 500, 3185},
      {"margin at most width - 10", {{attr::BoxMaxWidth, 400}, {attr::BoxMarginLeft, 900}}, 5000, 0, 390, 10},
      {"right aligned", {{attr::BoxWidth, 2000}, {attr::Box_Align, 0x10}}, 5000, 0, 2000, 2000},
      {"centred", {{attr::BoxWidth, 2000}, {attr::Box_Align, 8}}, 5000, 0, 1000, 2000},
      {"wider than the area", {{attr::BoxWidth, 4800}}, 5000, 0, 0, 4800},
      {"cut at the page edge", {{attr::BoxWidth, 6000}}, 5000, 0, 0, 5000},
      {"kept in the text area", {{attr::BoxWidth, 4800}}, 5000, qzfKeepTablesInTextArea, 0, 4000},
  };
  for (const Case& c : cases) {
    TParagraph* table = Table(1, 1);
    for (const Attr& a : c.attrs) table->SetAttr(a.id, a.value);
    const TQZTableBox box = ComputeTableBox(table, 0, 4000, c.pageRight, 15, 1440, false, c.optionsEx);
    EXPECT_EQ(box.Left, c.left) << c.name;
    EXPECT_EQ(box.Width, c.width) << c.name;
  }
  TParagraph* capped = Table(1, 1);
  capped->SetAttr(attr::BoxWidth_PC, 12000);
  ComputeTableBox(capped, 0, 4000, 5000, 15, 1440, false, 0);
  EXPECT_EQ(capped->GetAttrDef(attr::BoxWidth_PC, 0), 10000);
}

TEST_F(TableLayoutTest, RowHeightLimits) {
  struct Case {
    std::int32_t min, max;  // row attributes, 0 = none
    int enclosingMin, enclosingMax;
    std::uint32_t options;
    int wantMin, wantMax;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, 0, 0, 0, 0},
      {500, 0, 0, 0, 0, 500, 0},
      {500, 0, 700, 0, 0, 700, 0},
      {0, 800, 0, 0, 0, 0, 800},
      {0, 800, 0, 600, 0, 0, 600},
      {900, 800, 0, 0, 0, 800, 800},
      {500, 0, 0, 0, qzfIgnoreMinimumRowheight, 0, 0},
      {0, 800, 0, 0, qzfIgnoreMaximumRowheight, 0, 0},
  };
  for (const Case& c : cases) {
    TParagraph* row = Table(1, 1)->FirstChild;
    if (c.min > 0) row->SetAttr(attr::BoxMinHeight, c.min);
    if (c.max > 0) row->SetAttr(attr::BoxMaxHeight, c.max);
    int minimum = -1, maximum = -1;
    GetRowHeightLimits(row, c.enclosingMin, c.enclosingMax, c.options, 1440, minimum, maximum);
    EXPECT_EQ(minimum, c.wantMin) << c.min << "/" << c.max;
    EXPECT_EQ(maximum, c.wantMax) << c.min << "/" << c.max;
  }
}

TEST_F(TableLayoutTest, CellWidths) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> colwidth;     // twips, 0 = none
    std::vector<std::int32_t> percent;      // hundredths, 0 = none
    std::vector<bool> merged;               // horizontal continuation
    bool clip;
    std::vector<int> widths;
    std::vector<bool> clipped;
  };
  const std::vector<Case> cases = {
      {"equal shares", {0, 0, 0}, {0, 0, 0}, {false, false, false}, true, {1000, 1000, 1000}, {false, false, false}},
      {"fixed and percent", {500, 0, 0}, {0, 5000, 0}, {false, false, false}, true, {500, 1500, 1000},
       {false, false, false}},
      {"merge start spans", {1000, 800, 0}, {0, 0, 0}, {false, true, false}, true, {1800, 0, 1000},
       {false, false, false}},
      {"clipped at the right edge", {2000, 2000, 2000}, {0, 0, 0}, {false, false, false}, true, {2000, 1000, 0},
       {false, false, true}},
      {"not clipped when asked", {2000, 2000, 2000}, {0, 0, 0}, {false, false, false}, false, {2000, 2000, 2000},
       {false, false, false}},
  };
  for (const Case& c : cases) {
    TParagraph* row = Table(1, 3)->FirstChild;
    for (int i = 0; i < 3; ++i) {
      TParagraph* cell = row->ChildAt(i);
      if (c.colwidth[static_cast<std::size_t>(i)] > 0) cell->SetAttr(attr::COLWIDTH, c.colwidth[static_cast<std::size_t>(i)]);
      if (c.percent[static_cast<std::size_t>(i)] > 0) cell->SetAttr(attr::COLWIDTH_PC, c.percent[static_cast<std::size_t>(i)]);
      if (c.merged[static_cast<std::size_t>(i)]) cell->IncludeState(parstate::HorzMerged);
    }
    const std::vector<TQZCellWidth> widths = ComputeCellWidths(row, 100, 3000, 15, 1440, false, c.clip);
    ASSERT_EQ(widths.size(), 3u);
    int left = 100;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(widths[static_cast<std::size_t>(i)].Width, c.widths[static_cast<std::size_t>(i)]) << c.name << " " << i;
      EXPECT_EQ(widths[static_cast<std::size_t>(i)].Clipped, c.clipped[static_cast<std::size_t>(i)]) << c.name << " " << i;
      EXPECT_EQ(widths[static_cast<std::size_t>(i)].Left, left) << c.name << " " << i;
      left += widths[static_cast<std::size_t>(i)].Width;
    }
  }
}

// ---------------------------------------------------------------- rows and cells

TEST_F(TableLayoutTest, FramesAndCellsOfAOneRowTable) {
  TParagraph* table = TextTable({{u"ab", u"cd"}});
  TParagraph* after = Top(body, u"z");
  after->MarkChanged();
  body->Reformat(-1, -1);
  ASSERT_EQ(Pages(), 1);
  // Table frame at the top, 1 pixel high first, stretched to the table's end.
  EXPECT_EQ(Records(0, table), (std::vector<std::string>{"1000 1000 3985 202 3"}));
  // Cells share the inner width (3985 less a screen pixel of 15) and reach to the row bottom.
  EXPECT_EQ(Records(0, Cell(table, 0, 0)), (std::vector<std::string>{"1015 1002 1985 200 19", "1015 1002 1985 200 32768"}));
  EXPECT_EQ(Records(0, Cell(table, 0, 1)), (std::vector<std::string>{"3000 1002 1985 200 19", "3000 1002 1985 200 32768"}));
  // The paragraph after the table starts below its frame.
  EXPECT_EQ(TextAt(0, after), (std::vector<std::string>{"1000 1203"}));
  EXPECT_EQ(Cell(table, 0, 1)->LayoutWidth, 1985);
}

TEST_F(TableLayoutTest, RowIndicatorsStandRightOfTheTable) {
  for (const bool on : {false, true}) {
    body->Clear();
    document.FormatOptions = doc::qzDisableAutosizeTables | (on ? qzTableRowIndicator : 0);
    TParagraph* table = TextTable({{u"a"}, {u"b"}});
    table->FirstChild->IncludeState(parstate::HeaderRow);
    body->Reformat(-1, -1);
    // A seventh of an inch square at each row's top, right of the table's 3985 pixels.
    EXPECT_EQ(Records(0, table->ChildAt(0)),
              on ? std::vector<std::string>{"4985 1002 205 205 0"} : std::vector<std::string>{});
    EXPECT_EQ(Records(0, table->ChildAt(1)),
              on ? std::vector<std::string>{"4985 1202 205 205 0"} : std::vector<std::string>{});
  }
}

TEST_F(TableLayoutTest, PaddingsInsetTheCellContents) {
  TParagraph* table = TextTable({{u"ab", u"cd"}});
  TParagraph* row = table->FirstChild;
  row->SetAttr(attr::PaddingLeft, 30);
  row->SetAttr(attr::PaddingRight, 40);
  row->SetAttr(attr::PaddingTop, 10);
  row->SetAttr(attr::PaddingBottom, 20);
  Cell(table, 0, 1)->SetAttr(attr::PaddingAll, 5);
  body->Reformat(-1, -1);
  // Frames keep the columns; the row's left padding goes into the first cell, its right padding
  // into the last, its top and bottom paddings into every cell, with the cell's own on top.
  EXPECT_EQ(Records(0, Cell(table, 0, 0)), (std::vector<std::string>{"1015 1002 1985 240 19", "1045 1012 1955 200 32768"}));
  EXPECT_EQ(Records(0, Cell(table, 0, 1)), (std::vector<std::string>{"3000 1002 1985 240 19", "3005 1017 1935 200 32768"}));
}

TEST_F(TableLayoutTest, ACellWithOneDecimalStopStandsOnItWithoutATab) {
  // Characters are 100 wide; the first cell's contents are 1985 wide, a screen pixel is 15.
  struct Case {
    const char* name;
    const char16_t* text;
    std::vector<std::pair<int, int>> stops;  // position, kind
    std::uint32_t optionsEx;
    int step;  // of the cell's first character
  } cases[] = {
      {"point", u"12.5", {{1000, tkDecimal}}, 0, 800},
      {"comma", u"1234,5", {{1000, tkDecimal}}, 0, 600},
      {"no decimal character", u"77", {{1000, tkDecimal}}, 0, 800},
      {"stop past the cell", u"12.5", {{3000, tkDecimal}}, 0, 1985 - 4 * 15 - 200},
      {"left stop", u"12.5", {{1000, tkLeft}}, 0, 0},
      {"two stops", u"12.5", {{1000, tkDecimal}, {1500, tkDecimal}}, 0, 0},
      {"switched off", u"12.5", {{1000, tkDecimal}}, qzfNoAutoDecTabInTable, 0},
  };
  for (const Case& c : cases) {
    body->Clear();
    document.FormatOptionsEx = c.optionsEx;
    TParagraph* table = TextTable({{c.text, u"x"}});
    TParagraph* cell = Cell(table, 0, 0);
    for (const auto& [position, kind] : c.stops) cell->AddTab(position, kind, 0, 0);
    body->Reformat(-1, -1);
    ASSERT_FALSE(cell->CharMetrics.empty()) << c.name;
    EXPECT_EQ(cell->CharMetrics[0].XStep, c.step) << c.name;
  }
  // Outside a table the stop needs a tab.
  document.FormatOptionsEx = 0;
  body->Clear();
  TParagraph* par = Top(body, u"12.5");
  par->AddTab(1000, tkDecimal, 0, 0);
  par->MarkChanged();
  body->Reformat(-1, -1);
  EXPECT_EQ(par->CharMetrics[0].XStep, 0);
}

TEST_F(TableLayoutTest, RowHeightsAndVerticalAlignment) {
  struct Case {
    const char* name;
    std::int32_t minHeight, maxHeight;
    std::int32_t valign;  // of the short cell
    std::uint32_t options, optionsEx;
    int frameHeight;      // of the cell frames
    int shortCellY;       // the short cell's line
    int afterY;           // the paragraph after the table
  };
  // The tall cell holds 6 characters in 1985 pixels: "aaaaaaaaaaaaaaaaaaaaaaaa" wraps into 2 lines.
  const std::vector<Case> cases = {
      {"content decides", 0, 0, 0, 0, 0, 400, 1002, 1403},
      {"minimum stretches", 1000, 0, 0, 0, 0, 1000, 1002, 2003},
      {"minimum ignored", 1000, 0, 0, qzfIgnoreMinimumRowheight, 0, 400, 1002, 1403},
      {"maximum cuts", 0, 300, 0, 0, 0, 300, 1002, 1303},
      {"maximum ignored", 0, 300, 0, qzfIgnoreMaximumRowheight, 0, 400, 1002, 1403},
      {"bottom aligned", 0, 0, 2, 0, 0, 400, 1202, 1403},
      {"centred", 1000, 0, 1, 0, 0, 1000, 1402, 2003},
      {"alignment ignored", 0, 0, 2, 0, qzfIgnoreVertAlignment, 400, 1002, 1403},
  };
  for (const Case& c : cases) {
    body->Clear();
    document.FormatOptions = doc::qzDisableAutosizeTables | c.options;
    document.FormatOptionsEx = c.optionsEx;
    TParagraph* table = TextTable({{u"s", u"aaaaaaaaaaaaaaaaaaaaaaaa"}});
    TParagraph* row = table->FirstChild;
    if (c.minHeight > 0) row->SetAttr(attr::BoxMinHeight, c.minHeight);
    if (c.maxHeight > 0) row->SetAttr(attr::BoxMaxHeight, c.maxHeight);
    if (c.valign > 0) Cell(table, 0, 0)->SetAttr(attr::VertAlignment, c.valign);
    TParagraph* after = Top(body, u"z");
    after->MarkChanged();
    body->Reformat(-1, -1);
    ASSERT_EQ(Pages(), 1) << c.name;
    const std::vector<std::string> frame = Records(0, Cell(table, 0, 0));
    ASSERT_FALSE(frame.empty()) << c.name;
    EXPECT_EQ(frame[0], "1015 1002 1985 " + std::to_string(c.frameHeight) + " 19") << c.name;
    EXPECT_EQ(TextAt(0, Cell(table, 0, 0)), (std::vector<std::string>{"1015 " + std::to_string(c.shortCellY)}))
        << c.name;
    EXPECT_EQ(TextAt(0, after), (std::vector<std::string>{"1000 " + std::to_string(c.afterY)})) << c.name;
  }
}

// ---------------------------------------------------------------- page breaks

// Ten rows of one line each (200 high) fit the 2000-pixel area only nine at a time.
std::vector<std::vector<std::u16string>> Rows(int count, int columns = 1) {
  std::vector<std::vector<std::u16string>> rows;
  for (int r = 0; r < count; ++r) rows.emplace_back(static_cast<std::size_t>(columns), u"r");
  return rows;
}

TEST_F(TableLayoutTest, HeaderRowsRepeatOnEveryPage) {
  struct Case {
    int headerRows;
    std::uint32_t optionsEx;
    int repeated;  // header rows at the top of the second page
  };
  const std::vector<Case> cases = {{2, 0, 2}, {4, 0, 3}, {2, qzfNoTableHeaderRows, 0}};
  for (const Case& c : cases) {
    body->Clear();
    document.FormatOptionsEx = c.optionsEx;
    TParagraph* table = TextTable(Rows(20));
    for (int h = 0; h < c.headerRows; ++h) table->ChildAt(h)->IncludeState(parstate::HeaderRow);
    body->Reformat(-1, -1);
    ASSERT_GE(Pages(), 2);
    int repeated = 0;
    TQZVirtPageLineInfo line;
    for (int i = 0; i < Page(1)->LineCount(); ++i) {
      Page(1)->GetLineInfo(i, line);
      if (!line.IsFrame() && (line.Flags & kLineRepeatedRow) != 0) ++repeated;
    }
    EXPECT_EQ(repeated, c.repeated) << c.headerRows;
    // The first repeated row stands at the top of the area, the table's rows continue below.
    if (c.repeated > 0) {
      EXPECT_EQ(TextAt(1, Cell(table, 0, 0)), (std::vector<std::string>{"1015 1000"}));
    }
  }
}

TEST_F(TableLayoutTest, HeaderRowsThatLeaveNoRoomAreNotRepeated) {
  // A header row of 1880 pixels leaves 120 of the 2000-pixel area, less than a line.
  TParagraph* table = TextTable({{u"h"}, {u"a"}, {u"b"}});
  table->FirstChild->IncludeState(parstate::HeaderRow);
  table->FirstChild->SetAttr(attr::BoxMinHeight, 1880);
  body->Reformat(-1, -1);
  ASSERT_EQ(Pages(), 2);
  EXPECT_EQ(TextAt(0, Cell(table, 0, 0)), (std::vector<std::string>{"1015 1002"}));
  EXPECT_TRUE(TextAt(1, Cell(table, 0, 0)).empty());
  EXPECT_EQ(TextAt(1, Cell(table, 1, 0)), (std::vector<std::string>{"1015 1000"}));
  EXPECT_EQ(TextAt(1, Cell(table, 2, 0)), (std::vector<std::string>{"1015 1200"}));
}

TEST_F(TableLayoutTest, FooterRowsAreReservedAtTheBottomOfEveryBrokenPage) {
  TParagraph* table = TextTable(Rows(20));
  TParagraph* footer = table->LastChild();
  footer->IncludeState(parstate::FooterRow);
  body->Reformat(-1, -1);
  ASSERT_GE(Pages(), 3);
  // The footer row's line stands at the bottom of the reserve on the first pages and once more
  // below the table's last row.
  for (int p = 0; p + 1 < Pages(); ++p) {
    const std::vector<std::string> text = TextAt(p, Cell(table, 19, 0));
    ASSERT_EQ(text.size(), 1u) << p;
    EXPECT_EQ(text[0], "1015 2800") << p;
  }
  EXPECT_EQ(TextAt(Pages() - 1, Cell(table, 19, 0)).size(), 1u);
  // No body row reaches into the reserve.
  TQZVirtPageLineInfo line;
  for (int i = 0; i < Page(0)->LineCount(); ++i) {
    Page(0)->GetLineInfo(i, line);
    if (line.Par != nullptr && line.Par->IsCell() && line.Par != Cell(table, 19, 0) && !line.IsFrame()) {
      EXPECT_LE(line.Bottom(), 2800);
    }
  }
}

TEST_F(TableLayoutTest, ARowBreakingOverAPageCarriesItsFrames) {
  Filler(8);  // 1600 of 2000 used
  // A cell of three lines next to one of one line: the row breaks after the first line.
  TParagraph* table = TextTable({{u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", u"b"}});
  body->Reformat(-1, -1);
  ASSERT_EQ(Pages(), 2);
  TParagraph* tall = Cell(table, 0, 0);
  TParagraph* narrow = Cell(table, 0, 1);
  // On the first page the frames reach the area bottom and say that they continue.
  EXPECT_EQ(Records(0, narrow)[0], "3000 2602 1985 398 " + std::to_string(kLineCellFrame | kLineFrameAtPageTop * 0 |
                                                                      kLineFrameContinues));
  // On the second page both cells' frames are carried to the top and end at the row bottom.
  EXPECT_EQ(Records(1, tall)[0], "1015 1000 1985 400 " + std::to_string(kLineCellFrame | kLineFrameCarried |
                                                                     kLineFrameAtPageTop));
  EXPECT_EQ(Records(1, narrow)[0], "3000 1000 1985 400 " + std::to_string(kLineCellFrame | kLineFrameCarried |
                                                                       kLineFrameAtPageTop));
  EXPECT_EQ(TextAt(1, tall), (std::vector<std::string>{"1015 1000", "1015 1200"}));
  EXPECT_EQ(TextAt(1, narrow), std::vector<std::string>{});
  // The table frame is closed on the first page and re-opened on the second.
  EXPECT_EQ(Records(0, table)[0], "1000 2600 3985 400 " + std::to_string(kLineTableFrame | kLineFrameContinues));
  EXPECT_EQ(Records(1, table)[0], "1000 1000 3985 400 3");
}

TEST_F(TableLayoutTest, RowKeepsMoveARowOnceAndNeverLoop) {
  struct Case {
    const char* name;
    std::uint32_t options;
    bool parKeep;
    int lines;          // of the tall cell
    int firstPageLine;  // of the tall cell's text on page 1, -1 none
  };
  const std::vector<Case> cases = {
      {"splits by default", 0, false, 3, 1},
      {"kept by the option", qzfDontBreakTableRows, false, 3, -1},
      {"kept by its attribute", 0, true, 3, -1},
      {"attribute ignored", qzfIgnoreKeep, true, 3, 1},
      // Taller than a page: moved once, then broken.
      {"taller than a page", qzfDontBreakTableRows, false, 14, -1},
  };
  for (const Case& c : cases) {
    body->Clear();
    document.FormatOptions = doc::qzDisableAutosizeTables | c.options;
    Filler(8);
    TParagraph* table = TextTable({{std::u16string(static_cast<std::size_t>(c.lines) * 19, u'a'), u"b"}});
    if (c.parKeep) table->FirstChild->SetAttr(attr::ParKeep, 1);
    body->Reformat(-1, -1);
    const std::vector<std::string> first = TextAt(0, Cell(table, 0, 0));
    if (c.firstPageLine < 0) {
      EXPECT_TRUE(first.empty()) << c.name;
    } else {
      EXPECT_EQ(static_cast<int>(first.size()), c.firstPageLine) << c.name;
    }
    EXPECT_EQ(static_cast<int>(Cell(table, 0, 0)->Lines.size()), c.lines) << c.name;
  }
}

TEST_F(TableLayoutTest, ARowKeptWithTheNextMovesWhenBothDoNotFit) {
  struct Case {
    const char* name;
    bool keepNext;
    std::uint32_t options, optionsEx;
    int pageOfFirstRow;
  };
  const std::vector<Case> cases = {
      {"no keep", false, 0, 0, 0},
      {"kept with the next row", true, 0, 0, 1},
      {"keep ignored", true, qzfIgnoreKeepN, 0, 0},
      {"left to the page filling", true, 0, qzfDontIgnoreKeepNInTable, 0},
  };
  for (const Case& c : cases) {
    body->Clear();
    document.FormatOptions = doc::qzDisableAutosizeTables | c.options;
    document.FormatOptionsEx = c.optionsEx;
    document.FormatOptionsEx2 = 0;
    Filler(8);
    TParagraph* table = TextTable(Rows(2));
    if (c.keepNext) table->FirstChild->SetAttr(attr::ParKeepN, 1);
    body->Reformat(-1, -1);
    ASSERT_EQ(Pages(), 2) << c.name;
    EXPECT_EQ(TextAt(c.pageOfFirstRow, Cell(table, 0, 0)).size(), 1u) << c.name;
    EXPECT_EQ(TextAt(1, Cell(table, 1, 0)).size(), 1u) << c.name;
  }
}

TEST_F(TableLayoutTest, ARowWhoseMinimumHeightDoesNotFitStartsANewPage) {
  struct Case {
    std::int32_t minHeight;
    int page;   // of the row's text
    int pages;
  };
  // 398 pixels are left below the text; a minimum taller than the page moves once and then
  // runs over the page's end.
  for (const Case& c : std::vector<Case>{{300, 0, 1}, {1000, 1, 2}, {3000, 1, 2}}) {
    body->Clear();
    Filler(8);
    TParagraph* table = TextTable({{u"a"}});
    table->FirstChild->SetAttr(attr::BoxMinHeight, c.minHeight);
    body->Reformat(-1, -1);
    EXPECT_EQ(Pages(), c.pages) << c.minHeight;
    EXPECT_EQ(TextAt(c.page, Cell(table, 0, 0)).size(), 1u) << c.minHeight;
  }
}

TEST_F(TableLayoutTest, ARowWhoseCellStartsOnTheNextPageMovesWhole) {
  Filler(9);  // 200 pixels left; the table frame takes 2 of them
  TParagraph* table = TextTable({{u"a", u"b"}});
  body->Reformat(-1, -1);
  ASSERT_EQ(Pages(), 2);
  EXPECT_TRUE(Records(0, Cell(table, 0, 0)).empty());
  EXPECT_EQ(Records(1, Cell(table, 0, 0)),
            (std::vector<std::string>{"1015 1000 1985 200 " + std::to_string(kLineCellFrame | kLineFrameAtPageTop),
                                      "1015 1000 1985 200 32768"}));
  EXPECT_EQ(TextAt(1, Cell(table, 0, 1)), (std::vector<std::string>{"3000 1000"}));
}

TEST_F(TableLayoutTest, KeepHandlerDecidesOverARow) {
  Filler(8);
  TParagraph* table = TextTable({{std::u16string(57, u'a')}});
  std::vector<TParagraph*> asked;
  document.OnKeepTogether = [&](doc::TQZRTFDataCollection*, TParagraph* par, bool& keep) {
    asked.push_back(par);
    if (par->IsRow()) keep = true;
  };
  body->Reformat(-1, -1);
  document.OnKeepTogether = nullptr;
  EXPECT_NE(std::find(asked.begin(), asked.end(), table->FirstChild), asked.end());
  EXPECT_TRUE(TextAt(0, Cell(table, 0, 0)).empty());
}

TEST_F(TableLayoutTest, TableKeeps) {
  struct Case {
    const char* name;
    std::uint32_t options, optionsEx;
    int rows;
    int firstPageRows;  // rows of the table on the first page
  };
  // Two rows fit below the text; nine more fill the next page.
  const std::vector<Case> cases = {
      {"split by default", 0, 0, 4, 2},
      {"moved whole", qzfDontBreakTables, 0, 4, 0},
      {"longer than a page: moved once, then split", qzfDontBreakTables, 0, 11, 0},
      {"over three pages: left in place", qzfDontBreakTables, 0, 14, 2},
      {"over three pages, always moved", qzfDontBreakTables, qzKeepTogetherAlwaysNewPage, 14, 0},
  };
  for (const Case& c : cases) {
    body->Clear();
    document.FormatOptions = doc::qzDisableAutosizeTables | c.options;
    document.FormatOptionsEx = c.optionsEx;
    Filler(7);
    TParagraph* table = TextTable(Rows(c.rows));
    body->Reformat(-1, -1);
    int onFirst = 0;
    for (int r = 0; r < c.rows; ++r) onFirst += static_cast<int>(TextAt(0, Cell(table, r, 0)).size());
    EXPECT_EQ(onFirst, c.firstPageRows) << c.name;
    int total = 0;
    for (int p = 0; p < Pages(); ++p)
      for (int r = 0; r < c.rows; ++r) total += static_cast<int>(TextAt(p, Cell(table, r, 0)).size());
    EXPECT_EQ(total, c.rows) << c.name;
  }
}

TEST_F(TableLayoutTest, AdjacentTablesAreKeptTogetherOnRequest) {
  struct Case {
    std::uint32_t optionsEx;
    int firstTablePage;
  };
  // The first table fits below the text, the second does not.
  for (const Case& c : std::vector<Case>{{0, 0}, {qzKeepTogetherAdjacentTables, 1}}) {
    body->Clear();
    document.FormatOptions = doc::qzDisableAutosizeTables | qzfDontBreakTables;
    document.FormatOptionsEx = c.optionsEx;
    Filler(7);
    TParagraph* first = TextTable(Rows(2));
    TParagraph* second = TextTable(Rows(2));
    body->Reformat(-1, -1);
    ASSERT_EQ(Pages(), 2) << c.optionsEx;
    EXPECT_EQ(TextAt(c.firstTablePage, Cell(first, 0, 0)).size(), 1u) << c.optionsEx;
    EXPECT_EQ(TextAt(c.firstTablePage, Cell(first, 1, 0)).size(), 1u) << c.optionsEx;
    EXPECT_EQ(TextAt(1, Cell(second, 0, 0)).size(), 1u) << c.optionsEx;
    EXPECT_EQ(TextAt(1, Cell(second, 1, 0)).size(), 1u) << c.optionsEx;
  }
}

TEST_F(TableLayoutTest, AKeptNestedTableMovesWithinItsCell) {
  document.FormatOptions = doc::qzDisableAutosizeTables | qzfDontBreakTables;
  // The outer table starts the page and cannot move; its second row holds a line and a nested
  // table of three rows that does not fit below it.
  TParagraph* outer = TextTable({{std::u16string(19 * 7, u'a'), u"b"}, {u"t", u"c"}});
  TParagraph* cell = Cell(outer, 1, 0);
  TParagraph* inner = Child(cell);
  inner->SetParType(ptTable);
  for (int r = 0; r < 3; ++r) {
    TParagraph* row = Child(inner);
    row->SetParType(ptRow);
    TParagraph* innerCell = Child(row, u"n");
    innerCell->IncludeState(parstate::Cell);
    innerCell->MarkChanged();
  }
  body->Reformat(-1, -1);
  ASSERT_EQ(Pages(), 2);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(TextAt(1, inner->ChildAt(r)->FirstChild).size(), 1u) << r;
  // Both cells of the outer row go on at the top of the next page and end below the nested
  // table.
  for (TParagraph* c : {cell, Cell(outer, 1, 1)}) {
    const std::vector<std::string> frames = Records(1, c);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].substr(frames[0].find(' ') + 1, 5), "1000 ");
    TQZVirtPageLineInfo line;
    for (int i = 0; i < Page(1)->LineCount(); ++i) {
      Page(1)->GetLineInfo(i, line);
      if (line.Par == c && line.IsFrame()) {
        EXPECT_NE(line.Flags & kLineFrameCarried, 0);
        EXPECT_EQ(line.Height, 603);
      }
    }
  }
}

TEST_F(TableLayoutTest, AVerticallyMergedCellAlignsOverItsRows) {
  struct Case {
    std::int32_t valign;
    int y;
  };
  for (const Case& c : std::vector<Case>{{0, 1002}, {1, 1102}, {2, 1202}}) {
    body->Clear();
    TParagraph* table = TextTable({{u"a", u"b"}, {u"", u"c"}});
    Cell(table, 1, 0)->IncludeState(parstate::VertMerged);
    Cell(table, 0, 0)->SetAttr(attr::VertAlignment, c.valign);
    body->Reformat(-1, -1);
    EXPECT_EQ(TextAt(0, Cell(table, 0, 0)), (std::vector<std::string>{"1015 " + std::to_string(c.y)})) << c.valign;
    // Its frame reaches the bottom of the second row.
    EXPECT_EQ(Records(0, Cell(table, 0, 0))[0], "1015 1002 1985 400 19") << c.valign;
  }
}

TEST_F(TableLayoutTest, DeepInNestedTablesARowTallerThanAPageStartsOnANewOne) {
  struct Case {
    int depth;       // tables inside the body's table
    bool newPage;    // the tall row starts on the next page
  };
  for (const Case& c : std::vector<Case>{{3, false}, {4, true}}) {
    body->Clear();
    TParagraph* cell = Cell(TextTable({{u""}}), 0, 0);
    for (int d = 0; d < c.depth; ++d) {
      TParagraph* intro = Child(cell, u"i");  // the row does not start at the area's top
      intro->MarkChanged();
      TParagraph* table = Child(cell);
      table->SetParType(ptTable);
      TParagraph* row = Child(table);
      row->SetParType(ptRow);
      cell = Child(row);
      cell->IncludeState(parstate::Cell);
    }
    cell->SetTextWithAttr(std::u16string(500, u'a'), 0);
    cell->MarkChanged();
    body->Reformat(-1, -1);
    EXPECT_EQ(TextAt(0, cell).empty(), c.newPage) << c.depth;
    EXPECT_FALSE(TextAt(1, cell).empty()) << c.depth;
  }
}

TEST_F(TableLayoutTest, AVerticalMergeContinuesOnTheNextPageInItsColumn) {
  Filler(8);
  // The first column's cell spans both rows and holds three lines; the second column holds one
  // line per row.
  TParagraph* table = TextTable({{std::u16string(57, u'a'), u"b"}, {u"", u"c"}});
  Cell(table, 1, 0)->IncludeState(parstate::VertMerged);
  TParagraph* after = Top(body, u"z");
  after->MarkChanged();
  body->Reformat(-1, -1);
  ASSERT_EQ(Pages(), 2);
  TParagraph* merged = Cell(table, 0, 0);
  EXPECT_EQ(TextAt(0, merged).size(), 1u);
  EXPECT_EQ(TextAt(1, merged), (std::vector<std::string>{"1015 1000", "1015 1200"}));
  // The second row (one line) ends with the merged cell's last line.
  EXPECT_EQ(TextAt(1, Cell(table, 1, 1)), (std::vector<std::string>{"3000 1000"}));
  ASSERT_EQ(TextAt(1, after).size(), 1u);
  EXPECT_EQ(TextAt(1, after)[0], "1000 1401");
}

TEST_F(TableLayoutTest, ATableWiderThanThePageIsCutAtThePageEdge) {
  TParagraph* table = TextTable({{u"a", u"b"}});
  table->SetAttr(attr::BoxWidth, 20000);
  table->FirstChild->SetAttr(attr::BoxMinHeight, 9000);  // taller than a page, too
  body->Reformat(-1, -1);
  ASSERT_GE(Pages(), 1);
  // Ends at the page's right edge: 6000 - 1000.
  EXPECT_EQ(Records(0, table)[0].substr(0, 10), "1000 1000 ");
  TQZVirtPageLineInfo line;
  Page(0)->GetLineInfo(0, line);
  EXPECT_EQ(line.Width, 5000);
}

TEST_F(TableLayoutTest, ChildrenThatAreNoRowsAreRepaired) {
  TParagraph* table = TextTable({{u"a"}});
  TParagraph* loneCell = Child(table, u"b");
  loneCell->IncludeState(parstate::Cell);
  loneCell->MarkChanged();
  TParagraph* stray = Child(table, u"c");
  stray->MarkChanged();
  TParagraph* wrapper = Child(table);
  TParagraph* wrapped = Child(wrapper);
  wrapped->SetParType(ptRow);
  TParagraph* wrappedCell = Child(wrapped, u"d");
  wrappedCell->IncludeState(parstate::Cell);
  wrappedCell->MarkChanged();
  TParagraph* after = Top(body, u"z");
  after->MarkChanged();
  body->Reformat(-1, -1);
  // The lone cell got a row, the wrapped row took its wrapper's place, the stray paragraph
  // stands behind the table.
  ASSERT_EQ(table->ChildCount(), 3);
  EXPECT_TRUE(table->ChildAt(1)->IsRow());
  EXPECT_EQ(table->ChildAt(1)->FirstChild, loneCell);
  EXPECT_EQ(table->ChildAt(2), wrapped);
  EXPECT_EQ(table->NextSibling, stray);
  EXPECT_EQ(stray->NextSibling, after);
  EXPECT_EQ(TextAt(0, loneCell), (std::vector<std::string>{"1015 1202"}));
  EXPECT_EQ(TextAt(0, wrappedCell), (std::vector<std::string>{"1015 1402"}));
  EXPECT_EQ(TextAt(0, stray), (std::vector<std::string>{"1000 1603"}));
}

TEST_F(TableLayoutTest, NestedNumberingCountsInEachCell) {
  document.FormatOptionsEx |= qzfNumberingControlledByStyles;
  TQZTextStyle* list = props.Styles().AddTextStyle("List", kQZAllUsers);
  list->SetAttr(attr::NumberMode, 1);
  struct Case {
    std::uint32_t optionsEx;
    std::vector<int> numbers;  // before the table, in the cell, after the table
  };
  const std::vector<Case> cases = {
      {0, {1, 2, 3}},
      {qzfNestedNumberingInTableCells, {1, 1, 2}},
  };
  for (const Case& c : cases) {
    body->Clear();
    document.FormatOptionsEx = qzfNumberingControlledByStyles | c.optionsEx;
    TParagraph* before = Top(body, u"x");
    TParagraph* table = TextTable({{u"y"}});
    TParagraph* after = Top(body, u"z");
    for (TParagraph* par : {before, Cell(table, 0, 0), after}) {
      par->SetBaseStyle(list);
      par->MarkChanged();
    }
    body->Reformat(-1, -1);
    EXPECT_EQ((std::vector<int>{before->NumberValue, Cell(table, 0, 0)->NumberValue, after->NumberValue}),
              c.numbers)
        << c.optionsEx;
  }
}

TEST_F(TableLayoutTest, AutosizedColumnsFollowTheirContent) {
  document.FormatOptions = 0;
  TParagraph* table = TextTable({{u"a", u"bbbb"}});
  body->Reformat(-1, -1);
  // The first column takes its content (100) plus the cell extra of 150; the last column takes
  // the rest of the inner width of 3970.
  EXPECT_EQ(Records(0, Cell(table, 0, 0))[0], "1015 1002 250 200 19");
  EXPECT_EQ(Records(0, Cell(table, 0, 1))[0], "1265 1002 3720 200 19");
  // Switched off, the columns share the width.
  body->Clear();
  document.FormatOptions = doc::qzDisableAutosizeTables;
  table = TextTable({{u"a", u"bbbb"}});
  body->Reformat(-1, -1);
  EXPECT_EQ(Records(0, Cell(table, 0, 0))[0], "1015 1002 1985 200 19");
}

TEST_F(TableLayoutTest, ANestedTableFillsItsCell) {
  TParagraph* outer = TextTable({{u"", u"x"}});
  TParagraph* cell = Cell(outer, 0, 0);
  TParagraph* inner = Child(cell);
  inner->SetParType(ptTable);
  TParagraph* row = Child(inner);
  row->SetParType(ptRow);
  TParagraph* innerCell = Child(row, u"in");
  innerCell->IncludeState(parstate::Cell);
  innerCell->MarkChanged();
  body->Reformat(-1, -1);
  // The inner table starts at the cell's left, one screen pixel narrower; as the cell's sole
  // content its cell takes the whole cell width.
  EXPECT_EQ(Records(0, inner)[0], "1015 1002 1970 202 3");
  EXPECT_EQ(Records(0, innerCell)[0], "1015 1004 1985 200 19");
  EXPECT_EQ(TextAt(0, innerCell), (std::vector<std::string>{"1015 1004"}));
  // The outer row ends below the inner table.
  EXPECT_EQ(Records(0, cell)[0], "1015 1002 1985 203 19");
  EXPECT_TRUE(cell->Lines.empty());
}

// Tables of every shape and option laid out one after another: each layout ends, and every
// cell with text gets its lines.
TEST_F(TableLayoutTest, AnyTableIsLaidOutAndNeverLoops) {
  std::uint32_t seed = 12345;
  const auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(range));
  };
  const std::uint32_t options[] = {0, qzfDontBreakTables, qzfDontBreakTableRows, qzDontClipCells,
                                   qzfIgnoreMinimumRowheight, qzTableRowIndicator};
  const std::uint32_t optionsEx[] = {0, qzKeepTogetherAlwaysNewPage, qzKeepTogetherAdjacentTables,
                                     qzfKeepTablesInTextArea, qzfNoTableHeaderRows, qzfNoTableFooterRows};
  for (int round = 0; round < 600; ++round) {
    body->Clear();
    const auto autosize = next(2) != 0 ? doc::qzDisableAutosizeTables : 0;
    const auto option = options[next(6)];
    const auto other_option = options[next(6)];
    document.FormatOptions = autosize | option | other_option;
    const auto option_ex = optionsEx[next(6)];
    const auto other_option_ex = optionsEx[next(6)];
    document.FormatOptionsEx = option_ex | other_option_ex;
    document.FormatOptionsEx2 = 0;
    Filler(next(12));
    std::vector<TParagraph*> texts;
    for (int t = 0, tables = 1 + next(2); t < tables; ++t) {
      const int rows = 1 + next(12), columns = 1 + next(4);
      std::vector<std::vector<std::u16string>> cells;
      for (int r = 0; r < rows; ++r) {
        cells.emplace_back();
        for (int c = 0; c < columns; ++c)
          cells.back().emplace_back(static_cast<std::size_t>(next(4) == 0 ? 0 : 1 + next(90)), u'a');
      }
      TParagraph* table = TextTable(cells);
      if (next(3) == 0) table->SetAttr(attr::BoxWidth, 500 + next(9000));
      if (next(4) == 0) table->SetAttr(attr::ParKeep, 1);
      for (int r = 0; r < rows; ++r) {
        TParagraph* row = table->ChildAt(r);
        if (r < 2 && next(3) == 0) row->IncludeState(parstate::HeaderRow);
        if (r == rows - 1 && next(3) == 0) row->IncludeState(parstate::FooterRow);
        if (next(5) == 0) row->SetAttr(attr::BoxMinHeight, next(5000));
        if (next(6) == 0) row->SetAttr(attr::BoxMaxHeight, 1 + next(600));
        if (next(5) == 0) row->SetAttr(attr::ParKeep, 1);
        if (next(5) == 0) row->SetAttr(attr::ParKeepN, 1);
        for (int c = 0; c < columns; ++c) {
          TParagraph* cell = row->ChildAt(c);
          if (c > 0 && next(5) == 0) cell->IncludeState(parstate::HorzMerged);
          if (r > 0 && next(5) == 0) cell->IncludeState(parstate::VertMerged);
          if (next(6) == 0) cell->SetAttr(attr::VertAlignment, next(3));
          if (next(6) == 0) cell->SetAttr(attr::COLWIDTH, next(3000));
          if (next(8) == 0) {
            TParagraph* inner = Child(cell);
            inner->SetParType(ptTable);
            TParagraph* innerRow = Child(inner);
            innerRow->SetParType(ptRow);
            TParagraph* innerCell = Child(innerRow, std::u16string(static_cast<std::size_t>(1 + next(60)), u'n'));
            innerCell->IncludeState(parstate::Cell);
            innerCell->MarkChanged();
          }
          if (cell->CharCount > 0 && !cell->HasState(parstate::HorzMerged) && !cell->HasState(parstate::VertMerged))
            texts.push_back(cell);
        }
      }
    }
    Filler(next(3));
    ASSERT_NO_THROW(body->Reformat(-1, -1)) << round;
    EXPECT_LT(Pages(), 1000) << round;  // narrow cells of long text take many pages
    // Every line of a cell with text stands on exactly one page, rolled-back rows included.
    std::map<const TParagraph*, int> placed;
    for (int p = 0; p < Pages(); ++p) {
      TQZVirtPageLineInfo line;
      for (int i = 0; i < Page(p)->LineCount(); ++i)
        if (Page(p)->GetLineInfo(i, line) && !line.IsFrame() && line.Par != nullptr &&
            (line.Flags & kLineRepeatedRow) == 0)
          ++placed[line.Par];
    }
    for (TParagraph* cell : texts) {
      if (cell->LayoutWidth <= 0) continue;  // clipped cells take no lines
      EXPECT_FALSE(cell->Lines.empty()) << round;
      EXPECT_EQ(placed[cell], static_cast<int>(cell->Lines.size())) << round;
    }
  }
}

}  // namespace
}  // namespace qz::fmt::testing
