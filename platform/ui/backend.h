// What a window system gives the layer: top-level windows for forms, presentation of a
// form's back buffer, input turned into posted messages (Application().PostInput), waiting
// for input, and the pointer's shape. Two backends exist: headless (nothing on a screen;
// tests post input themselves and read the back buffers) and X11.
#ifndef PLATFORM_UI_BACKEND_H
#define PLATFORM_UI_BACKEND_H

#include <memory>
#include <string>

#include "platform/gfx/geometry.h"
#include "platform/ui/control.h"

namespace pw {

class TCustomForm;

class TWindowBackend {
 public:
  virtual ~TWindowBackend() = default;
  virtual const char* Name() const = 0;

  virtual void CreateWindow(TCustomForm& form) = 0;
  virtual void DestroyWindow(TCustomForm& form) = 0;
  virtual void ShowWindow(TCustomForm& form, bool show) = 0;
  // The form's bounds changed from the program's side.
  virtual void MoveWindow(TCustomForm& form) = 0;
  virtual void SetTitle(TCustomForm& form, const std::string& title) = 0;
  // Copies part of the form's back buffer (client coordinates) to the screen.
  virtual void Present(TCustomForm& form, const TRect& r) = 0;
  // Turns pending native events into posted messages and waits up to timeoutMs (0: not at
  // all, negative: without limit) for one to come; true when any came.
  virtual bool WaitForEvents(int timeoutMs) = 0;
  // False when waiting can never bring input (then a loop that would wait for ever fails).
  virtual bool CanWait() const = 0;
  virtual void SetCursor(TCursor cursor) = 0;
  virtual TSize ScreenSize() const = 0;
  // Grabs the pointer for the form while a control has the capture.
  virtual void SetCapture(TCustomForm* form) = 0;
  // Gives the form's window the keyboard, as when a dialog hands it back to the window it was
  // opened from; nothing where the window system decides that alone.
  virtual void FocusWindow(TCustomForm& form) { (void)form; }
};

std::unique_ptr<TWindowBackend> MakeHeadlessBackend();
// A backend on the X display named (empty: $DISPLAY); nullptr when it cannot be opened.
std::unique_ptr<TWindowBackend> MakeX11Backend(const std::string& display = "");

}  // namespace pw

#endif  // PLATFORM_UI_BACKEND_H
