// Printing of pages: the viewer prints the page it shows, or a selection of entries and
// versions from the whole manual through the print dialog. The dialog lists the contents tree
// with a check box per item; printing composes the chosen versions of every checked entry,
// in tree order (each item before its children), into one hidden document, a page break
// between two versions, and prints that document through the editor's print path.
//
// The count of items selected for printing always equals the number of checked items: it is
// recounted from the check states after every change, so ticking a branch twice cannot
// inflate it. Below edit level 1 and at edit level 3 the personal contributions offered are
// only the developer, company and the viewer's own versions.
#ifndef MANUAL_PAGE_PRINTING_H
#define MANUAL_PAGE_PRINTING_H

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/form.h"

namespace pw {
class TCheckBox;
class TPanel;
class TPrinterSetupDialog;
class TTreeControl;
class TTreeNode;
}  // namespace pw

namespace qz::editor {
class TQZRichText;
}

namespace kvn {
class TKVNTable;
}

namespace qex {
class TqexButton;
template <class Base>
class TqexTableOf;
}  // namespace qex

namespace wuz {

class TCheckGroup;
class TqexWUZVForm;

// The message shown when the print button finds nothing to print.
inline constexpr const char* kNothingToPrint = "Nothing selected to print.";
// Said when the printer could not write the job's file (a folder that is missing or
// cannot be written).
inline constexpr const char* kPrintNotWritten = "The pages could not be printed: the printer's file could not be written.";

// The version keys offered as personal contributions, in the order given: every key at edit
// levels 1, 2 and above 3; otherwise only "!", "&" and the viewer's own user (compared
// without regard to case, as the viewer finds its own versions).
std::vector<std::string> PrintableContributions(const std::vector<std::string>& keys, int edit_level,
                                                const std::string& viewer_user);

class TwuzPrintsForm : public pw::TForm {
 public:
  explicit TwuzPrintsForm(pw::TComponent* owner);
  ~TwuzPrintsForm() override;

  // Fills the dialog from the viewer: the whole contents tree (which clears the viewer's
  // display), the contributions, the Documents table on the viewer's session and database,
  // and an unchecked check box on every item.
  void SetupPrints(TqexWUZVForm& viewer);

  void AdvGlowButton5Click(pw::TObject* sender);
  // "All": Tag 1 checks every item, 0 unchecks every item.
  void TickCrossAll(pw::TObject* sender);
  // "Below": Tag 1 checks, 0 unchecks the selected item and all its descendants.
  void TickCrossSelected(pw::TObject* sender);
  void ToCItemChecked(pw::TObject* sender, pw::TTreeNode* item);

  pw::TTreeControl& ToC() const { return *ToC_; }
  pw::TPanel& SelCount() const { return *SelCount_; }
  qex::TqexButton& AdvGlowButton1() const { return *AdvGlowButton1_; }
  qex::TqexButton& AdvGlowButton2() const { return *AdvGlowButton2_; }
  qex::TqexButton& AdvGlowButton3() const { return *AdvGlowButton3_; }
  qex::TqexButton& AdvGlowButton4() const { return *AdvGlowButton4_; }
  qex::TqexButton& AdvGlowButton5() const { return *AdvGlowButton5_; }
  qex::TqexButton& CloseButton() const { return *CloseButton_; }
  pw::TCheckBox& prtDeveloper() const { return *prtDeveloper_; }
  pw::TCheckBox& prtCompany() const { return *prtCompany_; }
  pw::TCheckBox& prtPersonal() const { return *prtPersonal_; }
  TCheckGroup& Contributions() const { return *Contributions_; }
  qz::editor::TQZRichText& PrintQZ() const { return *PrintQZ_; }
  qex::TqexTableOf<kvn::TKVNTable>& Documents() const { return *Documents_; }
  pw::TPrinterSetupDialog& PrinterSetupDialog1() const { return *PrinterSetupDialog1_; }

 private:
  void PrintVersion(const pw::TTreeNode& item, const std::string& key);
  void PrintItem(const pw::TTreeNode& item);
  void PrintBranch(const pw::TTreeNode& item);
  // Sets the check of the item and its descendants.
  void TickBranch(pw::TTreeNode& item, bool check);
  // SelCount := the number of checked items.
  void CountChecked();

  pw::TTreeControl* ToC_ = nullptr;
  pw::TPanel* SelCount_ = nullptr;
  qex::TqexButton* AdvGlowButton1_ = nullptr;
  qex::TqexButton* AdvGlowButton2_ = nullptr;
  qex::TqexButton* AdvGlowButton3_ = nullptr;
  qex::TqexButton* AdvGlowButton4_ = nullptr;
  qex::TqexButton* AdvGlowButton5_ = nullptr;
  qex::TqexButton* CloseButton_ = nullptr;
  pw::TCheckBox* prtDeveloper_ = nullptr;
  pw::TCheckBox* prtCompany_ = nullptr;
  pw::TCheckBox* prtPersonal_ = nullptr;
  TCheckGroup* Contributions_ = nullptr;
  qz::editor::TQZRichText* PrintQZ_ = nullptr;
  pw::TPrinterSetupDialog* PrinterSetupDialog1_ = nullptr;
  std::unique_ptr<qex::TqexTableOf<kvn::TKVNTable>> Documents_;
  bool appended_ = false;  // a version went into PrintQZ in this print run
};

// "Print Page" of the Actions menu: the printer set-up dialog, then on OK the page shown.
void PrintPageClick(TqexWUZVForm& viewer);
// "Print" of the Advanced menu: the print dialog on the viewer's manual, shown modally.
void Print2Click(TqexWUZVForm& viewer);

}  // namespace wuz

#endif  // MANUAL_PAGE_PRINTING_H
