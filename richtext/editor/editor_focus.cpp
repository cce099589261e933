// Focus and the window messages of the view: the caret shows only while the editor has the
// focus, an editor that hides its selection without the focus repaints when it gains or loses
// it, and the scroll, wheel, erase and dialog-code messages are answered here.
#include "platform/ui/application.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {
constexpr int kNotifyFocusGained = 1037, kNotifyFocusLost = 1038;

bool HasSelectionRange(paint::TQZRTFEnginePaint& engine) { return engine.HasDocument() && engine.HasSelection(); }
}  // namespace

// True means the message was dealt with here; false leaves it to the caller.
bool TQZCustomRtfEdit::ViewMessage(pw::TMessage& message) {
  switch (message.Msg) {
    case pw::WM_HSCROLL: WMHScroll(message); return true;
    case pw::WM_VSCROLL: WMVScroll(message); return true;
    case pw::WM_MOUSEWHEEL: WMMouseWheel(message); return true;
    case pw::WM_GETDLGCODE: WMGetDlgCode(message); return true;
    case pw::WM_CLEAR: DeleteSelection(false); return true;
    case pw::WM_IME_COMPOSITION: WMIMEComposition(message); return true;
    // The input method's result arrives whole with WM_IME_COMPOSITION.
    case pw::WM_IME_CHAR: return true;
    default: return false;
  }
}

void TQZCustomRtfEdit::WMIMEComposition(pw::TMessage& message) {
  // Composition messages also come while the user is still composing. Only those with the result
  // bit set carry finished text.
  if ((message.LParam & pw::GCS_RESULTSTR) == 0 || !CanEdit() || !engine_->HasDocument()) return;
  const std::u16string text = pw::Application().CompositionText(message.WParam);
  if (text.empty() || !CheckHasBody()) return;
  // Characters typed before it and still waiting go in first.
  FlushPendingInput();
  // Must come before InputCharset is read below.
  engine_->UpdateInputCodePage();
  doc::TQZRTFDataCollection* document = engine_->GetDocument();
  qz::TQZOwnedCharAttrInterface* writing = document->WritingAttr;
  // The writing attribute takes the input character set just for this insertion. If it had none,
  // -1 is kept and handed back to SetCharset afterwards.
  int savedCharset = -1;
  if (writing != nullptr && !writing->GetCharset(savedCharset)) savedCharset = -1;
  if (writing != nullptr) writing->SetCharset(engine_->InputCharset);
  engine_->InsertWideText(text.c_str(), true);
  ContentChanged();
  if (writing != nullptr) writing->SetCharset(savedCharset);
  DoChange();
  PostCaretUpdate();
}

void TQZCustomRtfEdit::WMGetDlgCode(pw::TMessage& message) {
  // Tab is claimed only with WantTabs; otherwise it stays with the dialog for moving between
  // controls.
  message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL | (WantTabs ? DLGC_WANTTAB : 0);
}

// The engine paints every pixel of the window: erasing first would only flicker.
void TQZCustomRtfEdit::WMEraseBkgnd(pw::TMessage& message) { message.Result = 1; }

// The base class handles the message first and the engine is notified last, when the caret and the
// current editor are already set. WMKillFocus runs in the opposite order.
void TQZCustomRtfEdit::WMSetFocus(pw::TMessage& message) {
  fmt::TQZCustomRTFControl::WMSetFocus(message);
  FocusGained();
  int code = kNotifyFocusGained;
  EngineNotify(engine_.get(), code, nullptr);
}

void TQZCustomRtfEdit::WMKillFocus(pw::TMessage& message) {
  // The notification goes out while the caret is still shown and before the base class has handled
  // the loss.
  int code = kNotifyFocusLost;
  EngineNotify(engine_.get(), code, nullptr);
  FocusLost();
  TrackEditField();
  fmt::TQZCustomRTFControl::WMKillFocus(message);
}

void TQZCustomRtfEdit::SetFocus() { fmt::TQZCustomRTFControl::SetFocus(); }

void TQZCustomRtfEdit::FocusGained() {
  if (!windowCreated_ || IsDesigning() || !Enabled() || destroying_) return;
  // CurrentEditor() is shared by the editors and FocusLost leaves it alone, so it still names the
  // editor that had the focus last, even if another control had it in between. That editor
  // repaints its selection here if its options ask for it.
  TQZCustomRtfEdit* previous = CurrentEditor();
  if (previous != nullptr && previous != this &&
      (previous->engine_->GetViewOptions() & qzHideSelectionNonFocussedAndInactive) != 0 &&
      HasSelectionRange(*previous->engine_)) {
    previous->engine_->BufferValid = false;
    previous->engine_->Repaint();
  }
  CurrentEditor() = this;
  if ((engine_->GetViewOptions() & qzHideSelectionNonFocussedOpt) != 0 && HasSelectionRange(*engine_)) {
    engine_->BufferValid = false;
    engine_->Repaint();
  }
  const bool noCaret = (engine_->EditOptionsEx & qzDisableCaret) != 0 ||
                       (engine_->LayoutMode == paint::qzThumbNailView &&
                        (engine_->GetViewOptionsEx() & paint::qzAutoThumbnailMode) != 0);
  // The cursor belongs to the document, so it is tied to this editor's engine before use. With no
  // active block the body is shown, and a cursor without a block gets the engine's active one.
  if (!noCaret && engine_->HasDocument()) {
    doc::TQZRTFDataCursor& cursor = engine_->GetDocument()->GetCursor();
    cursor.SetRTFEngine(engine_.get());
    if (engine_->GetActiveBlock() == nullptr) {
      ShowBody();
      CheckHasBody();
      ContentChanged();
    } else if (cursor.Block() == nullptr) {
      engine_->SetCursorBlock(engine_->GetActiveBlock());
    }
  }
  // Set in both cases, so a caret disabled by an earlier thumbnail view is enabled again.
  caret_->Disabled = noCaret;
  if (noCaret) {
    caret_->Show(false);
  } else if (!caret_->IsShown()) {
    caret_->SetVisible(true);
    caret_->UpdatePosition();
  }
  ActivateEditor(false);
  CursorMoved();
}

// Hides the caret and repaints a selection that must not show without the focus. The selection
// itself is kept, and FocusGained repaints it.
void TQZCustomRtfEdit::FocusLost() {
  caret_->Show(false);
  if ((engine_->GetViewOptions() & qzHideSelectionNonFocussedOpt) != 0 && HasSelectionRange(*engine_)) {
    engine_->BufferValid = false;
    engine_->Repaint();
  }
}

// ---------------------------------------------------------------- the active block

namespace {
// A null block counts as not being the body.
bool IsBodyBlock(qz::TQZRTFDataBlock* block) {
  return block != nullptr && static_cast<doc::TQZRTFDataBlock*>(block)->GetKind() == doc::qzIsBody;
}
}  // namespace

// The cursor's block goes first because SetActiveDataBlock may move only the cursor, for example
// into a header while the engine's active block is still the body. The engine's block answers when
// there is no document or the cursor has no block.
qz::TQZRTFDataBlock* TQZCustomRtfEdit::GetActiveDataBlock() {
  if (!engine_->HasDocument()) return engine_->GetActiveBlock();
  qz::TQZRTFDataBlock* block = engine_->GetDocument()->GetCursor().Block();
  return block != nullptr ? block : engine_->GetActiveBlock();
}

// True when the restriction applies, by the option or by the qzlayLayout mode, and the caret is in
// the body.
bool TQZCustomRtfEdit::IsOnlyBodyEditable() {
  if ((engine_->EditOptionsEx & qzDisableEditOfNonBodyDataBlocks) == 0 && engine_->LayoutMode != paint::qzlayLayout)
    return false;
  return engine_->HasDocument() && IsBodyBlock(engine_->GetDocument()->GetCursor().Block());
}

void TQZCustomRtfEdit::SetActiveDataBlock(qz::TQZRTFDataBlock* block) {
  qz::TQZRTFDataBlock* active = GetActiveDataBlock();
  if (block == active) return;
  // The event runs for refused blocks too, and allowed is tested only after it.
  bool allowed = IsBodyBlock(block) || (engine_->EditOptionsEx & qzDisableEditOfNonBodyDataBlocks) == 0;
  if (OnLeaveRTFDataBlock) OnLeaveRTFDataBlock(this, active, allowed, block);
  if (!allowed) return;
  const paint::TQZLayoutMode mode = engine_->LayoutMode;
  // Both conditions are needed: the engine must have the body active and be in one of the three
  // page modes. Otherwise the engine's block and the cursor's block change together and the view
  // is redrawn.
  if (IsBodyBlock(engine_->GetActiveBlock()) &&
      (mode == paint::qzlayFullLayout || mode == paint::qzDualPageView || mode == paint::qzThumbNailView)) {
    // The pages stay on screen with their headers and footers; only the caret moves.
    engine_->SetCursorBlock(block);
    return;
  }
  engine_->SetActiveBlock(block);
  engine_->SetCursorBlock(block);
  Invalidate();
}

// Without a handler, or while the editor is not visible, the answer is false.
bool TQZCustomRtfEdit::OpenDialog(TQZCustomRtfEditDialog kind) {
  bool result = false;
  if (Visible() && OnOpenDialog) OnOpenDialog(this, kind, result);
  return result;
}

}  // namespace qz::editor
