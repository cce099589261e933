#include "richtext/editor/editor_environment.h"

#include "platform/core/ansi_text.h"
#include "platform/core/exception.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/printer.h"
#include "richtext/formats/format_registry.h"
#include "platform/core/code_page.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"

namespace qz::editor {

bool NoPrinterInstalled = true;

std::recursive_mutex& QZPrintLock() {
  static std::recursive_mutex lock;
  return lock;
}

TScrivloEnviroment::TScrivloEnviroment(pw::TComponent* owner)
    : doc::TScrivloBasicEnviroment(owner), builtHighResolution_(doc::QZHighResolution()) {
  CheckPrinterInstalled();
}

TScrivloEnviroment::~TScrivloEnviroment() {
  if (printerContextMade_) ReleasePrinter();
  ReleaseScreenReference();
}

// The PDF printer is always installed; CUPS destinations come beside it.
bool TScrivloEnviroment::CheckPrinterInstalled() {
  NoPrinterInstalled = false;
  return !NoPrinterInstalled;
}

void TScrivloEnviroment::SelectPrinter(const AnsiString& name) {
  printerResX_ = GetScreenResolutionX();
  printerResY_ = GetScreenResolutionY();
  NoPrinter = NoPrinterInstalled;
  if (NoPrinter) return;
  if (printerContextMade_) ReleasePrinter();
  if (pw::AnsiSameText(name, "none")) return;
  // The engine measures on the screen reference also with a printer: the layout resolution
  // is what pages are laid out at, and the printer paints them at its own.
  NoPrinter = true;
}

void TScrivloEnviroment::ReleasePrinter() {
  if (!printerContextMade_) return;
  printerContextMade_ = false;
  printerName_ = AnsiString();
}

bool TScrivloEnviroment::DoBeforeExecuteDialog(TQZCustomRtfEdit* editor, pw::TComponent* dialog, pw::TObject* form) {
  bool goOn = true;
  if (BeforeExecuteDialog) BeforeExecuteDialog(this, editor, dialog, form, goOn);
  return goOn;
}

void TScrivloEnviroment::DoBeforeShowDialog(TQZCustomRtfEdit* editor, pw::TComponent* dialog, pw::TObject* form) {
  if (BeforeShowDialog) BeforeShowDialog(this, editor, dialog, form);
}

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

// Pages are measured on the screen reference, with or without a printer: printers paint the
// laid-out pages at their own resolution.
pw::TCanvas* TScrivloEnviroment::GetPrinterReference() {
  if (!printerContextMade_) SelectPrinter(AnsiString());
  return GetScreenReference();
}

int TScrivloEnviroment::GetScreenResolutionX() const { return screenResX_ > 0 ? screenResX_ : GetLayoutResolution(); }
int TScrivloEnviroment::GetScreenResolutionY() const { return screenResY_ > 0 ? screenResY_ : GetLayoutResolution(); }
int TScrivloEnviroment::GetPrinterResolutionX() const { return NoPrinter ? GetScreenResolutionX() : printerResX_; }
int TScrivloEnviroment::GetPrinterResolutionY() const { return NoPrinter ? GetScreenResolutionY() : printerResY_; }

void AdoptSystemCodePage() {
  constexpr int kDefaultCharset = 1;
  SetCharsetCodePage(kDefaultCharset, pw::SystemAnsiCodePage());
}

TScrivloEnviroment* QZEditorStartup() {
  static TScrivloEnviroment* installed = [] {
    static TScrivloEnviroment environment(nullptr);
    doc::TScrivloBasicEnviroment* previous = doc::QZEnviroment();
    if (previous != &environment) environment.Assign(previous);
    SetQZGlobalEnviroment(&environment);
    fmt::QZRegisterTextFormats(&environment);
    AdoptSystemCodePage();
    return &environment;
  }();
  return installed;
}

}  // namespace qz::editor
