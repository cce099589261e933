// The print dialog of the viewer and the printing of the page shown.
#include "manual/page_printing.h"

#include <cctype>

#include "controls/buttons.h"
#include "dbengine/session/table_component.h"
#include "manual/dialog_controls.h"
#include "manual/manual_schema.h"
#include "manual/manual_store.h"
#include "manual/self_opening_table.h"
#include "manual/viewer_form.h"
#include "platform/packs/tree_control.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/common_dialogs.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/editor/rich_text.h"

namespace wuz {

namespace {

// The page list under which the editor's own print parameters decide the pages.
constexpr const char* kPrintDefaultPages = "@@DEFAULT@@";

// The lengths are compared first so that the loop can index b by the positions of a. Case is
// folded byte by byte, through unsigned char because tolower is undefined for negative values.
// "Anna" matches "ANNA" but not "Anna " with a trailing blank.
bool SamePrintUser(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}


// A dialog button that ends nothing: its Tag tells its handler which way it acts.
qex::TqexButton* PrintsButton(pw::TForm& form, const char* name, const char* caption, int tag, int left, int top,
                              int width) {
  qex::TqexButton* button = DialogButton(form, &form, name, caption, pw::mrNone, left, top);
  button->Tag = tag;
  button->SetBounds(left, top, width, 25);
  return button;
}

pw::TCheckBox* PrintsCheckBox(pw::TForm& form, const char* name, const char* caption, bool checked, int left,
                              int top) {
  auto* box = new pw::TCheckBox(&form);
  box->SetName(name);
  box->SetParent(&form);
  box->SetCaption(caption);
  box->SetChecked(checked);
  box->SetBounds(left, top, 90, 20);
  return box;
}

// The Tag of the button that was clicked; 0 for any other sender.
int PrintsTagOf(pw::TObject* sender) {
  // A null sender makes the cast give null as well, so it reads as Tag 0, which the tick handlers
  // take as unticking.
  const auto* component = dynamic_cast<const pw::TComponent*>(sender);
  return component != nullptr ? component->Tag : 0;
}

// The printer the editors print on, set up by the printer set-up dialog.
pw::TPrinter* PrintsPrinter() { return qz::editor::QZEditorStartup()->Printer(); }

}  // namespace

std::vector<std::string> PrintableContributions(const std::vector<std::string>& keys, int edit_level,
                                                const std::string& viewer_user) {
  if (edit_level >= 1 && edit_level != 3) return keys;
  std::vector<std::string> shown;
  // The two fixed keys must match exactly; only the viewer's name is compared without case. Keys
  // keep their stored spelling and order: at edit level 0, "!", "ANNA", "Bob" for the viewer
  // "anna" gives "!", "ANNA". PrintVersion later looks rows up by that spelling.
  for (const std::string& key : keys)
    if (key == kDeveloperKey || key == kCompanyKey || SamePrintUser(key, viewer_user)) shown.push_back(key);
  return shown;
}

// ---- TwuzPrintsForm ----

TwuzPrintsForm::TwuzPrintsForm(pw::TComponent* owner) : pw::TForm(owner) {
  SetName("wuzPrintsForm");
  SetCaption("wuzPrintsForm");
  SetBorderStyle(pw::TFormBorderStyle::bsDialog);
  SetBounds(0, 0, 520, 470);
  ToC_ = new pw::TTreeControl(this);
  ToC_->SetName("ToC");
  ToC_->SetParent(this);
  ToC_->SetBounds(8, 8, 300, 420);
  DialogLabel(*this, this, "Selected for printing:", 318, 8, 130);
  SelCount_ = DialogLabel(*this, this, "0", 450, 8, 60);
  SelCount_->SetName("SelCount");
  // The two buttons of a row share a caption; the column says which ticks and which clears.
  DialogLabel(*this, this, "Tick", 318, 32, 90, true);
  DialogLabel(*this, this, "Untick", 414, 32, 90, true);
  AdvGlowButton1_ = PrintsButton(*this, "AdvGlowButton1", "All", 1, 318, 50, 90);
  AdvGlowButton2_ = PrintsButton(*this, "AdvGlowButton2", "All", 0, 414, 50, 90);
  AdvGlowButton3_ = PrintsButton(*this, "AdvGlowButton3", "Below", 1, 318, 80, 90);
  AdvGlowButton4_ = PrintsButton(*this, "AdvGlowButton4", "Below", 0, 414, 80, 90);
  prtDeveloper_ = PrintsCheckBox(*this, "prtDeveloper", "Developer", true, 318, 114);
  prtCompany_ = PrintsCheckBox(*this, "prtCompany", "Company", true, 318, 136);
  prtPersonal_ = PrintsCheckBox(*this, "prtPersonal", "Personal", false, 318, 158);
  Contributions_ = new TCheckGroup(this);
  Contributions_->SetName("Contributions");
  Contributions_->SetParent(this);
  Contributions_->SetCaption(" Personal  Contributions ");
  Contributions_->SetBounds(318, 184, 192, 176);
  AdvGlowButton5_ = PrintsButton(*this, "AdvGlowButton5", "Print selected pages for:", 0, 318, 368, 192);
  CloseButton_ = DialogButton(*this, this, "CloseButton", "Close", pw::mrCancel, 420, 402);
  PrintQZ_ = new qz::editor::TQZRichText(this);
  PrintQZ_->SetName("PrintQZ");
  PrintQZ_->SetParent(this);
  PrintQZ_->SetBounds(8, 8, 300, 420);
  PrintQZ_->SetVisible(false);
  PrintQZ_->SetReadonly(true);
  PrinterSetupDialog1_ = new pw::TPrinterSetupDialog(this);
  PrinterSetupDialog1_->SetName("PrinterSetupDialog1");
  // Made without an owner, so the unique_ptr alone frees it. It has no session or database yet;
  // SetupPrints must supply both before the table is opened.
  Documents_ = std::make_unique<qex::TqexTable>();
  Documents_->Name = "Documents";
  Documents_->SetTableName(kDocumentsTable);

  AdvGlowButton1_->OnClick = [this](pw::TObject* s) { TickCrossAll(s); };
  AdvGlowButton2_->OnClick = [this](pw::TObject* s) { TickCrossAll(s); };
  AdvGlowButton3_->OnClick = [this](pw::TObject* s) { TickCrossSelected(s); };
  AdvGlowButton4_->OnClick = [this](pw::TObject* s) { TickCrossSelected(s); };
  AdvGlowButton5_->OnClick = [this](pw::TObject* s) { AdvGlowButton5Click(s); };
  ToC_->OnItemChecked = [this](pw::TObject* s, pw::TTreeNode* item) { ToCItemChecked(s, item); };
  EndLoading();
}

TwuzPrintsForm::~TwuzPrintsForm() {
  // The table closes before the session it stands on may go.
  Documents_.reset();
  // The tree has the form as its owner and is still there after this body, while its handler calls
  // into this class. Clearing the handler keeps a late check event from reaching CountChecked on a
  // half-destroyed form.
  ToC_->OnItemChecked = nullptr;
}

// Must run before the dialog is shown. The tree is loaded first because the check boxes are put on
// its existing items, and the count comes last, when every check state is settled.
void TwuzPrintsForm::SetupPrints(TqexWUZVForm& viewer) {
  ToC_->SetImages(viewer.ToC().Images());
  viewer.LoadWholeTree(*ToC_);
  std::vector<std::string> keys;
  for (const ManualRow& row : viewer.Store().Select("SELECT DISTINCT _fkUser FROM Documents"))
    keys.push_back(row.Text("_fkUser"));
  const std::vector<std::string> shown = PrintableContributions(keys, viewer.EditLevel(), viewer.ViewerUser);
  // Reached when Documents has no rows, or when the edit level filters out every key. The Personal
  // box starts unticked, so hiding it also keeps PrintItem from going on to the contributions.
  if (shown.empty()) {
    Contributions_->SetVisible(false);
    prtPersonal_->SetVisible(false);
  }
  Contributions_->SetItems(shown);
  // The names are changed on a closed table; it is opened only when a print run starts.
  Documents_->Close();
  Documents_->SetSessionName(viewer.Documents().SessionName());
  Documents_->SetDatabaseName(viewer.Documents().DatabaseName());
  PrinterSetupDialog1_->Printer = PrintsPrinter();
  ToC_->BeginUpdate();
  for (pw::TTreeNode* item : ToC_->AllItems()) {
    item->SetCheckBox(true);
    item->SetChecked(false);
  }
  ToC_->EndUpdate();
  CountChecked();
}

// Walks the whole tree instead of adjusting a running number. The caption must stay a plain
// decimal number, since AdvGlowButton5Click compares it with "0" to learn whether anything is
// ticked.
void TwuzPrintsForm::CountChecked() {
  int checked = 0;
  for (const pw::TTreeNode* item : ToC_->AllItems())
    if (item->Checked()) ++checked;
  SelCount_->SetCaption(std::to_string(checked));
}

void TwuzPrintsForm::TickCrossAll(pw::TObject* sender) {
  const bool check = PrintsTagOf(sender) == 1;
  ToC_->BeginUpdate();
  for (pw::TTreeNode* item : ToC_->AllItems()) item->SetChecked(check);
  ToC_->EndUpdate();
  CountChecked();
}

// Goes down to the leaves, whose Count of 0 ends the recursion. It does not recount; the caller
// does that once after the whole branch.
void TwuzPrintsForm::TickBranch(pw::TTreeNode& item, bool check) {
  item.SetChecked(check);
  for (int i = 0; i < item.Count(); ++i) TickBranch(*item.Item(i), check);
}

void TwuzPrintsForm::TickCrossSelected(pw::TObject* sender) {
  pw::TTreeNode* selected = ToC_->Selected();
  // With no item selected there is no branch to act on, and the ticks and the count stay as they
  // are.
  if (selected == nullptr) return;
  const bool check = PrintsTagOf(sender) == 1;
  ToC_->BeginUpdate();
  TickBranch(*selected, check);
  ToC_->EndUpdate();
  CountChecked();
}

void TwuzPrintsForm::ToCItemChecked(pw::TObject*, pw::TTreeNode*) { CountChecked(); }

void TwuzPrintsForm::AdvGlowButton5Click(pw::TObject*) {
  // Two things are needed: a ticked item and at least one kind of version. Three ticked items with
  // all three boxes clear still end in the message.
  if (SelCount_->Caption() == "0" ||
      (!prtDeveloper_->Checked() && !prtCompany_->Checked() && !prtPersonal_->Checked())) {
    pw::MessageBox(kNothingToPrint, Caption(), pw::MB_OK | pw::MB_ICONERROR);
    return;
  }
  // Cancelling the printer set-up leaves before the hidden document is cleared or the table
  // opened.
  if (!PrinterSetupDialog1_->Execute()) return;
  PrintQZ_->Clear();
  Documents_->Open();
  // Reset together with the Clear above: a flag left true by an earlier run would put a page break
  // before the first version of this one.
  appended_ = false;
  for (int i = 0; i < ToC_->TopCount(); ++i) PrintBranch(*ToC_->TopItem(i));
  if (!PrintQZ_->PrintPageList(kPrintDefaultPages))
    pw::MessageBox(kPrintNotWritten, Caption(), pw::MB_OK | pw::MB_ICONERROR);
}

// An unticked item does not stop the walk. With a book unticked and one of its chapters ticked,
// PrintItem skips the book and the chapter is still printed.
void TwuzPrintsForm::PrintBranch(const pw::TTreeNode& item) {
  PrintItem(item);
  for (int i = 0; i < item.Count(); ++i) PrintBranch(*item.Item(i));
}

// Fixes the order of versions within an entry: developer, company, then the ticked contributions
// in list order. All of an entry's versions therefore stand together, ahead of its children's.
void TwuzPrintsForm::PrintItem(const pw::TTreeNode& item) {
  if (!item.Checked()) return;
  if (prtDeveloper_->Checked()) PrintVersion(item, kDeveloperKey);
  if (prtCompany_->Checked()) PrintVersion(item, kCompanyKey);
  if (!prtPersonal_->Checked()) return;
  for (int i = 0; i < Contributions_->Count(); ++i)
    if (Contributions_->Checked(i)) PrintVersion(item, Contributions_->Item(i));
}

void TwuzPrintsForm::PrintVersion(const pw::TTreeNode& item, const std::string& key) {
  // The key is the entry's number, taken from the item's Data, followed by the version key. Many
  // entries lack some versions, so a missing row is passed over silently.
  if (!Documents_->FindKey({pw::Variant(static_cast<std::int32_t>(item.Data())), pw::Variant(key)})) return;
  const std::string page = Documents_->FieldByName("_Document")->AsString();
  if (page.empty()) return;
  // The form feed goes before every version but the first, so three versions get two breaks and
  // the document neither starts nor ends with one. It comes after the tests for a missing or empty
  // page, which would otherwise leave blank sheets.
  if (appended_) PrintQZ_->InputText(std::string(1, '\f'));
  PrintQZ_->LoadFromString(page, "AUTO", false);
  appended_ = true;
}

// ---- The viewer's menu items

void PrintPageClick(TqexWUZVForm& viewer) {
  pw::TPrinterSetupDialog dialog(nullptr);
  dialog.Printer = PrintsPrinter();
  if (!dialog.Execute()) return;
  if (!viewer.ViewPage().PrintPageList(kPrintDefaultPages))
    pw::MessageBox(kPrintNotWritten, viewer.Caption(), pw::MB_OK | pw::MB_ICONERROR);
}

void Print2Click(TqexWUZVForm& viewer) {
  // The dialog lives on the stack, so its destructor closes the Documents table on return, while
  // the viewer whose session it uses still exists.
  TwuzPrintsForm dialog(nullptr);
  dialog.SetupPrints(viewer);
  dialog.ShowModal();
}

}  // namespace wuz
