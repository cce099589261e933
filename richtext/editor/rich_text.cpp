// The editor control classes that forms place: construction, the set-mode control and the
// links to the toolbar and the action list, which are forgotten when either goes first.
#include "richtext/editor/rich_text.h"

#include "platform/gfx/canvas.h"
#include "platform/ui/actions.h"

namespace qz::editor {

TQZCustomRichText::TQZCustomRichText(pw::TComponent* owner)
    : TQZCustomRtfEdit(owner),
      setMode_(std::make_unique<TQZSetModeControl>(this)),
      selectionFont_(std::make_unique<pw::TFont>()) {}

TQZCustomRichText::~TQZCustomRichText() {
  SetQZRuler(nullptr);
  SetVRuler(nullptr);
  SetQZGutter(nullptr);
  // The toolbar may serve another editor by now; its link is cut only while it still points here.
  if (toolBar_ != nullptr && toolBar_->RTFEdit() == this) toolBar_->SetRTFEdit(nullptr);
}

TQZRichText::TQZRichText(pw::TComponent* owner) : TQZCustomRichText(owner) {}

void TQZCustomRichText::SetToolBar(TQZCustomToolCtrl* toolBar) {
  if (toolBar == toolBar_) return;
  TQZCustomToolCtrl* old = toolBar_;
  // The new link is stored before either toolbar is told. Should SetRTFEdit call back into this
  // method with the same toolbar, the test at the top ends the round.
  toolBar_ = toolBar;
  if (old != nullptr) {
    RemoveFreeNotification(old);
    if (old->RTFEdit() == this) old->SetRTFEdit(nullptr);
  }
  if (toolBar_ != nullptr) {
    FreeNotification(toolBar_);
    if (toolBar_->RTFEdit() != this) toolBar_->SetRTFEdit(this);
  }
}

void TQZCustomRichText::SetActionList(pw::TActionList* list) {
  if (actionList_ != nullptr) RemoveFreeNotification(actionList_);
  actionList_ = list;
  if (actionList_ != nullptr) FreeNotification(actionList_);
}

void TQZCustomRichText::Notification(pw::TComponent* component, pw::TOperation operation) {
  TQZCustomRtfEdit::Notification(component, operation);
  if (operation != pw::TOperation::opRemove) return;
  // The component is on its way out, so the pointer is just cleared; the setter would call into it
  // again.
  if (component == toolBar_) toolBar_ = nullptr;
  if (component == actionList_) actionList_ = nullptr;
  if (component == ruler_) ruler_ = nullptr;
  if (component == vRuler_) vRuler_ = nullptr;
  if (component == gutter_) gutter_ = nullptr;
}

void TQZCustomRichText::AttachDocument(doc::TQZRTFDataCollection* document) {
  TQZCustomRtfEdit::AttachDocument(document);
  // The text cursor is asked for after the base class has attached the document; DetachDocument
  // goes the other way and takes the cursor from the set-mode control before the base class lets
  // the document go.
  setMode_->SetCursor(GetTextCursor());
}

void TQZCustomRichText::DetachDocument() {
  setMode_->SetCursor(nullptr);
  TQZCustomRtfEdit::DetachDocument();
}

}  // namespace qz::editor
