// A word generator that ends words only at ";" and keeps everything else, blanks inside a word
// included, so that "ice cream;apple pie" holds the words "ice cream" and "apple pie". With
// wildcards "*" stays in a word; without them it is dropped.
#include "tests/dbengine/catalog/modules/module_support.h"

TEST_MODULE_EXPORT bool ValidateKVNModule(std::int32_t kind) { return kind == 300; }
TEST_MODULE_EXPORT bool ValidateKVNModuleCharacterSet(std::int32_t character_set) {
  return character_set == 0;
}
TEST_MODULE_OPEN_ENTRY
TEST_MODULE_CLOSE_AND_ERROR_ENTRIES

// The position counts from 1.
TEST_MODULE_EXPORT bool CallKVNWordGenerator(void* /*handle*/, std::int32_t /*collation*/,
                                             const char* text, std::int32_t length, char* word,
                                             std::int32_t capacity, std::int32_t* word_length,
                                             std::int32_t* position, std::uint8_t wildcards) {
  std::string next;
  std::int32_t at = *position - 1;
  while (at < length && next.empty()) {
    for (; at < length && text[at] != ';'; ++at)
      if (text[at] != '*' || wildcards != 0) next.push_back(text[at]);
    ++at;  // past the ";"
    const std::size_t first = next.find_first_not_of(' ');
    next = first == std::string::npos ? "" : next.substr(first, next.find_last_not_of(' ') - first + 1);
  }
  *position = at + 1;
  const std::size_t n = std::min(next.size(), static_cast<std::size_t>(capacity));
  std::memcpy(word, next.data(), n);
  *word_length = static_cast<std::int32_t>(n);
  return true;
}
