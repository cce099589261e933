// Window handles: integers that name objects of this layer which receive messages. Every
// windowed control has one, and so do utility objects such as timers (AllocateHWnd with a
// message procedure). A handle is never reused while the process runs, so a message posted
// to a window that is gone finds nothing and is dropped.
#ifndef PLATFORM_UI_WINDOW_HANDLE_H
#define PLATFORM_UI_WINDOW_HANDLE_H

#include <functional>

#include "platform/ui/messages.h"

namespace pw {

class TWinControl;

using TWndMethod = std::function<void(TMessage&)>;

// A new handle whose messages go to proc; control is the windowed control it stands for.
HWND AllocateHWnd(TWndMethod proc, TWinControl* control = nullptr);
void DeallocateHWnd(HWND handle);
bool IsWindow(HWND handle);
// The windowed control a handle stands for, or nullptr.
TWinControl* FindControl(HWND handle);
// Delivers a message to the handle's procedure; false when the handle names nothing.
bool DeliverMessage(HWND handle, TMessage& message);
// The procedure a handle's messages go to (empty when the handle names nothing), and its
// replacement: a hook keeps the old procedure and passes on what it does not take. Perform
// reaches a control directly and passes no hook, as on the original platform.
TWndMethod GetWindowProc(HWND handle);
bool SetWindowProc(HWND handle, TWndMethod proc);

}  // namespace pw

#endif  // PLATFORM_UI_WINDOW_HANDLE_H
