// The common dialogs: open and save (a file name, a folder and a filter of description|pattern
// pairs), font, print and the one-line input box. Each Execute builds a modal form, shows it
// and copies what was chosen back into the dialog's properties only when the user confirmed;
// a cancelled dialog leaves them as they were.
//
// Every control of the forms has a name (FindComponent), and the buttons are named "OK" and
// "Cancel", so that the dialog service (tests, scripted runs) fills them in as a person would.
#ifndef PLATFORM_UI_COMMON_DIALOGS_H
#define PLATFORM_UI_COMMON_DIALOGS_H

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/form.h"

namespace pw {

class TEdit;
class TPrinter;

// A push button of the dialogs: a click ends its form with ModalResult (when not mrNone)
// after OnClick.
class TDialogButton : public TPanel {
 public:
  explicit TDialogButton(TComponent* owner);
  void Click() override;
  TModalResult ModalResult = mrNone;
};

// A dialog's caption: it starts at its left edge, as the field it names does.
class TDialogCaption : public TPanel {
 public:
  using TPanel::TPanel;

 protected:
  void Paint() override;
};

// The parts the dialogs are made of, each named for FindComponent and owned by the form: a
// one-line label, an edit, a check box and a button that ends the form with its result; and
// the frame of a dialog (caption, size, centred on the screen).
TPanel* AddDialogLabel(TForm* form, const AnsiString& caption, int left, int top, int width);
TEdit* AddDialogEdit(TForm* form, const char* name, int left, int top, int width);
TCheckBox* AddDialogBox(TForm* form, const char* name, const char* caption, int left, int top, int width);
TDialogButton* AddDialogButton(TForm* form, const char* name, const char* caption, TModalResult result, int left,
                               int top);
void SetUpDialogForm(TForm* form, const AnsiString& caption, int width, int height);

// The pairs of a filter "Text files (*.txt)|*.TXT|All files|*.*", in order.
std::vector<std::pair<AnsiString, AnsiString>> SplitFilter(const AnsiString& filter);

// Options of the open and save dialogs (bits as the original's).
constexpr std::uint32_t ofReadOnly = 1u << 0;
constexpr std::uint32_t ofOverwritePrompt = 1u << 1;
constexpr std::uint32_t ofHideReadOnly = 1u << 2;
constexpr std::uint32_t ofNoChangeDir = 1u << 3;
constexpr std::uint32_t ofNoReadOnlyReturn = 1u << 15;
constexpr std::uint32_t ofEnableSizing = 1u << 23;

// The form the open and save dialogs show: "FileName", "Folder" and "FilterIndex" edits.
class TFileDialogForm : public TForm {
 public:
  explicit TFileDialogForm(TComponent* owner);
  TEdit& FileNameEdit() const { return *fileName_; }
  TEdit& FolderEdit() const { return *folder_; }
  // 1-based; out of range values count as 1.
  int FilterIndex() const;
  void SetFilterIndex(int index);
  TDialogButton& OkButton() const { return *ok_; }

 private:
  TEdit* fileName_ = nullptr;  // owned by the form, as every control below
  TEdit* folder_ = nullptr;
  TEdit* filterIndex_ = nullptr;
  TDialogButton* ok_ = nullptr;
};

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* owner);
  // True when the user chose a file: FileName is then the full name, FilterIndex the pair in
  // use. A name without an extension takes the chosen pair's extension, else DefaultExt,
  // when DefaultExt is set.
  virtual bool Execute();

  AnsiString Title;
  AnsiString Filter;
  int FilterIndex = 1;
  AnsiString InitialDir;
  AnsiString FileName;
  AnsiString DefaultExt;  // with or without the leading dot
  std::uint32_t Options = ofHideReadOnly | ofEnableSizing;

 protected:
  // Save dialogs ask before a file is overwritten (ofOverwritePrompt).
  virtual bool ForSaving() const { return false; }
};

class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;

 protected:
  bool ForSaving() const override { return true; }
};

// Options of the font dialog.
constexpr std::uint32_t fdNoFaceSel = 1u << 0;
constexpr std::uint32_t fdNoSizeSel = 1u << 1;
enum class TFontDialogDevice { fdScreen, fdPrinter, fdBoth };

// The form of the font dialog: "FontName" and "FontSize" edits, "Bold", "Italic", "Underline"
// and "StrikeOut" boxes, and the colour it keeps (SetChosenColor).
class TFontDialogForm : public TForm {
 public:
  explicit TFontDialogForm(TComponent* owner);
  TEdit& NameEdit() const { return *name_; }
  TEdit& SizeEdit() const { return *size_; }
  TCheckBox& StyleBox(TFontStyle style) const { return *styles_[static_cast<int>(style)]; }
  TColor ChosenColor = clNone;

 private:
  TEdit* name_ = nullptr;
  TEdit* size_ = nullptr;
  TCheckBox* styles_[4] = {};
};

class TFontDialog : public TComponent {
 public:
  explicit TFontDialog(TComponent* owner);
  // On confirmation Font takes the chosen face (empty when none was chosen), size (0 when none
  // was chosen), styles and colour.
  bool Execute();
  TFont Font;
  std::uint32_t Options = 0;
  TFontDialogDevice Device = TFontDialogDevice::fdScreen;
};

enum class TPrintRange { prAllPages, prSelection, prPageNums };
constexpr std::uint32_t poPageNums = 1u << 0;
constexpr std::uint32_t poSelection = 1u << 1;

// The form of the print dialog: "AllPages", "Selection" and "Pages" boxes (one of them
// checked), "FromPage", "ToPage" and "Copies" edits and the "Collate" box.
class TPrintDialogForm : public TForm {
 public:
  explicit TPrintDialogForm(TComponent* owner);
  TPrintRange Range() const;
  void SetRange(TPrintRange range);
  TCheckBox& RangeBox(TPrintRange range) const { return *range_[static_cast<int>(range)]; }
  TEdit& FromEdit() const { return *from_; }
  TEdit& ToEdit() const { return *to_; }
  TEdit& CopiesEdit() const { return *copies_; }
  TCheckBox& CollateBox() const { return *collate_; }

 private:
  TCheckBox* range_[3] = {};
  TEdit* from_ = nullptr;
  TEdit* to_ = nullptr;
  TEdit* copies_ = nullptr;
  TCheckBox* collate_ = nullptr;
};

class TPrintDialog : public TComponent {
 public:
  explicit TPrintDialog(TComponent* owner);
  // On confirmation the range, pages (kept inside MinPage..MaxPage, from <= to), copies (at
  // least 1) and collation are taken.
  bool Execute();
  std::uint32_t Options = 0;  // poPageNums, poSelection: which ranges are offered
  TPrintRange PrintRange = TPrintRange::prAllPages;
  int MinPage = 1, MaxPage = 1, FromPage = 1, ToPage = 1;
  int Copies = 1;
  bool Collate = false;
};

// The form of the printer set-up dialog: the printer's name, the "Paper" edit (a paper's name
// as the printer lists it), the "Landscape" box and, enabled only for a printer that writes PDF
// files, the "FileName" edit with the file the next job writes.
class TPrinterSetupForm : public TForm {
 public:
  explicit TPrinterSetupForm(TComponent* owner);
  TPanel& PrinterName() const { return *printerName_; }
  TEdit& PaperEdit() const { return *paper_; }
  TCheckBox& LandscapeBox() const { return *landscape_; }
  TEdit& FileName() const { return *fileName_; }

 private:
  TPanel* printerName_ = nullptr;
  TEdit* paper_ = nullptr;
  TCheckBox* landscape_ = nullptr;
  TEdit* fileName_ = nullptr;
};

class TPrinterSetupDialog : public TComponent {
 public:
  explicit TPrinterSetupDialog(TComponent* owner);
  // On confirmation the printer's device mode takes the paper (an unknown name keeps the
  // paper) and the orientation, and a PDF printer the file name (used for one job); false
  // without a printer or on Cancel, which changes nothing.
  bool Execute();
  TPrinter* Printer = nullptr;  // not owned
};

// The one-line input box: a "Value" edit with the prompt above it. True on OK, with the
// edited text in value; value is left alone on Cancel.
bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value);

}  // namespace pw

#endif  // PLATFORM_UI_COMMON_DIALOGS_H
