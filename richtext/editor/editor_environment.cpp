#include "richtext/editor/editor_environment.h"

#include "platform/core/exception.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "richtext/formats/format_registry.h"
#include "richtext/model/property_store.h"

namespace qz::editor {

TScrivloEnviroment::TScrivloEnviroment(pw::TComponent* owner)
    : doc::TScrivloBasicEnviroment(owner), builtHighResolution_(doc::QZHighResolution()) {}

TScrivloEnviroment::~TScrivloEnviroment() { ReleaseScreenReference(); }

int TScrivloEnviroment::GetLayoutResolution() {
  return doc::QZHighResolution() ? 8 * QZGlobals().ScreenResolution : 600;
}

void TScrivloEnviroment::ReleaseScreenReference() {
  screenReference_.reset();
  screenResX_ = screenResY_ = 0;
}

// The reference is a memory surface whose device units are the layout resolution itself, so
// that a font of h layout units measures h device units: the same numbers the original gets
// from a screen context mapped from screen dots to layout dots, without rounding through the
// screen's coarser grid.
pw::TCanvas* TScrivloEnviroment::GetScreenReference() {
  if (builtHighResolution_ != doc::QZHighResolution()) {
    ReleaseScreenReference();
    builtHighResolution_ = doc::QZHighResolution();
  }
  if (screenReference_ == nullptr) {
    if (LockedDC) throw pw::Exception(kQZEnviromentLocked);
    screenReference_ = std::make_unique<pw::TBitmap>(16, 16);
    const int resolution = GetLayoutResolution();
    screenReference_->DC().SetLogPixels(resolution, resolution);
    screenResX_ = screenResY_ = resolution;
  }
  return &screenReference_->Canvas();
}

// No printer device exists on this platform yet: the screen reference stands in, as it does
// on a machine without printers.
pw::TCanvas* TScrivloEnviroment::GetPrinterReference() { return GetScreenReference(); }

int TScrivloEnviroment::GetScreenResolutionX() const { return screenResX_ > 0 ? screenResX_ : GetLayoutResolution(); }
int TScrivloEnviroment::GetScreenResolutionY() const { return screenResY_ > 0 ? screenResY_ : GetLayoutResolution(); }
int TScrivloEnviroment::GetPrinterResolutionX() const { return GetScreenResolutionX(); }
int TScrivloEnviroment::GetPrinterResolutionY() const { return GetScreenResolutionY(); }

TScrivloEnviroment* QZEditorStartup() {
  static TScrivloEnviroment* installed = [] {
    static TScrivloEnviroment environment(nullptr);
    doc::TScrivloBasicEnviroment* previous = doc::QZEnviroment();
    if (previous != &environment) environment.Assign(previous);
    SetQZGlobalEnviroment(&environment);
    fmt::QZRegisterTextFormats(&environment);
    return &environment;
  }();
  return installed;
}

}  // namespace qz::editor
