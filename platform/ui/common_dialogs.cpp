// The common dialogs' forms, built in code, and the Execute of each dialog. A dialog's form
// lives only while Execute runs; the dialog's properties change only on confirmation.
#include "platform/ui/common_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/gfx/printer.h"
#include "platform/ui/edit.h"
#include "platform/ui/message_box.h"

namespace pw {
namespace {

// A whole number typed into an edit; fallback when the text holds none.
int EditNumber(const TEdit& edit, int fallback) {
  const std::string& text = edit.Text();
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // strtol leaves end at the start when it finds no digits: "abc" gives the fallback, while
  // "12abc" gives 12.
  if (end == text.c_str()) return fallback;
  // The limits keep the value within int on platforms where long is wider.
  return static_cast<int>(std::clamp<long>(value, -1000000, 1000000));
}

}  // namespace

TPanel* AddDialogLabel(TForm* form, const AnsiString& caption, int left, int top, int width) {
  auto* label = new TDialogCaption(form);
  // The form is both owner and parent, so the caller gets a pointer to use but not to delete; the
  // other Add functions do the same.
  label->SetParent(form);
  label->SetBevelOuter(TPanelBevel::bvNone);
  label->SetCaption(caption);
  label->SetBounds(left, top, width, 18);
  return label;
}

TEdit* AddDialogEdit(TForm* form, const char* name, int left, int top, int width) {
  auto* edit = new TEdit(form);
  edit->SetName(name);
  edit->SetParent(form);
  edit->SetBounds(left, top, width, 22);
  return edit;
}

TCheckBox* AddDialogBox(TForm* form, const char* name, const char* caption, int left, int top, int width) {
  auto* box = new TCheckBox(form);
  box->SetName(name);
  box->SetParent(form);
  box->SetCaption(caption);
  box->SetBounds(left, top, width, 20);
  return box;
}

TDialogButton* AddDialogButton(TForm* form, const char* name, const char* caption, TModalResult result, int left,
                               int top) {
  auto* button = new TDialogButton(form);
  button->SetName(name);
  button->SetParent(form);
  button->SetCaption(caption);
  // The size every dialog of the program gives its buttons.
  button->SetBounds(left, top, 90, 25);
  // The button only stores the result; its Click hands it to the form, which is how OK and Cancel
  // end ShowModal.
  button->ModalResult = result;
  return button;
}

void SetUpDialogForm(TForm* form, const AnsiString& caption, int width, int height) {
  form->SetBorderStyle(TFormBorderStyle::bsDialog);
  form->SetPosition(TPosition::poScreenCenter);
  form->SetText(caption);
  // The origin is a placeholder, since the position set above asks for the centre of the screen;
  // width and height are what count.
  form->SetBounds(0, 0, width, height);
}

namespace {

// The extension a pattern such as "*.TXT;*.TEXT" names first, with its dot; empty for "*.*".
AnsiString PatternExtension(const AnsiString& pattern) {
  const std::size_t end = pattern.find(';');
  // Without a semicolon end is npos, and substr then takes the whole pattern.
  const std::string first = pattern.substr(0, end);
  const std::size_t dot = first.rfind('.');
  if (dot == std::string::npos) return {};
  const std::string ext = first.substr(dot);
  // "*.*" leaves ".*" and "*." leaves a lone dot; neither is an extension that could be added to a
  // name.
  if (ext.size() < 2 || ext.find_first_of("*?") != std::string::npos) return {};
  return ext;
}

}  // namespace

TDialogButton::TDialogButton(TComponent* owner) : TPanel(owner) {}

void TDialogCaption::Paint() {
  DeviceContext* dc = Canvas().Handle();
  if (dc == nullptr) return;
  const TRect r = ClientRect();
  // The whole area is filled first, so a shorter caption leaves nothing of a longer one behind.
  dc->FillRect(r, {TBrushStyle::bsSolid, Color()});
  if (Caption().empty()) return;
  Canvas().Font().Assign(Font());
  const TSize extent = Canvas().TextExtent(Caption());
  // A clear brush lets the text be drawn over the fill without a background of its own; the style
  // goes back to solid afterwards for later drawing on this canvas.
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  // Text starts at the left edge and is centred in height: 14 high in an 18 high label, it starts
  // 2 below the top.
  Canvas().TextRect(r, r.Left, r.Top + (r.Height() - extent.cy) / 2, Caption());
  Canvas().Brush().SetStyle(TBrushStyle::bsSolid);
}

void TDialogButton::Click() {
  TPanel::Click();
  // Read after the inherited Click, so a result changed during that call is the one that counts;
  // mrNone makes this an ordinary button that leaves the dialog open.
  if (ModalResult == mrNone) return;
  // Climbing the parents finds the nearest form even when the button sits inside a panel.
  for (TWinControl* parent = Parent(); parent != nullptr; parent = parent->Parent())
    if (auto* form = dynamic_cast<TCustomForm*>(parent)) {
      form->SetModalResult(ModalResult);
      return;
    }
}

std::vector<std::pair<AnsiString, AnsiString>> SplitFilter(const AnsiString& filter) {
  std::vector<std::pair<AnsiString, AnsiString>> pairs;
  std::size_t start = 0;
  std::vector<AnsiString> parts;
  // The test includes the position just past the end, so a bar at the end still yields an empty
  // last part, and an empty filter yields one empty part.
  while (start <= filter.size()) {
    const std::size_t bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // Parts are taken two at a time as name and pattern: "Text|*.TXT|All|*.*" gives ("Text",
  // "*.TXT") and ("All", "*.*").
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) pairs.emplace_back(parts[i], parts[i + 1]);
  // A last name without a pattern is kept with an empty one; the empty part after a closing bar is
  // dropped.
  if (parts.size() % 2 == 1 && !parts.back().empty()) pairs.emplace_back(parts.back(), AnsiString());
  return pairs;
}

// ---------------------------------------------------------------- open and save

TFileDialogForm::TFileDialogForm(TComponent* owner) : TForm(owner) {
  // The three edits are kept in members because Execute fills them before the dialog shows and
  // reads them back after OK.
  SetUpDialogForm(this, "Open", 420, 150);
  AddDialogLabel(this, "File name:", 8, 12, 90);
  fileName_ = AddDialogEdit(this, "FileName", 100, 8, 212);
  AddDialogLabel(this, "Folder:", 8, 44, 90);
  folder_ = AddDialogEdit(this, "Folder", 100, 40, 212);
  AddDialogLabel(this, "File type:", 8, 76, 90);
  filterIndex_ = AddDialogEdit(this, "FilterIndex", 100, 72, 60);
  ok_ = AddDialogButton(this, "OK", "OK", mrOk, 322, 8);
  AddDialogButton(this, "Cancel", "Cancel", mrCancel, 322, 40);
  EndLoading();
}

// The index counts from 1, so zero, a negative number or text without digits gives 1.
int TFileDialogForm::FilterIndex() const { return std::max(1, EditNumber(*filterIndex_, 1)); }
void TFileDialogForm::SetFilterIndex(int index) { filterIndex_->SetText(std::to_string(std::max(1, index))); }

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

bool TOpenDialog::Execute() {
  // The filter is split once for the whole run; its pairs serve to check the index and to find an
  // extension. The form too is built before the loop, so when an overwrite is refused the dialog
  // comes back with what the user typed.
  const auto pairs = SplitFilter(Filter);
  const std::filesystem::path current(FileName);
  std::unique_ptr<TFileDialogForm> form = std::make_unique<TFileDialogForm>(nullptr);
  form->SetText(!Title.empty() ? Title : ForSaving() ? AnsiString("Save As") : AnsiString("Open"));
  form->FileNameEdit().SetText(current.filename().string());
  // InitialDir wins over the folder part of FileName, and when both are empty the folder stays
  // blank.
  form->FolderEdit().SetText(!InitialDir.empty() ? InitialDir : current.parent_path().string());
  form->SetFilterIndex(FilterIndex);
  for (;;) {
    if (form->ShowModal() != mrOk) return false;
    const AnsiString typed = form->FileNameEdit().Text();
    // OK with an empty name ends the dialog like Cancel, with the properties untouched.
    if (typed.empty()) return false;
    int index = form->FilterIndex();
    // An index past the last pair falls back to the first. With an empty filter there are no pairs
    // and the index is still 1, which is why the lookup below tests the size again.
    if (index > static_cast<int>(pairs.size())) index = 1;
    std::filesystem::path chosen(typed);
    // The folder is put in front of a relative name only; a full path typed as the name stands by
    // itself.
    if (chosen.is_relative() && !form->FolderEdit().Text().empty())
      chosen = std::filesystem::path(form->FolderEdit().Text()) / chosen;
    // An extension is added only when DefaultExt is set and the name has none. With DefaultExt
    // "dat", "report" becomes "report.TXT" under the pattern "*.TXT;*.TEXT", and "report.dat"
    // under "*.*".
    if (!DefaultExt.empty() && chosen.extension().empty()) {
      AnsiString ext = index <= static_cast<int>(pairs.size()) ? PatternExtension(pairs[index - 1].second) : "";
      // DefaultExt may be given with or without its dot; the dot is added when it is not there.
      if (ext.empty()) ext = DefaultExt.front() == '.' ? DefaultExt : "." + DefaultExt;
      chosen += ext;
    }
    // With an error code, exists returns false on a failure instead of throwing, so a path that
    // cannot be examined brings up no question.
    std::error_code unknown;
    if (ForSaving() && (Options & ofOverwritePrompt) != 0 && std::filesystem::exists(chosen, unknown) &&
        MessageBox(chosen.string() + " already exists.\nDo you want to replace it?", form->Text(),
                   MB_YESNO | MB_ICONWARNING) != IDYES)
      continue;  // the dialog shows again for another name
    // The properties are set here, after the last way out, so a cancelled run leaves them as they
    // were.
    FileName = chosen.string();
    FilterIndex = index;
    return true;
  }
}

// ---------------------------------------------------------------- font

TFontDialogForm::TFontDialogForm(TComponent* owner) : TForm(owner) {
  SetUpDialogForm(this, "Font", 360, 170);
  AddDialogLabel(this, "Font:", 8, 12, 60);
  name_ = AddDialogEdit(this, "FontName", 70, 8, 170);
  AddDialogLabel(this, "Size:", 8, 44, 60);
  size_ = AddDialogEdit(this, "FontSize", 70, 40, 60);
  styles_[0] = AddDialogBox(this, "Bold", "Bold", 8, 76, 110);
  styles_[1] = AddDialogBox(this, "Italic", "Italic", 120, 76, 110);
  styles_[2] = AddDialogBox(this, "Underline", "Underline", 8, 100, 110);
  styles_[3] = AddDialogBox(this, "StrikeOut", "Strikeout", 120, 100, 110);
  AddDialogButton(this, "OK", "OK", mrOk, 262, 8);
  AddDialogButton(this, "Cancel", "Cancel", mrCancel, 262, 40);
  EndLoading();
}

TFontDialog::TFontDialog(TComponent* owner) : TComponent(owner) {}

bool TFontDialog::Execute() {
  auto form = std::make_unique<TFontDialogForm>(nullptr);
  // With fdNoFaceSel or fdNoSizeSel the matching edit starts blank instead of showing the current
  // font's value.
  if ((Options & fdNoFaceSel) == 0) form->NameEdit().SetText(Font.Name());
  if ((Options & fdNoSizeSel) == 0) form->SizeEdit().SetText(std::to_string(Font.Size()));
  const TFontStyles styles = Font.Style();
  for (TFontStyle style : {TFontStyle::fsBold, TFontStyle::fsItalic, TFontStyle::fsUnderline, TFontStyle::fsStrikeOut})
    form->StyleBox(style).SetChecked(styles.Contains(style));
  // The form has no control for the colour; it rides along in ChosenColor so that the chosen font
  // gets it back.
  form->ChosenColor = Font.Color();
  if (form->ShowModal() != mrOk) return false;
  // The result is put together in a font of its own and assigned in one step, so Font keeps its
  // old state until the user has confirmed.
  TFont chosen;
  chosen.SetName(form->NameEdit().Text());
  // A blank, unreadable or negative size becomes 0.
  chosen.SetSize(std::max(0, EditNumber(form->SizeEdit(), 0)));
  TFontStyles picked;
  for (TFontStyle style : {TFontStyle::fsBold, TFontStyle::fsItalic, TFontStyle::fsUnderline, TFontStyle::fsStrikeOut})
    if (form->StyleBox(style).Checked()) picked.Include(style);
  chosen.SetStyle(picked);
  chosen.SetColor(form->ChosenColor);
  Font.Assign(chosen);
  return true;
}

// ---------------------------------------------------------------- print

TPrintDialogForm::TPrintDialogForm(TComponent* owner) : TForm(owner) {
  SetUpDialogForm(this, "Print", 380, 170);
  // The boxes stand in the order of the TPrintRange values, because Range and SetRange convert
  // between index and value with a plain cast.
  range_[0] = AddDialogBox(this, "AllPages", "All", 8, 8, 120);
  range_[1] = AddDialogBox(this, "Selection", "Selection", 8, 32, 120);
  range_[2] = AddDialogBox(this, "Pages", "Pages", 8, 56, 70);
  // The range boxes work as one group: exactly one is checked.
  for (int i = 0; i < 3; ++i)
    range_[i]->OnClick = [this, i](TObject*) { SetRange(static_cast<TPrintRange>(i)); };
  AddDialogLabel(this, "from:", 80, 58, 40);
  from_ = AddDialogEdit(this, "FromPage", 120, 56, 40);
  AddDialogLabel(this, "to:", 166, 58, 24);
  to_ = AddDialogEdit(this, "ToPage", 190, 56, 40);
  AddDialogLabel(this, "Copies:", 8, 92, 60);
  copies_ = AddDialogEdit(this, "Copies", 70, 88, 40);
  collate_ = AddDialogBox(this, "Collate", "Collate", 120, 90, 100);
  AddDialogButton(this, "OK", "OK", mrOk, 282, 8);
  AddDialogButton(this, "Cancel", "Cancel", mrCancel, 282, 40);
  EndLoading();
}

TPrintRange TPrintDialogForm::Range() const {
  // The first checked box wins, and with none checked the answer is all pages.
  for (int i = 0; i < 3; ++i)
    if (range_[i]->Checked()) return static_cast<TPrintRange>(i);
  return TPrintRange::prAllPages;
}

void TPrintDialogForm::SetRange(TPrintRange range) {
  // Sets all three boxes at once, so clicking the box that is already checked leaves it checked
  // and the group never ends up empty.
  for (int i = 0; i < 3; ++i) range_[i]->SetChecked(i == static_cast<int>(range));
}

TPrintDialog::TPrintDialog(TComponent* owner) : TComponent(owner) {}

bool TPrintDialog::Execute() {
  auto form = std::make_unique<TPrintDialogForm>(nullptr);
  // Options decide which ranges can be picked; the page edits follow the Pages box, as they mean
  // nothing without it.
  form->RangeBox(TPrintRange::prSelection).SetEnabled((Options & poSelection) != 0);
  const bool pageNums = (Options & poPageNums) != 0;
  form->RangeBox(TPrintRange::prPageNums).SetEnabled(pageNums);
  form->FromEdit().SetEnabled(pageNums);
  form->ToEdit().SetEnabled(pageNums);
  // PrintRange may name a range whose box was just disabled, so the box can be checked all the
  // same; the tests after ShowModal turn such a range into all pages.
  form->SetRange(PrintRange);
  form->FromEdit().SetText(std::to_string(FromPage));
  form->ToEdit().SetText(std::to_string(ToPage));
  form->CopiesEdit().SetText(std::to_string(Copies));
  form->CollateBox().SetChecked(Collate);
  if (form->ShowModal() != mrOk) return false;
  TPrintRange range = form->Range();
  // A range the dialog did not offer cannot be chosen.
  if (range == TPrintRange::prSelection && (Options & poSelection) == 0) range = TPrintRange::prAllPages;
  if (range == TPrintRange::prPageNums && !pageNums) range = TPrintRange::prAllPages;
  PrintRange = range;
  // clamp needs its low limit not above the high one, so the two limits are put in order first.
  const int low = std::min(MinPage, MaxPage), high = std::max(MinPage, MaxPage);
  // Text without a number keeps the earlier page, though still within the limits.
  const int from = std::clamp(EditNumber(form->FromEdit(), FromPage), low, high);
  const int to = std::clamp(EditNumber(form->ToEdit(), ToPage), low, high);
  // Pages typed the wrong way round are swapped: with limits 1 and 10, from 12 to 3 is clamped to
  // 10 and 3 and stored as 3 to 10.
  FromPage = std::min(from, to);
  ToPage = std::max(from, to);
  // At least one copy and at most 999: 0 becomes 1 and 1500 becomes 999.
  Copies = std::clamp(EditNumber(form->CopiesEdit(), Copies), 1, 999);
  Collate = form->CollateBox().Checked();
  return true;
}

// ---------------------------------------------------------------- printer set-up

TPrinterSetupForm::TPrinterSetupForm(TComponent* owner) : TForm(owner) {
  SetUpDialogForm(this, "Print Setup", 380, 150);
  AddDialogLabel(this, "Printer:", 8, 12, 60);
  // The printer's name is a label, not an edit: the dialog shows which printer it sets up but
  // cannot change it.
  printerName_ = AddDialogLabel(this, "", 70, 12, 190);
  printerName_->SetName("PrinterName");
  AddDialogLabel(this, "Paper:", 8, 40, 60);
  paper_ = AddDialogEdit(this, "Paper", 70, 36, 190);
  landscape_ = AddDialogBox(this, "Landscape", "Landscape", 8, 68, 120);
  AddDialogLabel(this, "File:", 8, 100, 60);
  fileName_ = AddDialogEdit(this, "FileName", 70, 96, 300);
  AddDialogButton(this, "OK", "OK", mrOk, 282, 8);
  AddDialogButton(this, "Cancel", "Cancel", mrCancel, 282, 40);
  EndLoading();
}

TPrinterSetupDialog::TPrinterSetupDialog(TComponent* owner) : TComponent(owner) {}

bool TPrinterSetupDialog::Execute() {
  // Without a printer there is nothing to set up, so no dialog appears and the caller sees the
  // same result as for Cancel.
  if (Printer == nullptr) return false;
  // Changes are made to this local copy and reach the printer through SetDevMode after OK.
  TDeviceMode mode = Printer->DevMode();
  const std::vector<TPrinterPaperInfo> papers = Printer->Papers();
  auto form = std::make_unique<TPrinterSetupForm>(nullptr);
  // A paper size that is not in the printer's list leaves the edit blank.
  for (const TPrinterPaperInfo& paper : papers)
    if (paper.Id == mode.PaperSize) form->PaperEdit().SetText(paper.Name);
  form->LandscapeBox().SetChecked(mode.Orientation == DMORIENT_LANDSCAPE);
  form->PrinterName().SetCaption(Printer->Name());
  // An output file exists only for a TPdfPrinter; for other printers the cast gives null, the edit
  // is disabled and its text is not read.
  auto* pdf = dynamic_cast<TPdfPrinter*>(Printer);
  form->FileName().SetEnabled(pdf != nullptr);
  if (pdf != nullptr) form->FileName().SetText(pdf->OutputFile);
  if (form->ShowModal() != mrOk) return false;
  if (pdf != nullptr) pdf->OutputFile = form->FileName().Text();
  // The typed paper must equal a listed name exactly; any other text keeps the paper the mode
  // already had.
  for (const TPrinterPaperInfo& paper : papers)
    if (paper.Name == form->PaperEdit().Text()) {
      // Id, width and length come from the same entry so that they agree, and DM_PAPERSIZE in
      // Fields marks the paper size as set.
      mode.PaperSize = paper.Id;
      mode.PaperWidth = static_cast<std::int16_t>(paper.Width);
      mode.PaperLength = static_cast<std::int16_t>(paper.Height);
      mode.Fields |= DM_PAPERSIZE;
    }
  // Unlike the paper, the orientation is set on every OK, because the box always gives one of the
  // two values.
  mode.Orientation = form->LandscapeBox().Checked() ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  mode.Fields |= DM_ORIENTATION;
  Printer->SetDevMode(mode);
  return true;
}

// ---------------------------------------------------------------- input box

bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value) {
  auto form = std::make_unique<TForm>(nullptr);
  SetUpDialogForm(form.get(), caption, 360, 120);
  AddDialogLabel(form.get(), prompt, 8, 8, 340);
  TEdit* edit = AddDialogEdit(form.get(), "Value", 8, 32, 340);
  edit->SetText(value);
  AddDialogButton(form.get(), "OK", "OK", mrOk, 164, 64);
  AddDialogButton(form.get(), "Cancel", "Cancel", mrCancel, 262, 64);
  form->EndLoading();
  // The edit gets the focus, so the user can type at once without clicking it first.
  form->SetActiveControl(edit);
  if (form->ShowModal() != mrOk) return false;
  // The edit belongs to the form, so its text is copied out before the form is destroyed on
  // return; on Cancel value is not touched.
  value = edit->Text();
  return true;
}

}  // namespace pw
