// The toolbar strip and its row layout.
#include "platform/packs/toolbar.h"

#include "platform/gfx/canvas.h"

namespace pw {

// Lays out its visible children from left to right, again whenever its bounds or spacing change.
TToolBar::TToolBar(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 200, 29);
  SetColor(clBtnFace);
}

void TToolBar::SetSpacing(int value) {
  spacing_ = value;
  Arrange();
}

void TToolBar::SetBounds(int left, int top, int width, int height) {
  TCustomControl::SetBounds(left, top, width, height);
  Arrange();
}

void TToolBar::Arrange() {
  // With spacing 2 and two children 23 wide, they start at 2 and 27. Hidden children take no room,
  // so showing one needs a new Arrange.
  int x = spacing_;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* control = Controls(i);
    if (!control->Visible()) continue;
    control->SetBounds(x, (ClientHeight() - control->Height()) / 2, control->Width(), control->Height());
    x += control->Width() + spacing_;
  }
}

void TToolBar::Paint() {
  Canvas().Brush().SetColor(Color());
  Canvas().FillRect(ClientRect());
}

}  // namespace pw
