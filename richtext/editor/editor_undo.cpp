// Undo and redo at the editor level: the document's undo recorder restores the text, the editor
// brings the caret, the writing attributes and the display up to date.
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

doc::TQZDocumentUndo* DocumentUndo(doc::TQZRTFDataCollection* document) {
  return document != nullptr ? dynamic_cast<doc::TQZDocumentUndo*>(document->UndoRecorder) : nullptr;
}

// After a step was undone or redone: the writing attributes follow the caret, the screen and
// the command states follow the text.
void StepApplied(TQZCustomRtfEdit& editor) {
  editor.GetTextCursor()->ReadCaretCharAttr();
  editor.ActivateEditor(true);
  editor.DoChange();
  editor.PostDelayedUpdate(QZUPD_UNDOSTATE);
  editor.PostCaretUpdate();
  editor.CursorMoved();
  editor.Invalidate();
}

}  // namespace

namespace {

// Restoring a paragraph replaces its objects with new ones: an object picked by the mouse
// must not stay selected across that, or the cursor would name an object that is gone.
void ForgetPickedObject(doc::TQZRTFDataCursor& cursor) {
  if (cursor.SelectedObject != nullptr) cursor.SelectTextObj(nullptr);
}

}  // namespace

bool TQZCustomRtfEdit::Undo() {
  doc::TQZDocumentUndo* undo = DocumentUndo(GetRTFData());
  if (undo == nullptr) return false;
  undo->RedoOption = (GetEditOptions() & QZOpt(qzActivateRedo)) != 0;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const int remembered = cursor.GetCharPosition();
  ForgetPickedObject(cursor);
  if (!undo->Undo()) return false;
  // A snapshot without the caret leaves it at the block's start: it goes back where it was.
  if (GetCPPosition() == 0 && remembered > 0) SetCPPosition(remembered);
  CheckHasBody();
  StepApplied(*this);
  return true;
}

bool TQZCustomRtfEdit::Redo() {
  doc::TQZDocumentUndo* undo = DocumentUndo(GetRTFData());
  if (undo == nullptr) return false;
  ForgetPickedObject(*GetTextCursor());
  if (!undo->Redo()) return false;
  StepApplied(*this);
  return true;
}

void TQZCustomRtfEdit::BeginUndoGroup() { GetRTFData()->BeginUndoGroup(); }

void TQZCustomRtfEdit::EndUndoGroup() { GetRTFData()->EndUndoGroup(); }

}  // namespace qz::editor
