/*
 * Pins down the table that gives an attribute id its long name, short name and kind. One test
 * looks up sample rows by id and checks the ends of the id range; the other walks the whole table
 * to count kinds and compare names.
 */
#include "richtext/model/attr_ids.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qz {
namespace {

// The strings are compared exactly as the table holds them, including the trailing space in
// "LINENUM_START " and short names unlike their long ones, such as "ParKeepN" for paresC. Tidying
// a name in the table breaks this test.
TEST(AttrIds, RowsByIdWithNamesAsStored) {
  struct Case {
    int id;
    const char* longName;
    const char* shortName;
    TQZAttrKind kind;
  };
  const Case cases[] = {
      {attr::CharFont, "CharFont", "cF", qzakFont},
      {attr::CharCharset, "CharCharset", "cCS", qzakCharset},
      {attr::CharFontSize, "CharFontSize", "cS", qzakHundredthPt},
      {attr::CharStyleMask, "CharStyleMask", "cSM", qzakBitSet},
      {attr::CharColor, "CharColor", "cC", qzakColor},
      {attr::CharSpacing, "CharSpacing", "cSP", qzakTwips},
      {attr::CharStyleSheet, "CharStyleSheet", "cSTY", qzakNumber},
      {attr::IndentLeft, "IndentLeft", "IL", qzakTwips},
      {attr::LineHeight, "LineHeight", "LH", qzakPercent},
      {attr::NumberTEXT, "NumberTEXT", "NT", qzakString},
      {attr::NumberFONTColor, "NumberFONTColor", "NFC", qzakHundredthPt},
      {attr::BorderWidthB, "BorderWidthB", "brEB", qzakNumber},
      {attr::BorderColorBar, "BorderColorBar", "brCBa", qzakColor},
      {attr::Boy_ZIndex, "Boy_ZIndex", "bxZ", qzakNumber},
      {attr::BANDPAR_STR, "BANDPAR_STR", "BANDPAR_STR", qzakString},
      {attr::LINENUM_START, "LINENUM_START ", "LINENUM_START", qzakNumber},
      {attr::paresC, "paresC", "ParKeepN", qzakNumber},
      {attr::paresK, "paresK", "resK", qzakNumber},
      {attr::paresP, "paresP", "resO", qzakNumber},
      {attr::COLWIDTH_PC, "COLWIDTH_PC", "clWpc", qzakPercent},
      {attr::CellRes2, "CellRes2", "cResB", qzakNumber},
  };
  for (const Case& c : cases) {
    // A missing row ends the test here, before the null pointer would be read.
    const TQZCodeNameRec* row = QZAttrCodeName(c.id);
    ASSERT_NE(nullptr, row) << c.id;
    EXPECT_STREQ(c.longName, row->LongName) << c.id;
    EXPECT_STREQ(c.shortName, row->ShortName) << c.id;
    EXPECT_EQ(c.kind, row->Kind) << c.id;
  }
  // Fixed numbers catch an id inserted or dropped in the middle, which would shift the ones after
  // it.
  EXPECT_EQ(17, attr::IndentLeft);
  EXPECT_EQ(90, attr::BorderFlags);
  EXPECT_EQ(162, attr::paresK);
  EXPECT_EQ(179, attr::CellRes2);
  EXPECT_EQ(nullptr, QZAttrCodeName(0));
  // Ids start at 1 and 179 still has a row, so 0 and 180 are the nearest values outside on either
  // side.
  EXPECT_EQ(nullptr, QZAttrCodeName(180));
}

TEST(AttrIds, KindCountsAndUniqueLongNames) {
  // Indexed by kind, so a kind of 9 or more would write past the array.
  int kinds[9] = {};
  for (const TQZCodeNameRec& row : QZAttrCodeNames) ++kinds[row.Kind];
  EXPECT_EQ(12, kinds[qzakTwips]);
  EXPECT_EQ(3, kinds[qzakBitSet]);
  EXPECT_EQ(3, kinds[qzakPercent]);
  EXPECT_EQ(2, kinds[qzakHundredthPt]);
  EXPECT_EQ(2, kinds[qzakFont]);
  EXPECT_EQ(1, kinds[qzakCharset]);
  EXPECT_EQ(15, kinds[qzakColor]);
  EXPECT_EQ(6, kinds[qzakString]);
  // Compares each pair once and ignores case, so names that differ only in case count as
  // duplicates.
  for (int a = 0; a < kQZAttrIdCount; ++a)
    for (int b = a + 1; b < kQZAttrIdCount; ++b)
      EXPECT_STRCASENE(QZAttrCodeNames[a].LongName, QZAttrCodeNames[b].LongName) << a + 1;
}

}  // namespace
}  // namespace qz
