// The index key layouts the index harnesses choose among by an input byte: a primary key, a
// two-part normal index with a descending text part, and a text index.
#ifndef TESTS_FUZZ_INDEX_FUZZ_LAYOUTS_H
#define TESTS_FUZZ_INDEX_FUZZ_LAYOUTS_H

#include <cstdint>

#include "dbengine/foundation/data_types.h"
#include "dbengine/storage/index_key_layout.h"

namespace kvn::testing {

inline TKVNIndexKeyLayout FuzzIndexLayout(std::uint8_t choice) {
  TKVNIndexKeyLayout layout;
  layout.Name = "Fuzzed";
  switch (choice % 3) {
    case 0:
      layout.Type = kIndexPrimaryKeyType;
      layout.AddPart("ID", kTypeInteger, 0, 0, 4, 0, false);
      break;
    case 1:
      layout.AddPart("Name", kTypeCharacter, kSubTypeVarying, 12, 14, 0, true);
      layout.AddPart("Sort", kTypeBigInt, 0, 0, 8, 0, false);
      break;
    default:
      layout.Type = kIndexTextType;
      layout.SetTextWord("Body", 8, 0);
      break;
  }
  return layout;
}

}  // namespace kvn::testing

#endif  // TESTS_FUZZ_INDEX_FUZZ_LAYOUTS_H
