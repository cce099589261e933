// A text filter for documents of type "markup": tags ("<...>") are dropped without leaving a
// gap, so that "wa<i>ter</i>fall" is indexed as the one word "waterfall". A document of type
// "refused" fails with the library's own error text. Built in variants: one that works only in
// the Unicode character set and one without the open entry.
#include "tests/dbengine/catalog/modules/module_support.h"

__attribute__((section(".pwversion"), used)) static const char kVersionTexts[] =
    "FileVersion\0" "1.4\0" "FileDescription\0" "Markup text filter";

TEST_MODULE_EXPORT bool ValidateKVNModule(std::int32_t kind) { return kind == 200; }

TEST_MODULE_EXPORT bool ValidateKVNModuleCharacterSet(std::int32_t character_set) {
#ifdef TEST_MODULE_UNICODE_ONLY
  return character_set == 1;
#else
  return character_set == 0;
#endif
}

#ifndef TEST_MODULE_WITHOUT_OPEN
TEST_MODULE_OPEN_ENTRY
#endif
TEST_MODULE_CLOSE_AND_ERROR_ENTRIES

TEST_MODULE_EXPORT bool CallKVNTextFilter(void* handle, const char* filter_type, const char* text,
                                          std::int32_t length) {
  auto* state = static_cast<test_module::Handle*>(handle);
  if (std::string(filter_type) == "refused")
    return test_module::Fail(handle, "The document is not markup");
  state->output.clear();
  bool in_tag = false;
  for (std::int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '<') in_tag = true;
    if (!in_tag) state->output.push_back(c);
    if (c == '>') in_tag = false;
  }
  return true;
}

TEST_MODULE_EXPORT bool GetKVNOutputText(void* handle, char* buffer, std::int32_t* size) {
  return test_module::HandOver(static_cast<test_module::Handle*>(handle)->output, buffer, size);
}
