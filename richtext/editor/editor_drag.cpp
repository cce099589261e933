// Dragging selected text with the left button, inside one editor or from one editor to
// another. The press on the selection and a move of two pixels start the drag (the selection
// is locked while it runs); over a target editor the caret follows the pointer; the drop takes
// the source's selection in the native markup, removes it at its old place when it is a move
// (inside one editor, or between editors with qzcoAlwaysDeleteInDragSource) and inserts it at
// the caret. A dragged whole word takes one of its blanks along so that no double blank and no
// glued words remain. A move is one undo step.
#include <memory>

#include "platform/ui/application.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/editor/editor_control.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

constexpr std::uint32_t kAllowDrawDropBetweenTextBlocks = 1u << 18;  // EditOptionsEx
// ClipboardOptions elements of dragging.
constexpr std::uint32_t kNoInternalDragAndDrop = 1u << 0;
constexpr std::uint32_t kNoDragAndDropFromOutside = 1u << 1;
constexpr std::uint32_t kAlwaysDeleteInDragSource = 1u << 2;
constexpr std::uint32_t kNoAutoSelSpaceExtension = 1u << 4;
// GetSelectionContents: cells or rows are selected; the selection holds whole paragraphs.
constexpr std::uint32_t kSelectsCells = 4;
constexpr std::uint32_t kWholeParagraphs = 8;
constexpr std::uint32_t kSelectsMergeFields = 256;
// The caption of a block undo step that moves text.
constexpr int kDragUndoCaption = 11;

bool Blank(const TParagraph* par, int i) { return i >= 0 && i < par->CharCount && par->IsBlankAt(i); }
bool NonBlank(const TParagraph* par, int i) { return i >= 0 && i < par->CharCount && !par->IsBlankAt(i); }

// Closes the undo step a drop opened on every way out.
class UndoStep {
 public:
  UndoStep(doc::TQZDocumentUndo* undo, bool block) : undo_(undo), block_(block) {
    if (undo_ == nullptr) return;
    undo_->UndoBreak();
    if (block_)
      undo_->BeginUndoBlockChange(kDragUndoCaption);
    else
      undo_->BeginUndoGroup();
  }
  ~UndoStep() { Close(); }
  void Close() {
    if (undo_ == nullptr) return;
    if (block_)
      undo_->EndUndoBlockChange();
    else
      undo_->EndUndoGroup();
    undo_ = nullptr;
  }
  UndoStep(const UndoStep&) = delete;
  UndoStep& operator=(const UndoStep&) = delete;

 private:
  doc::TQZDocumentUndo* undo_;
  bool block_;
};

}  // namespace

void TQZCustomRtfEdit::DoQueryDrag(bool& doit, int x, int y) {
  if (OnQueryDrag) OnQueryDrag(this, doit, x, y);
}

bool TQZCustomRtfEdit::TryStartTextDrag(int x, int y) {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  bool doit = false;
  if (NowMs() >= ClickLockUntil && (ClipboardOptions & kNoInternalDragAndDrop) == 0) {
    doit = HitPar != nullptr && (GetEditOptionsEx() & kQZDisableSelection) == 0 && cursor.HasSelection(true) &&
           cursor.IsInSelection(HitPar, HitPos);
    const std::uint32_t contents = cursor.GetSelectionContents();
    if (doit && (contents & kSelectsCells) != 0 && (contents & kWholeParagraphs) == 0) doit = false;
  }
  DoQueryDrag(doit, x, y);
  if (!doit) return false;
  cursor.LockSelection(true);
  TextDragStarted = true;
  engine_->LeftButtonDown = false;
  BeginDrag();
  return true;
}

void TQZCustomRtfEdit::DoStartDrag(pw::TObject*& dragObject) { TCustomControl::DoStartDrag(dragObject); }

void TQZCustomRtfEdit::DoEndDrag(pw::TObject* target, int x, int y) {
  TCustomControl::DoEndDrag(target, x, y);
  if (engine_->HasDocument()) GetTextCursor()->LockSelection(false);
  SelectingByMouse = false;
  TextDragStarted = false;
  Invalidate();
}

void TQZCustomRtfEdit::DragOver(pw::TObject* source, int x, int y, pw::TDragState state, bool& accept) {
  auto* from = dynamic_cast<TQZCustomRtfEdit*>(source);
  accept = false;
  if (state != pw::TDragState::dsDragLeave && engine_->HasDocument() && !GetReadonly() &&
      (ClipboardOptions & kNoInternalDragAndDrop) == 0 &&
      !((ClipboardOptions & kNoDragAndDropFromOutside) != 0 && from != this)) {
    accept = from != nullptr;
    if (accept && (GetEditOptionsEx() & kAllowDrawDropBetweenTextBlocks) == 0) {
      SetMouseDownPoint(x, y, false);
      if (HitBlock != GetActiveDataBlock()) {
        accept = false;
      } else if (TestAutoScroll(x, y)) {
        return;
      }
    }
    if (accept && (ClipboardOptions & qzcoDontMoveCursorDuringDrag) == 0) {
      doc::TQZRTFDataCursor& cursor = *GetTextCursor();
      if (!MoveCaretToPoint(x, y, false) || cursor.ActivePar == nullptr) {
        accept = false;
      } else {
        // A merge field takes no text: with the names shown the caret stands before it, else
        // text holding fields of its own is refused inside one.
        qz::TQZTextObj* field = GetMergeFieldAtCaret(true);
        if (field != nullptr && GetShowMergeFieldNames()) {
          cursor.MoveToTextObj(field);
          Caret().UpdatePosition();
        }
        if ((engine_->GetProtection(cursor.ActivePar, cursor.CaretPos, false) & fmt::QZProtect(fmt::qzNoInsertChar)) !=
            0)
          accept = false;
        else if (field != nullptr && !GetShowMergeFieldNames() &&
                 (from->GetTextCursor()->GetSelectionContents() & kSelectsMergeFields) != 0)
          accept = false;
      }
    }
  }
  if (!accept) TCustomControl::DragOver(source, x, y, state, accept);
}

void TQZCustomRtfEdit::DragDrop(pw::TObject* source, int x, int y) {
  BeforeChange();
  TCustomControl::DragDrop(source, x, y);
  auto* from = dynamic_cast<TQZCustomRtfEdit*>(source);
  if (from == nullptr || !engine_->HasDocument() || !from->engine_->HasDocument() || GetReadonly() ||
      (ClipboardOptions & kNoInternalDragAndDrop) != 0 ||
      ((ClipboardOptions & kNoDragAndDropFromOutside) != 0 && from != this))
    return;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  doc::TQZRTFDataCursor& fromCursor = *from->GetTextCursor();
  const bool fieldSelection = cursor.FieldSelection;
  SetMouseDownPoint(x, y, false);
  qz::TQZRTFDataBlock* active = GetActiveDataBlock();
  if ((GetEditOptionsEx() & kAllowDrawDropBetweenTextBlocks) == 0 && HitBlock != active) return;
  const bool blockMove = from == this && HitBlock != nullptr && HitBlock != active &&
                         !static_cast<doc::TQZRTFDataBlock*>(HitBlock)->Readonly;
  if (BeforeDropText) {
    bool abort = false;
    BeforeDropText(this, x, y, HitPar, HitPos, source, abort);
    if (abort) return;
  }
  if (!blockMove && HitPageIndex >= 0) {
    cursor.SetSelectMode(false);
    PlaceCaretAtHit(false);
    Caret().UpdatePosition();
  }
  if (!blockMove) {
    if (cursor.ActivePar == nullptr) return;
    if ((engine_->GetProtection(cursor.ActivePar, cursor.CaretPos, false) & fmt::QZProtect(fmt::qzNoInsertChar)) != 0)
      return;
    // Dropping text onto itself changes nothing (not even the blanks around it).
    if (from == this && cursor.IsInSelection(cursor.ActivePar, cursor.CaretPos)) {
      cursor.LockSelection(false);
      return;
    }
  }
  // The dragged selection decides (the source's, also between two editors).
  if (!fromCursor.HasSelection(true)) return;
  if (!blockMove && (ClipboardOptions & kNoAutoSelSpaceExtension) == 0 && !fromCursor.FieldSelection) {
    int startPos = 0, endPos = 0;
    TParagraph* start = fromCursor.GetSelStart(startPos);
    TParagraph* end = fromCursor.GetSelEnd(endPos);
    if (start == nullptr || end == nullptr) return;
    const bool wholeWords = Blank(start, startPos - 1) && NonBlank(start, startPos) &&
                            start->ObjectAt(startPos) == nullptr && NonBlank(end, endPos - 1) && Blank(end, endPos);
    if (wholeWords) {
      TParagraph* par = cursor.ActivePar;
      const int pos = cursor.CaretPos;
      const bool locked = fromCursor.SelectionLocked;
      fromCursor.SelectionLocked = false;
      if (NonBlank(par, pos) && Blank(par, pos - 1))
        fromCursor.MoveSelEnd(1);  // the trailing blank goes along
      else if (Blank(par, pos) && NonBlank(par, pos - 1))
        fromCursor.MoveSelStart(-1);  // the leading blank goes along
      fromCursor.SelectionLocked = locked;
    }
  }

  const bool selectsCells = (cursor.GetSelectionContents() & kSelectsCells) != 0;
  {
    UndoStep step(dynamic_cast<doc::TQZDocumentUndo*>(GetRTFData()->UndoRecorder), blockMove || selectsCells);
    // When both editors share one document, the source's removal and the insertion are one step.
    std::unique_ptr<UndoStep> sourceStep;
    if (from != this && from->GetRTFData() != GetRTFData() && (ClipboardOptions & kAlwaysDeleteInDragSource) != 0)
      sourceStep = std::make_unique<UndoStep>(dynamic_cast<doc::TQZDocumentUndo*>(from->GetRTFData()->UndoRecorder),
                                              false);
    AnsiString text;
    from->SaveToString("SCRIVLO", true, false, text);
    // Where the text goes, counted so that the removal before it can be allowed for.
    int dropAt = GetCPPosition();
    const int selStart = fromCursor.GetSelCharStart();
    const int selLength = fromCursor.GetSelLength();
    fromCursor.LockSelection(false);
    if ((ClipboardOptions & kAlwaysDeleteInDragSource) == 0 && from != this) {
      ClearSelection();
    } else {
      const bool protectedBefore = fromCursor.ProtectionHit;
      fromCursor.ProtectionHit = false;
      from->DeleteSelection(false);
      if (fromCursor.ProtectionHit) {
        // Protected text stopped the removal: nothing is moved.
        fromCursor.ProtectionHit = protectedBefore || fromCursor.ProtectionHit;
        if (from == this) SetCPPosition(dropAt);
        return;
      }
      if (from == this && dropAt >= selStart + selLength) dropAt -= selLength;
      if (from == this) SetCPPosition(dropAt);
      if (from != this) {
        from->DoChange();
        from->ReformatAll(false, true);
      }
    }
    if (blockMove) {
      SetActiveDataBlock(HitBlock);
      if (GetActiveDataBlock() != HitBlock || !PlaceCaretAtHit(false)) {
        step.Close();
        Undo();
        return;
      }
    }
    const int insertedAt = GetCPPosition();
    InsertTextString(text);
    if (from == this) {
      const int insertedEnd = GetCPPosition();
      SetSelection(insertedAt, insertedEnd - insertedAt, false);
      cursor.FieldSelection = fieldSelection;
    }
  }
  DoChange();
  ReformatAll(false, true);
}

}  // namespace qz::editor
