// What pop-up windows need beyond plain controls: the non-client messages and hit-test codes
// with the original's numbers (forms here have no non-client area of their own, so a pop-up
// answers WM_NCHITTEST itself to size from its edges), the class library's control
// notifications that a loop sends before dispatching a key (CN_ = message + 0xBC00), the
// sizing cursors, and the screen's work area.
#ifndef PLATFORM_UI_NONCLIENT_H
#define PLATFORM_UI_NONCLIENT_H

#include <cstdint>

#include "platform/gfx/geometry.h"
#include "platform/ui/control.h"
#include "platform/ui/messages.h"

namespace pw {

constexpr std::uint32_t WM_NCHITTEST = 0x0084;
constexpr std::uint32_t WM_NCACTIVATE = 0x0086;
constexpr std::uint32_t WM_NCMOUSEMOVE = 0x00A0;
constexpr std::uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr std::uint32_t WM_NCLBUTTONUP = 0x00A2;
constexpr std::uint32_t WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr std::uint32_t WM_NCMBUTTONDBLCLK = 0x00A9;
constexpr std::uint32_t WM_SIZING = 0x0214;

// WM_NCHITTEST results.
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTRIGHT = 11;
constexpr LRESULT HTTOP = 12;
constexpr LRESULT HTTOPRIGHT = 14;
constexpr LRESULT HTBOTTOM = 15;
constexpr LRESULT HTBOTTOMRIGHT = 17;

constexpr std::uint32_t CN_BASE = 0xBC00;

constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNWSE = -8;

// Mouse-button messages of the client and non-client kinds (moves excluded).
constexpr bool IsMouseButtonMessage(std::uint32_t msg) {
  return (msg >= WM_LBUTTONDOWN && msg <= WM_MOUSEWHEEL) || (msg >= WM_NCLBUTTONDOWN && msg <= WM_NCMBUTTONDBLCLK);
}
constexpr bool IsKeyMessage(std::uint32_t msg) { return msg >= WM_KEYDOWN && msg <= 0x0109; }

// The part of the screen that windows may cover (screen coordinates).
TRect WorkArea();

}  // namespace pw

#endif  // PLATFORM_UI_NONCLIENT_H
