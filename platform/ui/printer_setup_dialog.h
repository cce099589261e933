// The printer set-up dialog: a modal form that names the printer jobs go to and, for the PDF
// printer, takes the file the next job writes. OK hands the file to the printer (it is used
// for one job); Cancel changes nothing. Tests answer the form through the dialog service.
#ifndef PLATFORM_UI_PRINTER_SETUP_DIALOG_H
#define PLATFORM_UI_PRINTER_SETUP_DIALOG_H

#include "platform/ui/component.h"
#include "platform/ui/form.h"

namespace pw {

class TEdit;
class TPanel;
class TPrinter;

// The form the dialog shows; FileName is empty unless the printer writes PDF files.
class TPrinterSetupForm : public TForm {
 public:
  explicit TPrinterSetupForm(TComponent* owner);
  TPanel& PrinterName() const { return *printerName_; }
  TEdit& FileName() const { return *fileName_; }

 private:
  TPanel* printerName_ = nullptr;
  TEdit* fileName_ = nullptr;
};

class TPrinterSetupDialog : public TComponent {
 public:
  explicit TPrinterSetupDialog(TComponent* owner);
  // The printer set up; not owned. Without one Execute shows nothing and answers false.
  TPrinter* Printer = nullptr;
  // Shows the form modally; true when the user chose OK.
  bool Execute();
};

}  // namespace pw

#endif  // PLATFORM_UI_PRINTER_SETUP_DIALOG_H
