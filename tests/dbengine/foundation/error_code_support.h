// The engine error number an action raises, 0 when it raises none.
#ifndef TESTS_DBENGINE_FOUNDATION_ERROR_CODE_SUPPORT_H
#define TESTS_DBENGINE_FOUNDATION_ERROR_CODE_SUPPORT_H
#include <functional>

#include "dbengine/foundation/engine_error.h"

namespace kvn::testing {

inline std::int32_t ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EKVNException& error) {
    return error.ErrorCode();
  }
  return 0;
}

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_FOUNDATION_ERROR_CODE_SUPPORT_H
