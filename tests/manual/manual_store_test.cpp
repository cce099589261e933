// Named parameters turned into the engine's "?" marks, and result rows read as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manual/manual_store.h"

namespace wuz {
namespace {

TEST(NamedParamsTest, NamesBecomeMarksOutsideLiteralsNamesAndComments) {
  struct Case {
    std::string sql, text;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"a = :_Book AND b = :_Chapter OR c = :_Chapter", "a = ? AND b = ? OR c = ?", {"_Book", "_Chapter", "_Chapter"}},
      {"x = ':no' AND y = :yes", "x = ':no' AND y = ?", {"yes"}},
      {"x = 'it''s :no' AND \"q:no\" = :p1", "x = 'it''s :no' AND \"q:no\" = ?", {"p1"}},
      {"x = 1 -- :no\n AND y = :y /* :no */", "x = 1 -- :no\n AND y = ? /* :no */", {"y"}},
      {"a = ? AND b = :b", "a = ? AND b = ?", {"b"}},
      {"t = '12:30' AND u = : v", "t = '12:30' AND u = : v", {}},
      {"'open :x", "'open :x", {}},
  };
  for (const Case& c : cases) {
    const NamedParamText result = SubstituteNamedParams(c.sql);
    EXPECT_EQ(result.text, c.text) << c.sql;
    EXPECT_EQ(result.names, c.names) << c.sql;
  }
}

TEST(ManualRowTest, NullAndMissingColumnsReadAsEmptyZeroAndFalse) {
  ManualRow row;
  row.Add("_ID", "42");
  row.Add("_Title", std::nullopt);
  row.Add("_Developer", "TRUE");
  row.Add("_Sort", "x1");
  EXPECT_EQ(row.Int("_id"), 42);  // names without regard to case
  EXPECT_TRUE(row.IsNull("_Title"));
  EXPECT_EQ(row.Text("_Title"), "");
  EXPECT_TRUE(row.Bool("_Developer"));
  EXPECT_FALSE(row.Bool("_Missing"));
  EXPECT_EQ(row.Int("_Sort"), 0);  // not a number
  EXPECT_TRUE(row.IsNull("_Missing"));
  EXPECT_FALSE(row.Has("_Missing"));
}

}  // namespace
}  // namespace wuz
