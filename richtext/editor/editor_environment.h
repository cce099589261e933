// TScrivloEnviroment: the environment the editor unit installs in place of the core's basic
// one. Beside the registries it supplies the reference devices the engine measures with: a
// screen reference (a small memory canvas whose units are the engine's layout resolution) and
// a printer reference, which is the screen reference while no printer device is selected.
//
// QZEditorStartup does the editor unit's start-up once per process: it installs this
// environment (taking over the registries of the one it replaces), registers the text formats
// and gives the default character set the system's code page (AdoptSystemCodePage). Every
// editor's constructor calls it.
#ifndef RICHTEXT_EDITOR_EDITOR_ENVIRONMENT_H
#define RICHTEXT_EDITOR_EDITOR_ENVIRONMENT_H

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/ansi_string.h"
#include "richtext/document/environment.h"

namespace pw {
class TBitmap;
class TCanvas;
class TPrinter;
class TPdfPrinter;
}  // namespace pw

namespace qz::editor {

class TQZCustomRtfEdit;

// Set at start-up: the machine has no printer, so the screen reference stands in for one, the
// paper list is left alone and printing does nothing. The PDF printer is always there.
extern bool NoPrinterInstalled;
// Serialises printing.
std::recursive_mutex& QZPrintLock();
// The page hint shown while scrolling: the page and the page count.
constexpr const char* kQZPageHintFormat = " %d / %d ";

// (Sender, editor)
using pw::AnsiString;

using TQZEnviromentEditorEvent = std::function<void(pw::TObject* sender, TQZCustomRtfEdit* editor)>;
// (Sender, editor, dialog component, form, var Abort): Abort is true beforehand and the dialog
// goes on when it stays true.
using TQZBeforeExecuteDialogEvent = std::function<void(pw::TObject* sender, TQZCustomRtfEdit* editor,
                                                       pw::TComponent* dialog, pw::TObject* form, bool& abort)>;
using TQZBeforeShowDialogEvent =
    std::function<void(pw::TObject* sender, TQZCustomRtfEdit* editor, pw::TComponent* dialog, pw::TObject* form)>;
// (Sender, editor, dialog kind, var result)
using TQZOpenDialogEvent = std::function<void(pw::TObject* sender, TQZCustomRtfEdit* editor, int kind, int& result)>;
// (editor, mode): installed by the spell checker's start-up.
using TQZSpellCheckHook = std::function<void(TQZCustomRtfEdit* editor, int mode)>;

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

  // Opens the named printer ("none", in any case, opens none; empty keeps the current one).
  // Without a printer, or when it fails to open, the screen reference stands in.
  void SelectPrinter(const AnsiString& name);
  void ReleasePrinter();
  // Sets NoPrinterInstalled; true when a printer is installed.
  static bool CheckPrinterInstalled();
  bool DoBeforeExecuteDialog(TQZCustomRtfEdit* editor, pw::TComponent* dialog, pw::TObject* form);
  void DoBeforeShowDialog(TQZCustomRtfEdit* editor, pw::TComponent* dialog, pw::TObject* form);
  bool PrinterContextMade() const { return printerContextMade_; }
  const AnsiString& PrinterName() const { return printerName_; }

  bool NoPrinter = true;  // no printer device is selected: the screen reference stands in

  TQZEnviromentEditorEvent AfterCreate, OnLoaded, OnClear, OnSetFocus;
  TQZEnviromentEditorEvent& OnPropertiesLoaded() { return OnLoaded; }  // the same event
  TQZBeforeExecuteDialogEvent BeforeExecuteDialog;
  TQZBeforeShowDialogEvent BeforeShowDialog;
  TQZOpenDialogEvent OnOpenDialog;
  TQZSpellCheckHook SpellCheckHook;     // none until a spell checker starts
  pw::TObject* SpellChecker = nullptr;  // not owned

  // ======== printing: the printer and the print job all editors share (editor_print.cpp)
  // The printer jobs go to: the PDF printer unless another was set.
  pw::TPrinter* Printer();
  void SetPrinter(pw::TPrinter* printer);  // not owned; nullptr: the PDF printer again
  pw::TPdfPrinter& PdfPrinter();
  int PrintJobNesting = 0;
  std::uint16_t PrintJobOptions = 0;  // the print options taken when the job started
  bool PrintFirstPage = true;         // no page has been printed in the job yet
  bool PrintPageOpen = false;         // a page was started and not yet ended
  bool PrintJobFailed = false;        // the job's file could not be begun or written
  // The printed-page counter is the base environment's PrintedPageCount.
  bool PrintPagesRunning = false;
  // The printer's papers (sizes in twips) and the printer they were read for.
  std::vector<std::int16_t> PrinterPaperIds;
  std::vector<std::pair<int, int>> PrinterPaperSizes;
  std::uintptr_t PrinterPapersHandle = 0;
  // ======== end of the printing block

 private:
  void ReleaseScreenReference();

  std::unique_ptr<pw::TPdfPrinter> pdfPrinter_;
  pw::TPrinter* printer_ = nullptr;  // not owned
  AnsiString printerName_;
  bool printerContextMade_ = false;
  int printerResX_ = 0, printerResY_ = 0;

  bool builtHighResolution_ = false;
  std::unique_ptr<pw::TBitmap> screenReference_;
  int screenResX_ = 0, screenResY_ = 0;
};

// The editor unit's start-up, once per process; the installed environment.
TScrivloEnviroment* QZEditorStartup();
// The start-up's code-page step: fonts of the default character set are read in the system's
// ANSI code page.
void AdoptSystemCodePage();

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_EDITOR_ENVIRONMENT_H
