// What the test module libraries share: their version texts, their last error per handle, and
// the two-call hand-over of texts and byte blocks to the engine.
#ifndef TESTS_DBENGINE_CATALOG_MODULES_MODULE_SUPPORT_H
#define TESTS_DBENGINE_CATALOG_MODULES_MODULE_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#define TEST_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace test_module {

// Every handle is one of these; a module keeps its own state beside it.
struct Handle {
  std::string error;
  std::string output;
};

// The text (or bytes) through the two-call protocol: the size first, then the contents.
inline bool HandOver(const std::string& text, void* buffer, std::int32_t* size) {
  if (size == nullptr) return false;
  if (buffer == nullptr) {
    *size = static_cast<std::int32_t>(text.size());
    return true;
  }
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(*size));
  std::memcpy(buffer, text.data(), n);
  *size = static_cast<std::int32_t>(n);
  return true;
}

inline bool Fail(void* handle, const std::string& message) {
  static_cast<Handle*>(handle)->error = message;
  return false;
}

inline void PutInt32(std::string& out, std::int32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF));
}

inline std::int32_t GetInt32(const unsigned char*& at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  at += 4;
  return static_cast<std::int32_t>(value);
}

}  // namespace test_module

// The entries every kind has. The module decides which kind and character sets it accepts.
#define TEST_MODULE_OPEN_ENTRY                                                               \
  TEST_MODULE_EXPORT bool OpenKVNModule(void** handle) {                                     \
    *handle = new test_module::Handle;                                                       \
    return true;                                                                             \
  }

#define TEST_MODULE_CLOSE_AND_ERROR_ENTRIES                                                  \
  TEST_MODULE_EXPORT bool CloseKVNModule(void* handle) {                                     \
    delete static_cast<test_module::Handle*>(handle);                                        \
    return true;                                                                             \
  }                                                                                          \
  TEST_MODULE_EXPORT bool GetKVNModuleErrorMsg(void* handle, char* buffer,                   \
                                               std::int32_t* size) {                         \
    return test_module::HandOver(static_cast<test_module::Handle*>(handle)->error, buffer,   \
                                 size);                                                      \
  }

#endif  // TESTS_DBENGINE_CATALOG_MODULES_MODULE_SUPPORT_H
