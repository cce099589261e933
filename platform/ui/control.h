// Controls: TControl (position, visibility, enabled state, text, font and colour with their
// parent-inherited forms, mouse handling and the message dispatch every control shares),
// TWinControl (a window handle, child controls, focus and keys, painting of its area) and
// TCustomControl (a windowed control that paints itself on a canvas).
//
// Messages reach a control through Perform or its window handle; WndProc dispatches the ones
// the class library handles to virtual handlers (WMLButtonDown, CMMouseEnter, ...), which
// descendants override and chain to. A control's coordinates are relative to its parent's
// client area; a form's children draw into the form's back buffer.
#ifndef PLATFORM_UI_CONTROL_H
#define PLATFORM_UI_CONTROL_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/core/enum_set.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/region.h"
#include "platform/ui/component.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/messages.h"

namespace pw {

class TWinControl;
class TCustomForm;
class TControlCanvas;
class TWindowScrollBars;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind>;
enum class TMouseButton { mbLeft, mbRight, mbMiddle };
enum class TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;
enum class TBorderStyle { bsNone, bsSingle };

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crNo = -18;
constexpr TCursor crHandPoint = -21;

enum class TControlStateItem { csLButtonDown, csClicked, csFocusing, csCreating, csPaintCopy };
using TControlState = TSet<TControlStateItem>;
enum class TControlStyleItem {
  csAcceptsControls, csCaptureMouse, csClickEvents, csOpaque, csDoubleClicks, csSetCaption
};
using TControlStyle = TSet<TControlStyleItem>;

struct TSizeConstraints {
  int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
};

using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(TObject* sender, std::uint16_t& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;

// The shift state of a mouse message's key flags, and of the keyboard as it is now.
TShiftState MouseShiftState(WPARAM keys);
TShiftState KeyboardShiftState();

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  // The form the control sits on (through its parents); nullptr when it sits on none.
  TCustomForm* ParentForm() const;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
  virtual TRect ClientRect() const { return Rect(0, 0, width_, height_); }
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }
  // Where the control's client (0, 0) lies in its form's client area and on the screen.
  TPoint FormOrigin() const;
  TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;

  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  // Visible, and so is every parent up to a form that is shown.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  const AnsiString& Caption() const { return text_; }
  void SetCaption(const AnsiString& value) { SetText(value); }
  const AnsiString& Text() const { return text_; }
  virtual void SetText(const AnsiString& value);

  TFont& Font() { return font_; }
  const TFont& Font() const { return font_; }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool value);
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool value);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool value);
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool value);
  const AnsiString& Hint() const { return hint_; }
  void SetHint(const AnsiString& value) { hint_ = value; }
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor value) { cursor_ = value; }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign value) { align_ = value; }
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors value) { anchors_ = value; }
  TSizeConstraints& Constraints() { return constraints_; }

  TControlState& ControlState() { return controlState_; }
  TControlStyle& ControlStyle() { return controlStyle_; }

  // Sends a message straight to the control and returns its result.
  LRESULT Perform(std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
  virtual void WndProc(TMessage& message);
  // What happens to a message nobody handled.
  virtual void DefaultHandler(TMessage& message);

  // Marks the control's area for repainting in a later turn of the message loop.
  virtual void Invalidate();
  // Paints what is invalid now.
  void Update();
  void Repaint();
  bool MouseCapture() const;
  void SetMouseCapture(bool value);
  void BringToFront();

  virtual void Click();
  virtual void DblClick();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;

  // Dragging the control inside the process (drag_drop.cpp): the drag starts at once.
  void BeginDrag();
  bool Dragging() const;
  // The drag manager's calls: the pointer over this control while another (or this one) is
  // dragged, the drop onto it, and on the dragged control the start and the end of its drag.
  virtual void DragOver(TObject* source, int x, int y, TDragState state, bool& accept);
  virtual void DragDrop(TObject* source, int x, int y);
  virtual void DoStartDrag(TObject*& dragObject);
  virtual void DoEndDrag(TObject* target, int x, int y);
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TStartDragEvent OnStartDrag;
  TEndDragEvent OnEndDrag;

 protected:
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);

  virtual void WMLButtonDown(TMessage& m);
  virtual void WMLButtonUp(TMessage& m);
  virtual void WMLButtonDblClk(TMessage& m);
  virtual void WMRButtonDown(TMessage& m);
  virtual void WMRButtonUp(TMessage& m);
  virtual void WMMButtonDown(TMessage& m);
  virtual void WMMButtonUp(TMessage& m);
  virtual void WMMouseMove(TMessage& m);
  virtual void WMContextMenu(TMessage& m);
  virtual void CMEnabledChanged(TMessage& m);
  virtual void CMVisibleChanged(TMessage& m);
  virtual void CMFontChanged(TMessage& m);
  virtual void CMColorChanged(TMessage& m);
  virtual void CMTextChanged(TMessage& m);
  virtual void CMMouseEnter(TMessage& m);
  virtual void CMMouseLeave(TMessage& m);
  virtual void CMParentFontChanged(TMessage& m);
  virtual void CMParentColorChanged(TMessage& m);
  virtual void CMParentShowHintChanged(TMessage& m);

  // The control's area changed on its form (moved, resized, shown or hidden).
  void InvalidateArea(const TRect& formRect);

 private:
  void DoMouseDown(TMessage& m, TMouseButton button, TShiftState extra);
  void DoMouseUp(TMessage& m, TMouseButton button);
  void FontChanged();

  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  AnsiString text_;
  TFont font_;
  bool parentFont_ = true;
  TColor color_ = clWindow;
  bool parentColor_ = true;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  AnsiString hint_;
  TCursor cursor_ = crDefault;
  TAlign align_ = TAlign::alNone;
  TAnchors anchors_{TAnchorKind::akLeft, TAnchorKind::akTop};
  TSizeConstraints constraints_;
  TControlState controlState_;
  TControlStyle controlStyle_{TControlStyleItem::csCaptureMouse, TControlStyleItem::csClickEvents,
                              TControlStyleItem::csSetCaption, TControlStyleItem::csDoubleClicks};
  bool updatingFont_ = false;

  friend class TWinControl;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  HWND Handle() const { return handle_; }
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_[static_cast<std::size_t>(index)]; }
  // The topmost visible child at a client point (disabled ones only when asked).
  TControl* ControlAtPos(TPoint p, bool allowDisabled) const;

  bool Focused() const;
  // Focused in the form that is active: where typed keys go, and the one place a caret shows.
  bool HasKeyboard() const;
  virtual bool CanFocus() const;
  virtual void SetFocus();
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool value) { tabStop_ = value; }
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int value) { tabOrder_ = value; }
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool value);
  bool ParentCtl3D() const { return parentCtl3D_; }
  void SetParentCtl3D(bool value) { parentCtl3D_ = value; }
  bool DoubleBuffered() const { return doubleBuffered_; }
  void SetDoubleBuffered(bool value) { doubleBuffered_ = value; }

  // Paints the control on dc (its area already clipped): the window, then its non-windowed
  // children.
  void PaintHandler(DeviceContext& dc);
  // The client area leaves out the scroll bars shown (scroll_bar.h).
  TRect ClientRect() const override;
  // The control's scroll bars; nullptr until one was shown or set.
  TWindowScrollBars* WindowScrollBars() const { return scrollBars_.get(); }
  TWindowScrollBars& EnsureScrollBars();

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

 protected:
  void WndProc(TMessage& message) override;
  virtual void PaintWindow(DeviceContext& dc);
  virtual void KeyDown(std::uint16_t& key, TShiftState shift);
  virtual void KeyUp(std::uint16_t& key, TShiftState shift);
  virtual void KeyPress(char& key);
  virtual void DoEnter();
  virtual void DoExit();
  // True when the control handles the key itself (arrows in an edit), so that the form does
  // not use it to move the focus.
  virtual bool WantsKey(std::uint16_t key) const;

  virtual void WMPaint(TMessage& m);
  virtual void WMEraseBkgnd(TMessage& m);
  virtual void WMKeyDown(TMessage& m);
  virtual void WMKeyUp(TMessage& m);
  virtual void WMChar(TMessage& m);
  // Typed text: each character the ANSI code page has goes on as WM_CHAR, the others to
  // TextRefused.
  virtual void WMIMEComposition(TMessage& m);
  // Typed characters the control cannot hold; a control that takes text says so.
  virtual void TextRefused(const std::u16string& text);
  virtual void WMSetFocus(TMessage& m);
  virtual void WMKillFocus(TMessage& m);
  virtual void CMEnter(TMessage& m);
  virtual void CMExit(TMessage& m);
  virtual void CMCtl3DChanged(TMessage& m);
  void CMFontChanged(TMessage& m) override;
  void CMColorChanged(TMessage& m) override;
  void CMShowHintChangedChildren();

  // Key handling of the class library: the form's key preview, then the control's handler;
  // true when the key was consumed.
  bool DoKeyDown(TMessage& m);

 private:
  void InsertControl(TControl* c);
  void RemoveControl(TControl* c);
  void NotifyChildren(std::uint32_t msg);

  HWND handle_ = 0;
  std::vector<TControl*> controls_;  // bottom to top
  std::unique_ptr<TWindowScrollBars> scrollBars_;  // made on first use
  bool tabStop_ = false;
  int tabOrder_ = -1;
  bool ctl3D_ = true;
  bool parentCtl3D_ = true;
  bool doubleBuffered_ = false;

  friend class TControl;
  friend class TCustomForm;
};

// A canvas that draws on a control's area of its form's back buffer, at any time (not only
// while painting). The context is made on demand and released after the message in hand.
class TControlCanvas : public TCanvas {
 public:
  explicit TControlCanvas(TControl* control) : control_(control) {}
  ~TControlCanvas() override;
  TControl* Control() const { return control_; }
  void FreeHandle();

 protected:
  void CreateHandle() override;

 private:
  TControl* control_;
  std::unique_ptr<DeviceContext> own_;
};

class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* owner);
  ~TCustomControl() override;
  TCanvas& Canvas() { return *canvas_; }

 protected:
  virtual void Paint() {}
  void PaintWindow(DeviceContext& dc) override;

 private:
  std::unique_ptr<TControlCanvas> canvas_;
};

}  // namespace pw

#endif  // PLATFORM_UI_CONTROL_H
