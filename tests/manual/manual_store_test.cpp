// Result rows read as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manual/manual_store.h"

namespace wuz {
namespace {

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
