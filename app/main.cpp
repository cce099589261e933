// The program: the host main form on the X display named by DISPLAY (without one it says so
// and ends), then the message loop until the main form closes. Errors that reach the loop are
// shown in a message box and the program goes on.
//
//   pagewell [--server ADDRESS[:PORT]]
//
// With --server the manual is read from that database server instead of the folder "manual"
// beside the program.
#include <cstdio>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/host_form.h"
#include "controls/popup_menu_form.h"
#include "manual/engine_errors.h"
#include "manual/help_invoker.h"
#include "manual/manual_server.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_box.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: pagewell [--server ADDRESS[:PORT]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string server;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--server" && i + 1 < argc && wuz::ParseManualServer(argv[i + 1]))
      server = argv[++i];
    else
      return Usage();
  }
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
    form->Helper->SetServer(server);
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
        if (code)
          wuz::ShowEngineError("The last action could not be completed.", *code, form->Caption());
        else
          pw::MessageBox(e.what(), form->Caption(), pw::MB_OK | pw::MB_ICONERROR);
      }
    }
    delete form;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pagewell: %s\n", e.what());
    return 1;
  }
  return 0;
}
