// The splitter bar: a drag moves the bar and gives the target the width left of it.
#include "platform/packs/splitter.h"

#include <algorithm>

#include "platform/gfx/canvas.h"

namespace pw {

// Lets the user resize the target by dragging: MouseDown records the grab point and captures the
// mouse, MouseMove applies the distance, and MouseUp ends the drag.
TSplitter::TSplitter(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 4, 100);
  SetCursor(crSizeWE);
}

void TSplitter::Paint() {
  Canvas().Brush().SetColor(clBtnFace);
  Canvas().FillRect(ClientRect());
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  dragging_ = true;
  grab_x_ = x;
  SetMouseCapture(true);
}

void TSplitter::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  if (!dragging_ || target_ == nullptr) return;
  // x is relative to the bar, which follows the target, so this adds only the distance since the
  // last move: width 100, grabbed at 2, now at 12, gives 110.
  const int width = std::max(min_size_, target_->Width() + x - grab_x_);
  if (width == target_->Width()) return;
  target_->SetWidth(width);
  SetLeft(target_->Left() + width);
  if (OnMoved) OnMoved(this);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (!dragging_) return;
  dragging_ = false;
  SetMouseCapture(false);
}

}  // namespace pw
