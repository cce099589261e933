// The wrapper's links to its rulers and gutter, and the redraw they get whenever the caret's
// page, the zoom or the layout changes (update codes QZUPD_RULERS and QZUPD_RULERPOS, and the
// editor's activation).
#include "richtext/editor/rich_text_links.h"

#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/editor/rich_text.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {
namespace {

bool BeingFreed(const pw::TComponent* component) {
  return component->ComponentState().Contains(pw::TComponentStateItem::csDestroying);
}

// An unlinked ruler keeps nothing of the editor it drew for.
void ForgetEditor(TQZRulerLink* ruler, const TQZCustomRtfEdit* editor) {
  if (ruler == nullptr || ruler->Editor != editor) return;
  ruler->Editor = nullptr;
  ruler->Document = nullptr;
}

}  // namespace

void TQZRulerLink::SetScaling(long double zoom, int screenResolution, int layoutResolution) {
  Zoom = zoom;
  ScreenResolution = screenResolution;
  LayoutResolution = layoutResolution;
}

void TQZRulerLink::RedrawFrom(doc::TQZRTFDataCollection* document, TQZCustomRtfEdit* editor) {
  Document = document;
  Editor = editor;
  ++Redraws;
  Invalidate();
}

void TQZCustomRichText::SetQZRuler(TQZRulerLink* ruler) {
  if (ruler == ruler_) return;
  if (ruler_ != nullptr) RemoveFreeNotification(ruler_);
  ForgetEditor(ruler_, this);
  ruler_ = ruler;
  // A form being read links its ruler before the ruler exists as a component of the form.
  if (ruler_ != nullptr && !IsLoading()) FreeNotification(ruler_);
}

void TQZCustomRichText::SetVRuler(TQZRulerLink* ruler) {
  if (ruler == vRuler_) return;
  if (vRuler_ != nullptr) RemoveFreeNotification(vRuler_);
  ForgetEditor(vRuler_, this);
  vRuler_ = ruler;
  if (vRuler_ != nullptr) FreeNotification(vRuler_);
}

void TQZCustomRichText::SetQZGutter(TQZCustomGutter* gutter) {
  if (gutter == gutter_) return;
  if (gutter_ != nullptr) {
    RemoveFreeNotification(gutter_);
    if (gutter_->Editor() == this) gutter_->SetEditor(nullptr);
  }
  gutter_ = gutter;
  if (gutter_ == nullptr) return;
  FreeNotification(gutter_);
  gutter_->SetEditor(this);
  gutter_->Invalidate();
}

void TQZCustomRichText::DelayedUpdate(int& code, int param) {
  TQZCustomRtfEdit::DelayedUpdate(code, param);
  if (code != QZUPD_RULERS && code != QZUPD_RULERPOS) return;
  // A full reformat to come posts its own ruler update.
  if (IsUpdatePending(QZUPD_REFORMAT)) return;
  UpdateRulers();
}

void TQZCustomRichText::UpdateRulers() {
  if (!Engine().HasDocument() || GetActiveDataBlock() == nullptr || GetDisplayPageCount() < 1) return;
  if (gutter_ != nullptr && !BeingFreed(gutter_)) {
    gutter_->SetEditor(this);
    gutter_->Invalidate();
    gutter_->Update();
  }
  if (ruler_ == nullptr && vRuler_ == nullptr) return;
  doc::TQZRTFDataCollection* document = GetRTFData();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (cursor.ActivePar == nullptr) {
    if (ruler_ != nullptr) ruler_->RedrawFrom(document, nullptr);
    if (vRuler_ != nullptr) vRuler_->RedrawFrom(document, nullptr);
    return;
  }
  paint::TQZRTFEnginePaint& engine = Engine();
  int bottom = 0, right = 0, top = 0, left = 0;
  engine.GetParPageRect(cursor.ActivePar, cursor.CaretPos, -1, bottom, right, top, left);
  const long double zoom = engine.ZoomFactor;
  const int screen = engine.ScreenResolution;
  const int layout = engine.GetLayoutXRes();
  if (ruler_ != nullptr) {
    ruler_->SetScaling(zoom, screen, layout);
    ruler_->SetOrigin(left + Left());
    ruler_->SetDisplayMode(GetLayoutMode() > 3 ? 3 : 0);
    ruler_->RedrawFrom(document, this);
  }
  if (vRuler_ != nullptr) {
    vRuler_->SetScaling(zoom, screen, layout);
    vRuler_->SetOrigin(top);
    vRuler_->SetDisplayMode(GetLayoutMode() > 5 ? 3 : 0);
    vRuler_->RedrawFrom(document, this);
  }
}

}  // namespace qz::editor
