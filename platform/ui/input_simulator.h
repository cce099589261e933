// Raw input posted to a form exactly as a backend posts it: mouse messages in the form's
// client coordinates with their key flags, key downs and ups with the modifier keys around
// them, and characters. Tests and automation drive the headless backend with these; the
// messages take effect when the loop processes them.
#ifndef PLATFORM_UI_INPUT_SIMULATOR_H
#define PLATFORM_UI_INPUT_SIMULATOR_H

#include <cstdint>

#include "platform/core/ansi_string.h"
#include "platform/ui/control.h"

namespace pw {

class TCustomForm;

void SimulateMouseMove(TCustomForm& form, int x, int y, WPARAM keys = 0);
void SimulateMouseDown(TCustomForm& form, int x, int y, TMouseButton button = TMouseButton::mbLeft);
void SimulateMouseUp(TCustomForm& form, int x, int y, TMouseButton button = TMouseButton::mbLeft);
// A move to the point, a press and a release.
void SimulateClick(TCustomForm& form, int x, int y, TMouseButton button = TMouseButton::mbLeft);
// The pointer left the form's window.
void SimulateMouseLeave(TCustomForm& form);
// A key press with the given modifiers held (Shift, Ctrl, Alt), and its character when it
// has one and Ctrl is not held.
void SimulateKey(TCustomForm& form, std::uint16_t vk, TShiftState modifiers = {});
// Each character typed as a key press.
void SimulateText(TCustomForm& form, const AnsiString& text);

}  // namespace pw

#endif  // PLATFORM_UI_INPUT_SIMULATOR_H
