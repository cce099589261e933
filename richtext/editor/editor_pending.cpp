// First forms of the caret, text, loading and saving operations, enough for the editor to
// stand: each does the plain engine or cursor call. Their full forms replace this file.
#include "platform/core/stream.h"
#include "richtext/document/blob_contents.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/editor/editor_control.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

// Repairs what is lacking in order: active block, cursor block, then caret. An empty block gets a
// fresh paragraph and the caret goes to position 0. The result tells whether the caret now has a
// paragraph, so callers must test it before using one.
bool TQZCustomRtfEdit::CheckHasBody() {
  paint::TQZRTFEnginePaint& engine = *engine_;
  if (engine.GetActiveBlock() == nullptr) {
    engine.SetActiveBlock(engine.GetBodyBlock());
    if (!HandleAllocated()) BodyCreatedWithoutWindow = true;
  }
  doc::TQZRTFDataCursor& cursor = engine.GetDocument()->GetCursor();
  if (cursor.Block() == nullptr) engine.SetCursorBlock(engine.GetActiveBlock());
  if (doc::TQZRTFDataBlock* block = cursor.Block(); block != nullptr && cursor.GetActivePar() == nullptr) {
    TParagraph* first = block->FirstPar != nullptr ? block->FirstPar : block->AddParagraph(nullptr, 0);
    cursor.PlaceCaret(first, 0);
    // Only posted, not run here: ReformatAll calls this method itself, so a direct reformat would
    // lead back into it.
    PostDelayedUpdate(QZUPD_REFORMAT);
    PostDelayedUpdate(QZUPD_REPAINT);
  }
  PostDelayedUpdate(QZUPD_UNDOSTATE);
  return cursor.GetActivePar() != nullptr;
}

// The caret is asked a second time after CheckHasBody, because that call may have just placed it.
// The result is still null when no paragraph could be provided.
TParagraph* TQZCustomRtfEdit::GetActiveParagraph() {
  TParagraph* par = engine_->GetDocument()->GetCursor().GetActivePar();
  if (par == nullptr && CheckHasBody()) par = engine_->GetDocument()->GetCursor().GetActivePar();
  return par;
}

bool TQZCustomRtfEdit::DeleteSelection(bool flag) {
  if (engine_->GetDocument()->GetCursor().Block() == nullptr) return false;
  const bool deleted = engine_->GetDocument()->GetCursor().DeleteSelection(flag, true);
  // The buffer is dropped and the change reported even when the cursor deleted nothing; only the
  // return value tells the two cases apart.
  engine_->BufferValid = false;
  ContentChanged();
  return deleted;
}

void TQZCustomRtfEdit::ApplyStyle(const AnsiString&) {}
int TQZCustomRtfEdit::GetCaretLineNumber() { return 0; }
int TQZCustomRtfEdit::GetCaretPageLineNumber() { return GetCaretLineNumber(); }

void TQZCustomRtfEdit::Clear() {
  engine_->GetDocument()->ClearAll(true, true, false);
  engine_->GetDocument()->GetCursor().ForgetCaret();
  engine_->BufferValid = false;
  Invalidate();
}

void TQZCustomRtfEdit::ClearBody() {}
void TQZCustomRtfEdit::AssignDisplaySettings(TQZCustomRtfEdit*) {}

bool TQZCustomRtfEdit::SaveToStream(pw::TStream& stream, const AnsiString& format) {
  return engine_->SaveToStream(stream, format);
}

bool TQZCustomRtfEdit::SaveSelectionToStream(pw::TStream& stream, const AnsiString& format) {
  return engine_->SaveSelectionToStream(stream, format);
}

// Clear runs before the engine reads anything, so the old content is gone whatever the load
// returns.
bool TQZCustomRtfEdit::LoadFromStream(pw::TStream& stream, const AnsiString& format, bool clearFirst) {
  if (clearFirst) Clear();
  return engine_->LoadFromStream(stream, 0, nullptr, nullptr, nullptr, false, format);
}

bool TQZCustomRtfEdit::InsertFromStream(pw::TStream& stream, const AnsiString& format) {
  // Inserting needs a caret paragraph to insert at, so a missing body is created first; without
  // one the stream is left unread.
  if (!CheckHasBody()) return false;
  return engine_->LoadFromStream(stream, 1, nullptr, nullptr, nullptr, false, format);
}

bool TQZCustomRtfEdit::SaveToFile(const AnsiString&, bool, const AnsiString&) { return false; }
bool TQZCustomRtfEdit::LoadFromFile(const AnsiString&, bool, const AnsiString&) { return false; }
void TQZCustomRtfEdit::SaveToString(const AnsiString&, bool, bool, AnsiString& text) { text.clear(); }

void TQZCustomRtfEdit::AttachDocument(doc::TQZRTFDataCollection* document) {
  engine_->SetDocument(document, nullptr);
  ContentChanged();
}

void TQZCustomRtfEdit::DetachDocument() { engine_->DetachDocument(); }

void TQZCustomRtfEdit::ReformatAll(bool full, bool repaint) {
  // While updates are locked the call is dropped, not queued, and not even the scroll bars are
  // posted.
  if (updateLockCount_ > 0) return;
  if (CheckHasBody()) {
    // Reset before the engine formats, so that a request raised during Reformat stays set for the
    // next turn.
    engine_->GetDocument()->SetNeedReformat(false);
    engine_->Reformat(full, false);
    if (repaint) engine_->Repaint();
  }
  PostDelayedUpdate(QZUPD_SCROLLBARS);
}

// Runs once: a form built in code runs it again for every component when it ends loading.
void TQZCustomRtfEdit::Loaded() {
  if (loaded_) {
    fmt::TQZCustomRTFControl::Loaded();
    return;
  }
  if (!AllowMultiView) CheckHasBody();
  fmt::TQZCustomRTFControl::Loaded();
  if (storedContents_->IsEmpty() && OnClear) OnClear(this);
  // In the designer the flag stays false, so a later call goes through the body check and OnClear
  // again.
  if (!IsDesigning()) loaded_ = true;
}

}  // namespace qz::editor
