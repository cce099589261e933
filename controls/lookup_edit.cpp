// The lookup edit's button placement, border, showing and hiding of the button, Ctrl keys,
// and the button's gradient painting and pressing.
#include "controls/lookup_edit.h"

#include <utility>

#include "platform/ui/application.h"

namespace qex {

using pw::TMessage;

// ---- TluButton ----

TluButton::TluButton(TluBaseClass* owner) : pw::TCustomControl(owner), owner_(owner) {
  SetTabStop(false);
  // Paint fills every pixel of the client area, so nothing behind the button needs drawing first.
  ControlStyle().Include(pw::TControlStyleItem::csOpaque);
  Font().SetColor(pw::clBlack);
  SetBounds(0, 0, 14, 14);
}

TluButton::~TluButton() = default;

void TluButton::SetColorBegin(TColor value) {
  if (colorBegin_ == value) return;
  colorBegin_ = value;
  Invalidate();
}

void TluButton::SetColorEnd(TColor value) {
  if (colorEnd_ == value) return;
  colorEnd_ = value;
  Invalidate();
}

void TluButton::SetFrameColor(TColor value) {
  if (frameColor_ == value) return;
  frameColor_ = value;
  Invalidate();
}

void TluButton::SetBounds(int left, int top, int, int height) { pw::TCustomControl::SetBounds(left, top, height, height); }

// Its own inverse: each swap on a press must be matched by exactly one on release, and up_ keeps
// that count for MouseDown, Click and MouseUp.
void TluButton::SwapColors() {
  std::swap(colorBegin_, colorEnd_);
  Invalidate();
}

void TluButton::Paint() {
  const int w = Width(), h = Height();
  if (w <= 0 || h <= 0) return;
  // Drawn off screen and copied in one go, so the half-painted gradient is never seen.
  bitmap_.SetSize(w, h);
  pw::DeviceContext& dc = bitmap_.DC();
  const TColor begin = pw::ColorToRGB(hot_ ? hotColorBegin_ : colorBegin_);
  const TColor end = pw::ColorToRGB(hot_ ? hotColorEnd_ : colorEnd_);
  // A pressed button draws its gradient one pixel right and down.
  const int shift = up_ ? 0 : 1;
  for (int i = 0; i < 256; ++i) {
    // Each band ends where the next starts, so the rows have no gaps. Below 256 pixels many steps
    // are empty and skipped: with h = 14, steps 0 to 17 give 0..0 and step 18 gives 0..1, the
    // first row.
    const int top = i * h / 256, bottom = (i + 1) * h / 256;
    if (bottom <= top) continue;
    // Dividing by 255 makes step 255 land exactly on the end colour. From 192 to 255, step 18
    // gives 192 + 18 * 63 / 255 = 196.
    const int r = pw::GetRValue(begin) + i * (pw::GetRValue(end) - pw::GetRValue(begin)) / 255;
    const int g = pw::GetGValue(begin) + i * (pw::GetGValue(end) - pw::GetGValue(begin)) / 255;
    const int b = pw::GetBValue(begin) + i * (pw::GetBValue(end) - pw::GetBValue(begin)) / 255;
    dc.FillRect(pw::Rect(shift, top + shift, w + shift, bottom + shift), {pw::TBrushStyle::bsSolid, pw::RGB(r, g, b)});
  }
  // Must follow the gradient: when pressed, that leaves row 0 and column 0 unpainted, and the
  // frame and the next line cover them.
  dc.FrameRect(pw::Rect(0, 0, w, h), {pw::TBrushStyle::bsSolid, frameColor_});
  // The frame's left side is painted over in the edit's colour, so the button joins the text area
  // without a dividing line.
  dc.FillRect(pw::Rect(0, 0, 1, h), {pw::TBrushStyle::bsSolid, owner_->Color()});
  if (pw::DeviceContext* screen = Canvas().Handle()) screen->BitBlt(0, 0, w, h, dc, 0, 0, pw::SRCCOPY);
  if (OnDrawCaption) {
    pw::TRect area = ClientRect();
    OnDrawCaption(Canvas(), area);
  }
}

// A nonzero result reports the background as erased; Paint covers it all, and a separate erase
// would flicker.
void TluButton::WMEraseBkgnd(TMessage& m) { m.Result = 1; }

void TluButton::CMEnter(TMessage& m) {
  if (!IsDesigning()) Invalidate();
  pw::TCustomControl::CMEnter(m);
}

void TluButton::CMExit(TMessage& m) {
  if (!IsDesigning()) Invalidate();
  pw::TCustomControl::CMExit(m);
}

void TluButton::CMMouseEnter(TMessage& m) {
  pw::TCustomControl::CMMouseEnter(m);
  hot_ = true;
  Invalidate();
  owner_->Perform(pw::CM_MOUSEENTER);
}

void TluButton::CMMouseLeave(TMessage& m) {
  pw::TCustomControl::CMMouseLeave(m);
  hot_ = false;
  Invalidate();
  // In button coordinates, X of 0 or less means the mouse went left, back over the text, and the
  // button stays; at X = 5 or 20 it left another way and the button hides.
  const pw::TPoint p = ScreenToClient(pw::Application().CursorPos());
  owner_->ButtonMouseLeft(p.X > 0);
}

void TluButton::MouseDown(pw::TMouseButton button, pw::TShiftState shift, int x, int y) {
  pw::TCustomControl::MouseDown(button, shift, x, y);
  if (!up_ || button != pw::TMouseButton::mbLeft) return;
  up_ = false;
  if (CanFocus()) SetFocus();
  SwapColors();
}

void TluButton::Click() {
  justClicked_ = true;
  // Tested before up_ is set, or the colours swapped by MouseDown would stay swapped.
  if (!up_) SwapColors();
  up_ = true;
  Repaint();
  // The released look shows before the lookup starts.
  pw::Application().ProcessMessages();
  pw::TCustomControl::Click();
}

void TluButton::MouseUp(pw::TMouseButton button, pw::TShiftState shift, int x, int y) {
  pw::TCustomControl::MouseUp(button, shift, x, y);
  // After a Click the press is already undone, so only the flag is cleared; a press that ended
  // without a Click is undone in the other branch.
  if (justClicked_) {
    justClicked_ = false;
  } else if (!up_) {
    SwapColors();
    up_ = true;
  }
}

// ---- TluBaseClass ----

TluBaseClass::TluBaseClass(pw::TComponent* owner) : TqexFlatControl<pw::TCustomMaskEdit>(owner) {
  SetParentColor(false);
  button_ = new TluButton(this);
  button_->SetParent(this);
  button_->SetAlign(pw::TAlign::alRight);
  // DoLookup is virtual, so a click runs the derived class's lookup.
  button_->OnClick = [this](pw::TObject*) { DoLookup(); };
  button_->SetColorBegin(buttonColor_);
  button_->SetHotColorBegin(buttonColorHot_);
  button_->SetColorEnd(buttonGradientTo_);
  button_->SetHotColorEnd(buttonGradientTo_);
  button_->SetVisible(false);
  ControlStyle().Exclude(pw::TControlStyleItem::csSetCaption);
  SetAutoSize(false);
  SetTabStop(true);
  SetHeight(19);
  SetHint("Click the button or double click the field for lookup");
}

TluBaseClass::~TluBaseClass() = default;

void TluBaseClass::SetAlignment(pw::TAlignment value) {
  alignment_ = value;
  Invalidate();
}

void TluBaseClass::SetLookupAllowed(bool value) {
  lookupAllowed_ = value;
  button_->SetVisible(value);
}

void TluBaseClass::SetButtonColor(TColor value) {
  buttonColor_ = value;
  button_->SetColorBegin(value);
}

void TluBaseClass::SetButtonColorHot(TColor value) {
  buttonColorHot_ = value;
  button_->SetHotColorBegin(value);
}

void TluBaseClass::SetButtonGradientTo(TColor value) {
  buttonGradientTo_ = value;
  button_->SetColorEnd(value);
  button_->SetHotColorEnd(value);
}

void TluBaseClass::SetBounds(int left, int top, int width, int height) {
  // The base call comes first because PlaceButton reads the new Width and Height. The minimum of
  // 17 leaves the button a side of 12 with Ctl3D and 14 without.
  TqexFlatControl<pw::TCustomMaskEdit>::SetBounds(left, top, width, std::max(17, height));
  PlaceButton();
}

void TluBaseClass::PlaceButton() {
  // Bounds can be set before the constructor has created the button.
  if (!button_) return;
  // For an edit 100 by 19: with Ctl3D the side is 14 and the button spans 81 to 95; flat, the side
  // is 16 and it spans 84 to 100, one pixel down.
  if (Ctl3D()) {
    const int side = Height() - 5;
    button_->SetBounds(Width() - side - 5, 0, side, side);
  } else {
    const int side = Height() - 3;
    button_->SetBounds(Width() - side, 1, side, side);
  }
}

pw::TRect TluBaseClass::TextArea() const {
  // The edit's formatting rectangle, inside the frame, stops short of the button.
  const int f = FrameWidth();
  const pw::TRect inner = ClientRect().Inflate(-f, -f);
  // The button's width is taken off even while it is hidden, so the text does not move when it
  // appears.
  return pw::Rect(inner.Left, inner.Top, inner.Right - (button_ ? button_->Width() : 0) - 2, inner.Bottom + 1);
}

void TluBaseClass::DrawFlatBorder() {
  TqexFlatControl<pw::TCustomMaskEdit>::DrawFlatBorder();
  if (Ctl3D() || !button_) return;
  TColor color = BorderHot() ? BorderColorHot() : BorderColor();
  // Without a border colour the button's frame takes the edit's own colour and blends in.
  if (color == pw::clNone) color = Color();
  button_->SetFrameColor(color);
}

// Does not fire OnClear; Ctrl+D in KeyDown does that itself, after the fields are emptied.
void TluBaseClass::Clear() {
  SetText("");
  LookupKey = pw::Variant::Null();
  LookupData = pw::Variant::Null();
}

void TluBaseClass::CMEnter(TMessage& m) {
  if (lookupAllowed_) button_->SetVisible(true);
  TqexFlatControl<pw::TCustomMaskEdit>::CMEnter(m);
}

void TluBaseClass::CMExit(TMessage& m) {
  button_->SetVisible(false);
  TqexFlatControl<pw::TCustomMaskEdit>::CMExit(m);
}

void TluBaseClass::CMMouseEnter(TMessage& m) {
  TqexFlatControl<pw::TCustomMaskEdit>::CMMouseEnter(m);
  button_->SetVisible(true);
}

void TluBaseClass::CMMouseLeave(TMessage& m) {
  // Over the button the mouse is still inside the edit's rectangle.
  const pw::TPoint p = ScreenToClient(pw::Application().CursorPos());
  // Returning here also skips the inherited leave handling. The outermost pixels count as outside:
  // at width 100, X from 1 to 98 is inside.
  if (p.X > 0 && p.Y > 0 && p.X < Width() - 1 && p.Y < Height() - 1) return;
  TqexFlatControl<pw::TCustomMaskEdit>::CMMouseLeave(m);
  button_->SetVisible(false);
}

void TluBaseClass::ButtonMouseLeft(bool hideButton) {
  if (hideButton) button_->SetVisible(false);
  // CMMouseLeave returned early when the mouse moved onto the button, so the border is cooled here
  // instead.
  SetBorderHot(false);
}

void TluBaseClass::KeyDown(std::uint16_t& key, pw::TShiftState shift) {
  if (shift.Contains(pw::TShiftStateItem::ssCtrl)) {
    switch (key) {
      case 'A': SelectAll(); key = 0; break;
      case 'C': Perform(pw::WM_COPY); key = 0; break;
      case 'D':
        Clear();
        if (OnClear) OnClear(this);
        key = 0;
        break;
      case 'V': Perform(pw::WM_PASTE); key = 0; break;
      case 'X': Perform(pw::WM_CUT); key = 0; break;
      default: break;
    }
  }
  // A handled shortcut arrives here as key 0, so the inherited code does not act on it again.
  pw::TCustomMaskEdit::KeyDown(key, shift);
}

void TluBaseClass::KeyPress(char& key) {
  if (key == '\r') key = 0;
  TqexFlatControl<pw::TCustomMaskEdit>::KeyPress(key);
}

// The inherited handler is not called: a right press does nothing beyond OnRightClick.
void TluBaseClass::WMRButtonDown(TMessage&) {
  if (OnRightClick) OnRightClick(this);
}

}  // namespace qex
