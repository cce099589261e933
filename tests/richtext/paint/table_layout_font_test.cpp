// Tables laid out over characters measured in Arial (the Liberation Sans file that setup
// installs): rows take the height of their tallest cell in real lines, and cells align in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/formatting/table_layout.h"
#include "tests/richtext/paint/font_layout_fixture.h"

namespace qz::paint {
namespace {

class TableLayoutFontTest : public testing::FontLayoutTest {
 protected:
  // A one-row table with a cell per text, each in 12 point Arial.
  TParagraph* ArialTable(const std::vector<std::u16string>& texts) {
    TParagraph* table = Top(body);
    table->SetParType(ptTable);
    TParagraph* row = Child(table);
    row->SetParType(ptRow);
    for (const std::u16string& text : texts) {
      TParagraph* cell = Child(row);
      cell->SetTextWithAttr(text, word_);
      cell->IncludeState(parstate::Cell);
      cell->MarkChanged();
    }
    return table;
  }
  std::vector<fmt::TQZVirtPageLineInfo> LinesOf(const TParagraph* par) {
    std::vector<fmt::TQZVirtPageLineInfo> out;
    fmt::TQZVirtPageLineInfo line;
    for (int i = 0; i < Page(0)->LineCount(); ++i)
      if (Page(0)->GetLineInfo(i, line) && line.Par == par) out.push_back(line);
    return out;
  }
};

TEST_F(TableLayoutFontTest, ARowTakesItsTallestCellAndAlignsTheOthers) {
  document.FormatOptions = doc::qzDisableAutosizeTables;
  const std::u16string text = u"The quick brown fox jumps over the lazy dog.";
  struct Case {
    std::int32_t valign;
    int shortY;  // of the short cell's line, from the row's top
  };
  // 12 point Arial lines are 112 high at 600 dpi; the long text wraps into 3 lines in its
  // 826-pixel half of the area, so the row is 336 high.
  for (const Case& c : std::vector<Case>{{0, 0}, {1, 112}, {2, 224}}) {
    body->Clear(true);
    TParagraph* table = ArialTable({u"Name", text});
    TParagraph* shortCell = table->FirstChild->ChildAt(0);
    TParagraph* longCell = table->FirstChild->ChildAt(1);
    shortCell->SetAttr(attr::VertAlignment, c.valign);
    body->Reformat(-1, -1);
    ASSERT_EQ(body->Pages().Count(), 1);
    const std::vector<fmt::TQZVirtPageLineInfo> longLines = LinesOf(longCell);
    ASSERT_EQ(longLines.size(), 4u);  // the frame and 3 lines
    EXPECT_TRUE(longLines[0].IsFrame());
    EXPECT_EQ(longLines[1].Height, 112);
    const int rowTop = longLines[0].Y;
    EXPECT_EQ(longLines[0].Height, 336);
    const std::vector<fmt::TQZVirtPageLineInfo> shortLines = LinesOf(shortCell);
    ASSERT_EQ(shortLines.size(), 2u);
    EXPECT_EQ(shortLines[0].Height, 336) << c.valign;
    EXPECT_EQ(shortLines[1].Y - rowTop, c.shortY) << c.valign;
  }
}

}  // namespace
}  // namespace qz::paint
