// Message boxes with the original's flags and results. A handler decides how a box is
// shown: tests install one that answers; without one, a backend that can wait for input
// shows a modal form, and the headless backend answers with the default button at once.
#ifndef PLATFORM_UI_MESSAGE_BOX_H
#define PLATFORM_UI_MESSAGE_BOX_H

#include <functional>

#include "platform/core/ansi_string.h"

namespace pw {

constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_OKCANCEL = 0x01;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x02;
constexpr unsigned MB_YESNOCANCEL = 0x03;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_RETRYCANCEL = 0x05;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

using TMessageBoxHandler = std::function<int(const AnsiString& text, const AnsiString& caption, unsigned flags)>;

// Shows a message box and returns the button chosen.
int MessageBox(const AnsiString& text, const AnsiString& caption, unsigned flags);
// Installs a handler (nullptr for the default behaviour); returns the previous one.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);

}  // namespace pw

#endif  // PLATFORM_UI_MESSAGE_BOX_H
