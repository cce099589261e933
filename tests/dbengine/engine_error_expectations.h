// What the engine tests expect of a raised engine error: its number and its plain message.
#ifndef TESTS_DBENGINE_ENGINE_ERROR_EXPECTATIONS_H
#define TESTS_DBENGINE_ENGINE_ERROR_EXPECTATIONS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dbengine/foundation/engine_error.h"

namespace kvn::testing {

// The plain message of the engine error that call raises ("" when it raises none), checking
// the error's number.
template <typename F>
std::string EngineErrorOf(F&& call, std::int32_t expected_code) {
  try {
    call();
  } catch (const EKVNException& e) {
    EXPECT_EQ(expected_code, e.ErrorCode()) << e.ErrorMsg();
    return e.ErrorMsg();
  }
  return "";
}

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_ENGINE_ERROR_EXPECTATIONS_H
