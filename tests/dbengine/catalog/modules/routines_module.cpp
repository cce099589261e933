// External routines over INTEGER values. "Twice" (x) returns 2x; "Halve" (IN n, OUT half,
// OUT rest) gives n / 2 and n % 2; "Broken" fails with its own error text. The module has no
// character-set entry, so any character set takes it.
#include "tests/dbengine/catalog/modules/module_support.h"

#include <optional>
#include <vector>

namespace {

using Integer = std::optional<std::int32_t>;

// A value list of INTEGER values: count, then each value's null flag and, when set, its int32.
std::vector<Integer> ReadIntegers(const void* block, std::int32_t size) {
  std::vector<Integer> values;
  if (block == nullptr || size < 4) return values;
  const auto* at = static_cast<const unsigned char*>(block);
  const unsigned char* end = at + size;
  const std::int32_t count = test_module::GetInt32(at);
  for (std::int32_t i = 0; i < count && at < end; ++i) {
    const bool null = *at++ != 0;
    if (null || end - at < 4) {
      values.emplace_back();
      continue;
    }
    values.emplace_back(test_module::GetInt32(at));
  }
  return values;
}

void PutInteger(std::string& out, Integer value) {
  out.push_back(value ? 0 : 1);
  if (value) test_module::PutInt32(out, *value);
}

}  // namespace

TEST_MODULE_EXPORT bool ValidateKVNModule(std::int32_t kind) { return kind == 100; }
TEST_MODULE_OPEN_ENTRY
TEST_MODULE_CLOSE_AND_ERROR_ENTRIES

TEST_MODULE_EXPORT bool CallKVNRoutine(void* handle, const char* routine, const void* block,
                                       std::int32_t size) {
  auto* state = static_cast<test_module::Handle*>(handle);
  const std::vector<Integer> values = ReadIntegers(block, size);
  const std::string name(routine);
  state->output.clear();
  if (name == "Twice" && !values.empty()) {
    PutInteger(state->output, values[0] ? Integer(*values[0] * 2) : Integer());
    return true;
  }
  if (name == "Halve" && !values.empty() && values[0]) {
    PutInteger(state->output, *values[0] / 2);
    PutInteger(state->output, *values[0] % 2);
    return true;
  }
  return test_module::Fail(handle, "The routine " + name + " always fails");
}

TEST_MODULE_EXPORT bool GetKVNOutputParams(void* handle, void* buffer, std::int32_t* size) {
  return test_module::HandOver(static_cast<test_module::Handle*>(handle)->output, buffer, size);
}
