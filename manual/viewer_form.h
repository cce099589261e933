// TqexWUZVForm, the manual's viewer and editor window: a contents tree on the left, a
// splitter, the page editor ViewPage on the right, a title line above it and a row of
// buttons with the three version buttons. It reads and writes the manual's tables through its
// own dataset components, all in the session "wuz" and the database component of the same
// name: the queries Wanted (path rows of a context), DocQry (versions of an entry) and gpQry
// (statements made in code), and the self-opening tables Contents and Documents (look-ups by
// index, new entries, posted pages).
//
// A context (book, chapter, page) becomes the rows of Wanted (book row, chapter row, page
// row, as far as they exist); the tree item of the last of them is selected, and the
// selection handler loads the entry's versions (DocQry) and shows the version of the button
// that is down, falling back downwards with wrap-around when that version does not exist;
// DocQry then stands on the row shown. Every entry shown is appended to History, except while
// Back or Forward moves through it.
//
// In edit mode (Edit Page, or Ctrl+E, where the edit level allows the version button that is
// down) the page becomes writable; Post writes it, in the editor's own stored form, as the
// version of the button that is down, and Cancel brings back the version that was shown.
#ifndef MANUAL_VIEWER_FORM_H
#define MANUAL_VIEWER_FORM_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "manual/manual_schema.h"
#include "platform/ui/form.h"

namespace pw {
class TDataSet;
class TImageList;
class TMenuItem;
class TPanel;
class TPopupMenu;
class TSpellChecker;
class TSplitter;
class TTimer;
class TToolBar;
class TTreeControl;
class TTreeNode;
}  // namespace pw

namespace qz::editor {
class TQZRichText;
}

namespace qex {
class TqexButton;
}

namespace kvn {
class TKVNDatabase;
class TKVNQuery;
class TKVNSession;
class TKVNTable;
}  // namespace kvn

namespace qex {
template <class Base>
class TqexTableOf;
}

namespace wuz {

class ManualStore;
class TEntryManagement;
class TPageEditTools;
class TPageMarks;
class TWordSearch;

class TqexWUZVForm : public pw::TForm {
 public:
  explicit TqexWUZVForm(pw::TComponent* owner);
  ~TqexWUZVForm() override;

  // Set by the invoker before SetupManual.
  std::string ViewerUser;       // version key of personal versions
  std::string DeletePassword;   // asked before deletions
  pw::TSpellChecker* Speller = nullptr;
  // The manual's server as "ADDRESS[:PORT]"; empty opens the manual in the folder instead.
  std::string Server;

  // Once, right after creation: manual folder, book list, edit level, visible-buttons text
  // ("YYN": Developer and Company shown, Personal hidden). With a Server the folder is not
  // used; a Server that names no server raises std::invalid_argument.
  void SetupManual(const std::string& OLMDir, const std::string& ShowBooks,
                   std::int32_t EditLevel, const std::string& VisibleButtons);
  // Shows the entry of a context; at edit level 2 offers to create the missing levels.
  void GoToContext(const std::string& book, const std::string& chapter, const std::string& page);
  // Offers to create one missing entry; True once the Contents row is written.
  bool AutoCreateEntry(std::int64_t parent, const std::string& book, const std::string& chapter,
                       const std::string& page);

  // Rows of Wanted: n = 1 the first, 2 the second, 3 the last, any other n the current row;
  // Wanted is left on that row. Without rows: -1, -1, empty, and "0", carriage return, "N".
  std::int64_t LevelID(int n);
  std::int64_t LevelLink(int n);
  std::string LevelTitle(int n);
  std::string LevelSortAndFlag(int n);

  void ToCAfterSelectionChange();
  void ShowEntryPage();
  // 1 developer, 2 company, 3 personal.
  void ShowVersion(int version);
  void ClearDisplay();
  void AddHistory();

  // ---- Contents tree
  void LoadWholeTree(pw::TTreeControl& tree);
  void MarkPagesWithChildren(pw::TTreeControl& tree);
  void BuildPathTree();
  void LoadChildren(pw::TTreeNode* item);

  // ---- Handlers
  void ShowSelectedPage(pw::TObject* sender);
  static bool AdvancedAllowed(int level, int version);
  // Whether the edit level allows an action with the version button that is down on the
  // selected entry; CheckAction also tells the user when it does not.
  bool ActionAllowed(TEditAction action) const;
  bool CheckAction(TEditAction action);
  void hBackClick(pw::TObject* sender);
  void hForwardClick(pw::TObject* sender);
  void ClearHistory1Click(pw::TObject* sender);
  void ShowNavigator1Click(pw::TObject* sender);
  void DoActionsClick(pw::TObject* sender);
  void HowToClick(pw::TObject* sender);
  void ActionsPopupPopup(pw::TObject* sender);
  void DisplayAllClick(pw::TObject* sender);
  void ExpandAll1Click(pw::TObject* sender);
  void CollapseAll1Click(pw::TObject* sender);
  void FormResize(pw::TObject* sender);
  void FormClose(pw::TObject* sender, pw::TCloseAction& action);
  // Before the window goes, edit mode ends: unposted changes are posted or dropped as the
  // user says. False when the user goes on editing (the window stays).
  bool EndEditingBeforeClose();
  void FormKeyDown(pw::TObject* sender, std::uint16_t& key, pw::TShiftState shift);
  void ToCItemExpand(pw::TObject* sender, pw::TTreeNode* item, bool& allow);
  void ToCItemCollapse(pw::TObject* sender, pw::TTreeNode* item, bool& allow);
  int ToCCompareItems(pw::TObject* sender, pw::TTreeNode* item1, pw::TTreeNode* item2);

  // ---- Page editing
  // Enters edit mode (the handler of Edit Page).
  void FlipEditMode(pw::TObject* sender);
  // Leaves edit mode: the sender PostEdits writes the page, CancelEdits brings back the
  // version that was shown. A post that fails leaves the form in edit mode with the edits.
  void FinaliseEdit(pw::TObject* sender);
  void ViewPageChange(pw::TObject* sender);
  // Shows link codes when Show links is checked and keeps table rows together when Dont
  // Break Table Rows is; hides the marks of control characters.
  void ApplyViewOptions();
  void ShowLinksClick(pw::TObject* sender);
  void ArrangeToolbars();
  bool EditMode() const;
  bool PageModified() const { return page_modified_; }
  pw::TPanel& EditButtons() const { return *EditButtons_; }
  pw::TPanel& ButtonRow() const { return *ButtonPanel_; }
  qex::TqexButton& PostEdits() const { return *PostEdits_; }
  qex::TqexButton& CancelEdits() const { return *CancelEdits_; }

  // ---- What tests and the invoker reach
  qz::editor::TQZRichText& ViewPage() const { return *ViewPage_; }
  pw::TTreeControl& ToC() const { return *ToC_; }
  pw::TPanel& TitlePanel() const { return *TitlePanel_; }
  qex::TqexButton& showAppHelp() const { return *showAppHelp_; }
  qex::TqexButton& showCpyHelp() const { return *showCpyHelp_; }
  qex::TqexButton& showMyHelp() const { return *showMyHelp_; }
  qex::TqexButton& hBack() const { return *hBack_; }
  qex::TqexButton& hForward() const { return *hForward_; }
  qex::TqexButton& HowTo() const { return *HowTo_; }
  qex::TqexButton& DoActions() const { return *DoActions_; }
  pw::TPopupMenu& ActionsPopup() const { return *ActionsPopup_; }
  // The search panel of the navigator.
  TWordSearch& WordSearch() const { return *WordSearch_; }
  // Rollover hints, jump links, word count and case change of the page.
  TPageMarks& PageMarks() const { return *PageMarks_; }
  // Insert, Edit Title, Amend Code, Delete and Change Page Order of the Actions menu.
  TEntryManagement& EntryManagement() const { return *EntryManagement_; }
  // The format toolbar's controls, the Format menu and the page commands of the Document menu.
  TPageEditTools& EditTools() const { return *EditTools_; }
  // Statements of the word search and the dialogs, run through queries on wuzDB.
  ManualStore& Store() { return *store_; }
  // Menu items by the names the window gives them ("AdvancedAction", "Management", "N2",
  // "EditTitle1", "InsertChapter", "InsertPage", "AmendCode1", "EditPage1", "ShowLinks1",
  // "DontBreakTableRows1", ...); nullptr for none.
  pw::TMenuItem* MenuItem(const std::string& name) const;
  kvn::TKVNSession& wuzSession() const { return *wuzSession_; }
  kvn::TKVNDatabase& wuzDB() const { return *wuzDB_; }
  kvn::TKVNQuery& Wanted() const { return *Wanted_; }
  kvn::TKVNQuery& DocQry() const { return *DocQry_; }
  kvn::TKVNQuery& gpQry() const { return *gpQry_; }
  qex::TqexTableOf<kvn::TKVNTable>& Contents() const { return *Contents_; }
  qex::TqexTableOf<kvn::TKVNTable>& Documents() const { return *Documents_; }

  std::int32_t EditLevel() const { return edit_level_; }
  const std::string& ScopeFilter() const { return scope_filter_; }
  const std::vector<std::string>& History() const { return history_; }
  int HistoryIndex() const { return history_index_; }
  bool HowToState() const;
  // Whether a version button (1, 2, 3) shows its caption struck out.
  bool CaptionStruck(int version) const;
  void SetBounds(int left, int top, int width, int height) override;

  // The word-processing pack's find and replace actions bound to the editor (Ctrl+F, Ctrl+R).
  pw::TNotifyEvent FindAction;
  pw::TNotifyEvent ReplaceAction;

 private:
  void BuildComponents();
  // An engine failure inside an action of the Actions menu, Post, Search or Merge is told to
  // the user as what failed and what to do, and the window stays as it is.
  void ReportEngineErrorsOfActions();
  void BuildDataComponents();
  // Paper, margins, layout, format and edit options of ViewPage.
  void ConfigurePageEditor();
  // Closes Wanted, prepares it when it is not, and opens it on a context.
  void OpenWanted(const std::string& book, const std::string& chapter, const std::string& page);
  // Moves Wanted to the row n stands for (see LevelID); false when it is closed or empty.
  bool MoveToWantedRow(int n);
  // The Contents row of an _ID, found through the "_ID" index; Contents stands on it.
  bool FindContentsRow(std::int64_t id);
  // Whether Contents has a row whose _Link is the id; Contents must be on the "_Link" index.
  bool ContentsHasChildren(std::int64_t id);
  // Opens gpQry on a statement made in code.
  void OpenGeneralQuery(const std::string& sql);
  // Selects a tree item without running the selection handler.
  void SelectWithoutEvent(pw::TTreeNode* item);
  void GoToHistoryEntry();
  qex::TqexButton* DownVersionButton() const;
  void SetCaptionStruck(qex::TqexButton& button, bool struck);
  void LeaveHowTo();
  // A tree item from the current row of a dataset (_Title, _ID, _Sort, _Developer).
  pw::TTreeNode* AddTreeItem(pw::TTreeNode* parent, pw::TDataSet& row);
  // An item of the Actions menu, or of the submenu of parent.
  pw::TMenuItem* AddMenuItem(const std::string& name, const std::string& caption, int tag = 0,
                             pw::TMenuItem* parent = nullptr);
  // The version button that is down: 1 Developer, 2 Company, 3 Personal, 0 none.
  int DownVersion() const;
  bool SelectedIsOriginal() const;
  pw::TMenuItem* AddMenuItemTo(pw::TPopupMenu& menu, const std::string& name, const std::string& caption);
  void BuildEditComponents();
  // Writes the editor's document as the version of the button that is down.
  void PostPage(std::int64_t entry);
  // The editor writable and the editing bar shown in place of the version buttons.
  void ShowEditMode();
  // Reads the versions of the entry (DocQry).
  void OpenVersions(std::int64_t entry);

  // Components, owned by the form.
  kvn::TKVNSession* wuzSession_ = nullptr;
  kvn::TKVNDatabase* wuzDB_ = nullptr;
  qz::editor::TQZRichText* ViewPage_ = nullptr;
  pw::TTreeControl* ToC_ = nullptr;
  pw::TImageList* tvImages_ = nullptr;
  pw::TPanel* TitlePanel_ = nullptr;
  pw::TPanel* ButtonPanel_ = nullptr;  // the row of buttons above the page
  pw::TToolBar* ToolBar_ = nullptr;
  pw::TPanel* NavPanel_ = nullptr;
  pw::TPanel* SearchPanel_ = nullptr;
  pw::TPanel* Panel1_ = nullptr;
  TWordSearch* WordSearch_ = nullptr;
  TPageMarks* PageMarks_ = nullptr;
  TEntryManagement* EntryManagement_ = nullptr;
  TPageEditTools* EditTools_ = nullptr;
  std::unique_ptr<ManualStore> store_;
  std::unique_ptr<pw::TSpellChecker> own_speller_;  // when the host gives no checker
  pw::TSplitter* NavSplitter_ = nullptr;
  qex::TqexButton* showAppHelp_ = nullptr;
  qex::TqexButton* showCpyHelp_ = nullptr;
  qex::TqexButton* showMyHelp_ = nullptr;
  qex::TqexButton* DoActions_ = nullptr;
  qex::TqexButton* HowTo_ = nullptr;
  qex::TqexButton* hBack_ = nullptr;
  qex::TqexButton* hForward_ = nullptr;
  pw::TPopupMenu* ActionsPopup_ = nullptr;
  std::vector<pw::TMenuItem*> menu_items_;
  // The edit toolbars, shown in edit mode in place of the button row.
  pw::TPanel* EditButtons_ = nullptr;
  pw::TToolBar* QZMenuBar_ = nullptr;
  pw::TToolBar* FormatCommands_ = nullptr;
  pw::TPanel* PostOrCancel_ = nullptr;
  qex::TqexButton* PostEdits_ = nullptr;
  qex::TqexButton* CancelEdits_ = nullptr;
  pw::TPopupMenu* puDocument_ = nullptr;
  pw::TPopupMenu* puTables_ = nullptr;
  pw::TTimer* AniMator_ = nullptr;
  pw::TTimer* rohTimer_ = nullptr;
  // The datasets, all in session "wuz" on database "wuz".
  std::unique_ptr<kvn::TKVNQuery> Wanted_;
  std::unique_ptr<kvn::TKVNQuery> DocQry_;
  std::unique_ptr<kvn::TKVNQuery> gpQry_;
  std::unique_ptr<qex::TqexTableOf<kvn::TKVNTable>> Contents_;
  std::unique_ptr<qex::TqexTableOf<kvn::TKVNTable>> Documents_;

  // State set by the invoker and SetupManual.
  std::int32_t edit_level_ = 0;
  std::string scope_filter_;
  std::vector<std::string> history_;  // visited entries as reference texts
  int history_index_ = -1;
  bool record_history_ = true;
  bool requery_wanted_ = false;
  bool version_shown_ = false;        // DocQry stands on the row whose page is shown
  bool page_modified_ = false;
};

}  // namespace wuz

#endif  // MANUAL_VIEWER_FORM_H
