/*
 * Checks the lookup from numeric operation codes to display names, using sample codes, gaps in the
 * numbering and the size of the table.
 */
#include "dbengine/foundation/operation_codes.h"

#include <gtest/gtest.h>

namespace kvn {
namespace {

TEST(OperationCodes, NamesByCode) {
  struct Case {
    std::int32_t code;
    const char* name;
  } cases[] = {
      {0, "None"},
      {33, "Open Database"},
      {80, "Grant Privilege(s)"},
      {119, "Verify Table"},
      {214, "Set to Sequence #"},
      {304, "Get Server UTC Date/Time"},
      {307, "Check for Dead Server Sessions"},
      {374, "Get Script Variable Data"},
      {414, "Save Stream to File in Store"},
      {800, "Ping Server"},
      {9998, "Login Callback Response"},
      {9999, "General Callback Response"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, OperationName(c.code)) << c.code;
}

TEST(OperationCodes, GapsHaveNoName) {
  for (std::int32_t code : {8, 36, 302, 500, 9000, -1, 10000, 118, 129, 239})
    EXPECT_EQ("", OperationName(code)) << code;
}

TEST(OperationCodes, TableHas187DistinctNames) {
  // The table's own count must equal the number of codes that resolve to a name. A repeated code,
  // or one outside 0 to 10000, would leave the scan short of 187.
  EXPECT_EQ(187, OperationCodeCount());
  int named = 0;
  for (std::int32_t code = 0; code <= 10000; ++code)
    if (!OperationName(code).empty()) ++named;
  EXPECT_EQ(187, named);
}

}  // namespace
}  // namespace kvn
