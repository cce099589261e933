/*
 * Carries one drag at a time on three fields: source_ is set while a drag runs, target_ is the
 * control that last heard an enter or move, and accepted_ is that control's answer. DragTo changes
 * the target and asks it, Drop asks once more at the release point before delivering, and both
 * Drop and Cancel end in Finish. Handlers run in the middle of these steps and may cancel the
 * drag, so the state is cleared before the leave and end events and checked again after DragOver.
 */
#include "platform/ui/drag_drop.h"

#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/ui/form.h"

namespace pw {

TDragManager& DragManager() {
  static TDragManager manager;
  return manager;
}

void TDragManager::BeginDrag(TControl* source) {
  if (source == nullptr) return;
  if (Dragging()) Cancel();
  source_ = source;
  target_ = nullptr;
  accepted_ = false;
  source->SetMouseCapture(false);
  TObject* dragObject = nullptr;
  source->DoStartDrag(dragObject);
}

TControl* TDragManager::ControlAtScreen(TPoint screen) const {
  const auto& forms = Application().Forms();
  // Forms are tried from the last in the list to the first. The first visible one that holds the
  // point decides, even if it has no control there.
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    TCustomForm* form = *it;
    if (form == nullptr || !form->Visible()) continue;
    const TPoint p = form->ScreenToClient(screen);
    if (!pw::Rect(0, 0, form->Width(), form->Height()).Contains(p)) continue;
    return FormControlAt(form, p, false);
  }
  return nullptr;
}

void TDragManager::DragTo(TPoint screen) {
  if (!Dragging()) return;
  TControl* control = ControlAtScreen(screen);
  if (control != target_ && target_ != nullptr) {
    TControl* left = target_;
    // Cleared before the leave event, so that a handler that cancels the drag does not make Cancel
    // send a second leave.
    target_ = nullptr;
    accepted_ = false;
    bool accept = false;
    const TPoint p = left->ScreenToClient(screen);
    left->DragOver(source_, p.X, p.Y, TDragState::dsDragLeave, accept);
    if (!Dragging()) return;
  }
  const TDragState state = control != target_ ? TDragState::dsDragEnter : TDragState::dsDragMove;
  target_ = control;
  accepted_ = false;
  if (control == nullptr) return;
  bool accept = false;
  const TPoint p = control->ScreenToClient(screen);
  control->DragOver(source_, p.X, p.Y, state, accept);
  // The answer counts only if the handler left this control as the target; after a cancel target_
  // is null and accepted_ stays false.
  if (target_ == control) accepted_ = accept;
}

void TDragManager::Drop(TPoint screen) {
  if (!Dragging()) return;
  DragTo(screen);
  if (!Dragging()) return;
  TControl* target = accepted_ ? target_ : nullptr;
  if (target != nullptr) {
    const TPoint p = target->ScreenToClient(screen);
    target->DragDrop(source_, p.X, p.Y);
  }
  Finish(target, screen);
}

void TDragManager::Cancel() {
  if (!Dragging()) return;
  if (target_ != nullptr) {
    bool accept = false;
    TControl* left = target_;
    target_ = nullptr;
    left->DragOver(source_, 0, 0, TDragState::dsDragLeave, accept);
  }
  Finish(nullptr, TPoint{0, 0});
}

void TDragManager::Finish(TControl* target, TPoint screen) {
  TControl* source = source_;
  source_ = nullptr;
  target_ = nullptr;
  accepted_ = false;
  if (source == nullptr) return;
  const TPoint p = target != nullptr ? target->ScreenToClient(screen) : TPoint{0, 0};
  source->DoEndDrag(target, p.X, p.Y);
}

void TDragManager::ControlDestroyed(TControl* control) {
  if (control == nullptr) return;
  if (control == target_) {
    target_ = nullptr;
    accepted_ = false;
  }
  // Losing the source ends the drag without an end event.
  if (control == source_) {
    source_ = nullptr;
    target_ = nullptr;
    accepted_ = false;
  }
}

// ---------------------------------------------------------------- the control's side

void TControl::BeginDrag() { DragManager().BeginDrag(this); }

bool TControl::Dragging() const { return DragManager().Source() == this; }

void TControl::DragOver(TObject* source, int x, int y, TDragState state, bool& accept) {
  // Without a handler a control takes no drop.
  accept = static_cast<bool>(OnDragOver);
  if (OnDragOver) OnDragOver(this, source, x, y, state, accept);
}

void TControl::DragDrop(TObject* source, int x, int y) {
  if (OnDragDrop) OnDragDrop(this, source, x, y);
}

void TControl::DoStartDrag(TObject*& dragObject) {
  if (OnStartDrag) OnStartDrag(this, dragObject);
}

void TControl::DoEndDrag(TObject* target, int x, int y) {
  if (OnEndDrag) OnEndDrag(this, target, x, y);
}

}  // namespace pw
