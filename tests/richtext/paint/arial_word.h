// The attribute word of 12 pt "Arial" (the Liberation Sans file the setup installs) with further
// attributes, for measuring tests.
#ifndef TESTS_RICHTEXT_PAINT_ARIAL_WORD_H
#define TESTS_RICHTEXT_PAINT_ARIAL_WORD_H

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/property_store.h"

namespace qz::paint {

inline std::uint32_t ArialWord(TQZRTFProps& props, std::initializer_list<std::pair<int, std::uint16_t>> values = {}) {
  TQZAttrRecord record;
  record.Set(attr::CharFont, static_cast<std::uint16_t>(props.GetFontNr("Arial")));
  record.Set(attr::CharFontSize, 1200);
  for (const auto& [id, value] : values) record.Set(id, value);
  return props.AttrCache().AddCharAttr(record);
}

}  // namespace qz::paint

#endif  // TESTS_RICHTEXT_PAINT_ARIAL_WORD_H
