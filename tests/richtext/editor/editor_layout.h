// The editor's body as one line of text for the tests that type and insert objects: paragraphs
// joined by "|", opening objects as "[", closing ones as "]", single objects as "*", a line
// break as "~" and a page break character as "^"; tables and rows add nothing themselves.
#ifndef TESTS_RICHTEXT_EDITOR_EDITOR_LAYOUT_H
#define TESTS_RICHTEXT_EDITOR_EDITOR_LAYOUT_H

#include <string>

#include "richtext/document/data_block.h"
#include "richtext/editor/editor_control.h"
#include "richtext/model/paragraph.h"

namespace qz::editor::testing {

inline std::string Layout(TQZCustomRtfEdit& editor) {
  std::string out;
  bool firstPar = true;
  for (TParagraph* par = editor.GetBody()->FirstPar; par != nullptr; par = par->NextPar()) {
    if (par->IsTable() || par->IsRow()) continue;
    if (!firstPar) out += '|';
    firstPar = false;
    for (int i = 0; i < par->CharCount; ++i) {
      const char16_t ch = par->CharAt(i);
      if (const qz::TQZTextObj* object = par->ObjectAt(i)) {
        out += (object->Mode & kQZObjModeClosing) != 0 ? ']' : (object->Mode & kQZObjModeOpening) != 0 ? '[' : '*';
      } else if (ch == 10) {
        out += '~';
      } else if (ch == 12) {
        out += '^';
      } else {
        out += static_cast<char>(ch);
      }
    }
  }
  return out;
}

}  // namespace qz::editor::testing

#endif  // TESTS_RICHTEXT_EDITOR_EDITOR_LAYOUT_H
