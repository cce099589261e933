// Panels, bevels and check boxes.
#include "platform/ui/ext_controls.h"

#include <algorithm>

namespace pw {
namespace {

// Callers pass w or h as the far end, one past the last pixel, because a GDI LineTo leaves out its
// end point.
void Line(DeviceContext& dc, int x1, int y1, int x2, int y2, TColor color) {
  dc.SelectPen({TPenStyle::psSolid, 1, color, TPenMode::pmCopy});
  dc.MoveTo(x1, y1);
  dc.LineTo(x2, y2);
}

// A left of 0 or more fixes where the text starts; the default -1 centres it, so a 40-pixel text
// in a 100-pixel r starts 30 pixels in. The height is centred either way. The brush is clear while
// the text is drawn so that its background isn't filled, and is left solid afterwards whatever it
// was before.
void CentredCaption(TCanvas& canvas, const TRect& r, const AnsiString& text, int left = -1) {
  if (text.empty()) return;
  const TSize extent = canvas.TextExtent(text);
  const int x = left >= 0 ? left : r.Left + (r.Width() - extent.cx) / 2;
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.TextRect(r, x, r.Top + (r.Height() - extent.cy) / 2, text);
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
}

}  // namespace

TRect Frame3D(DeviceContext& dc, const TRect& r, TColor topColor, TColor bottomColor, int width) {
  TRect rect = r;
  // Each pass draws a one-pixel ring and steps inside it, so a 10 by 10 rectangle with width 2
  // comes back as 6 by 6. A width too large for r ends the loop once nothing is left.
  for (int i = 0; i < width && !rect.IsEmpty(); ++i) {
    dc.FillRect(Rect(rect.Left, rect.Top, rect.Right, rect.Top + 1), {TBrushStyle::bsSolid, topColor});
    dc.FillRect(Rect(rect.Left, rect.Top, rect.Left + 1, rect.Bottom), {TBrushStyle::bsSolid, topColor});
    // Drawn after the top and left edges, so the top right and bottom left corners take
    // bottomColor.
    dc.FillRect(Rect(rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom), {TBrushStyle::bsSolid, bottomColor});
    dc.FillRect(Rect(rect.Right - 1, rect.Top, rect.Right, rect.Bottom), {TBrushStyle::bsSolid, bottomColor});
    rect = rect.Inflate(-1, -1);
  }
  return rect;
}

// ---- TPanel ----

TPanel::TPanel(TComponent* owner) : TCustomControl(owner) {
  ControlStyle().Include(TControlStyleItem::csAcceptsControls);
  ControlStyle().Exclude(TControlStyleItem::csSetCaption);
  SetColor(clBtnFace);
  SetParentColor(false);
  SetBounds(0, 0, 185, 41);
}

void TPanel::SetBevelOuter(TPanelBevel value) {
  bevelOuter_ = value;
  Invalidate();
}

void TPanel::SetBevelInner(TPanelBevel value) {
  bevelInner_ = value;
  Invalidate();
}

void TPanel::SetBevelWidth(int value) {
  // Zero and negative widths become 1; a bevel is turned off with bvNone instead.
  bevelWidth_ = std::max(1, value);
  Invalidate();
}

void TPanel::SetBorderStyle(TBorderStyle value) {
  borderStyle_ = value;
  Invalidate();
}

void TPanel::CMTextChanged(TMessage& m) {
  TCustomControl::CMTextChanged(m);
  Invalidate();
}

void TPanel::Paint() {
  DeviceContext* dc = Canvas().Handle();
  if (!dc) return;
  TRect r = ClientRect();
  if (borderStyle_ == TBorderStyle::bsSingle) r = Frame3D(*dc, r, clWindowFrame, clWindowFrame, 1);
  // Shrinks r through the reference capture, so each bevel nests inside the one before and the
  // order of the calls matters. bvNone leaves r as it is.
  auto bevel = [&](TPanelBevel b) {
    if (b == TPanelBevel::bvRaised) r = Frame3D(*dc, r, clBtnHighlight, clBtnShadow, bevelWidth_);
    if (b == TPanelBevel::bvLowered) r = Frame3D(*dc, r, clBtnShadow, clBtnHighlight, bevelWidth_);
  };
  bevel(bevelOuter_);
  bevel(bevelInner_);
  // Fills just what the frame and bevels left over, so it can't paint over them.
  dc->FillRect(r, {TBrushStyle::bsSolid, Color()});
  Canvas().Font().Assign(Font());
  CentredCaption(Canvas(), r, Caption());
}

// ---- TBevel ----

TBevel::TBevel(TComponent* owner) : TControl(owner) { SetBounds(0, 0, 50, 50); }

void TBevel::SetShape(TBevelShape value) {
  shape_ = value;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle value) {
  style_ = value;
  Invalidate();
}

void TBevel::WndProc(TMessage& m) {
  // WParam carries a pointer to a DeviceContext, not a GDI handle; a paint message without one
  // goes to the base class.
  if (m.Msg == WM_PAINT && m.WParam) {
    Paint(*reinterpret_cast<DeviceContext*>(m.WParam));
    return;
  }
  TControl::WndProc(m);
}

void TBevel::Paint(DeviceContext& dc) {
  const TColor first = style_ == TBevelStyle::bsLowered ? clBtnShadow : clBtnHighlight;
  const TColor second = style_ == TBevelStyle::bsLowered ? clBtnHighlight : clBtnShadow;
  const int w = Width(), h = Height();
  switch (shape_) {
    case TBevelShape::bsBox: Frame3D(dc, ClientRect(), first, second, 1); break;
    case TBevelShape::bsFrame:
      // Two outlines one pixel apart, each in a single colour, make an etched groove; the second
      // wins where they cross.
      Frame3D(dc, Rect(0, 0, w - 1, h - 1), first, first, 1);
      Frame3D(dc, Rect(1, 1, w, h), second, second, 1);
      break;
    case TBevelShape::bsTopLine:
      Line(dc, 0, 0, w, 0, first);
      Line(dc, 0, 1, w, 1, second);
      break;
    case TBevelShape::bsBottomLine:
      Line(dc, 0, h - 2, w, h - 2, first);
      Line(dc, 0, h - 1, w, h - 1, second);
      break;
    case TBevelShape::bsLeftLine:
      Line(dc, 0, 0, 0, h, first);
      Line(dc, 1, 0, 1, h, second);
      break;
    case TBevelShape::bsRightLine:
      Line(dc, w - 2, 0, w - 2, h, first);
      Line(dc, w - 1, 0, w - 1, h, second);
      break;
    case TBevelShape::bsSpacer: break;
  }
}

// ---- TCheckBox ----

TCheckBox::TCheckBox(TComponent* owner) : TCustomControl(owner) {
  SetTabStop(true);
  SetBounds(0, 0, 97, 17);
}

void TCheckBox::SetChecked(bool value) {
  // Setting the same value again causes no repaint. OnClick isn't fired from here, so code can set
  // the tick without running the handler.
  if (checked_ == value) return;
  checked_ = value;
  Invalidate();
}

void TCheckBox::Click() {
  // Toggled first, so that an OnClick handler reads the new state.
  SetChecked(!checked_);
  TCustomControl::Click();
}

void TCheckBox::KeyPress(char& key) {
  // The inherited call comes first and shares key, so if it changes the space to something else
  // the box isn't toggled.
  TCustomControl::KeyPress(key);
  if (key == ' ') {
    Click();
    key = 0;
  }
}

void TCheckBox::CMTextChanged(TMessage& m) {
  TCustomControl::CMTextChanged(m);
  Invalidate();
}

void TCheckBox::CMEnter(TMessage& m) {
  // The focus rectangle depends on Focused(), so entering and leaving both need a repaint.
  Invalidate();
  TCustomControl::CMEnter(m);
}

void TCheckBox::CMExit(TMessage& m) {
  Invalidate();
  TCustomControl::CMExit(m);
}

void TCheckBox::Paint() {
  DeviceContext* dc = Canvas().Handle();
  if (!dc) return;
  const TRect client = ClientRect();
  dc->FillRect(client, {TBrushStyle::bsSolid, Color()});
  const TRect box = Bounds(0, (client.Height() - 13) / 2, 13, 13);
  unsigned state = DFCS_BUTTONCHECK;
  if (checked_) state |= DFCS_CHECKED;
  if (!Enabled()) state |= DFCS_INACTIVE;
  DrawFrameControl(*dc, box, DFC_BUTTON, state);
  Canvas().Font().Assign(Font());
  if (!Enabled()) Canvas().Font().SetColor(clGrayText);
  const TRect text = Rect(17, 0, client.Right, client.Bottom);
  CentredCaption(Canvas(), text, Caption(), 17);
  if (Focused() && !Caption().empty()) {
    const TSize extent = Canvas().TextExtent(Caption());
    // Must match the vertical centring in CentredCaption, or the rectangle drifts off the text. A
    // 40 by 13 caption in a 97 by 17 box gives top 2 and a rectangle from (16, 1) to (58, 16); a
    // long caption's right edge stops at the client edge.
    const int top = (client.Height() - extent.cy) / 2;
    dc->DrawFocusRect(Rect(16, top - 1, std::min(client.Right, 17 + extent.cx + 1), top + extent.cy + 1));
  }
}

}  // namespace pw
