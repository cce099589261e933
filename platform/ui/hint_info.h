// What a control is asked when its hint is about to show (CM_HINTSHOW, LParam pointing at a
// THintInfo): it may change the text, where the hint shows and the area inside which the
// mouse keeps it, and answers Result 0 to show it or non-zero to suppress it.
#ifndef PLATFORM_UI_HINT_INFO_H
#define PLATFORM_UI_HINT_INFO_H

#include "platform/core/ansi_string.h"
#include "platform/core/colors.h"
#include "platform/gfx/geometry.h"

namespace pw {

class TControl;

struct THintInfo {
  TControl* HintControl = nullptr;
  TPoint HintPos;        // screen position of the hint window
  int HintMaxWidth = 0;
  TColor HintColor = clInfoBk;
  TRect CursorRect;      // client area of HintControl inside which the hint stays
  TPoint CursorPos;      // the mouse, in HintControl's client coordinates
  int ReshowTimeout = 0;
  int HideTimeout = 0;
  AnsiString HintStr;
  void* HintData = nullptr;
};

}  // namespace pw

#endif  // PLATFORM_UI_HINT_INFO_H
