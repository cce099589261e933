// The X11 backend: one top-level X window per form, the form's back buffer copied onto it
// through a Cairo Xlib surface, and X events turned into posted input messages with the
// original's codes (mouse messages in client coordinates, key messages with virtual keys,
// characters as WM_CHAR in the ANSI code page).
#include <poll.h>

#include <map>

#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/form.h"
#include "platform/ui/x11_clipboard.h"

// Xlib's macros (KeyPress, None, ...) clash with names of this layer: its headers come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

namespace pw {
namespace {

std::uint16_t VirtualKey(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<std::uint16_t>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<std::uint16_t>('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return static_cast<std::uint16_t>('0' + (sym - XK_0));
  if (sym >= XK_F1 && sym <= XK_F12) return static_cast<std::uint16_t>(VK_F1 + (sym - XK_F1));
  switch (sym) {
    case XK_BackSpace: return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_Delete: return VK_DELETE;
    case XK_minus: return VK_OEM_MINUS;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_Insert: return VK_INSERT;
    case XK_Home: return VK_HOME;
    case XK_End: return VK_END;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_Shift_L:
    case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R: return VK_MENU;
    default: return 0;
  }
}

WPARAM MouseKeys(unsigned state) {
  WPARAM keys = 0;
  if (state & Button1Mask) keys |= MK_LBUTTON;
  if (state & Button2Mask) keys |= MK_MBUTTON;
  if (state & Button3Mask) keys |= MK_RBUTTON;
  if (state & ShiftMask) keys |= MK_SHIFT;
  if (state & ControlMask) keys |= MK_CONTROL;
  return keys;
}

WPARAM ButtonKey(unsigned button) {
  switch (button) {
    case Button1: return MK_LBUTTON;
    case Button2: return MK_MBUTTON;
    case Button3: return MK_RBUTTON;
    default: return 0;
  }
}

class X11Backend : public TWindowBackend {
 public:
  explicit X11Backend(Display* display) : dpy_(display) {
    deleteWindow_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    clipboard_ = std::make_unique<TX11Clipboard>(dpy_);
    Clipboard().SetBridge(clipboard_.get());
  }
  ~X11Backend() override {
    if (Clipboard().Bridge() == clipboard_.get()) Clipboard().SetBridge(nullptr);
    clipboard_.reset();
    for (auto& [form, w] : windows_) {
      cairo_surface_destroy(w.surface);
      XDestroyWindow(dpy_, w.window);
    }
    for (auto& [shape, cursor] : cursors_) XFreeCursor(dpy_, cursor);
    XCloseDisplay(dpy_);
  }

  const char* Name() const override { return "x11"; }

  void CreateWindow(TCustomForm& form) override {
    if (windows_.count(&form)) return;
    const int screen = DefaultScreen(dpy_);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = WhitePixel(dpy_, screen);
    attrs.override_redirect = form.BorderStyle() == TFormBorderStyle::bsNone ? True : False;
    attrs.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                       PointerMotionMask | EnterWindowMask | LeaveWindowMask | StructureNotifyMask |
                       FocusChangeMask;
    const Window w = XCreateWindow(dpy_, RootWindow(dpy_, screen), form.Left(), form.Top(),
                                   static_cast<unsigned>(std::max(1, form.Width())),
                                   static_cast<unsigned>(std::max(1, form.Height())), 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attrs);
    XSetWMProtocols(dpy_, w, &deleteWindow_, 1);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = form.Left();
    hints.y = form.Top();
    hints.width = form.Width();
    hints.height = form.Height();
    XSetWMNormalHints(dpy_, w, &hints);
    cairo_surface_t* surface = cairo_xlib_surface_create(dpy_, w, DefaultVisual(dpy_, screen),
                                                         std::max(1, form.Width()), std::max(1, form.Height()));
    windows_[&form] = Native{w, surface, form.Handle()};
    byWindow_[w] = &form;
    XFlush(dpy_);
  }

  void DestroyWindow(TCustomForm& form) override {
    auto it = windows_.find(&form);
    if (it == windows_.end()) return;
    cairo_surface_destroy(it->second.surface);
    byWindow_.erase(it->second.window);
    XDestroyWindow(dpy_, it->second.window);
    windows_.erase(it);
    XFlush(dpy_);
  }

  void ShowWindow(TCustomForm& form, bool show) override {
    auto it = windows_.find(&form);
    if (it == windows_.end()) return;
    if (show)
      XMapRaised(dpy_, it->second.window);
    else
      XUnmapWindow(dpy_, it->second.window);
    XFlush(dpy_);
  }

  void MoveWindow(TCustomForm& form) override {
    auto it = windows_.find(&form);
    if (it == windows_.end()) return;
    XMoveResizeWindow(dpy_, it->second.window, form.Left(), form.Top(),
                      static_cast<unsigned>(std::max(1, form.Width())), static_cast<unsigned>(std::max(1, form.Height())));
    cairo_xlib_surface_set_size(it->second.surface, std::max(1, form.Width()), std::max(1, form.Height()));
    XFlush(dpy_);
  }

  void SetTitle(TCustomForm& form, const std::string& title) override {
    auto it = windows_.find(&form);
    if (it == windows_.end()) return;
    XStoreName(dpy_, it->second.window, title.c_str());
    XFlush(dpy_);
  }

  void Present(TCustomForm& form, const TRect& r) override {
    auto it = windows_.find(&form);
    if (it == windows_.end() || r.IsEmpty()) return;
    cairo_surface_flush(form.BackBuffer().Surface());
    cairo_t* cr = cairo_create(it->second.surface);
    cairo_set_source_surface(cr, form.BackBuffer().Surface(), 0, 0);
    cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(it->second.surface);
    XFlush(dpy_);
  }

  bool WaitForEvents(int timeoutMs) override {
    bool any = Drain();
    if (any || timeoutMs == 0) return any;
    pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&fd, 1, timeoutMs);
    return Drain();
  }

  bool CanWait() const override { return true; }

  void SetCursor(TCursor cursor) override {
    unsigned shape = XC_left_ptr;
    switch (cursor) {
      case crIBeam: shape = XC_xterm; break;
      case crHourGlass: shape = XC_watch; break;
      case crHandPoint: shape = XC_hand2; break;
      case crCross: shape = XC_crosshair; break;
      case crSizeNS: shape = XC_sb_v_double_arrow; break;
      case crSizeWE: shape = XC_sb_h_double_arrow; break;
      case crNo: shape = XC_X_cursor; break;
      default: break;
    }
    auto it = cursors_.find(shape);
    if (it == cursors_.end()) it = cursors_.emplace(shape, XCreateFontCursor(dpy_, shape)).first;
    for (auto& [form, w] : windows_) XDefineCursor(dpy_, w.window, it->second);
    XFlush(dpy_);
  }

  TSize ScreenSize() const override {
    const int screen = DefaultScreen(dpy_);
    return {DisplayWidth(dpy_, screen), DisplayHeight(dpy_, screen)};
  }

  void SetCapture(TCustomForm*) override {
    // The implicit grab of a pressed button carries the pointer's events to the window
    // that got the press, which is all the capture needs here.
  }

 private:
  struct Native {
    Window window = 0;
    cairo_surface_t* surface = nullptr;
    HWND handle = 0;
  };

  bool Drain() {
    bool any = false;
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (clipboard_->HandleEvent(e)) continue;
      any = Translate(e) || any;
    }
    return any;
  }

  bool Translate(XEvent& e) {
    auto it = byWindow_.find(e.xany.window);
    if (it == byWindow_.end()) return false;
    TCustomForm& form = *it->second;
    const HWND h = form.Handle();
    TApplication& app = Application();
    switch (e.type) {
      case Expose:
        Present(form, Bounds(e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height));
        return false;
      case ButtonPress:
      case ButtonRelease: {
        const bool down = e.type == ButtonPress;
        std::uint32_t msg = 0;
        switch (e.xbutton.button) {
          case Button1: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
          case Button2: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
          case Button3: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
          default: return false;
        }
        // A click gives a window of its own the keyboard, also where no window manager does.
        if (down && form.BorderStyle() != TFormBorderStyle::bsNone) TakeFocus(e.xbutton.window, e.xbutton.time);
        WPARAM keys = MouseKeys(e.xbutton.state);
        keys = down ? (keys | ButtonKey(e.xbutton.button)) : (keys & ~ButtonKey(e.xbutton.button));
        app.PostInput(h, msg, keys, MAKELPARAM(e.xbutton.x, e.xbutton.y));
        return true;
      }
      case MotionNotify:
        app.PostInput(h, WM_MOUSEMOVE, MouseKeys(e.xmotion.state), MAKELPARAM(e.xmotion.x, e.xmotion.y));
        return true;
      case EnterNotify:
        app.PostInput(h, WM_MOUSEMOVE, MouseKeys(e.xcrossing.state), MAKELPARAM(e.xcrossing.x, e.xcrossing.y));
        return true;
      case LeaveNotify:
        if (e.xcrossing.mode != NotifyNormal) return false;
        app.PostInput(h, WM_MOUSELEAVE);
        return true;
      case KeyPress:
      case KeyRelease: {
        char text[8] = {};
        KeySym sym = 0;
        const int n = XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
        const std::uint16_t vk = VirtualKey(sym);
        const LPARAM alt = (e.xkey.state & Mod1Mask) ? KF_ALTDOWN_LPARAM : 0;
        if (e.type == KeyRelease) {
          if (vk) app.PostInput(h, WM_KEYUP, vk, alt);
          return vk != 0;
        }
        if (vk) app.PostInput(h, WM_KEYDOWN, vk, alt);
        // Latin-1 characters are the same bytes in the ANSI code page.
        if (n == 1) app.PostInput(h, WM_CHAR, static_cast<unsigned char>(text[0]), alt);
        return vk != 0 || n == 1;
      }
      case ConfigureNotify: {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(dpy_, e.xconfigure.window, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
        if (x != form.Left() || y != form.Top() || e.xconfigure.width != form.Width() ||
            e.xconfigure.height != form.Height()) {
          cairo_xlib_surface_set_size(windows_[&form].surface, e.xconfigure.width, e.xconfigure.height);
          form.WindowMoved(x, y, e.xconfigure.width, e.xconfigure.height);
        }
        return true;
      }
      case ClientMessage:
        if (static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow_) {
          app.PostInput(h, WM_CLOSE);
          return true;
        }
        return false;
      case MapNotify:
        // A window shown active takes the keyboard once it can (it must be viewable).
        if (form.Active() && form.BorderStyle() != TFormBorderStyle::bsNone) TakeFocus(e.xmap.window, CurrentTime);
        return false;
      case FocusIn:
        app.PostInput(h, WM_ACTIVATE, 1);
        return true;
      case FocusOut:
        app.PostInput(h, WM_ACTIVATE, 0);
        return true;
      default:
        return false;
    }
  }

  // The focus goes only to a window that can be seen; one that a window manager hides in
  // between makes the request fail, which must not end the program as Xlib's default would.
  void TakeFocus(Window w, Time time) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy_, w, &attrs) || attrs.map_state != IsViewable) return;
    XSync(dpy_, False);
    const auto kept = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSetInputFocus(dpy_, w, RevertToParent, time);
    XSync(dpy_, False);
    XSetErrorHandler(kept);
  }

  Display* dpy_;
  std::unique_ptr<TX11Clipboard> clipboard_;  // the CLIPBOARD selection's owner window
  Atom deleteWindow_ = 0;
  std::map<TCustomForm*, Native> windows_;
  std::map<Window, TCustomForm*> byWindow_;
  std::map<unsigned, Cursor> cursors_;
};

}  // namespace

std::unique_ptr<TWindowBackend> MakeX11Backend(const std::string& display) {
  Display* dpy = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!dpy) return nullptr;
  return std::make_unique<X11Backend>(dpy);
}

}  // namespace pw
