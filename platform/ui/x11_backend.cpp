// The X11 backend: one top-level X window per form, the form's back buffer copied onto it
// through a Cairo Xlib surface, and X events turned into posted input messages with the
// original's codes (mouse messages in client coordinates, wheel notches as WM_MOUSEWHEEL, key
// messages with virtual keys, characters as WM_CHAR in the ANSI code page). Keys are read as
// Unicode through the X input method when there is one; typed text the ANSI code page lacks
// goes on whole as an input method's result (WM_IME_COMPOSITION).
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include <map>
#include <string>
#include <vector>

#include "platform/core/code_page.h"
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
#if defined(PAGEWELL_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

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

// Buttons 4 and 5 are the wheel's notches away from and towards the user.
constexpr unsigned kWheelUp = 4, kWheelDown = 5;

class X11Backend : public TWindowBackend {
 public:
  explicit X11Backend(Display* display) : dpy_(display) {
    deleteWindow_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    clipboard_ = std::make_unique<TX11Clipboard>(dpy_);
    Clipboard().SetBridge(clipboard_.get());
    OpenInputMethod();
  }
  ~X11Backend() override {
    if (Clipboard().Bridge() == clipboard_.get()) Clipboard().SetBridge(nullptr);
    clipboard_.reset();
    for (auto& [form, w] : windows_) {
      if (w.ic) XDestroyIC(w.ic);
      cairo_surface_destroy(w.surface);
      XDestroyWindow(dpy_, w.window);
    }
    if (im_) XCloseIM(im_);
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
    XIC ic = nullptr;
    if (im_)
      ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w, XNFocusWindow, w,
                     nullptr);
    windows_[&form] = Native{w, surface, form.Handle(), ic};
    byWindow_[w] = &form;
    XFlush(dpy_);
  }

  void DestroyWindow(TCustomForm& form) override {
    auto it = windows_.find(&form);
    if (it == windows_.end()) return;
    if (it->second.ic) XDestroyIC(it->second.ic);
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
    {
      // Cairo keeps a block of its own for each connection it first draws through and never
      // frees it; in the checked builds the leak check leaves such blocks out, where matching
      // them against the suppressions by name would start the symbolizer at the end of every
      // process that showed a window. Nothing of ours is allocated in here.
#if defined(PAGEWELL_ADDRESS_SANITIZER)
      __lsan::ScopedDisabler kept_by_cairo;
#endif
      cairo_fill(cr);
    }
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
  void FocusWindow(TCustomForm& form) override {
    const auto it = windows_.find(&form);
    if (it != windows_.end() && form.BorderStyle() != TFormBorderStyle::bsNone) TakeFocus(it->second.window, CurrentTime);
  }

 private:
  struct Native {
    Window window = 0;
    cairo_surface_t* surface = nullptr;
    HWND handle = 0;
    XIC ic = nullptr;  // the input context of the window, when the input method gave one
  };

  // The input method XMODIFIERS names, else the built-in one that composes dead keys and
  // compose sequences; without either, keys are read without one.
  void OpenInputMethod() {
    XSetLocaleModifiers("");
    im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
    if (!im_) {
      XSetLocaleModifiers("@im=none");
      im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
    }
  }

  // The text and key symbol of a key press, the text as UTF-16.
  std::u16string LookupKey(XKeyEvent& key, XIC ic, KeySym& sym) {
    std::string text;
    sym = 0;
    if (ic) {
      std::vector<char> buffer(32);
      Status status = 0;
      int n = Xutf8LookupString(ic, &key, buffer.data(), static_cast<int>(buffer.size()), &sym, &status);
      if (status == XBufferOverflow) {
        buffer.resize(static_cast<std::size_t>(n) + 1);
        n = Xutf8LookupString(ic, &key, buffer.data(), static_cast<int>(buffer.size()), &sym, &status);
      }
      if (status != XLookupKeySym && status != XLookupBoth) sym = 0;
      if ((status == XLookupChars || status == XLookupBoth) && n > 0) text.assign(buffer.data(), static_cast<std::size_t>(n));
    } else {
      char buffer[8] = {};
      const int n = XLookupString(&key, buffer, sizeof buffer, &sym, nullptr);
      // Without an input method only Latin-1 comes through: its bytes are its code points.
      std::u16string wide;
      for (int i = 0; i < n; ++i) wide += static_cast<char16_t>(static_cast<unsigned char>(buffer[i]));
      return wide;
    }
    WideString wide;
    if (!text.empty()) MultiByteToWide(kCodePageUtf8, text, wide);
    return wide;
  }

  // Typed text: as WM_CHAR bytes when the ANSI code page has every character, else whole as
  // an input method's result, so that a control holding Unicode takes it all.
  void PostTyped(HWND h, const std::u16string& text, LPARAM alt) {
    TApplication& app = Application();
    std::u16string lacking;
    const AnsiString bytes = WideToAnsiKeeping(text, lacking);
    if (!lacking.empty()) {
      app.PostInputText(h, text);
      return;
    }
    for (const char ch : bytes) app.PostInput(h, WM_CHAR, static_cast<unsigned char>(ch), alt);
  }

  bool Drain() {
    bool any = false;
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      // The input method sees every event first; it keeps the keys it composes with.
      if (XFilterEvent(&e, None)) continue;
      // The keyboard's layout changed (another layout, a key bound anew): keys are looked up
      // in the new one from now on.
      if (e.type == MappingNotify) {
        XRefreshKeyboardMapping(&e.xmapping);
        continue;
      }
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
        if (e.xbutton.button == kWheelUp || e.xbutton.button == kWheelDown) {
          // A notch is one press; its release means nothing.
          if (!down) return false;
          const int delta = e.xbutton.button == kWheelUp ? WHEEL_DELTA : -WHEEL_DELTA;
          const WPARAM keys = MouseKeys(e.xbutton.state) | (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16);
          app.PostInput(h, WM_MOUSEWHEEL, keys, MAKELPARAM(e.xbutton.x, e.xbutton.y));
          return true;
        }
        std::uint32_t msg = 0;
        switch (e.xbutton.button) {
          case Button1: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
          case Button2: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
          case Button3: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
          default: return false;
        }
        // A click gives a window of its own the keyboard, also where no window manager does.
        if (down && form.BorderStyle() != TFormBorderStyle::bsNone) TakeFocus(KeyboardWindow(form), e.xbutton.time);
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
        const LPARAM alt = (e.xkey.state & Mod1Mask) ? KF_ALTDOWN_LPARAM : 0;
        KeySym sym = 0;
        if (e.type == KeyRelease) {
          char ignored[8];
          XLookupString(&e.xkey, ignored, sizeof ignored, &sym, nullptr);
          const std::uint16_t vk = VirtualKey(sym);
          if (vk) app.PostInput(h, WM_KEYUP, vk, alt);
          return vk != 0;
        }
        const std::u16string text = LookupKey(e.xkey, windows_[&form].ic, sym);
        const std::uint16_t vk = VirtualKey(sym);
        if (vk) app.PostInput(h, WM_KEYDOWN, vk, alt);
        PostTyped(h, text, alt);
        return vk != 0 || !text.empty();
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
        // A window manager that gives the keyboard to the window under the pointer must not
        // take it from a modal form that runs.
        if (const Window keyboard = KeyboardWindow(form); keyboard != e.xfocus.window) {
          TakeFocus(keyboard, CurrentTime);
          return false;
        }
        if (XIC ic = windows_[&form].ic) XSetICFocus(ic);
        app.PostInput(h, WM_ACTIVATE, 1);
        return true;
      case FocusOut:
        if (XIC ic = windows_[&form].ic) XUnsetICFocus(ic);
        app.PostInput(h, WM_ACTIVATE, 0);
        return true;
      default:
        return false;
    }
  }

  // The window that takes the keyboard when the user turns to a form: while a modal form runs,
  // the others take no input, so the keyboard stays with the modal one.
  Window KeyboardWindow(TCustomForm& form) const {
    TCustomForm* modal = Application().ModalForm();
    if (modal && modal != &form && modal->BorderStyle() != TFormBorderStyle::bsNone)
      if (const auto it = windows_.find(modal); it != windows_.end()) return it->second.window;
    return windows_.at(&form).window;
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
  XIM im_ = nullptr;  // the input method, when X offers one
  std::map<TCustomForm*, Native> windows_;
  std::map<Window, TCustomForm*> byWindow_;
  std::map<unsigned, Cursor> cursors_;
};

// A lost display cannot be used again, not even to tear windows down: Xlib's own handler
// exits through the static destructors, whose first X call then waits forever on the broken
// connection. The program ends at once instead; what the engine wrote is on disk already.
int DisplayLost(Display*) {
  std::fputs("pagewell: the connection to the X display was lost\n", stderr);
  _exit(1);
}

}  // namespace

std::unique_ptr<TWindowBackend> MakeX11Backend(const std::string& display) {
  Display* dpy = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!dpy) return nullptr;
  XSetIOErrorHandler(&DisplayLost);
  return std::make_unique<X11Backend>(dpy);
}

}  // namespace pw
