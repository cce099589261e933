// Forms: top-level windowed controls with a back buffer that the form and all its children
// paint into, an invalid region repainted in a later turn of the message loop, the focused
// control, modal showing with a nested message loop, and closing.
//
// A form whose controls reach past its client area shows scroll bars of its own along its
// right and bottom edges; scrolling moves the controls, so that a control's Left and Top stay
// where it is seen. The bars are worked out again before each paint, once a form that lays out
// its controls for a new size has done so.
//
// States of a form: hidden --Show--> shown --Hide/Close--> hidden; ShowModal shows it and
// runs the message loop until ModalResult is non-zero (a button, Close, or the application
// ending), then hides it and returns the result.
#ifndef PLATFORM_UI_FORM_H
#define PLATFORM_UI_FORM_H

#include <functional>
#include <memory>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/region.h"
#include "platform/ui/control.h"

namespace pw {

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TPosition { poDesigned, poDefault, poScreenCenter, poMainFormCenter, poOwnerFormCenter };

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

class TCustomForm;

// One of a form's own scroll bars. It is shown while Visible is set and the controls reach
// past the client area on its side; Position is how far the content is scrolled (0 while the
// bar is not shown).
class TFormScrollBar {
 public:
  TFormScrollBar(TCustomForm* form, int kind) : form_(form), kind_(kind) {}
  TFormScrollBar(const TFormScrollBar&) = delete;
  TFormScrollBar& operator=(const TFormScrollBar&) = delete;

  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  int Position() const { return position_; }
  void SetPosition(int value);
  // The extent of the content along the bar, in pixels, as of the last working out.
  int Range() const { return range_; }
  bool IsScrollBarVisible() const;

 private:
  friend class TCustomForm;
  TCustomForm* form_;
  int kind_;  // SB_HORZ or SB_VERT
  bool visible_ = true;
  int position_ = 0;
  int range_ = 0;
};

class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  void Show();
  // Shows the form without making it the active form: a pop-up that leaves the activation
  // (and the keyboard) with the form that has it.
  void ShowNoActivate();
  void Hide();
  // Shows the form and runs the message loop until ModalResult is set; returns it.
  TModalResult ShowModal();
  // Asks OnCloseQuery and OnClose; hides (or frees, or ends the application for the main
  // form). A modal form gets ModalResult mrCancel instead.
  void Close();
  // Frees the form in a later turn of the message loop.
  void Release();
  bool Modal() const { return modal_; }
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult value) { modalResult_ = value; }

  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* control);
  // Moves the focus to the next (or previous) tab stop after current.
  void SelectNext(TWinControl* current, bool forward);
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool value) { keyPreview_ = value; }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle value) { borderStyle_ = value; }
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }
  TCanvas& Canvas() { return *canvas_; }
  TFormScrollBar& HorzScrollBar() { return horzScrollBar_; }
  TFormScrollBar& VertScrollBar() { return vertScrollBar_; }
  // Works out from the controls which scroll bars show, their ranges and positions.
  void UpdateScrollBars();
  // Scrolls the least that brings the whole of a control on the form into the client area
  // (its top-left corner where it cannot all fit).
  void ScrollInView(const TControl* control);

  void SetBounds(int left, int top, int width, int height) override;
  void SetText(const AnsiString& value) override;

  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnPaint;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;

  // The back buffer and its invalid region (client coordinates of the form).
  TBitmap& BackBuffer() { return buffer_; }
  void InvalidateFormRect(const TRect& r);
  bool NeedsPaint() const;
  // Paints the invalid region now: each window that meets it, bottom to top.
  void PaintInvalid();
  // Paints the whole form as it looks onto a bitmap of its size, shown or not (effects such
  // as a roll-down draw its image before the window shows).
  void PaintTo(TBitmap& target);
  // The part of the form's client area where a control can be seen: inside every parent,
  // not under a windowed sibling above it.
  TRegion VisibleRegion(const TControl* control) const;
  // A context that draws on a control's visible area of the back buffer.
  std::unique_ptr<DeviceContext> MakeControlDC(const TControl* control);
  // What was drawn since the last presentation to the screen; taking it clears it.
  TRegion TakePresentRegion();
  // The backend reports that the window was moved or resized by the user.
  void WindowMoved(int left, int top, int width, int height);
  // The backend or the application makes this the active form.
  void Activate(bool active);
  bool Active() const { return active_; }
  // Where a control stands in the form's tab order (focus moves, SelectNext).
  std::vector<TWinControl*> TabOrderList() const;
  // The control was taken off the form: the focus and references leave it.
  void ControlRemoved(TControl* control);
  // Focus change: CM_EXIT and WM_KILLFOCUS to the old control, CM_ENTER and WM_SETFOCUS to
  // the new one.
  void SetFocusedControl(TWinControl* control);

 protected:
  void WndProc(TMessage& message) override;
  void PaintWindow(DeviceContext& dc) override;
  void CMVisibleChanged(TMessage& m) override;
  virtual bool CloseQuery();
  virtual void DoClose(TCloseAction& action);

 private:
  friend class TFormScrollBar;
  // Scrolls the content to the positions given (kept inside the ranges) and moves the bars.
  void ScrollTo(int horz, int vert);
  void WMScroll(TMessage& m, TFormScrollBar& bar);
  void WMMouseWheel(TMessage& m);
  void PaintTree(TWinControl* window, const TRegion& area, TBitmap& target);
  void DoShow(bool activate);
  void ResizeBuffer();

  TBitmap buffer_;
  TRegion invalid_;
  TRegion present_;
  std::unique_ptr<TControlCanvas> canvas_;
  TWinControl* activeControl_ = nullptr;
  TModalResult modalResult_ = mrNone;
  bool modal_ = false;
  bool keyPreview_ = false;
  bool active_ = false;
  bool windowCreated_ = false;
  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  TPosition position_ = TPosition::poDesigned;
  TFormScrollBar horzScrollBar_;
  TFormScrollBar vertScrollBar_;
  bool updatingScrollBars_ = false;
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
};

// The form a control sits on, or nullptr.
TCustomForm* GetParentForm(const TControl* control);

}  // namespace pw

#endif  // PLATFORM_UI_FORM_H
