// The printer set-up form and its dialog component.
#include "platform/ui/printer_setup_dialog.h"

#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/printer.h"
#include "platform/ui/edit.h"
#include "platform/ui/ext_controls.h"

namespace pw {

namespace {

// A push button that ends the form with its result.
class TSetupButton : public TCustomControl {
 public:
  TSetupButton(TComponent* owner, const char* caption, TModalResult result) : TCustomControl(owner), result_(result) {
    // The caption goes through SetCaption, so Paint and the extent it measures both read it back
    // from Caption().
    SetCaption(caption);
  }

 protected:
  void Paint() override {
    DrawEdge(*Canvas().Handle(), ClientRect(), EDGE_RAISED);
    Canvas().Font().Assign(Font());
    // The clear brush lets the text go down without a box of background colour behind it.
    Canvas().Brush().SetStyle(TBrushStyle::bsClear);
    const TSize s = Canvas().TextExtent(Caption());
    Canvas().TextOut((Width() - s.cx) / 2, (Height() - s.cy) / 2, Caption());
  }
  // The inherited click runs first, then the form gets the result. Execute compares what ShowModal
  // returns with mrOk, so the result given to each button decides whether the file name is kept.
  void Click() override {
    TCustomControl::Click();
    if (TCustomForm* form = ParentForm()) form->SetModalResult(result_);
  }

 private:
  TModalResult result_;
};

TPanel* SetupLabel(TForm& form, const AnsiString& caption, int left, int top, int width) {
  // The form is owner as well as parent: it frees the label, and callers keep only a plain
  // pointer.
  auto* label = new TPanel(&form);
  label->SetParent(&form);
  label->SetBevelOuter(TPanelBevel::bvNone);
  label->SetCaption(caption);
  label->SetBounds(left, top, width, 18);
  return label;
}

}  // namespace

TPrinterSetupForm::TPrinterSetupForm(TComponent* owner) : TForm(owner) {
  SetName("PrinterSetupForm");
  SetCaption("Printer Setup");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);
  SetBounds(0, 0, 380, 140);
  SetupLabel(*this, "Printer:", 8, 10, 60);
  printerName_ = SetupLabel(*this, "", 72, 10, 296);
  printerName_->SetName("PrinterName");
  SetupLabel(*this, "File:", 8, 40, 60);
  fileName_ = new TEdit(this);
  fileName_->SetName("FileName");
  fileName_->SetParent(this);
  fileName_->SetBounds(72, 38, 296, 21);
  auto* ok = new TSetupButton(this, "OK", mrOk);
  ok->SetName("OKButton");
  ok->SetParent(this);
  // The buttons end where the fields above them end: Cancel at 286 + 82 = 368, the fields at 72 +
  // 296 = 368. OK stops at 278, 8 pixels before Cancel.
  ok->SetBounds(196, 76, 82, 25);
  auto* cancel = new TSetupButton(this, "Cancel", mrCancel);
  cancel->SetName("CancelButton");
  cancel->SetParent(this);
  cancel->SetBounds(286, 76, 82, 25);
  EndLoading();
}

TPrinterSetupDialog::TPrinterSetupDialog(TComponent* owner) : TComponent(owner) {}

bool TPrinterSetupDialog::Execute() {
  if (Printer == nullptr) return false;
  // Null for a printer of another kind, in which case the file field stays empty and disabled and
  // nothing is written back.
  auto* pdf = dynamic_cast<TPdfPrinter*>(Printer);
  // The form lives on the stack without an owner and is gone on return, so its text has to be
  // copied out before that.
  TPrinterSetupForm form(nullptr);
  form.PrinterName().SetCaption(Printer->Name());
  form.FileName().SetEnabled(pdf != nullptr);
  if (pdf != nullptr) form.FileName().SetText(pdf->OutputFile);
  if (form.ShowModal() != mrOk) return false;
  if (pdf != nullptr) pdf->OutputFile = form.FileName().Text();
  return true;
}

}  // namespace pw
