// Forms: the back buffer and its repainting, focus and tab order, showing, modal runs and
// closing.
#include "platform/ui/form.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "platform/ui/application.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/scroll_bar.h"

namespace pw {

namespace {
// Holds a form's pixels, focus, scroll offset and life cycle together. Invalidated rectangles
// gather in invalid_, PaintInvalid redraws them into buffer_ one window at a time, and the areas
// drawn gather in present_ until TakePresentRegion hands them over. Scrolling moves the child
// controls themselves, with ScrollTo storing the positions and UpdateScrollBars deciding which
// bars show. Closing asks CloseQuery, then DoClose, then carries out the action; for a modal form
// Close just sets modalResult_, and the loop in ShowModal asks those questions.
constexpr int kFormScrollLine = 16;  // pixels an arrow of a form's bar scrolls

// The form's whole area: the client area and the bars beside it.
TRect WholeArea(const TControl& form) { return Rect(0, 0, form.Width(), form.Height()); }
}  // namespace

// Climbs to the topmost ancestor and casts that, so the result is null for a null control and for
// one whose root is not a form. A form without a parent gives itself.
TCustomForm* GetParentForm(const TControl* control) {
  const TControl* c = control;
  while (c && c->Parent()) c = c->Parent();
  return c ? dynamic_cast<TCustomForm*>(const_cast<TControl*>(c)) : nullptr;
}

// ---- the form's own scroll bars ----

void TFormScrollBar::SetVisible(bool value) {
  if (visible_ == value) return;
  // This is a permission: UpdateScrollBars still shows the bar only when the content needs it.
  visible_ = value;
  form_->UpdateScrollBars();
}

// Hands the other bar's position along unchanged so that one axis moves. ScrollTo limits the
// value, so Position() may differ from what was asked.
void TFormScrollBar::SetPosition(int value) {
  if (kind_ == SB_HORZ)
    form_->ScrollTo(value, form_->vertScrollBar_.position_);
  else
    form_->ScrollTo(form_->horzScrollBar_.position_, value);
}

// Asks the window's bars, not visible_, which can be true while the content fits. Until
// UpdateScrollBars has first needed a bar there may be no bars object, and the answer is false.
bool TFormScrollBar::IsScrollBarVisible() const {
  const TWindowScrollBars* bars = form_->WindowScrollBars();
  return bars != nullptr && bars->Shown(kind_);
}

void TCustomForm::UpdateScrollBars() {
  // ScrollTo below moves the controls; a call that comes back here meanwhile returns at once and
  // does not measure half-moved controls.
  if (updatingScrollBars_) return;
  updatingScrollBars_ = true;
  // The content's extent counts from the unscrolled origin: the controls stand moved by the
  // positions.
  int right = 0, bottom = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    const TControl* c = Controls(i);
    if (!c->Visible()) continue;
    // Adding the position undoes the scrolling: a control placed at 100 and scrolled by 50 has
    // Left 50, and 50 + width 80 + 50 gives 180, as before the scroll.
    right = std::max(right, c->Left() + c->Width() + horzScrollBar_.position_);
    bottom = std::max(bottom, c->Top() + c->Height() + vertScrollBar_.position_);
  }
  horzScrollBar_.range_ = right;
  vertScrollBar_.range_ = bottom;
  // Each bar takes room from the other's side, so a bar may be needed only once the other shows.
  bool vert = vertScrollBar_.visible_ && bottom > Height();
  // Suppose bars 16 thick on a form 200 by 100. Content 195 by 120 needs the vertical bar, which
  // leaves 184 across, so the horizontal one shows too. The next line covers the opposite case; no
  // third test is needed, as horz is already true there.
  const bool horz = horzScrollBar_.visible_ && right > Width() - (vert ? kScrollBarSize : 0);
  if (horz && !vert) vert = vertScrollBar_.visible_ && bottom > Height() - kScrollBarSize;
  // A form that has needed no bar gets no bars object, but once one exists it must be updated even
  // when both bars go away.
  if (horz || vert || WindowScrollBars() != nullptr) {
    TWindowScrollBars& bars = EnsureScrollBars();
    // A bar coming or going changes the client area as well as its own strip, so the whole form is
    // redrawn.
    if (bars.Shown(SB_HORZ) != horz || bars.Shown(SB_VERT) != vert) InvalidateFormRect(WholeArea(*this));
    bars.Show(SB_HORZ, horz);
    bars.Show(SB_VERT, vert);
  }
  // Applies the old positions to the new ranges: after the content shrinks or the form grows they
  // may be too far, and a bar no longer shown goes back to 0.
  ScrollTo(horzScrollBar_.position_, vertScrollBar_.position_);
  updatingScrollBars_ = false;
}

void TCustomForm::ScrollTo(int horz, int vert) {
  const TRect client = ClientRect();
  const auto keep = [&](const TFormScrollBar& bar, int value, int room) {
    // With range 500 and room 200 the position stays within 0 to 300. The inner max keeps the
    // upper limit from falling below 0, which std::clamp does not allow. Without a shown bar the
    // content returns to its origin.
    return bar.IsScrollBarVisible() ? std::clamp(value, 0, std::max(0, bar.range_ - room)) : 0;
  };
  horz = keep(horzScrollBar_, horz, client.Width());
  vert = keep(vertScrollBar_, vert, client.Height());
  // Old minus new, so scrolling from 0 to 30 gives -30 and the controls move left or up.
  const int dx = horzScrollBar_.position_ - horz, dy = vertScrollBar_.position_ - vert;
  horzScrollBar_.position_ = horz;
  vertScrollBar_.position_ = vert;
  if (dx != 0 || dy != 0) {
    for (int i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      c->SetBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
    }
    InvalidateFormRect(client);
  }
  TWindowScrollBars* bars = WindowScrollBars();
  if (bars == nullptr) return;
  for (const TFormScrollBar* bar : {&horzScrollBar_, &vertScrollBar_}) {
    if (!bar->IsScrollBarVisible()) continue;
    TScrollInfo info;
    // nMax names the last pixel, not the count: range 500 gives 499, and with a page of 200 the
    // furthest position is 499 - 200 + 1 = 300, the same limit as above.
    info.nMax = bar->range_ - 1;
    info.nPage = static_cast<unsigned>(bar->kind_ == SB_HORZ ? client.Width() : client.Height());
    info.nPos = bar->position_;
    bars->SetInfo(bar->kind_, info, true);
  }
}

void TCustomForm::ScrollInView(const TControl* control) {
  if (control == nullptr || control == this) return;
  // Only a control on this form; its place is in the client area's coordinates.
  const TControl* top = control;
  while (top->Parent() != nullptr && top->Parent() != this) top = top->Parent();
  // Leaves controls of other forms, and those without a parent, alone.
  if (top->Parent() != this) return;
  const TPoint o = control->FormOrigin();
  const TRect client = ClientRect();
  // Gives the distance to scroll along one axis. With room 200, a control at 180 of length 50
  // gives 30, one at -20 gives -20, and one at 50 of length 20 gives 0.
  const auto shift = [](int start, int length, int room) {
    if (start < 0 || length > room) return start;  // its start edge comes first
    return start + length > room ? start + length - room : 0;
  };
  ScrollTo(horzScrollBar_.position_ + shift(o.X, control->Width(), client.Width()),
           vertScrollBar_.position_ + shift(o.Y, control->Height(), client.Height()));
}

void TCustomForm::WMScroll(TMessage& m, TFormScrollBar& bar) {
  const TRect client = ClientRect();
  const int page = bar.kind_ == SB_HORZ ? client.Width() : client.Height();
  const int pos = bar.position_;
  // The high word carries the thumb's position, the low word the scroll code. The steps below may
  // overshoot either end, since ScrollTo limits them.
  const int thumb = static_cast<int>((m.WParam >> 16) & 0xFFFF);
  switch (static_cast<int>(m.WParam & 0xFFFF)) {
    case SB_LINEUP: bar.SetPosition(pos - kFormScrollLine); break;
    case SB_LINEDOWN: bar.SetPosition(pos + kFormScrollLine); break;
    case SB_PAGEUP: bar.SetPosition(pos - page); break;
    case SB_PAGEDOWN: bar.SetPosition(pos + page); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: bar.SetPosition(thumb); break;
    case SB_TOP: bar.SetPosition(0); break;
    // The range lies past the last position; ScrollTo cuts it to range less page.
    case SB_BOTTOM: bar.SetPosition(bar.range_); break;
    default: break;
  }
}

void TCustomForm::WMMouseWheel(TMessage& m) {
  // The wheel scrolls the form when a control under the pointer did not use it: the vertical
  // bar when shown, else the horizontal one.
  TFormScrollBar& bar = vertScrollBar_.IsScrollBarVisible() ? vertScrollBar_ : horzScrollBar_;
  if (!bar.IsScrollBarVisible()) {
    TWinControl::WndProc(m);
    return;
  }
  // The signed cast keeps the direction: a high word of 0xFF88 is -120, not 65416.
  const int delta = static_cast<std::int16_t>((m.WParam >> 16) & 0xFFFF);
  // A positive delta lowers the position, moving towards the top. Multiplying before dividing
  // keeps part notches: a delta of 40 divided by 120 first would give 0.
  bar.SetPosition(bar.position_ - delta * kWheelLines * kFormScrollLine / WHEEL_DELTA);
  m.Result = 1;
}

TCustomForm::TCustomForm(TComponent* owner)
    : TWinControl(owner),
      canvas_(std::make_unique<TControlCanvas>(this)),
      horzScrollBar_(this, SB_HORZ),
      vertScrollBar_(this, SB_VERT) {
  SetVisible(false);
  SetColor(clBtnFace);
  SetBounds(0, 0, 320, 240);
  // SetBounds makes the buffer only when the size differs from what the base class set, so it is
  // made here in either case.
  ResizeBuffer();
  Application().AddForm(this);
}

// The form leaves the modal stack and loses its window while its members still exist; the canvas,
// which was built on this form, goes before the base class is destroyed.
TCustomForm::~TCustomForm() {
  if (modal_) Application().PopModal(this);
  if (windowCreated_) Application().Backend().DestroyWindow(*this);
  Application().RemoveForm(this);
  canvas_.reset();
}

void TCustomForm::SetBounds(int left, int top, int width, int height) {
  // Must be compared before the base class stores the new size. A plain move keeps the buffer and
  // its pixels.
  const bool resized = width != Width() || height != Height();
  TWinControl::SetBounds(left, top, width, height);
  if (resized) ResizeBuffer();
  if (windowCreated_) Application().Backend().MoveWindow(*this);
}

void TCustomForm::WindowMoved(int left, int top, int width, int height) {
  const bool created = windowCreated_;
  // With the flag off, SetBounds does not send MoveWindow back to the backend that reported the
  // change. A new size still rebuilds the buffer.
  windowCreated_ = false;  // the window is already where the backend says
  SetBounds(left, top, width, height);
  windowCreated_ = created;
}

void TCustomForm::SetText(const AnsiString& value) {
  TWinControl::SetText(value);
  if (windowCreated_) Application().Backend().SetTitle(*this, value);
}

void TCustomForm::ResizeBuffer() {
  // At least one pixel each way, so that a form of zero size still has a surface.
  buffer_.SetSize(std::max(1, Width()), std::max(1, Height()));
  // Replaces the old region rather than adding to it, since its rectangles may lie outside the new
  // size.
  invalid_ = TRegion(WholeArea(*this));
}

void TCustomForm::InvalidateFormRect(const TRect& r) {
  const TRect clipped = r.Intersect(WholeArea(*this));
  // A rectangle wholly outside the form leaves the region as it was and causes no repaint.
  if (!clipped.IsEmpty()) invalid_ = invalid_.Union(TRegion(clipped));
}

// A hidden form keeps its invalid region until it is visible again.
bool TCustomForm::NeedsPaint() const { return Visible() && !invalid_.IsEmpty(); }

// Starts from the control's full rectangle and climbs to the form, cutting at each parent to its
// client area and taking away windowed siblings that come later in the control order, which lie
// above.
TRegion TCustomForm::VisibleRegion(const TControl* control) const {
  if (control == this) return TRegion(WholeArea(*this));
  const TPoint o = control->FormOrigin();
  TRegion r(Bounds(o.X, o.Y, control->Width(), control->Height()));
  const TControl* child = control;
  for (const TWinControl* p = control->Parent(); p; child = p, p = p->Parent()) {
    // A hidden control or ancestor below the form gives an empty region. The form's own visibility
    // is not tested, which lets PaintTo draw a hidden form.
    if (!child->Visible()) return {};
    const TPoint po = p->FormOrigin();
    const TRect client = p->ClientRect();
    r = r.Intersect(TRegion(client.Offset(po.X, po.Y)));
    bool above = false;
    for (int i = 0; i < p->ControlCount(); ++i) {
      const TControl* s = p->Controls(i);
      if (s == child) {
        above = true;
        continue;
      }
      // Siblings without a window take nothing away: PaintTree gives them no turn of their own.
      if (above && s->Visible() && dynamic_cast<const TWinControl*>(s)) {
        const TPoint so = s->FormOrigin();
        r = r.Subtract(TRegion(Bounds(so.X, so.Y, s->Width(), s->Height())));
      }
    }
    if (p == this) return r;
  }
  return {};  // not on this form
}

std::unique_ptr<DeviceContext> TCustomForm::MakeControlDC(const TControl* control) {
  auto dc = std::make_unique<DeviceContext>(buffer_.Surface());
  const TRegion visible = VisibleRegion(control);
  dc->SetWindowArea(control == this ? TPoint{0, 0} : control->FormOrigin(), visible);
  // The caller draws straight into the buffer, outside PaintInvalid, so the whole visible area is
  // counted as drawn in advance.
  present_ = present_.Union(visible);
  return dc;
}

TRegion TCustomForm::TakePresentRegion() {
  TRegion r;
  std::swap(r, present_);
  return r;
}

void TCustomForm::PaintTree(TWinControl* window, const TRegion& area, TBitmap& target) {
  const TRegion visible = VisibleRegion(window).Intersect(area);
  if (visible.IsEmpty()) return;
  // What is left for the window itself once its visible child windows are taken out, so that its
  // background does not overwrite theirs.
  TRegion own = visible;
  std::vector<TWinControl*> children;
  for (int i = 0; i < window->ControlCount(); ++i) {
    auto* w = dynamic_cast<TWinControl*>(window->Controls(i));
    if (!w || !w->Visible()) continue;
    children.push_back(w);
    const TPoint o = w->FormOrigin();
    own = own.Subtract(TRegion(Bounds(o.X, o.Y, w->Width(), w->Height())));
  }
  // A window wholly covered by its children gets no paint messages, but the children are still
  // visited below.
  if (!own.IsEmpty()) {
    DeviceContext dc(target.Surface());
    dc.SetWindowArea(window == this ? TPoint{0, 0} : window->FormOrigin(), own);
    // Saving and restoring around the erase keeps the settings its handler changes out of
    // WM_PAINT. The context is local, so handlers must not keep the pointer.
    const int saved = dc.SaveDC();
    window->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc));
    dc.RestoreDC(saved);
    const int painted = dc.SaveDC();
    window->Perform(WM_PAINT, reinterpret_cast<WPARAM>(&dc));
    dc.RestoreDC(painted);
    if (const TWindowScrollBars* bars = window->WindowScrollBars()) bars->Paint(dc);
  }
  for (TWinControl* w : children) PaintTree(w, area, target);
}

void TCustomForm::PaintInvalid() {
  if (invalid_.IsEmpty() || !Visible()) return;
  // Comes before the region is taken, because bars that change or controls that move invalidate
  // more of the form, which then belongs to this pass.
  UpdateScrollBars();
  TRegion area;
  // Emptied before painting, so that whatever a paint handler invalidates waits for the next pass
  // and is not lost.
  std::swap(area, invalid_);
  PaintTree(this, area, buffer_);
  present_ = present_.Union(area);
}

void TCustomForm::PaintTo(TBitmap& target) {
  target.SetSize(std::max(1, Width()), std::max(1, Height()));
  UpdateScrollBars();
  // Draws into the target alone: the painted area is neither taken out of invalid_ nor added to
  // present_.
  PaintTree(this, TRegion(WholeArea(*this)), target);
}

void TCustomForm::PaintWindow(DeviceContext& dc) {
  if (!OnPaint) return;
  // The canvas lets go of a context it may hold from earlier drawing, borrows this one for the
  // handler, and drops it afterwards because it ends with the paint.
  canvas_->FreeHandle();
  canvas_->SetHandle(&dc);
  OnPaint(this);
  canvas_->SetHandle(nullptr);
}

void TCustomForm::CMVisibleChanged(TMessage& m) {
  TWinControl::CMVisibleChanged(m);
  if (windowCreated_) Application().Backend().ShowWindow(*this, Visible());
}

// Lists a parent's windows by TabOrder, following each with its own children. Negative orders sort
// last in control order: orders 1, 0, -1 give the second, the first, the third. Hidden and
// disabled windows are included; SelectNext filters them.
std::vector<TWinControl*> TCustomForm::TabOrderList() const {
  std::vector<TWinControl*> list;
  std::function<void(const TWinControl*)> walk = [&](const TWinControl* parent) {
    std::vector<std::pair<int, TWinControl*>> kids;
    for (int i = 0; i < parent->ControlCount(); ++i)
      if (auto* w = dynamic_cast<TWinControl*>(parent->Controls(i)))
        kids.emplace_back(w->TabOrder() < 0 ? 1000000 + i : w->TabOrder(), w);
    std::stable_sort(kids.begin(), kids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& k : kids) {
      list.push_back(k.second);
      walk(k.second);
    }
  };
  walk(this);
  return list;
}

void TCustomForm::SelectNext(TWinControl* current, bool forward) {
  std::vector<TWinControl*> stops;
  for (TWinControl* w : TabOrderList())
    if (w->TabStop() && w->CanFocus()) stops.push_back(w);
  if (stops.empty()) return;
  // Wraps at both ends: of three stops, forward from 2 gives (2 + 1) % 3 = 0 and back from 0 gives
  // (0 + 3 - 1) % 3 = 2. Adding the size first keeps the unsigned index from going below zero. A
  // current that is no stop starts at the first or last.
  auto it = std::find(stops.begin(), stops.end(), current);
  std::size_t index;
  if (it == stops.end())
    index = forward ? 0 : stops.size() - 1;
  else if (forward)
    index = (static_cast<std::size_t>(it - stops.begin()) + 1) % stops.size();
  else
    index = (static_cast<std::size_t>(it - stops.begin()) + stops.size() - 1) % stops.size();
  SetFocusedControl(stops[index]);
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control && (control == this || GetParentForm(control) != this)) return;
  // Before the form shows, CanFocus is not asked, so the first focus can be chosen in advance.
  // Null clears the focus.
  if (Showing() && control && !control->CanFocus()) return;
  SetFocusedControl(control);
}

void TCustomForm::SetFocusedControl(TWinControl* control) {
  if (activeControl_ == control) return;
  TWinControl* old = activeControl_;
  // Set before the messages go out, so that handlers see the new control and a focus change made
  // inside CM_EXIT can be noticed below.
  activeControl_ = control;
  if (old) {
    old->Perform(CM_EXIT);
    if (activeControl_ != control) return;  // the exit handler moved the focus itself
    old->Perform(WM_KILLFOCUS, control ? control->Handle() : 0);
  }
  if (control) {
    control->Perform(CM_ENTER);
    control->Perform(WM_SETFOCUS, old ? old->Handle() : 0);
    // The focused control is brought into sight, as a tab into a part scrolled away shows it.
    if (activeControl_ == control) ScrollInView(control);
  }
}

void TCustomForm::ControlRemoved(TControl* control) {
  // Climbs from the focused control, so removing a container that holds it clears the focus too.
  // No exit messages are sent.
  for (TControl* c = activeControl_; c; c = c->Parent())
    if (c == control) {
      activeControl_ = nullptr;
      break;
    }
}

void TCustomForm::Activate(bool active) {
  // Repeated reports of the same state raise no second OnActivate or OnDeactivate.
  if (active_ == active) return;
  active_ = active;
  // The focused control shows the caret only while its form is the active one.
  if (activeControl_) activeControl_->Invalidate();
  if (active) {
    Application().SetActiveForm(this);
    if (OnActivate) OnActivate(this);
  } else if (OnDeactivate) {
    OnDeactivate(this);
  }
}

void TCustomForm::Show() { DoShow(true); }

void TCustomForm::ShowNoActivate() { DoShow(false); }

void TCustomForm::DoShow(bool activate) {
  TWindowBackend& backend = Application().Backend();
  if (!windowCreated_) {
    if (position_ == TPosition::poScreenCenter) {
      const TSize screen = backend.ScreenSize();
      // Centred when the window is first made, so a later Show keeps the form where it is. On a
      // 1280 by 1024 screen, 320 by 240 lands at 480, 392.
      SetBounds((screen.cx - Width()) / 2, (screen.cy - Height()) / 2, Width(), Height());
    }
    backend.CreateWindow(*this);
    // Set before SetVisible below, as CMVisibleChanged tells the backend nothing until there is a
    // window.
    windowCreated_ = true;
    backend.SetTitle(*this, Caption());
  }
  if (!Visible()) {
    SetVisible(true);
    invalid_ = TRegion(WholeArea(*this));
    if (OnShow) OnShow(this);
  }
  if (activate) Activate(true);
  // Comes after OnShow and OnActivate, so a control chosen by their handlers keeps the focus.
  if (!activeControl_) SelectNext(nullptr, true);
}

void TCustomForm::Hide() {
  if (!Visible()) return;
  SetVisible(false);
  Activate(false);
  // A hidden form is not the active one any more: the activation goes back to the main form,
  // as the window system gives the keyboard back to the window below.
  if (Application().ActiveForm() == this) {
    TCustomForm* main = Application().MainForm();
    if (main && main != this && main->Visible())
      main->Activate(true);
    else
      Application().SetActiveForm(nullptr);
  }
  if (OnHide) OnHide(this);
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}

void TCustomForm::Close() {
  if (modal_) {
    // ShowModal's loop sees the result and asks CloseQuery and DoClose; asking here as well would
    // ask twice.
    modalResult_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  const bool main = Application().MainForm() == this;
  // The default that OnClose may change: closing the main form ends the application, closing
  // another form hides it.
  TCloseAction action = main ? TCloseAction::caFree : TCloseAction::caHide;
  DoClose(action);
  switch (action) {
    case TCloseAction::caNone: break;
    case TCloseAction::caHide:
    case TCloseAction::caMinimize: Hide(); break;
    case TCloseAction::caFree:
      if (main)
        Application().Terminate();
      else
        Release();
      break;
  }
}

// Posted rather than deleted on the spot, because one of the form's own handlers may be running.
void TCustomForm::Release() { Application().PostMessage(Handle(), CM_RELEASE); }

TModalResult TCustomForm::ShowModal() {
  // Read before Show changes the active form, so that the activation can be given back.
  TCustomForm* previous = Application().ActiveForm();
  modalResult_ = mrNone;
  modal_ = true;
  Application().PushModal(this);
  // The destructor does the clean-up on every way out of the function, an exception from a handler
  // included.
  struct Restore {
    TCustomForm* form;
    TCustomForm* previous;
    ~Restore() {
      form->Hide();
      Application().PopModal(form);
      form->modal_ = false;
      if (previous && previous != form && previous->Visible()) {
        previous->Activate(true);
        // Without a window manager nobody else gives the keyboard back: it would go to
        // whatever window lies under the pointer.
        Application().Backend().FocusWindow(*previous);
      }
    }
  } restore{this, previous};
  Show();
  DialogShown(*this);
  for (;;) {
    // A result set before the loop waits (by the dialog service) ends the form at once.
    if (modalResult_ == mrNone) Application().HandleMessage();
    // Once the application is ending, the close handlers are not asked, so they cannot hold the
    // loop open.
    if (Application().Terminated()) {
      if (modalResult_ == mrNone) modalResult_ = mrCancel;
      break;
    }
    if (modalResult_ == mrNone) continue;
    TCloseAction action = TCloseAction::caHide;
    if (!CloseQuery()) {
      // A refused close clears the result; otherwise the loop would ask again at once without
      // handling messages.
      modalResult_ = mrNone;
      continue;
    }
    DoClose(action);
    if (action == TCloseAction::caNone) {
      modalResult_ = mrNone;
      continue;
    }
    break;
  }
  // The value is copied before Restore hides the form, so an OnHide handler cannot change what is
  // returned.
  return modalResult_;
}

void TCustomForm::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_CLOSE: Close(); return;
    case WM_ACTIVATE: Activate(m.WParam != 0); return;
    // No member may be touched after this, and the form must have been made with new.
    case CM_RELEASE: delete this; return;
    case WM_HSCROLL: WMScroll(m, horzScrollBar_); return;
    case WM_VSCROLL: WMScroll(m, vertScrollBar_); return;
    case WM_MOUSEWHEEL: WMMouseWheel(m); return;
    default: TWinControl::WndProc(m); return;
  }
}

}  // namespace pw
