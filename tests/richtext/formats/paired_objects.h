// The writers' tests put text between a paired opening and closing object (a field, a link, a
// bookmark), as a document read or edited holds them.
#ifndef TESTS_RICHTEXT_FORMATS_PAIRED_OBJECTS_H
#define TESTS_RICHTEXT_FORMATS_PAIRED_OBJECTS_H

#include <cstdint>
#include <string_view>

#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"

namespace qz::fmt::testing {

// A paired object of the type that opens at the end of one paragraph, `text` after it, and
// closes at the end of a later paragraph; the opening one.
inline doc::TQZTextObj* Spanning(TParagraph* from, std::u16string_view text, TParagraph* to, std::uint8_t type) {
  auto* open = new doc::TQZTextObj();
  open->ObjType = type;
  open->Mode = qz::kQZObjModePaired | qz::kQZObjModeOpening;
  const std::int32_t pair = open->NewPairNumber();
  from->InsertObject(from->CharCount, open, doc::kOpeningObj, 0);
  from->InsertText(from->CharCount, text, 0);
  auto* close = new doc::TQZTextObj();
  close->ObjType = type;
  close->Mode = qz::kQZObjModePaired | qz::kQZObjModeClosing;
  close->SetPairNumber(pair);
  to->InsertObject(to->CharCount, close, doc::kClosingObj, 0);
  return open;
}

// A paired object of the type around the text, at the end of the paragraph; the opening one.
inline doc::TQZTextObj* Around(TParagraph* par, std::uint8_t type, std::u16string_view text) {
  return Spanning(par, text, par, type);
}

}  // namespace qz::fmt::testing

#endif  // TESTS_RICHTEXT_FORMATS_PAIRED_OBJECTS_H
