/*
 * Checks the table of colour identifiers in both directions, value to name and name to value, and
 * the text ColorToString gives with and without a name.
 */
#include "platform/core/color_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pw {
namespace {

TEST(ColorNames, EveryIdentifierNamesOneValue) {
  std::set<TColor> values;
  std::set<std::string> names;
  for (const TColorIdent& row : ColorIdents) {
    EXPECT_TRUE(values.insert(row.Value).second) << row.Name;
    EXPECT_TRUE(names.insert(row.Name).second) << row.Name;
    std::string name;
    ASSERT_TRUE(ColorToIdent(row.Value, name));
    EXPECT_EQ(row.Name, name);
    // Preset to 1, so a lookup that returned true without writing its result would fail the
    // comparison below.
    TColor value = 1;
    ASSERT_TRUE(IdentToColor(row.Name, value));
    EXPECT_EQ(row.Value, value);
  }
  // When the inserts above succeed, this is also the number of rows.
  EXPECT_EQ(52u, values.size());
}

TEST(ColorNames, LookUps) {
  TColor value = 0;
  EXPECT_TRUE(IdentToColor("CLSKYBLUE", value));
  EXPECT_EQ(0xF0CAA6u, value);
  EXPECT_TRUE(IdentToColor("clMenuBar", value));
  EXPECT_EQ(0xFF00001Eu, value);
  EXPECT_TRUE(IdentToColor("clHotLight", value));
  EXPECT_EQ(0xFF00001Au, value);
  EXPECT_FALSE(IdentToColor("clRedd", value));
  EXPECT_FALSE(IdentToColor("", value));
  std::string name;
  EXPECT_FALSE(ColorToIdent(0xFF000019, name));  // system colour 25 has no identifier

  EXPECT_EQ("clDefault", ColorToString(clDefault));
  EXPECT_EQ("cl3DDkShadow", ColorToString(0xFF000015));
  // Without an identifier the text is $ and eight hexadecimal digits, padded with zeros.
  EXPECT_EQ("$00ABCDEF", ColorToString(0xABCDEF));
  EXPECT_EQ("$FF000019", ColorToString(0xFF000019));
}

}  // namespace
}  // namespace pw
