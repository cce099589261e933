// TScrivloEnviroment: the environment the editor unit installs in place of the core's basic
// one. Beside the registries it supplies the reference devices the engine measures with: a
// screen reference (a small memory canvas whose units are the engine's layout resolution) and
// a printer reference, which is the screen reference while no printer device is selected.
//
// QZEditorStartup does the editor unit's start-up once per process: it installs this
// environment (taking over the registries of the one it replaces) and registers the text
// formats. Every editor's constructor calls it.
#ifndef RICHTEXT_EDITOR_EDITOR_ENVIRONMENT_H
#define RICHTEXT_EDITOR_EDITOR_ENVIRONMENT_H

#include <memory>

#include "richtext/document/environment.h"

namespace pw {
class TBitmap;
class TCanvas;
}  // namespace pw

namespace qz::editor {

constexpr const char* kQZEnviromentLocked = "failed GetScreenReference() - the global environment has been locked!";

class TScrivloEnviroment : public doc::TScrivloBasicEnviroment {
 public:
  explicit TScrivloEnviroment(pw::TComponent* owner);
  ~TScrivloEnviroment() override;

  pw::TCanvas* GetScreenReference() override;
  pw::TCanvas* GetPrinterReference() override;
  int GetScreenResolutionX() const override;
  int GetScreenResolutionY() const override;
  int GetPrinterResolutionX() const override;
  int GetPrinterResolutionY() const override;
  // 600, or eight times the screen's dots per inch with the high-resolution switch on.
  static int GetLayoutResolution();

  bool NoPrinter = true;  // no printer device is selected: the screen reference stands in

 private:
  void ReleaseScreenReference();

  bool builtHighResolution_ = false;
  std::unique_ptr<pw::TBitmap> screenReference_;
  int screenResX_ = 0, screenResY_ = 0;
};

// The editor unit's start-up, once per process; the installed environment.
TScrivloEnviroment* QZEditorStartup();

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_EDITOR_ENVIRONMENT_H
