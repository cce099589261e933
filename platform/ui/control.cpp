// The behaviour every control shares: geometry, inherited font and colour, the mouse
// message handlers with capture and click, key handling with the form's key preview, focus
// notifications, and painting of a windowed control's area.
#include "platform/ui/control.h"

#include <algorithm>

#include "platform/core/code_page.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/scroll_bar.h"
#include "platform/ui/window_handle.h"

namespace pw {

// Gives controls their shared behaviour by turning messages into virtual handlers and events.
// Perform builds a message and runs it through WndProc at once; TWinControl handles painting, keys
// and focus there and leaves the rest to TControl. Changes of font and colour go down the parent
// tree as CM_ messages, and a child takes the new value only while its parent flag is set.
// Invalidation goes up instead, as rectangles in the form's coordinates. Parentage (parent_ and
// controls_) is separate from component ownership, and a control's destructor undoes both.
TShiftState MouseShiftState(WPARAM keys) {
  TShiftState s;
  if (keys & MK_SHIFT) s.Include(TShiftStateItem::ssShift);
  if (keys & MK_CONTROL) s.Include(TShiftStateItem::ssCtrl);
  if (keys & MK_LBUTTON) s.Include(TShiftStateItem::ssLeft);
  if (keys & MK_RBUTTON) s.Include(TShiftStateItem::ssRight);
  if (keys & MK_MBUTTON) s.Include(TShiftStateItem::ssMiddle);
  // The mouse message's key flags have no bit for Alt, so it is read from the key state, where a
  // negative value means pressed.
  if (Application().GetKeyState(VK_MENU) < 0) s.Include(TShiftStateItem::ssAlt);
  return s;
}

TShiftState KeyboardShiftState() {
  TShiftState s;
  const TApplication& app = Application();
  if (app.GetKeyState(VK_SHIFT) < 0) s.Include(TShiftStateItem::ssShift);
  if (app.GetKeyState(VK_CONTROL) < 0) s.Include(TShiftStateItem::ssCtrl);
  if (app.GetKeyState(VK_MENU) < 0) s.Include(TShiftStateItem::ssAlt);
  return s;
}

// ---- TControl ----

TControl::TControl(TComponent* owner) : TComponent(owner) {
  font_.OnChange = [this] { FontChanged(); };
}

TControl::~TControl() {
  Application().ControlDestroyed(this);
  // The loop in TWinControl's destructor relies on this call to shrink controls_.
  if (parent_) parent_->RemoveControl(this);
}

TCustomForm* TControl::ParentForm() const { return GetParentForm(this); }

// A null parent just detaches the control. The old parent is left before the new one is joined, so
// the control is never in two lists.
void TControl::SetParent(TWinControl* parent) {
  if (parent_ == parent) return;
  if (parent == this) return;
  if (parent_) parent_->RemoveControl(this);
  if (parent) {
    parent->InsertControl(this);
    // InsertControl has set parent_ by now; the three handlers return without effect when it is
    // null.
    if (parentFont_) Perform(CM_PARENTFONTCHANGED);
    if (parentColor_) Perform(CM_PARENTCOLORCHANGED);
    if (parentShowHint_) Perform(CM_PARENTSHOWHINTCHANGED);
    Invalidate();
  }
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const bool showing = Showing();
  const TPoint o = FormOrigin();
  // The old area is worked out before the fields change, because a move has to repaint both
  // places: a control 20 wide going from left 10 to left 30 invalidates 10 to 30 and then 30 to
  // 50.
  const TRect old = Bounds(o.X, o.Y, width_, height_);
  left_ = left;
  top_ = top;
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  if (showing) InvalidateArea(old);
  Invalidate();
}

// Adds up the offsets of the ancestors, stopping at the control without a parent, whose own Left
// and Top are not counted. A control at (5, 5) in a panel at (10, 20) on a form gives (15, 25).
TPoint TControl::FormOrigin() const {
  if (!parent_) return {0, 0};
  const TPoint p = parent_->FormOrigin();
  return {p.X + left_, p.Y + top_};
}

// Adds the form's position to FormOrigin: with the form at (100, 50), a control at (15, 25) on it
// starts at (115, 75) on the screen. Without a form the result is only relative to the topmost
// parent.
TPoint TControl::ClientOrigin() const {
  const TCustomForm* form = ParentForm();
  const TPoint o = FormOrigin();
  if (!form) return o;
  if (form == this) return {left_, top_};
  return {form->Left() + o.X, form->Top() + o.Y};
}

TPoint TControl::ClientToScreen(TPoint p) const {
  const TPoint o = ClientOrigin();
  return {p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint p) const {
  const TPoint o = ClientOrigin();
  return {p.X - o.X, p.Y - o.Y};
}

void TControl::SetVisible(bool value) {
  if (visible_ == value) return;
  const TPoint o = FormOrigin();
  // Taken before CM_VISIBLECHANGED is sent, so a handler that moves the control does not change
  // which area is repainted.
  const TRect area = Bounds(o.X, o.Y, width_, height_);
  visible_ = value;
  Perform(CM_VISIBLECHANGED, value ? 1 : 0);
  InvalidateArea(area);
}

// Every control up the chain must be visible and the chain must end in a form; a tree that hangs
// on no form does not count as showing.
bool TControl::Showing() const {
  const TControl* c = this;
  while (c) {
    if (!c->visible_) return false;
    if (!c->parent_) return dynamic_cast<const TCustomForm*>(c) != nullptr;
    c = c->parent_;
  }
  return false;
}

void TControl::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  Perform(CM_ENABLEDCHANGED);
}

void TControl::SetText(const AnsiString& value) {
  if (text_ == value) return;
  text_ = value;
  Perform(CM_TEXTCHANGED);
}

// Runs whenever font_ reports a change. A font set directly therefore detaches the control from
// its parent's font, and CMParentFontChanged has to set the flag again after copying.
void TControl::FontChanged() {
  parentFont_ = false;
  Perform(CM_FONTCHANGED);
}

// Turning the flag on fetches the parent's font at once; turning it off keeps the present font.
void TControl::SetParentFont(bool value) {
  if (parentFont_ == value) return;
  parentFont_ = value;
  if (value && parent_) Perform(CM_PARENTFONTCHANGED);
}

void TControl::SetColor(TColor value) {
  // Setting the colour already in use returns before parentColor_ is cleared, so the control goes
  // on following its parent.
  if (color_ == value) return;
  color_ = value;
  parentColor_ = false;
  Perform(CM_COLORCHANGED);
}

void TControl::SetParentColor(bool value) {
  if (parentColor_ == value) return;
  parentColor_ = value;
  if (value && parent_) Perform(CM_PARENTCOLORCHANGED);
}

void TControl::SetShowHint(bool value) {
  if (showHint_ == value) return;
  showHint_ = value;
  parentShowHint_ = false;
}

void TControl::SetParentShowHint(bool value) {
  if (parentShowHint_ == value) return;
  parentShowHint_ = value;
  if (value && parent_) Perform(CM_PARENTSHOWHINTCHANGED);
}

// Runs the handler synchronously, with no queue, and returns the Result it left, which starts at
// 0.
LRESULT TControl::Perform(std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
  TMessage m{msg, wParam, lParam, 0};
  WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_LBUTTONDOWN: WMLButtonDown(m); break;
    case WM_LBUTTONUP: WMLButtonUp(m); break;
    case WM_LBUTTONDBLCLK: WMLButtonDblClk(m); break;
    case WM_RBUTTONDOWN: WMRButtonDown(m); break;
    case WM_RBUTTONUP: WMRButtonUp(m); break;
    case WM_MBUTTONDOWN: WMMButtonDown(m); break;
    case WM_MBUTTONUP: WMMButtonUp(m); break;
    case WM_MOUSEMOVE: WMMouseMove(m); break;
    case WM_CONTEXTMENU: WMContextMenu(m); break;
    case CM_ENABLEDCHANGED: CMEnabledChanged(m); break;
    case CM_VISIBLECHANGED: CMVisibleChanged(m); break;
    case CM_FONTCHANGED: CMFontChanged(m); break;
    case CM_COLORCHANGED: CMColorChanged(m); break;
    case CM_TEXTCHANGED: CMTextChanged(m); break;
    case CM_MOUSEENTER: CMMouseEnter(m); break;
    case CM_MOUSELEAVE: CMMouseLeave(m); break;
    case CM_PARENTFONTCHANGED: CMParentFontChanged(m); break;
    case CM_PARENTCOLORCHANGED: CMParentColorChanged(m); break;
    case CM_PARENTSHOWHINTCHANGED: CMParentShowHintChanged(m); break;
    default: DefaultHandler(m); break;
  }
}

void TControl::DefaultHandler(TMessage& m) { m.Result = 0; }

void TControl::InvalidateArea(const TRect& formRect) {
  if (TCustomForm* form = ParentForm()) form->InvalidateFormRect(formRect);
}

void TControl::Invalidate() {
  TCustomForm* form = ParentForm();
  if (!form) return;
  if (form == this) {
    form->InvalidateFormRect(Rect(0, 0, width_, height_));
    return;
  }
  const TPoint o = FormOrigin();
  form->InvalidateFormRect(Bounds(o.X, o.Y, width_, height_));
}

void TControl::Update() {
  if (TCustomForm* form = ParentForm()) {
    // Paints whatever is pending on the whole form, not just this control's area.
    if (form->Showing()) form->PaintInvalid();
  }
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

bool TControl::MouseCapture() const { return Application().CaptureControl() == this; }

void TControl::SetMouseCapture(bool value) {
  if (value)
    Application().SetCaptureControl(this);
  else if (MouseCapture())
    Application().SetCaptureControl(nullptr);
}

// The end of controls_ is the top: PaintHandler draws from the front and ControlAtPos searches
// from the back.
void TControl::BringToFront() {
  if (!parent_) return;
  auto& list = parent_->controls_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.push_back(this);
  Invalidate();
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::DoMouseDown(TMessage& m, TMouseButton button, TShiftState extra) {
  // The coordinates are signed 16-bit halves of LParam, so a captured drag past the left edge
  // gives negative values: a low word of 0xFFFB is x = -5.
  MouseDown(button, MouseShiftState(m.WParam) + extra, GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
}

void TControl::DoMouseUp(TMessage& m, TMouseButton button) {
  MouseUp(button, MouseShiftState(m.WParam), GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
}

void TControl::WMLButtonDown(TMessage& m) {
  if (controlStyle_.Contains(TControlStyleItem::csCaptureMouse)) SetMouseCapture(true);
  // Remembers that the press began here; WMLButtonUp turns it into a Click.
  if (controlStyle_.Contains(TControlStyleItem::csClickEvents)) controlState_.Include(TControlStateItem::csClicked);
  DoMouseDown(m, TMouseButton::mbLeft, {});
}

// The second press of a double click does not set csClicked, so its release gives a MouseUp but no
// further Click.
void TControl::WMLButtonDblClk(TMessage& m) {
  if (controlStyle_.Contains(TControlStyleItem::csCaptureMouse)) SetMouseCapture(true);
  if (controlStyle_.Contains(TControlStyleItem::csClickEvents)) DblClick();
  DoMouseDown(m, TMouseButton::mbLeft, {TShiftStateItem::ssDouble});
}

void TControl::WMLButtonUp(TMessage& m) {
  if (controlStyle_.Contains(TControlStyleItem::csCaptureMouse)) SetMouseCapture(false);
  if (controlState_.Contains(TControlStateItem::csClicked)) {
    // Cleared before Click runs, so that messages handled inside Click do not see the press as
    // still pending. A release outside the client area clears it too, without a Click.
    controlState_.Exclude(TControlStateItem::csClicked);
    if (ClientRect().Contains(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam))) Click();
  }
  DoMouseUp(m, TMouseButton::mbLeft);
}

void TControl::WMRButtonDown(TMessage& m) { DoMouseDown(m, TMouseButton::mbRight, {}); }

void TControl::WMRButtonUp(TMessage& m) {
  DoMouseUp(m, TMouseButton::mbRight);
  // The window system turns a released right button into a context-menu request.
  const TPoint screen = ClientToScreen({GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
  // A context-menu message carries screen coordinates, while the mouse message had the control's
  // own.
  Perform(WM_CONTEXTMENU, 0, MAKELPARAM(screen.X, screen.Y));
}

void TControl::WMMButtonDown(TMessage& m) { DoMouseDown(m, TMouseButton::mbMiddle, {}); }
void TControl::WMMButtonUp(TMessage& m) { DoMouseUp(m, TMouseButton::mbMiddle); }

void TControl::WMMouseMove(TMessage& m) {
  MouseMove(MouseShiftState(m.WParam), GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
}

void TControl::WMContextMenu(TMessage& m) { DefaultHandler(m); }

void TControl::CMEnabledChanged(TMessage&) {
  // A control disabled in the middle of a drag must not go on receiving the mouse.
  if (!enabled_ && MouseCapture()) SetMouseCapture(false);
  Invalidate();
}

void TControl::CMVisibleChanged(TMessage&) {}
void TControl::CMFontChanged(TMessage&) { Invalidate(); }
void TControl::CMColorChanged(TMessage&) { Invalidate(); }
void TControl::CMTextChanged(TMessage&) {}
void TControl::CMMouseEnter(TMessage&) {}
void TControl::CMMouseLeave(TMessage&) {}

void TControl::CMParentFontChanged(TMessage&) {
  if (!parentFont_ || !parent_) return;
  // Assigning reports a change through FontChanged, which clears parentFont_; the next line
  // restores it so that later changes of the parent still arrive.
  font_.Assign(parent_->font_);
  parentFont_ = true;
}

void TControl::CMParentColorChanged(TMessage&) {
  if (!parentColor_ || !parent_) return;
  // SetColor clears parentColor_ as for a direct change, hence the restore below. It also sends
  // CM_COLORCHANGED, which carries the colour on to this control's own children.
  SetColor(parent_->color_);
  parentColor_ = true;
}

void TControl::CMParentShowHintChanged(TMessage&) {
  if (!parentShowHint_ || !parent_) return;
  SetShowHint(parent_->showHint_);
  parentShowHint_ = true;
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {
  // The window procedure captures this, so the destructor has to give the handle back.
  handle_ = AllocateHWnd([this](TMessage& m) { WndProc(m); }, this);
}

// Children are freed by parentage, whoever owns them. Each one leaves its owner's list in the
// TComponent destructor, so the owner does not delete it a second time.
TWinControl::~TWinControl() {
  while (!controls_.empty()) {
    TControl* c = controls_.back();
    delete c;  // leaves controls_ in its destructor
  }
  DeallocateHWnd(handle_);
}

TRect TWinControl::ClientRect() const {
  return scrollBars_ ? scrollBars_->ClientRect(Width(), Height()) : TControl::ClientRect();
}

// The bars are created on first use; until then ClientRect and WndProc skip them.
TWindowScrollBars& TWinControl::EnsureScrollBars() {
  if (!scrollBars_) scrollBars_ = std::make_unique<TWindowScrollBars>(this);
  return *scrollBars_;
}

// Does not detach the control from an earlier parent; SetParent does that first. The new control
// goes on top.
void TWinControl::InsertControl(TControl* c) {
  controls_.push_back(c);
  c->parent_ = this;
}

void TWinControl::RemoveControl(TControl* c) {
  // The area is measured and the form told while the control is still linked, since FormOrigin
  // walks up through parent_.
  const TPoint o = c->FormOrigin();
  const TRect area = Bounds(o.X, o.Y, c->width_, c->height_);
  if (TCustomForm* form = ParentForm()) {
    form->ControlRemoved(c);
    if (c->visible_) form->InvalidateFormRect(area);
  }
  controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
  c->parent_ = nullptr;
}

// Takes a point in this control's coordinates and looks at direct children only, topmost first.
// With allowDisabled false a disabled child is passed over, so an enabled one beneath it can be
// found.
TControl* TWinControl::ControlAtPos(TPoint p, bool allowDisabled) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (c->visible_ && (c->enabled_ || allowDisabled) && c->BoundsRect().Contains(p)) return c;
  }
  return nullptr;
}

bool TWinControl::Focused() const {
  const TCustomForm* form = ParentForm();
  return form && form->ActiveControl() == this;
}

// Focused only says that this is its form's active control, which can hold while another form is
// in use; the keyboard also needs the form to be active.
bool TWinControl::HasKeyboard() const { return Focused() && ParentForm()->Active(); }

bool TWinControl::CanFocus() const {
  const TCustomForm* form = ParentForm();
  if (!form) return false;
  // One hidden or disabled ancestor is enough to refuse the focus.
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

void TWinControl::SetFocus() {
  TCustomForm* form = ParentForm();
  // A form asking for the focus itself is expressed as having no focused control.
  if (form && CanFocus()) form->SetFocusedControl(form == this ? nullptr : this);
}

void TWinControl::SetCtl3D(bool value) {
  if (ctl3D_ == value) return;
  ctl3D_ = value;
  parentCtl3D_ = false;
  Perform(CM_CTL3DCHANGED);
}

void TWinControl::NotifyChildren(std::uint32_t msg) {
  // Works on a copy, because a handler that reparents or reorders a child changes controls_ during
  // the loop.
  const std::vector<TControl*> children = controls_;
  for (TControl* c : children) c->Perform(msg);
}

void TWinControl::WndProc(TMessage& m) {
  // Presses and drags on a scroll bar belong to the bar, never to the control's own handlers.
  if (scrollBars_ && (scrollBars_->MouseMessage(m) || scrollBars_->TimerMessage(m))) return;
  switch (m.Msg) {
    case WM_PAINT: WMPaint(m); break;
    case WM_ERASEBKGND: WMEraseBkgnd(m); break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: WMKeyDown(m); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: WMKeyUp(m); break;
    case WM_CHAR: WMChar(m); break;
    case WM_IME_COMPOSITION: WMIMEComposition(m); break;
    case WM_SETFOCUS: WMSetFocus(m); break;
    case WM_KILLFOCUS: WMKillFocus(m); break;
    case CM_ENTER: CMEnter(m); break;
    case CM_EXIT: CMExit(m); break;
    case CM_CTL3DCHANGED: CMCtl3DChanged(m); break;
    default: TControl::WndProc(m); break;
  }
}

void TWinControl::CMFontChanged(TMessage& m) {
  TControl::CMFontChanged(m);
  // A child still following its parent copies the font, which sends CM_FONTCHANGED to it and so
  // reaches the next level; a child with its own font stops the change there.
  NotifyChildren(CM_PARENTFONTCHANGED);
}

void TWinControl::CMColorChanged(TMessage& m) {
  TControl::CMColorChanged(m);
  NotifyChildren(CM_PARENTCOLORCHANGED);
}

void TWinControl::CMShowHintChangedChildren() { NotifyChildren(CM_PARENTSHOWHINTCHANGED); }

void TWinControl::PaintHandler(DeviceContext& dc) {
  PaintWindow(dc);
  for (TControl* c : controls_) {
    // Windowed children are skipped here; only the others are drawn through their parent's
    // context.
    if (!c->Visible() || dynamic_cast<TWinControl*>(c)) continue;
    const int saved = dc.SaveDC();
    const TPoint vo = dc.GetViewportOrg();
    // Moves the origin to the child's corner, so it paints from (0, 0): with the origin at (100,
    // 50), a child at (10, 5) gets (110, 55). The saved state is restored afterwards, so neither
    // origin nor clipping carries over to the next child.
    dc.SetViewportOrg(vo.X + c->Left(), vo.Y + c->Top());
    dc.IntersectClipRect(0, 0, c->Width(), c->Height());
    c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(&dc));
    dc.RestoreDC(saved);
  }
}

void TWinControl::PaintWindow(DeviceContext&) {}

void TWinControl::WMPaint(TMessage& m) {
  // The message carries a pointer to a DeviceContext in WParam; without one nothing is painted.
  if (m.WParam) PaintHandler(*reinterpret_cast<DeviceContext*>(m.WParam));
}

void TWinControl::WMEraseBkgnd(TMessage& m) {
  if (m.WParam)
    reinterpret_cast<DeviceContext*>(m.WParam)->FillRect(ClientRect(), {TBrushStyle::bsSolid, Color()});
  m.Result = 1;
}

// Returns true when the key was used up. A form with KeyPreview sees it first, and a handler uses
// it up by setting key to 0. Any other replacement is written back to the message, so WMKeyDown
// acts on the new key.
bool TWinControl::DoKeyDown(TMessage& m) {
  TCustomForm* form = ParentForm();
  if (form && form != this && form->KeyPreview() && form->DoKeyDown(m)) return true;
  auto key = static_cast<std::uint16_t>(m.WParam);
  KeyDown(key, KeyboardShiftState());
  if (key == 0) return true;
  m.WParam = key;
  return false;
}

void TWinControl::WMKeyDown(TMessage& m) {
  if (DoKeyDown(m)) return;
  const auto key = static_cast<std::uint16_t>(m.WParam);
  TCustomForm* form = ParentForm();
  // Tab moves the focus, backwards with Shift, unless the control wants the key itself or Ctrl is
  // held.
  if (key == VK_TAB && form && !WantsKey(VK_TAB) &&
      !KeyboardShiftState().Contains(TShiftStateItem::ssCtrl)) {
    form->SelectNext(this, !KeyboardShiftState().Contains(TShiftStateItem::ssShift));
    return;
  }
  // Esc that nothing took cancels a dialog, as its Cancel or Close button does.
  if (key == VK_ESCAPE && form && form->Modal() && KeyboardShiftState().Empty()) {
    form->Close();
    return;
  }
  DefaultHandler(m);
}

void TWinControl::WMKeyUp(TMessage& m) {
  TCustomForm* form = ParentForm();
  if (form && form != this && form->KeyPreview()) {
    auto key = static_cast<std::uint16_t>(m.WParam);
    form->KeyUp(key, KeyboardShiftState());
    if (key == 0) return;
  }
  auto key = static_cast<std::uint16_t>(m.WParam);
  KeyUp(key, KeyboardShiftState());
  if (key == 0) return;
  DefaultHandler(m);
}

void TWinControl::WMChar(TMessage& m) {
  TCustomForm* form = ParentForm();
  auto ch = static_cast<char>(m.WParam);
  if (form && form != this && form->KeyPreview()) {
    // The form and the control work on the same ch, so the form can swallow a character with 0 or
    // hand on another one.
    form->KeyPress(ch);
    if (ch == 0) return;
  }
  KeyPress(ch);
  if (ch == 0) return;
  // Going through unsigned char keeps bytes from 0x80 up positive: 0xE9 stays 233 instead of being
  // sign-extended where char is signed.
  m.WParam = static_cast<unsigned char>(ch);
  DefaultHandler(m);
}

void TWinControl::WMIMEComposition(TMessage& m) {
  // Only finished text is taken; messages about a composition still in progress are ignored.
  if ((m.LParam & GCS_RESULTSTR) == 0) return;
  std::u16string refused;
  const AnsiString bytes = WideToAnsiKeeping(Application().CompositionText(m.WParam), refused);
  // Each byte goes through the normal WM_CHAR path, key preview and OnKeyPress included, so a
  // character of two bytes arrives as two messages.
  for (const char ch : bytes) Perform(WM_CHAR, static_cast<unsigned char>(ch), 0);
  if (!refused.empty()) TextRefused(refused);
}

void TWinControl::TextRefused(const std::u16string&) {}

void TWinControl::KeyDown(std::uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(std::uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

bool TWinControl::WantsKey(std::uint16_t) const { return false; }

void TWinControl::WMSetFocus(TMessage& m) { DefaultHandler(m); }
void TWinControl::WMKillFocus(TMessage& m) { DefaultHandler(m); }
void TWinControl::CMEnter(TMessage&) { DoEnter(); }
void TWinControl::CMExit(TMessage&) { DoExit(); }

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::CMCtl3DChanged(TMessage&) { Invalidate(); }

// ---- TControlCanvas ----

TControlCanvas::~TControlCanvas() { Application().UnregisterCanvas(this); }

void TControlCanvas::CreateHandle() {
  TCustomForm* form = control_ ? control_->ParentForm() : nullptr;
  // Without a form there is nothing to draw on, and the canvas stays without a handle.
  if (!form) return;
  own_ = form->MakeControlDC(control_);
  dc_ = own_.get();
  Application().RegisterCanvas(this);
}

void TControlCanvas::FreeHandle() {
  // dc_ may point to a context lent through SetHandle, which is not this canvas's to drop; only
  // its own is cleared, before own_ frees it.
  if (dc_ == own_.get()) dc_ = nullptr;
  own_.reset();
}

// ---- TCustomControl ----

TCustomControl::TCustomControl(TComponent* owner)
    : TWinControl(owner), canvas_(std::make_unique<TControlCanvas>(this)) {}

TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintWindow(DeviceContext& dc) {
  // The canvas gives up its own context, borrows the painter's for the length of Paint and then
  // lets go of it, so that no pointer to dc is kept after this call.
  canvas_->FreeHandle();
  canvas_->SetHandle(&dc);
  Paint();
  canvas_->SetHandle(nullptr);
}

}  // namespace pw
