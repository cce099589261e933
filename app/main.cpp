// The program: the host main form on the X display named by DISPLAY (without one it says so
// and ends), then the message loop until the main form closes. Errors that reach the loop are
// shown in a message box and the program goes on.
#include <cstdio>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include "app/host_form.h"
#include "controls/popup_menu_form.h"
#include "manual/engine_errors.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_box.h"

int main() {
  pw::TApplication& app = pw::Application();
  auto x11 = pw::MakeX11Backend();
  if (!x11) {
    std::fprintf(stderr, "pagewell: no X display could be opened (is DISPLAY set?)\n");
    return 1;
  }
  app.SetBackend(std::move(x11));
  qex::UsePopupMenuForms();
  try {
    auto* form = new pagewell::TForm1(nullptr);
    form->EndLoading();
    app.SetMainForm(form);
    form->Show();
    // As the class library's default exception handler does.
    while (!app.Terminated()) {
      try {
        app.HandleMessage();
      } catch (const std::exception& e) {
        // An engine failure says what to do and its number, not the engine's SQL-laden text.
        const std::optional<std::int32_t> code = wuz::EngineErrorCode(e);
        pw::MessageBox(code ? wuz::EngineErrorText("The last action could not be completed.", *code) : e.what(),
                       form->Caption(), pw::MB_OK | pw::MB_ICONERROR);
      }
    }
    delete form;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pagewell: %s\n", e.what());
    return 1;
  }
  return 0;
}
