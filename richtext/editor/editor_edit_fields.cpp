// Edit fields: merge fields used as form fields, and the navigation from field to field.
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

constexpr std::uint32_t qzRepaintOnFieldMove = 1u << 12;  // EditOptionsEx

// The merge field that opens at the caret when the user may edit it, else none.
qz::TQZTextObj* EditableFieldAtCaret(const doc::TQZRTFDataCursor& cursor, bool editFieldsOnly) {
  TParagraph* par = cursor.ActivePar;
  if (par == nullptr || cursor.CaretPos >= par->CharCount || par->CharAt(cursor.CaretPos) != doc::kOpeningObj)
    return nullptr;
  qz::TQZTextObj* object = par->ObjectAt(cursor.CaretPos);
  if (object == nullptr || object->ObjType != doc::qzobjMergeField) return nullptr;
  if (editFieldsOnly && (object->Mode & doc::kQZObjModeFormField) == 0) return nullptr;
  return object;
}

// Keeps the cursor's edit-field jumps off while the search moves the caret itself.
struct FormsOff {
  doc::TQZRTFDataCursor& cursor;
  explicit FormsOff(doc::TQZRTFDataCursor& c) : cursor(c) { cursor.DisableForms(); }
  ~FormsOff() { cursor.EnableForms(); }
  FormsOff(const FormsOff&) = delete;
  FormsOff& operator=(const FormsOff&) = delete;
};

// The field found is told that the caret enters it; then the caret goes into it and the screen
// follows, or, without a field or after an abort, the caret returns to the marker. The field's
// name, empty for none.
AnsiString EnterFoundField(TQZCustomRtfEdit& editor, doc::TQZRTFDataCursor& cursor, qz::TQZTextObj* field,
                           int marker, bool editFieldsOnly) {
  bool abort = false;
  if (field != nullptr) editor.DoEditFieldFocus(field->Name, true, field, abort);
  if (field == nullptr || abort) {
    cursor.GotoMarker(true, marker);
    return {};
  }
  cursor.CutMarkers(marker);
  if (editFieldsOnly) cursor.StepForward();
  if ((editor.GetEditOptionsEx() & qzRepaintOnFieldMove) != 0) {
    editor.Engine().BufferValid = false;
    editor.Invalidate();
  }
  cursor.ReadCaretCharAttr();
  if (editor.UpdateLockCount() == 0) editor.PostCaretUpdate();
  return field->Name;
}

}  // namespace

void TQZCustomRtfEdit::NextEditField(bool fromStart, AnsiString& name) {
  name.clear();
  if (!CheckHasBody()) return;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const int marker = cursor.PushMarker();
  FormsOff formsOff(cursor);
  bool abort = false;
  if (qz::TQZTextObj* current = doc::TQZRTFDataCursor::EnclosingMergeField(cursor.ActivePar, cursor.CaretPos)) {
    DoEditFieldFocus(current->Name, false, current, abort);
    if (abort) {
      cursor.CutMarkers(marker);
      return;
    }
  }
  if (fromStart)
    cursor.SetCharPosition(0);
  else
    cursor.StepForward();
  const bool editFieldsOnly = Engine().EditFieldsOnly();
  qz::TQZTextObj* field = EditableFieldAtCaret(cursor, editFieldsOnly);
  while (field == nullptr && cursor.StepForward()) field = EditableFieldAtCaret(cursor, editFieldsOnly);
  name = EnterFoundField(*this, cursor, field, marker, editFieldsOnly);
}

void TQZCustomRtfEdit::PrevEditField(bool fromEnd, AnsiString& name) {
  name.clear();
  if (!CheckHasBody()) return;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const int marker = cursor.PushMarker();
  FormsOff formsOff(cursor);
  qz::TQZTextObj* current = nullptr;
  if (fromEnd)
    cursor.SetCharPosition(2147483647);
  else
    current = doc::TQZRTFDataCursor::EnclosingMergeField(cursor.ActivePar, cursor.CaretPos);
  const bool editFieldsOnly = Engine().EditFieldsOnly();
  qz::TQZTextObj* field = nullptr;
  while (field == nullptr && cursor.StepBackward()) {
    field = EditableFieldAtCaret(cursor, editFieldsOnly);
    if (field == current) field = nullptr;
  }
  name = EnterFoundField(*this, cursor, field, marker, editFieldsOnly);
}

}  // namespace qz::editor
