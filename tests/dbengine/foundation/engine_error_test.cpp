#include "dbengine/foundation/engine_error.h"

#include <gtest/gtest.h>

namespace kvn {
namespace {

TEST(EngineError, DisplayedMessageCarriesThePrefixOnlyForNumbersOneTo9999) {
  struct Case {
    std::int32_t number;
    const char* shown;
  } cases[] = {
      {401, "Kelvarin Error #401 The table Contents does not exist"},
      {1, "Kelvarin Error #1 The table Contents does not exist"},
      {9999, "Kelvarin Error #9999 The table Contents does not exist"},
      {10000, "The table Contents does not exist"},
      {0, "The table Contents does not exist"},
      {-5, "The table Contents does not exist"},
  };
  for (const auto& c : cases) {
    EKVNException e(c.number, "The table Contents does not exist");
    EXPECT_EQ(c.shown, e.Message()) << c.number;
    EXPECT_EQ("The table Contents does not exist", e.ErrorMsg());
    EXPECT_EQ(c.number, e.ErrorCode());
  }
}

TEST(EngineError, KeepsLineAndColumnOfSqlErrors) {
  EKVNException e(700, "Syntax error", 3, 14);
  EXPECT_EQ(3, e.ErrorLine());
  EXPECT_EQ(14, e.ErrorColumn());
}

}  // namespace
}  // namespace kvn
