// The one clipboard of the process.
#include "platform/ui/clipboard.h"

namespace pw {

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

}  // namespace pw
