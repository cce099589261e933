// The dialog service's handler, kept for the whole program.
#include "platform/ui/dialog_service.h"

#include <utility>

namespace pw {
namespace {

TDialogHandler& DialogHandler() {
  static TDialogHandler handler;
  return handler;
}

}  // namespace

TDialogHandler SetDialogHandler(TDialogHandler handler) {
  TDialogHandler old = std::move(DialogHandler());
  DialogHandler() = std::move(handler);
  return old;
}

void DialogShown(TCustomForm& form) {
  // A copy, so that a handler may replace itself while it runs (a nested dialog).
  const TDialogHandler handler = DialogHandler();
  if (handler) handler(form);
}

}  // namespace pw
