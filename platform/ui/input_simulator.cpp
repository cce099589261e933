// Posting simulated input.
#include "platform/ui/input_simulator.h"

#include <cctype>

#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace pw {
namespace {

// Builds the message sequences a mouse or keyboard would give and posts them to the form's handle
// through PostInput. Mouse calls turn a button into its message and flag; key calls work out which
// character, if one applies, goes with the key. Nothing is dispatched here, so callers need the
// message loop to run before they look for an effect.
WPARAM ButtonFlag(TMouseButton b) {
  switch (b) {
    case TMouseButton::mbLeft: return MK_LBUTTON;
    case TMouseButton::mbRight: return MK_RBUTTON;
    case TMouseButton::mbMiddle: return MK_MBUTTON;
  }
  return 0;
}

std::uint32_t DownMessage(TMouseButton b) {
  return b == TMouseButton::mbLeft ? WM_LBUTTONDOWN : b == TMouseButton::mbRight ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
}

std::uint32_t UpMessage(TMouseButton b) {
  return b == TMouseButton::mbLeft ? WM_LBUTTONUP : b == TMouseButton::mbRight ? WM_RBUTTONUP : WM_MBUTTONUP;
}

// The character a key gives, 0 for none.
int KeyChar(std::uint16_t vk, bool shift) {
  // Letter key codes equal the capitals' ASCII codes: key 65 gives 65 with Shift and 97 without.
  if (vk >= 'A' && vk <= 'Z') return shift ? vk : std::tolower(vk);
  // Shift is ignored for digits, so no punctuation comes from them.
  if (vk >= '0' && vk <= '9') return vk;
  if (vk == VK_SPACE) return ' ';
  if (vk == VK_RETURN) return '\r';
  if (vk == VK_BACK) return '\b';
  return 0;
}

}  // namespace

void SimulateMouseMove(TCustomForm& form, int x, int y, WPARAM keys) {
  Application().PostInput(form.Handle(), WM_MOUSEMOVE, keys, MAKELPARAM(x, y));
}

void SimulateMouseDown(TCustomForm& form, int x, int y, TMouseButton button) {
  Application().PostInput(form.Handle(), DownMessage(button), ButtonFlag(button), MAKELPARAM(x, y));
}

void SimulateMouseUp(TCustomForm& form, int x, int y, TMouseButton button) {
  // The flags are 0 because the button is no longer down, whereas the press carries its own flag.
  Application().PostInput(form.Handle(), UpMessage(button), 0, MAKELPARAM(x, y));
}

void SimulateClick(TCustomForm& form, int x, int y, TMouseButton button) {
  // The move comes first, so the form has the pointer's place before the press.
  SimulateMouseMove(form, x, y);
  SimulateMouseDown(form, x, y, button);
  SimulateMouseUp(form, x, y, button);
}

void SimulateMouseLeave(TCustomForm& form) { Application().PostInput(form.Handle(), WM_MOUSELEAVE); }

void SimulateKey(TCustomForm& form, std::uint16_t vk, TShiftState modifiers) {
  TApplication& app = Application();
  const HWND h = form.Handle();
  const bool shift = modifiers.Contains(TShiftStateItem::ssShift);
  const bool ctrl = modifiers.Contains(TShiftStateItem::ssCtrl);
  const bool alt = modifiers.Contains(TShiftStateItem::ssAlt);
  const LPARAM altFlag = alt ? KF_ALTDOWN_LPARAM : 0;
  // Modifiers go down before the key and come up after it in reverse order, so they are held
  // throughout.
  if (shift) app.PostInput(h, WM_KEYDOWN, VK_SHIFT);
  if (ctrl) app.PostInput(h, WM_KEYDOWN, VK_CONTROL);
  if (alt) app.PostInput(h, WM_KEYDOWN, VK_MENU, altFlag);
  app.PostInput(h, WM_KEYDOWN, vk, altFlag);
  const int ch = KeyChar(vk, shift);
  // With Ctrl held no character follows: Ctrl+C gives key messages alone.
  if (ch && !ctrl) app.PostInput(h, WM_CHAR, static_cast<WPARAM>(ch), altFlag);
  app.PostInput(h, WM_KEYUP, vk, altFlag);
  if (alt) app.PostInput(h, WM_KEYUP, VK_MENU);
  if (ctrl) app.PostInput(h, WM_KEYUP, VK_CONTROL);
  if (shift) app.PostInput(h, WM_KEYUP, VK_SHIFT);
}

void SimulateText(TCustomForm& form, const AnsiString& text) {
  TApplication& app = Application();
  const HWND h = form.Handle();
  // Unsigned, because the character tests do not accept negative values from bytes above 127.
  for (unsigned char c : text) {
    std::uint16_t vk = 0;
    if (std::isalpha(c)) vk = static_cast<std::uint16_t>(std::toupper(c));
    else if (std::isdigit(c)) vk = c;
    else if (c == ' ') vk = VK_SPACE;
    // Here 'a' gives key 65 down, character 97, key 65 up; a comma gives just its character. No
    // Shift is posted for capitals.
    if (vk) app.PostInput(h, WM_KEYDOWN, vk);
    app.PostInput(h, WM_CHAR, c);
    if (vk) app.PostInput(h, WM_KEYUP, vk);
  }
}

}  // namespace pw
