// The viewer's five small modal dialogs: the jump-link destination picker, the one-line title
// and code entry, the rollover-hint editor, the password prompt before deletions, and the
// tidy-up of users' personal versions. The viewer creates each for one use and frees it after.
// The first three keep themselves on the screen when shown.
//
// The jump dialog lists the books in the viewer's scope, then a chosen book's chapters and a
// chosen chapter's pages (these without scope). Its target grows with each choice: the book
// code, then book, character 187 and chapter code, then the page code after a second 187.
#ifndef MANUAL_MANUAL_DIALOGS_H
#define MANUAL_MANUAL_DIALOGS_H

#include <string>
#include <vector>

#include "manual/manual_store.h"
#include "platform/ui/form.h"

namespace pw {
class TPanel;
}

namespace qex {
class TqexButton;
class TqexEdit;
class TqexPGButton;
class TqexSpellMemo;
}  // namespace qex

namespace wuz {

class TCheckGroup;
class TDropDownList;
class TProgressBar;

// Moves a dialog back onto a desktop of this width: a right edge beyond it puts the left edge
// at the width minus the dialog's width minus 20; a negative top becomes 10.
void KeepDialogOnScreen(pw::TCustomForm& form, int desktop_width);

class TwuzJumpForm : public pw::TForm {
 public:
  explicit TwuzJumpForm(pw::TComponent* owner);
  ~TwuzJumpForm() override;

  // Fills and presets the dialog: the link's display text, its current target (or empty),
  // the manual's statements and the viewer's scope filter (a WHERE clause, or empty).
  void SetupJump(const std::string& text, const std::string& target, ManualStore& store,
                 const std::string& scope_filter);
  // The target chosen (LinkText form), read after OK.
  const std::string& Target() const { return target_; }

  void bkLookupSelect(pw::TObject* sender);
  void chLookupSelect(pw::TObject* sender);
  void pgLookupSelect(pw::TObject* sender);
  void FormShow(pw::TObject* sender);
  void FormClose(pw::TObject* sender, pw::TCloseAction& action);

  pw::TPanel& jlText() const { return *jlText_; }
  TDropDownList& bkLookup() const { return *bkLookup_; }
  TDropDownList& chLookup() const { return *chLookup_; }
  TDropDownList& pgLookup() const { return *pgLookup_; }
  qex::TqexButton& ClearChapter() const { return *ClearChapter_; }
  qex::TqexButton& ClearPage() const { return *ClearPage_; }
  qex::TqexButton& InsertLink() const { return *InsertLink_; }
  qex::TqexButton& AdvGlowButton1() const { return *AdvGlowButton1_; }
  // The statements as set up (bkInfo with its scope line).
  const std::string& bkInfo() const { return bk_info_; }
  static const std::string& chInfo();
  static const std::string& pgInfo();

 private:
  pw::TPanel* jlText_ = nullptr;
  TDropDownList* bkLookup_ = nullptr;
  TDropDownList* chLookup_ = nullptr;
  TDropDownList* pgLookup_ = nullptr;
  qex::TqexButton* ClearChapter_ = nullptr;
  qex::TqexButton* ClearPage_ = nullptr;
  qex::TqexButton* InsertLink_ = nullptr;
  qex::TqexButton* AdvGlowButton1_ = nullptr;
  ManualStore* store_ = nullptr;
  std::string bk_info_;
  std::vector<std::string> book_codes_, chapter_codes_, page_codes_;
  std::string target_;
};

class TwuzDocTitleForm : public pw::TForm {
 public:
  explicit TwuzDocTitleForm(pw::TComponent* owner);
  void FormShow(pw::TObject* sender);
  qex::TqexEdit& qexEdit1() const { return *qexEdit1_; }
  qex::TqexButton& InsertLink() const { return *InsertLink_; }
  qex::TqexButton& AdvGlowButton1() const { return *AdvGlowButton1_; }
  // The line above the field: the dialog's caption, set when it shows.
  pw::TPanel& Prompt() const { return *Prompt_; }

 private:
  pw::TPanel* Prompt_ = nullptr;
  qex::TqexEdit* qexEdit1_ = nullptr;
  qex::TqexButton* InsertLink_ = nullptr;
  qex::TqexButton* AdvGlowButton1_ = nullptr;
};

class TwuzROHEditForm : public pw::TForm {
 public:
  explicit TwuzROHEditForm(pw::TComponent* owner);
  void FormShow(pw::TObject* sender);
  // The hint typed, without line breaks.
  std::string HintText() const;
  qex::TqexSpellMemo& rohText() const { return *rohText_; }
  pw::TPanel& rohDisp() const { return *rohDisp_; }
  qex::TqexPGButton& CreateRolloverHint() const { return *CreateRolloverHint_; }
  qex::TqexPGButton& AdvToolBarMenuButton2() const { return *AdvToolBarMenuButton2_; }

 private:
  qex::TqexSpellMemo* rohText_ = nullptr;
  pw::TPanel* rohDisp_ = nullptr;
  qex::TqexPGButton* CreateRolloverHint_ = nullptr;
  qex::TqexPGButton* AdvToolBarMenuButton2_ = nullptr;
};

class TPasswordDlg : public pw::TForm {
 public:
  explicit TPasswordDlg(pw::TComponent* owner);
  qex::TqexEdit& Password() const { return *Password_; }
  qex::TqexButton& OKBtn() const { return *OKBtn_; }
  qex::TqexButton& CancelBtn() const { return *CancelBtn_; }

 private:
  qex::TqexEdit* Password_ = nullptr;
  qex::TqexButton* OKBtn_ = nullptr;
  qex::TqexButton* CancelBtn_ = nullptr;
};

inline constexpr const char* kNothingTickedText = "No contributor is ticked, so nothing was removed.";

class TwuzTidyUpForm : public pw::TForm {
 public:
  explicit TwuzTidyUpForm(pw::TComponent* owner);
  // The manual's statements (the viewer's session and database).
  void SetStore(ManualStore& store) { store_ = &store; }

  void FetchListClick(pw::TObject* sender);
  void RemoveCheckedClick(pw::TObject* sender);
  // The delete's progress in percent.
  void TidierProgress(int percent);

  qex::TqexButton& FetchList() const { return *FetchList_; }
  TCheckGroup& Contributors() const { return *Contributors_; }
  qex::TqexButton& RemoveChecked() const { return *RemoveChecked_; }
  TProgressBar& ProgressBar1() const { return *ProgressBar1_; }
  qex::TqexButton& CloseButton() const { return *CloseButton_; }

 private:
  qex::TqexButton* FetchList_ = nullptr;
  qex::TqexButton* CloseButton_ = nullptr;
  TCheckGroup* Contributors_ = nullptr;
  qex::TqexButton* RemoveChecked_ = nullptr;
  TProgressBar* ProgressBar1_ = nullptr;
  ManualStore* store_ = nullptr;
};

// Tidy Up of the viewer's Actions menu: the tidy-up dialog on the manual's statements, shown
// modally and freed.
void RunTidyUp(ManualStore& store);

}  // namespace wuz

#endif  // MANUAL_MANUAL_DIALOGS_H
