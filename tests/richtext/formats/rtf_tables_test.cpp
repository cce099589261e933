// Tables read from RTF: rows and cells become the model's table, row and cell paragraphs with
// their widths, merges, heights and alignment; nested tables go inside their cells; rows of
// another geometry make a table of their own.
#include <gtest/gtest.h>

#include <string>

#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "tests/richtext/formats/rtf_read.h"

namespace qz::fmt::testing {
namespace {

namespace attr = qz::attr;

// Row and Cell walk the tree that Read leaves behind, by first child and next sibling, and give
// null when an index runs past the end. An ASSERT_NE before the checks turns a table that failed
// to read into a failed test instead of a crash.
class RtfTablesTest : public RtfReadTest {
 protected:
  // Row r of the first table, cell c of it.
  TParagraph* Row(int r, int table = 0) {
    TParagraph* par = Par(0);
    // Paragraphs between tables are passed over, because the counter moves on only at a table.
    // With a paragraph and two tables in the body, Row(0, 1) skips the paragraph, counts the first
    // table as 0 and stops at the second.
    for (int t = 0; par != nullptr; par = par->NextSibling)
      if (par->IsTable() && t++ == table) break;
    TParagraph* row = par != nullptr ? par->FirstChild : nullptr;
    for (; row != nullptr && r > 0; --r) row = row->NextSibling;
    return row;
  }
  TParagraph* Cell(int r, int c) {
    TParagraph* row = Row(r);
    TParagraph* cell = row != nullptr ? row->FirstChild : nullptr;
    for (; cell != nullptr && c > 0; --c) cell = cell->NextSibling;
    return cell;
  }
};

// What a table in the body reads as: its tree (see Tree) and attribute checks.
struct TableCase {
  const char* name;
  std::string body;  // inside "{\rtf1 ...}"
  std::string tree;
  const char* options = "RTF";
};

// In the expected trees T, R and C stand for table, row and cell, a bar separates siblings, and
// braces hold a cell's child paragraphs. A bar at the very end is the empty paragraph that follows
// a table when the body has no text after it.
TEST_F(RtfTablesTest, RowsAndCellsBecomeTheTree) {
  const TableCase cases[] = {
      {"two cells", "\\trowd\\cellx2000\\cellx4000 a\\cell b\\cell\\row", "T[R[C(a)|C(b)]]|"},
      {"two rows", "\\trowd\\cellx2000 a\\cell\\row\\trowd\\cellx2000 b\\cell\\row", "T[R[C(a)]|R[C(b)]]|"},
      {"empty cells are cells", "\\trowd\\cellx100\\cellx200\\cellx300\\intbl\\cell\\cell c\\cell\\row",
       "T[R[C()|C()|C(c)]]|"},
      {"paragraphs inside a cell", "\\trowd\\cellx2000\\intbl a\\par b\\cell\\row", "T[R[C({a|b})]]|"},
      {"a paragraph mark before the cell end adds none", "\\trowd\\cellx2000\\intbl a\\par\\cell\\row",
       "T[R[C(a)]]|"},
      {"text after the table", "\\trowd\\cellx2000\\intbl a\\cell\\row\\pard after\\par", "T[R[C(a)]]|after"},
      {"a paragraph mark after the row is the paragraph after the table",
       "\\trowd\\cellx2000\\intbl a\\cell\\row\\pard\\par x", "T[R[C(a)]]|x"},
      {"text before the table", "before\\par\\trowd\\cellx2000\\intbl a\\cell\\row", "before|T[R[C(a)]]|"},
      {"edges 10 twips apart stay one table",
       "\\trowd\\cellx2000\\cellx4000\\intbl a\\cell b\\cell\\row\\trowd\\cellx2000\\cellx4010\\intbl c\\cell d\\cell\\row",
       "T[R[C(a)|C(b)]|R[C(c)|C(d)]]|"},
      {"edges 100 twips apart make two tables",
       "\\trowd\\cellx2000\\cellx4000\\intbl a\\cell b\\cell\\row\\trowd\\cellx2000\\cellx4100\\intbl c\\cell d\\cell\\row",
       "T[R[C(a)|C(b)]]|T[R[C(c)|C(d)]]|"},
      {"another left edge makes another table",
       "\\trowd\\cellx2000\\intbl a\\cell\\row\\trowd\\trleft500\\cellx2500\\intbl b\\cell\\row", "T[R[C(a)]]|T[R[C(b)]]|"},
      {"a nested table goes inside its cell",
       "\\trowd\\cellx3000\\cellx6000\\pard\\intbl a\\cell\\pard\\intbl\\itap2 x\\nestcell y\\nestcell"
       "{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}{\\nonesttables\\par}\\pard\\intbl\\cell\\row",
       "T[R[C(a)|C({T[R[C(x)|C(y)]]})]]|"},
      {"a cell end outside any table ends the paragraph", "a\\cell b", "a|b"},
      {"tblstart and tblend frame a table", "\\tblstart\\trowd\\cellx2000 a\\cell\\row\\tblend\\pard z",
       "T[R[C(a)]]|z"},
      {"a very deep level is held to the deepest kept",
       "\\trowd\\cellx100\\intbl\\itap999999999 x\\nestcell\\nestrow\\pard\\intbl\\cell\\row", ""},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    Read("{\\rtf1 " + c.body + "}", c.options);
    // An empty tree leaves the result unchecked, as for the level of 999999999: that case only
    // needs the reading to come to an end.
    if (!c.tree.empty()) {
      EXPECT_EQ(Tree(), c.tree);
    }
  }
}

TEST_F(RtfTablesTest, WidthsComeFromTheCellEdges) {
  Read("{\\rtf1\\trowd\\cellx2000\\cellx4000 a\\cell b\\cell\\row}");
  ASSERT_NE(Row(0), nullptr);
  // Each \cellx gives a right edge, so a width is the distance from the edge before it: 4000 -
  // 2000 = 2000 for the second cell, and 4000 for the table, measured from a left edge of 0.
  EXPECT_EQ(Par(0)->GetAttrDef(attr::BoxWidth, -1), 4000);
  EXPECT_EQ(Cell(0, 0)->GetAttrDef(attr::COLWIDTH, -1), 2000);
  EXPECT_EQ(Cell(0, 1)->GetAttrDef(attr::COLWIDTH, -1), 2000);
  EXPECT_TRUE(Cell(0, 1)->IsCell());

  // An edge left of the one before gives a cell of 30 twips.
  Read("{\\rtf1\\trowd\\cellx1000\\cellx900 a\\cell b\\cell\\row}");
  // 900 - 1000 would be -100, which is replaced by 30. The table's width is then the sum of the
  // widths kept, 1000 + 30, and not the last edge.
  EXPECT_EQ(Cell(0, 1)->GetAttrDef(attr::COLWIDTH, -1), 30);
  EXPECT_EQ(Par(0)->GetAttrDef(attr::BoxWidth, -1), 1030);

  // Preferred widths in twips and in fiftieths of a percent.
  Read("{\\rtf1\\trowd\\clftswidth3\\clwwidth1500\\cellx1000\\clftswidth2\\clwwidth2500\\cellx2000 a\\cell b\\cell\\row}");
  // The preferred width of 1500 wins over the edge at 1000. The second cell's 2500 fiftieths are
  // 50 percent, and COLWIDTH_PC holds hundredths of a percent, hence 5000.
  EXPECT_EQ(Cell(0, 0)->GetAttrDef(attr::COLWIDTH, -1), 1500);
  EXPECT_EQ(Cell(0, 1)->GetAttrDef(attr::COLWIDTH_PC, -1), 5000);

  // A table of one cell takes that cell's width.
  Read("{\\rtf1\\trowd\\trleft100\\cellx2100 a\\cell\\row}");
  // The width counts from the row's left edge, 2100 - 100, and the offset itself becomes the
  // table's left margin.
  EXPECT_EQ(Par(0)->GetAttrDef(attr::BoxWidth, -1), 2000);
  EXPECT_EQ(Par(0)->GetAttrDef(attr::BoxMarginLeft, -1), 100);
}

TEST_F(RtfTablesTest, RowWordsGoToTheRowAndTheTable) {
  struct Case {
    const char* name;
    std::string row;  // words between "\trowd" and the first "\cellx"
    int id;
    int value;        // on the row, -1 absent
  };
  const Case cases[] = {
      {"exact height", "\\trrh-400", attr::BoxMaxHeight, 400},
      {"exact height is also the least", "\\trrh-400", attr::BoxMinHeight, 400},
      {"least height", "\\trrh400", attr::BoxMinHeight, 400},
      {"least height has no most", "\\trrh400", attr::BoxMaxHeight, -1},
      {"cell gap pads both sides", "\\trgaph108", attr::PaddingLeft, 108},
      {"padding in twips", "\\trpaddl55\\trpaddfl3", attr::PaddingLeft, 55},
      {"padding in another unit is dropped", "\\trpaddl55\\trpaddfl0", attr::PaddingLeft, -1},
      {"keep", "\\trkeep", attr::ParKeep, 1},
      {"keep with next", "\\trkeepfollow", attr::ParKeepN, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read("{\\rtf1\\trowd" + c.row + "\\cellx2000 a\\cell\\row}");
    ASSERT_NE(Row(0), nullptr);
    // The default of -1 tells an absent attribute from a stored one, so a dropped padding is
    // checked in the same way as a value.
    EXPECT_EQ(Row(0)->GetAttrDef(c.id, -1), c.value);
  }
  Read("{\\rtf1\\trowd\\trrh400\\cellx2000 a\\cell\\row}", "RTF-ignorerowheight,");
  EXPECT_EQ(Row(0)->GetAttrDef(attr::BoxMinHeight, -1), -1);

  Read("{\\rtf1\\trowd\\trqc\\trhdr\\cellx2000 a\\cell\\row}");
  // Alignment belongs to the table although its words stand in a row definition: \trqc gives 8 and
  // \trqr 16. \trhdr stays with the row, as a state.
  EXPECT_EQ(Par(0)->GetAttrDef(attr::Box_Align, -1), 8);
  EXPECT_TRUE(Row(0)->HasState(qz::parstate::HeaderRow));
  Read("{\\rtf1\\trowd\\trqr\\cellx2000 a\\cell\\row}");
  EXPECT_EQ(Par(0)->GetAttrDef(attr::Box_Align, -1), 16);
}

TEST_F(RtfTablesTest, MergesBordersAndShadingGoToTheCells) {
  // In the first row cell 0 starts a vertical merge and cell 2 is merged with the cell before it;
  // in the second row cell 0 continues the merge from above. The starting cell carries no merged
  // state, and -ignorerowmerge drops the vertical merge but keeps the horizontal one.
  const char* merged =
      "{\\rtf1\\trowd\\clvmgf\\cellx1000\\cellx2000\\clmrg\\cellx3000 a\\cell b\\cell c\\cell\\row"
      "\\trowd\\clvmrg\\cellx1000\\cellx2000\\cellx3000\\cell d\\cell e\\cell\\row}";
  Read(merged);
  EXPECT_TRUE(Cell(1, 0)->HasState(qz::parstate::VertMerged));
  EXPECT_FALSE(Cell(0, 0)->HasState(qz::parstate::VertMerged));
  EXPECT_TRUE(Cell(0, 2)->HasState(qz::parstate::HorzMerged));
  Read(merged, "RTF-ignorerowmerge,");
  EXPECT_FALSE(Cell(1, 0)->HasState(qz::parstate::VertMerged));
  EXPECT_TRUE(Cell(0, 2)->HasState(qz::parstate::HorzMerged));

  Read("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\trowd\\clbrdrb\\brdrs\\brdrw10\\brdrcf1\\clcbpat1\\clshdng2500"
       "\\clvertalc\\clpadl40\\cellx2000\\trbrdrt\\brdrdb\\brdrw15 a\\cell\\row}");
  TParagraph* cell = Cell(0, 0);
  ASSERT_NE(cell, nullptr);
  // Flag 8 is the bottom side and 2, checked on the row further down, the top side. The colour
  // \red255 is looked up as 0x0000FF, with red in the low byte, and a shading of 2500 hundredths
  // of a percent is stored as 25.
  EXPECT_EQ(cell->GetAttrDef(attr::BorderFlags, -1), 8);
  EXPECT_EQ(cell->GetAttrDef(attr::BorderWidthB, -1), 10);
  EXPECT_EQ(cell->GetAttrDef(attr::BorderColorB, -1), props.ColorToIndex(0x0000FF));
  EXPECT_EQ(cell->GetAttrDef(attr::BGColor, -1), props.ColorToIndex(0x0000FF));
  EXPECT_EQ(cell->GetAttrDef(attr::ShadingValue, -1), 25);
  EXPECT_EQ(cell->GetAttrDef(attr::VertAlignment, -1), 1);
  EXPECT_EQ(cell->GetAttrDef(attr::PaddingLeft, -1), 40);
  // Row borders go to the row, not to its cells.
  EXPECT_EQ(Row(0)->GetAttrDef(attr::BorderFlags, -1), 2);
  EXPECT_EQ(Row(0)->GetAttrDef(attr::BorderTypeT, -1), 4);
  EXPECT_EQ(Row(0)->GetAttrDef(attr::BorderWidthT, -1), 15);
  EXPECT_EQ(cell->GetAttrDef(attr::BorderTypeT, -1), -1);
}

}  // namespace
}  // namespace qz::fmt::testing
