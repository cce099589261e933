// A rich-text editor (the control toolbars and actions drive) on the test form, with helpers to
// load text, pick paragraphs and cells and read their attributes.
#ifndef TESTS_RICHTEXT_EDITOR_RICH_TEXT_FIXTURE_H
#define TESTS_RICHTEXT_EDITOR_RICH_TEXT_FIXTURE_H

#include <gtest/gtest.h>

#include "richtext/document/data_cursor.h"
#include "richtext/editor/rich_text.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor::testing {

class RichTextTest : public EditorTest {
 protected:
  RichTextTest() : rich(new TQZRichText(form.get())) {
    rich->SetBounds(0, 0, 300, 120);
    rich->SetParent(form.get());
    Record(*rich);
  }
  // Loads 8-bit text ("\r\n" between paragraphs) and puts the caret at an absolute position.
  void LoadText(const char* text, int caret = 0) {
    rich->LoadFromString(text, "ANSI", true);
    Run();
    rich->SetCPPosition(caret);
  }
  TParagraph* Par(int n) {
    TParagraph* par = rich->GetFirstParagraph();
    while (par != nullptr && n-- > 0) par = par->NextSibling;
    return par;
  }
  // A table of the size after the loaded text, the caret in its first cell.
  TParagraph* MakeTable(int columns, int rows) {
    TParagraph* first = rich->AddTable(columns, rows, TQZCustomRtfEdit::kQZTableCaretToFirstCell, nullptr, nullptr);
    return first != nullptr ? first->ParentTable() : nullptr;
  }
  static TParagraph* Cell(TParagraph* table, int row, int column) { return table->RowAt(row)->CellAt(column); }
  // Selects the block of cells from (row0, col0) to (row1, col1).
  void SelectCells(TParagraph* table, int row0, int col0, int row1, int col1) {
    bool first = true;
    for (int r = row0; r <= row1; ++r)
      for (int c = col0; c <= col1; ++c) {
        rich->ToggleCellSelection(Cell(table, r, c), !first);
        first = false;
      }
  }
  static int Flags(TParagraph* par) { return par->GetAttrDef(attr::BorderFlags, 0); }
  doc::TQZRTFDataCursor& Cursor() { return *rich->GetTextCursor(); }
  TQZSetModeControl& Mode() { return rich->SetMode(); }

  TQZRichText* rich;  // owned by the form
};

}  // namespace qz::editor::testing

#endif  // TESTS_RICHTEXT_EDITOR_RICH_TEXT_FIXTURE_H
