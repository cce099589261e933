// The drop-down form: placing, the parent hook, the loop that decides what ends the
// drop-down, sizing from the edges and the roll-down.
#include "controls/drop_down_form.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/core/exception.h"
#include "platform/gfx/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/nonclient.h"

namespace qex {

using pw::LRESULT;
using pw::TMessage;
using pw::TMsg;
using pw::TPoint;

namespace {

bool IsSizingCode(LRESULT code) {
  return code == pw::HTBOTTOMRIGHT || code == pw::HTBOTTOM || code == pw::HTRIGHT || code == pw::HTTOPRIGHT ||
         code == pw::HTTOP;
}

pw::TCursor SizingCursor(LRESULT code) {
  switch (code) {
    case pw::HTBOTTOM:
    case pw::HTTOP: return pw::crSizeNS;
    case pw::HTRIGHT: return pw::crSizeWE;
    case pw::HTBOTTOMRIGHT: return pw::crSizeNWSE;
    case pw::HTTOPRIGHT: return pw::crSizeNESW;
    default: return pw::crDefault;
  }
}

// The parent gets the focus back: it becomes the active form again if it lost that.
void FocusParentForm(pw::TCustomForm* parent) {
  if (parent && parent->Visible() && !parent->Active()) parent->Activate(true);
}

}  // namespace

TfmDropDown::TfmDropDown(pw::TComponent* owner) : pw::TForm(owner) {
  SetColor(pw::clBtnFace);
  Font().SetName("MS Sans Serif");
  Font().SetHeight(-11);
  // A client area of 392 x 184 inside the one-pixel frame.
  SetBounds(0, 0, 394, 186);
  if (!IsDesigning()) SetBorderStyle(pw::TFormBorderStyle::bsNone);
}

TfmDropDown::~TfmDropDown() = default;

void TfmDropDown::SetAnimationResolution(int value) { animationResolution_ = std::max(1, value); }

int TfmDropDown::RollDownFrames(int height, int resolution, int& step) {
  // Halves round to even, as the platform's rounding does.
  step = static_cast<int>(std::nearbyint(static_cast<double>(height) / std::max(1, resolution)));
  if (step < 1) {
    step = 1;
    return height;
  }
  return static_cast<int>(std::nearbyint(static_cast<double>(height) / step));
}

void TfmDropDown::PostDropDownClose() { pw::Application().PostMessage(Handle(), WM_DROPDOWNCLOSE); }

void TfmDropDown::DoClose(pw::TCloseAction& action) {
  pw::TForm::DoClose(action);
  PostDropDownClose();
}

void TfmDropDown::PaintWindow(pw::DeviceContext& dc) {
  pw::TForm::PaintWindow(dc);
  dc.FrameRect(ClientRect(), {pw::TBrushStyle::bsSolid, pw::clWindowFrame});
}

// ---- sizing edges ----

LRESULT TfmDropDown::HitTest(int x, int y) const {
  const int top = Top(), right = Left() + Width(), bottom = Top() + Height();
  if (dropDownPosition_ == TDropDownPosition::ddpBelow) {
    if (bottom - 10 < y && y < bottom && right - 10 < x && x < right) return pw::HTBOTTOMRIGHT;
    if (bottom - 5 < y && y < bottom) return pw::HTBOTTOM;
    if (right - 5 < x && x < right) return pw::HTRIGHT;
  } else {
    if (top < y && y < top + 5 && right - 5 < x && x < right) return pw::HTTOPRIGHT;
    if (top < y && y < top + 5) return pw::HTTOP;
    if (right - 5 < x && x < right) return pw::HTRIGHT;
  }
  return 0;
}

void TfmDropDown::WndProc(TMessage& m) {
  switch (m.Msg) {
    case pw::WM_NCHITTEST: {
      const int x = pw::GET_X_LPARAM(m.LParam), y = pw::GET_Y_LPARAM(m.LParam);
      m.Result = BoundsRect().Contains(x, y) ? pw::HTCLIENT : pw::HTNOWHERE;
      if (sizable_) {
        const LRESULT edge = HitTest(x, y);
        if (edge != 0) {
          m.Result = edge;
          mouseDownInside_ = false;
        }
      }
      return;
    }
    case pw::WM_NCLBUTTONUP:
      DefaultHandler(m);
      mouseDownInside_ = false;
      return;
    case pw::WM_CAPTURECHANGED:
      DefaultHandler(m);
      if (m.LParam == 0) mouseDownInside_ = false;
      return;
    case pw::WM_SETCURSOR:
    case pw::WM_SIZING: DefaultHandler(m); return;
    default: pw::TForm::WndProc(m); return;
  }
}

void TfmDropDown::WMLButtonDown(TMessage& m) {
  const TPoint screen = ClientToScreen({pw::GET_X_LPARAM(m.LParam), pw::GET_Y_LPARAM(m.LParam)});
  const LRESULT hit = Perform(pw::WM_NCHITTEST, 0, pw::MAKELPARAM(screen.X, screen.Y));
  pw::TForm::WMLButtonDown(m);
  // An edge is dragged in a sizing run of its own (the window system's, on the original
  // platform), which the drop-down's loop does not judge.
  if (IsSizingCode(hit)) {
    sizing_ = hit;
    sizeFrom_ = screen;
    sizeBounds_ = BoundsRect();
  } else {
    mouseDownInside_ = true;
  }
}

void TfmDropDown::WMLButtonUp(TMessage& m) {
  pw::TForm::WMLButtonUp(m);
  mouseDownInside_ = false;
  sizing_ = 0;
}

void TfmDropDown::WMMouseMove(TMessage& m) {
  const TPoint screen = ClientToScreen({pw::GET_X_LPARAM(m.LParam), pw::GET_Y_LPARAM(m.LParam)});
  if (sizing_ != 0) {
    constexpr int kMinimum = 10;
    const int dx = screen.X - sizeFrom_.X, dy = screen.Y - sizeFrom_.Y;
    pw::TRect r = sizeBounds_;
    if (sizing_ == pw::HTRIGHT || sizing_ == pw::HTBOTTOMRIGHT || sizing_ == pw::HTTOPRIGHT)
      r.Right = std::max(r.Left + kMinimum, r.Right + dx);
    if (sizing_ == pw::HTBOTTOM || sizing_ == pw::HTBOTTOMRIGHT) r.Bottom = std::max(r.Top + kMinimum, r.Bottom + dy);
    if (sizing_ == pw::HTTOP || sizing_ == pw::HTTOPRIGHT) r.Top = std::min(r.Bottom - kMinimum, r.Top + dy);
    SetBounds(r.Left, r.Top, r.Width(), r.Height());
  } else if (sizable_) {
    SetCursor(SizingCursor(HitTest(screen.X, screen.Y)));
  }
  pw::TForm::WMMouseMove(m);
}

// ---- the parent hook ----

void TfmDropDown::HookParentWindow(pw::TCustomForm* parent) {
  const pw::HWND h = parent->Handle();
  pw::TWndMethod old = pw::GetWindowProc(h);
  if (!old || !pw::SetWindowProc(h, [this](TMessage& m) { ParentHookProc(m); })) {
    savedParentWndProc_ = nullptr;
    return;
  }
  savedParentWndProc_ = std::move(old);
}

void TfmDropDown::UnhookParentWindow(pw::TCustomForm* parent) {
  if (!parent || !savedParentWndProc_) return;
  pw::SetWindowProc(parent->Handle(), savedParentWndProc_);
  savedParentWndProc_ = nullptr;
}

void TfmDropDown::ParentHookProc(TMessage& m) {
  if (m.Msg == pw::WM_NCACTIVATE && (m.WParam & 0xFF) == 0 && dropping_) m.WParam = 1;
  if (m.Msg == pw::CM_ACTIVATE) {
    m.Result = 0;
    return;
  }
  // A copy: the call may unhook the parent and drop the stored procedure.
  const pw::TWndMethod saved = savedParentWndProc_;
  if (saved) saved(m);
}

// ---- dropping down ----

namespace {
// Hides the form's own scroll bars for a while and gives them back their visibility after.
class TBarsHidden {
 public:
  explicit TBarsHidden(pw::TCustomForm& form)
      : form_(form), horz_(form.HorzScrollBar().Visible()), vert_(form.VertScrollBar().Visible()) {
    form_.HorzScrollBar().SetVisible(false);
    form_.VertScrollBar().SetVisible(false);
  }
  ~TBarsHidden() {
    form_.HorzScrollBar().SetVisible(horz_);
    form_.VertScrollBar().SetVisible(vert_);
  }
  TBarsHidden(const TBarsHidden&) = delete;
  TBarsHidden& operator=(const TBarsHidden&) = delete;

 private:
  pw::TCustomForm& form_;
  bool horz_, vert_;
};
}  // namespace

void TfmDropDown::DropDownAt(pw::TCustomForm* parentForm, int x, int y, int width, int height) {
  firstClickPending_ = expectOpeningClick_;
  if (!parentForm) throw pw::Exception("DropDownForm must have a parent form.");
  dropping_ = true;
  HookParentWindow(parentForm);
  struct Restore {
    TfmDropDown* form;
    pw::TCustomForm* parent;
    ~Restore() {
      form->dropping_ = false;
      form->sizing_ = 0;
      const TBarsHidden hidden(*form);
      form->Hide();
      form->UnhookParentWindow(parent);
      FocusParentForm(parent);
    }
  } restore{this, parentForm};

  int top = y;
  const int w = width < 0 ? Width() : width;
  const int h = height < 0 ? Height() : height;
  const pw::TRect work = pw::WorkArea();
  if (y + h > work.Bottom) {
    top = y - h;
    if (top + h > work.Bottom) top = work.Bottom - h;
    dropDownPosition_ = TDropDownPosition::ddpAbove;
  }
  SetBounds(x, top, w, h);

  {
    const TBarsHidden hidden(*this);
    if (animateDropDown_) AnimateRollDown();
    ShowNoActivate();
  }
  dropping_ = false;
  RunDropDownLoop();
  firstClickPending_ = false;
}

void TfmDropDown::AnimateRollDown() {
  pw::TBitmap image;
  PaintTo(image);
  const pw::TRect full = BoundsRect();
  const int imageHeight = image.Height();
  int step;
  const int frames = RollDownFrames(imageHeight, animationResolution_, step);
  for (int i = 1; i <= frames; ++i) {
    const int shown = std::min(i * step, full.Height());
    const int from = imageHeight - i * step;
    SetBounds(full.Left, full.Top, full.Width(), shown);
    pw::DeviceContext& dc = BackBuffer().DC();
    dc.FillRect(pw::Rect(0, 0, full.Width(), shown), {pw::TBrushStyle::bsSolid, Color()});
    // Rows above the image's top (the last frame may reach past it) stay in the form's colour.
    const int skip = std::max(0, -from);
    dc.BitBlt(0, skip, full.Width(), shown - skip, image.DC(), 0, from + skip, pw::SRCCOPY);
    if (i == 1) ShowNoActivate();
    pw::Application().Backend().Present(*this, pw::Rect(0, 0, full.Width(), shown));
    if (rollDownSpeed_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rollDownSpeed_));
  }
  SetBounds(full.Left, full.Top, full.Width(), full.Height());
}

// ---- the loop ----

void TfmDropDown::RunDropDownLoop() {
  pw::TApplication& app = pw::Application();
  // A capture held by a window below (the press of a double click that opened the drop-down)
  // is cancelled, as the window system cancels it when a pop-up opens over its window.
  if (pw::TControl* capture = app.CaptureControl(); capture && capture->ParentForm() != this)
    app.SetCaptureControl(nullptr);
  app.PushModal(this);
  struct PopModal {
    TfmDropDown* form;
    ~PopModal() { pw::Application().PopModal(form); }
  } pop{this};
  loopEnded_ = false;
  const pw::TMessageFilter filter = [this](TMsg& msg) { return ExamineMessage(msg); };
  while (!loopEnded_ && !app.Terminated()) app.HandleMessage(filter);
}

bool TfmDropDown::ExamineMessage(TMsg& msg) {
  if (msg.message == pw::WM_QUIT || msg.message == WM_DROPDOWNCLOSE || msg.message == pw::CM_DEACTIVATE) {
    loopEnded_ = true;
    return true;
  }
  // A pop-up takes no activation, so the application's loss of it shows as the focus
  // leaving the window that kept it.
  if (msg.input && msg.message == pw::WM_ACTIVATE && msg.wParam == 0) {
    loopEnded_ = true;
    return true;
  }
  if (pw::IsMouseButtonMessage(msg.message)) return ExamineMouseButton(msg);
  if (pw::IsKeyMessage(msg.message)) return ExamineKey(msg);
  return false;
}

bool TfmDropDown::ExamineMouseButton(TMsg& msg) {
  if (sizing_ != 0) return false;
  pw::TControl* addressee = pw::FindControl(msg.hwnd);
  if (!addressee) return false;
  const TPoint screen = addressee->ClientToScreen({pw::GET_X_LPARAM(msg.lParam), pw::GET_Y_LPARAM(msg.lParam)});
  bool take = false;
  if (BoundsRect().Contains(screen)) {
    // The form lies on top: input that reached another window at this point is the form's.
    if (msg.input && msg.hwnd != Handle()) {
      msg.hwnd = Handle();
      msg.lParam = pw::MAKELPARAM(screen.X - Left(), screen.Y - Top());
    }
  } else if (!firstClickPending_ && !mouseDownInside_) {
    loopEnded_ = true;
    take = true;
  } else if (msg.message == pw::WM_LBUTTONUP || msg.message == pw::WM_NCLBUTTONUP) {
    mouseDownInside_ = false;
  }
  firstClickPending_ = false;
  return take;
}

bool TfmDropDown::ExamineKey(TMsg& msg) {
  // The keyboard stays with the window that has the activation; while the drop-down is open
  // its keys are the drop-down's.
  if (msg.input && msg.hwnd != Handle() && dynamic_cast<pw::TCustomForm*>(pw::FindControl(msg.hwnd)))
    msg.hwnd = Handle();
  if (msg.message == pw::WM_KEYDOWN && msg.wParam == pw::VK_ESCAPE) {
    loopEnded_ = true;
    return true;
  }
  pw::TWinControl* target = nullptr;
  if (msg.input && msg.hwnd == Handle()) {
    target = ActiveControl() ? ActiveControl() : this;
  } else if (pw::TWinControl* c = pw::FindControl(msg.hwnd); c && c->ParentForm() == this) {
    target = c;
  }
  if (target && target->Perform(msg.message + pw::CN_BASE, msg.wParam, msg.lParam) != 0) return true;
  return false;
}

}  // namespace qex
