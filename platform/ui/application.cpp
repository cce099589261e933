// The message queue, timers, routing of input and the loop.
#include "platform/ui/application.h"

#include <algorithm>
#include <chrono>

#include "platform/core/exception.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/form.h"
#include "platform/ui/window_handle.h"

namespace pw {

std::int64_t TSteadyClock::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TApplication& Application() {
  static TApplication app;
  return app;
}

// A backend and a clock are in place from the start, so the other methods use both without null
// checks.
TApplication::TApplication()
    : backend_(MakeHeadlessBackend()), steady_(std::make_unique<TSteadyClock>()), clock_(steady_.get()) {}

TApplication::~TApplication() = default;

// Hides the visible forms on the old backend, then creates each form's window on the new one.
// Visible forms are invalidated whole, because the new windows hold none of their earlier
// painting. The backend must not be null.
void TApplication::SetBackend(std::unique_ptr<TWindowBackend> backend) {
  for (TCustomForm* f : forms_)
    if (f->Visible()) backend_->ShowWindow(*f, false);
  backend_ = std::move(backend);
  for (TCustomForm* f : forms_) {
    backend_->CreateWindow(*f);
    backend_->SetTitle(*f, f->Caption());
    if (f->Visible()) {
      backend_->ShowWindow(*f, true);
      f->InvalidateFormRect(Rect(0, 0, f->Width(), f->Height()));
    }
  }
}

// Null returns to the built-in steady clock. The clock is held by plain pointer, so it must live
// as long as it is set here.
void TApplication::SetClock(TClock* clock) {
  const std::int64_t before = clock_->NowMs();
  clock_ = clock ? clock : steady_.get();
  // Timers keep their remaining time on the new clock.
  const std::int64_t now = clock_->NowMs();
  // With due 1500, the old clock at 1000 and the new one at 20, the timer becomes due at 520. An
  // overdue timer is due at once.
  for (auto& [key, t] : timers_) t.due = now + std::max<std::int64_t>(0, t.due - before);
}

// Handle 0 is accepted as a message for no particular window; a handle that is no window is
// refused, and nothing is queued.
bool TApplication::PostMessage(HWND hwnd, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd != 0 && !IsWindow(hwnd)) return false;
  queue_.push_back(TMsg{hwnd, msg, wParam, lParam, clock_->NowMs(), false});
  return true;
}

// Bypasses the queue: the message is delivered before this returns, ahead of posted ones, and
// neither OnMessage nor a filter sees it.
LRESULT TApplication::SendMessage(HWND hwnd, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
  TMessage m{msg, wParam, lParam, 0};
  DeliverMessage(hwnd, m);
  return m.Result;
}

// The true flag sends the message through RouteInput instead of straight to its window. The handle
// is not checked here; RouteInput drops input whose handle belongs to no form.
void TApplication::PostInput(HWND form, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
  queue_.push_back(TMsg{form, msg, wParam, lParam, clock_->NowMs(), true});
}

void TApplication::PostInputText(HWND form, std::u16string text) {
  if (text.empty()) return;
  // A message carries only numbers, so the text waits in compositions_ under a fresh id that
  // travels in wParam. The receiver fetches it with CompositionText while the message is being
  // routed.
  const WPARAM id = ++nextComposition_;
  compositions_[id] = std::move(text);
  PostInput(form, WM_IME_COMPOSITION, id, GCS_RESULTSTR);
}

std::u16string TApplication::CompositionText(WPARAM id) const {
  const auto it = compositions_.find(id);
  return it == compositions_.end() ? std::u16string() : it->second;
}

bool TApplication::PeekMessage(HWND hwnd, std::uint32_t first, std::uint32_t last) const {
  return std::any_of(queue_.begin(), queue_.end(), [&](const TMsg& msg) {
    return (hwnd == 0 || msg.hwnd == hwnd) && msg.message >= first && msg.message <= last;
  });
}

// The pointer leads into the queue itself, so use it at once: RemoveMessages or a ProcessMessage
// call can take the message away.
const TMsg* TApplication::FindMessage(HWND hwnd, std::uint32_t first, std::uint32_t last) const {
  for (const TMsg& msg : queue_)
    if ((hwnd == 0 || msg.hwnd == hwnd) && msg.message >= first && msg.message <= last) return &msg;
  return nullptr;
}

int TApplication::RemoveMessages(HWND hwnd, std::uint32_t first, std::uint32_t last) {
  const auto before = queue_.size();
  std::erase_if(queue_, [&](const TMsg& msg) {
    return (hwnd == 0 || msg.hwnd == hwnd) && msg.message >= first && msg.message <= last;
  });
  return static_cast<int>(before - queue_.size());
}

void TApplication::DispatchMessage(TMsg& msg) {
  if (msg.input) {
    RouteInput(msg);
    return;
  }
  if (msg.message == WM_QUIT) {
    // Only sets the flag; Run checks it before its next message, so whatever is still queued
    // behind WM_QUIT is left undone by Run.
    terminated_ = true;
    return;
  }
  TMessage m{msg.message, msg.wParam, msg.lParam, 0};
  DeliverMessage(msg.hwnd, m);
}

std::int16_t TApplication::GetKeyState(int vk) const {
  if (vk < 0 || vk > 255) return 0;
  // -32768 sets just the top bit of the 16, so a held key tests as negative. The low toggle bit is
  // never reported.
  return keys_[vk] ? static_cast<std::int16_t>(-32768) : 0;
}

void TApplication::SetKeyDown(int vk, bool down) {
  if (vk >= 0 && vk <= 255) keys_[vk] = down;
}

void TApplication::SetCaptureControl(TControl* control) {
  if (capture_ == control) return;
  TControl* old = capture_;
  // capture_ changes before the old holder is told, so its handler already finds the new state.
  capture_ = control;
  if (old) old->Perform(WM_CAPTURECHANGED, 0, 0);
  backend_->SetCapture(control ? control->ParentForm() : nullptr);
}

void TApplication::SetScreenCursor(TCursor cursor) {
  screenCursor_ = cursor;
  UpdateCursor(mouseControl_);
}

// The screen cursor wins over the control's own, and crArrow stands in when both are crDefault.
// The backend is called only when the outcome changes.
void TApplication::UpdateCursor(TControl* control) {
  TCursor c = screenCursor_;
  if (c == crDefault && control) c = control->Cursor();
  if (c == crDefault) c = crArrow;
  if (c != currentCursor_) {
    currentCursor_ = c;
    backend_->SetCursor(c);
  }
}

// The class library's rule: the control under the mouse hears enter and leave, except that
// while a control has the capture only the capturing control does.
void TApplication::UpdateMouseControl(TControl* control) {
  if (mouseControl_ == control) return;
  // Read once, so that leave and enter follow the same capture even if a leave handler changes it.
  // With A capturing, a move from A to B tells A it was left but does not tell B it was entered.
  TControl* capture = capture_;
  if (mouseControl_ && (!capture || mouseControl_ == capture)) mouseControl_->Perform(CM_MOUSELEAVE);
  mouseControl_ = control;
  if (mouseControl_ && (!capture || mouseControl_ == capture)) mouseControl_->Perform(CM_MOUSEENTER);
}

// Drops the pointers without sending the control any message, since it is already being destroyed.
// A pointer kept here would be used by the next mouse input.
void TApplication::ControlDestroyed(TControl* control) {
  if (capture_ == control) {
    capture_ = nullptr;
    backend_->SetCapture(nullptr);
  }
  if (mouseControl_ == control) mouseControl_ = nullptr;
  DragManager().ControlDestroyed(control);
}

// The set holds plain pointers that AfterMessage calls through, so a canvas must be unregistered
// before it is freed.
void TApplication::RegisterCanvas(TControlCanvas* canvas) { canvases_.insert(canvas); }
void TApplication::UnregisterCanvas(TControlCanvas* canvas) { canvases_.erase(canvas); }

// Goes down from the form one window at a time and returns the deepest control at p, which is in
// form coordinates. A control that is no TWinControl has no children to search and ends the
// descent.
TControl* FormControlAt(TCustomForm* form, TPoint p, bool allowDisabled) {
  TControl* c = form;
  for (;;) {
    auto* w = dynamic_cast<TWinControl*>(c);
    if (!w) return c;
    // Each step starts again from p: with p at (120, 80) and a window whose form origin is (100,
    // 50), local is (20, 30). The form's own origin counts as zero.
    const TPoint local{p.X - (w == form ? 0 : w->FormOrigin().X), p.Y - (w == form ? 0 : w->FormOrigin().Y)};
    // A point on a window's own scroll bars is the window's, whatever is scrolled under them.
    if (!w->ClientRect().Contains(local)) return c;
    TControl* child = w->ControlAtPos(local, allowDisabled);
    if (!child) return c;
    c = child;
  }
}

HWND WindowFromPoint(TPoint screen) {
  TApplication& app = Application();
  // Forms are tried from the last added to the first, but with the active form moved to the front.
  std::vector<TCustomForm*> order(app.Forms().rbegin(), app.Forms().rend());
  if (TCustomForm* active = app.ActiveForm()) {
    std::erase(order, active);
    order.insert(order.begin(), active);
  }
  for (TCustomForm* form : order) {
    if (!form->Visible()) continue;
    TPoint p = form->ScreenToClient(screen);
    if (!Rect(0, 0, form->Width(), form->Height()).Contains(p)) continue;
    TWinControl* window = form;
    for (;;) {
      TWinControl* inner = nullptr;
      // Topmost first, as the children are kept bottom to top.
      for (int i = window->ControlCount() - 1; i >= 0 && !inner; --i) {
        auto* child = dynamic_cast<TWinControl*>(window->Controls(i));
        // Disabled or hidden windows are passed over, so a sibling below them or the parent
        // answers instead. Controls without a window never count.
        if (child && child->Visible() && child->Enabled() && child->BoundsRect().Contains(p)) inner = child;
      }
      if (!inner) break;
      // Makes p relative to the window just entered: (50, 40) in the parent is (20, 30) in a child
      // at (30, 10).
      p = {p.X - inner->Left(), p.Y - inner->Top()};
      window = inner;
    }
    return window->Handle();
  }
  return 0;
}

bool TApplication::HelpCommand(std::uint16_t command, std::intptr_t data) {
  bool callHelp = true;
  bool result = false;
  if (OnHelp) result = OnHelp(command, data, callHelp);
  return result;
}

bool TApplication::HelpKeyword(const std::string& keyword) {
  // The number is the address of keyword's own characters, so a handler that needs the text after
  // the call must copy it.
  return HelpCommand(HELP_KEY, reinterpret_cast<std::intptr_t>(keyword.c_str()));
}

void TApplication::RouteInput(TMsg& msg) {
  // Typed text lives as long as its message is routed, whether a control takes it or not.
  struct ForgetText {
    std::map<WPARAM, std::u16string>& texts;
    const TMsg& msg;
    ~ForgetText() {
      if (msg.message == WM_IME_COMPOSITION) texts.erase(msg.wParam);
    }
  } forget{compositions_, msg};
  auto* form = dynamic_cast<TCustomForm*>(FindControl(msg.hwnd));
  if (!form) return;
  const bool mouse = (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) || msg.message == WM_MOUSELEAVE;
  const bool key = (msg.message >= WM_KEYDOWN && msg.message <= WM_SYSCHAR) || msg.message == WM_IME_COMPOSITION;
  // Key states are recorded before the modal and drag checks below, so GetKeyState stays right
  // even for keys that no control receives.
  if (key && (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)) SetKeyDown(static_cast<int>(msg.wParam), true);
  if (key && (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP)) SetKeyDown(static_cast<int>(msg.wParam), false);
  if (mouse) {
    if (msg.message == WM_MOUSELEAVE) {
      // Handled before the position is read, because this message carries none. While a control
      // has the capture, the mouse control stays as it was.
      if (!capture_) UpdateMouseControl(nullptr);
      return;
    }
    const TPoint p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    cursorPos_ = form->ClientToScreen(p);
    // Button states come from the flags sent with each mouse message, so they correct themselves
    // with the next one if a press or release was missed.
    SetKeyDown(VK_LBUTTON, msg.wParam & MK_LBUTTON);
    SetKeyDown(VK_RBUTTON, msg.wParam & MK_RBUTTON);
    const bool inside = Rect(0, 0, form->Width(), form->Height()).Contains(p);
    // Disabled controls are allowed here but not in the search for the target below, so one can
    // hear enter and leave without getting the clicks.
    UpdateMouseControl(inside ? FormControlAt(form, p, true) : nullptr);
    // While a control is dragged, the pointer moves and drops it; nothing else sees the mouse.
    if (DragManager().Dragging()) {
      if (msg.message == WM_MOUSEMOVE) DragManager().DragTo(cursorPos_);
      if (msg.message == WM_LBUTTONUP) DragManager().Drop(cursorPos_);
      return;
    }
    // A modal form takes all input; the others get none while it runs.
    if (ModalForm() && ModalForm() != form && msg.message != WM_MOUSEMOVE) return;
    // The capturing control gets the mouse even when the pointer is outside the form.
    TControl* target = capture_;
    if (!target) {
      // Mouse moves over a form behind the modal one come this far, so enter and leave still work
      // there, but the move itself is not delivered.
      if (!inside || (ModalForm() && ModalForm() != form)) return;
      target = FormControlAt(form, p, false);
    }
    UpdateCursor(target);
    if (msg.message == WM_MOUSEWHEEL) {
      // A control that does not scroll passes the wheel on to the one it lies in.
      for (TControl* c = target; c != nullptr; c = c->Parent()) {
        const TPoint local = c->ScreenToClient(cursorPos_);
        if (c->Perform(msg.message, msg.wParam, MAKELPARAM(local.X, local.Y)) != 0) break;
      }
      return;
    }
    // lParam is rewritten from form coordinates to the target's own: each control reads the
    // position as if its corner were (0, 0).
    const TPoint local = target->ScreenToClient(cursorPos_);
    target->Perform(msg.message, msg.wParam, MAKELPARAM(local.X, local.Y));
    return;
  }
  if (ModalForm() && ModalForm() != form) return;
  // During a drag Escape only cancels it; the focused control never sees that key press.
  if (key && msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && DragManager().Dragging()) {
    DragManager().Cancel();
    return;
  }
  if (key) {
    TWinControl* target = form->ActiveControl();
    if (!target) target = form;
    target->Perform(msg.message, msg.wParam, msg.lParam);
    return;
  }
  form->Perform(msg.message, msg.wParam, msg.lParam);
}

std::uintptr_t TApplication::SetTimer(HWND hwnd, std::uintptr_t id, unsigned intervalMs) {
  // With an interval of 0 the timer would be due again at once after each firing, and
  // ProcessMessages would never come to an end.
  if (intervalMs == 0) intervalMs = 1;
  // Setting the same window and id again replaces the timer and starts its full interval anew.
  timers_[{hwnd, id}] = Timer{intervalMs, clock_->NowMs() + intervalMs};
  return id;
}

bool TApplication::KillTimer(HWND hwnd, std::uintptr_t id) { return timers_.erase({hwnd, id}) != 0; }

std::int64_t TApplication::NextTimerDue() const {
  std::int64_t due = -1;
  for (const auto& [key, t] : timers_)
    if (due < 0 || t.due < due) due = t.due;
  return due;
}

// Picks the timer that has been due longest and moves it on from now, not from its old due time.
// With interval 100, due 1000 and now 1350, one message comes and the next is due at 1450.
bool TApplication::TakeDueTimer(TMsg& msg) {
  const std::int64_t now = clock_->NowMs();
  auto best = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (it->second.due <= now && (best == timers_.end() || it->second.due < best->second.due)) best = it;
  if (best == timers_.end()) return false;
  // Like the original, one WM_TIMER stands for every interval that passed meanwhile.
  best->second.due = now + best->second.interval;
  msg = TMsg{best->first.first, WM_TIMER, best->first.second, 0, now, false};
  return true;
}

void TApplication::AddForm(TCustomForm* form) { forms_.push_back(form); }

// Clears each place that holds the form, so it must run while form->Handle() still gives the
// handle its timers were set with.
void TApplication::RemoveForm(TCustomForm* form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
  modal_.erase(std::remove(modal_.begin(), modal_.end(), form), modal_.end());
  if (activeForm_ == form) activeForm_ = nullptr;
  if (mainForm_ == form) mainForm_ = nullptr;
  for (auto it = timers_.begin(); it != timers_.end();)
    it = it->first.first == form->Handle() ? timers_.erase(it) : std::next(it);
}

// Tells only the form that loses the activation; activeForm_ already names the new one by then.
void TApplication::SetActiveForm(TCustomForm* form) {
  if (activeForm_ == form) return;
  TCustomForm* old = activeForm_;
  activeForm_ = form;
  if (old) old->Activate(false);
}

void TApplication::PushModal(TCustomForm* form) { modal_.push_back(form); }

void TApplication::PopModal(TCustomForm* form) {
  modal_.erase(std::remove(modal_.begin(), modal_.end(), form), modal_.end());
}

bool TApplication::PaintForms() {
  for (TCustomForm* f : forms_)
    if (f->NeedsPaint()) {
      // Paints one form per call, so that messages posted meanwhile are handled before the next
      // form is painted.
      f->PaintInvalid();
      return true;
    }
  return false;
}

void TApplication::AfterMessage() {
  // Works on a copy, because freeing a handle may register or unregister canvases and so change
  // the set during the walk.
  const std::set<TControlCanvas*> canvases = canvases_;
  for (TControlCanvas* c : canvases) c->FreeHandle();
  canvases_.clear();
  for (TCustomForm* f : forms_) {
    // Whatever was drawn during one message reaches the screen together, as one bounding rectangle
    // per form. A hidden form's region is taken too, but not shown.
    const TRegion r = f->TakePresentRegion();
    if (!r.IsEmpty() && f->Visible()) backend_->Present(*f, r.Bounds());
  }
}

// Does at most one piece of work, in a fixed order: a queued message, else painting one form, else
// one due timer. Painting and timers therefore wait until the queue is empty. False means there
// was nothing to do.
bool TApplication::ProcessMessage(const TMessageFilter& filter) {
  // A wait of 0 lets the backend deliver its pending events without blocking.
  backend_->WaitForEvents(0);
  TMsg msg;
  bool did = false;
  if (!queue_.empty()) {
    msg = queue_.front();
    // Taken off the queue before it is dispatched, so a handler that runs ProcessMessages itself
    // does not meet the same message again.
    queue_.pop_front();
    bool handled = false;
    // A filter takes the place of OnMessage for this call, and a message reported as handled is
    // not dispatched.
    if (filter)
      handled = filter(msg);
    else if (OnMessage)
      OnMessage(msg, handled);
    if (!handled) DispatchMessage(msg);
    did = true;
  } else if (PaintForms()) {
    did = true;
  } else if (TakeDueTimer(msg)) {
    DispatchMessage(msg);
    did = true;
  }
  if (did) AfterMessage();
  return did;
}

void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
}

void TApplication::Idle() {
  if (OnIdle) OnIdle(nullptr);
  // OnIdle may have posted messages; waiting now would hold them up.
  if (!queue_.empty()) return;
  const std::int64_t due = NextTimerDue();
  const std::int64_t now = clock_->NowMs();
  // -1 means that no timer is set, so only an event can end the wait. With due 1500 and now 1200
  // it is 300.
  const int wait = due < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, due - now));
  if (clock_->CanAdvance()) {
    if (backend_->WaitForEvents(0)) return;
    if (due >= 0) {
      // A clock that can be moved jumps straight to the due time instead of sleeping, so the next
      // ProcessMessage finds the timer due.
      clock_->AdvanceTo(due);
      return;
    }
  } else if (wait >= 0 || backend_->CanWait()) {
    backend_->WaitForEvents(wait);
    return;
  }
  // Reached only without any timer and with nothing to wait on; returning would make Run spin
  // forever.
  throw Exception("The message loop waits for input that can never come");
}

void TApplication::HandleMessage(const TMessageFilter& filter) {
  if (!ProcessMessage(filter)) Idle();
}

void TApplication::Run() {
  while (!terminated_) HandleMessage();
}

// ---- TTimer ----

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
  // Each timer has a window handle of its own to receive WM_TIMER, which is why the fixed id 1
  // can't clash with another TTimer. The handler holds this, so the handle must go with the
  // object.
  handle_ = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == WM_TIMER && onTimer_) onTimer_(this);
  });
}

TTimer::~TTimer() {
  // The entry in timers_ must go first, or it would keep firing at a handle that no longer exists.
  Application().KillTimer(handle_, 1);
  DeallocateHWnd(handle_);
}

// Stops and sets the timer anew, so any change of state, interval or handler starts a full
// interval. No timer runs while it is disabled, has interval 0 or lacks a handler.
void TTimer::UpdateTimer() {
  Application().KillTimer(handle_, 1);
  if (enabled_ && interval_ > 0 && onTimer_) Application().SetTimer(handle_, 1, interval_);
}

void TTimer::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  UpdateTimer();
}

void TTimer::SetInterval(unsigned value) {
  if (interval_ == value) return;
  interval_ = value;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  UpdateTimer();
}

}  // namespace pw
