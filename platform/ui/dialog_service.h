// The dialog service: a handler that sees every form shown modally, right after it shows
// and before the modal loop waits for input. Tests install one that fills in the form's
// controls and sets its modal result, as a person would; without a handler ShowModal behaves
// as before.
#ifndef PLATFORM_UI_DIALOG_SERVICE_H
#define PLATFORM_UI_DIALOG_SERVICE_H

#include <functional>

namespace pw {

class TCustomForm;

using TDialogHandler = std::function<void(TCustomForm& form)>;

// Installs a handler (nullptr for none); returns the previous one.
TDialogHandler SetDialogHandler(TDialogHandler handler);
// ShowModal calls this once the form is shown; runs the handler, if any.
void DialogShown(TCustomForm& form);

}  // namespace pw

#endif  // PLATFORM_UI_DIALOG_SERVICE_H
