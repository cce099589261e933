// The work area: the whole screen, since neither backend reserves panels of its own.
#include "platform/ui/nonclient.h"

#include "platform/ui/application.h"

namespace pw {

TRect WorkArea() {
  const TSize screen = Application().Backend().ScreenSize();
  return Rect(0, 0, screen.cx, screen.cy);
}

}  // namespace pw
