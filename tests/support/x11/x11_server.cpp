// The helpers of tests/support/x11_server.h that speak Xlib.
#include "tests/support/x11_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pw::testing {

// Changes the keyboard, reads the screen and looks for a window manager, each over an X connection
// of its own rather than the application's. Spare keycodes are filled from the highest down, in
// the order of the symbols.
bool BindSpareKeys(const std::string& display, const std::vector<unsigned long>& symbols) {
  ::Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return false;
  int first = 0, last = 0, perCode = 0;
  XDisplayKeycodes(dpy, &first, &last);
  KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(first), last - first + 1, &perCode);
  std::size_t next = 0;
  for (int code = last; code >= first && next < symbols.size(); --code) {
    bool empty = true;
    // The map holds perCode entries for each keycode from first on: with first 8 and perCode 7,
    // keycode 10 starts at entry 14.
    for (int i = 0; i < perCode; ++i) empty = empty && map[(code - first) * perCode + i] == NoSymbol;
    if (!empty) continue;
    // The symbol fills both the plain and the shifted place, so Shift does not change it.
    KeySym sym[2] = {symbols[next], symbols[next]};
    XChangeKeyboardMapping(dpy, code, 2, sym, 1);
    ++next;
  }
  XFree(map);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  // On false, the symbols bound so far stay bound.
  return next == symbols.size();
}

void Screenshot(const std::string& display, pw::TBitmap& out) {
  ::Display* dpy = XOpenDisplay(display.c_str());
  ASSERT_NE(dpy, nullptr);
  const int screen = DefaultScreen(dpy);
  const int w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
  XImage* image = XGetImage(dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  out.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // Takes red from the top of a 24-bit pixel: 0x336699 gives 51, 102, 153.
      out.SetPixel(x, y, pw::RGB(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)));
    }
  XDestroyImage(image);
  XCloseDisplay(dpy);
}

bool WaitForWindowManager(const std::string& display, int ms) {
  ::Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return false;
  const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  bool running = false;
  // Only the sleeps are counted, so 10000 ms allows up to 500 tries and 0 makes none.
  for (int waited = 0; !running && waited < ms; waited += 20) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success) {
      // The call also succeeds when the property is missing; only a nonzero count shows that it is
      // set.
      running = count > 0;
      if (data) XFree(data);
    }
    if (!running) usleep(20000);
  }
  XCloseDisplay(dpy);
  return running;
}

}  // namespace pw::testing
