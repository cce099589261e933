// The viewer's set-up, the road from a context to the page shown, on-the-spot creation of
// missing entries, the choice among developer, company and personal versions, the history,
// the Actions menu and the window's handlers. The contents tree is in contents_tree.cpp.
#include "manual/viewer_form.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "controls/buttons.h"
#include "dbengine/foundation/engine_defaults.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/query_component.h"
#include "dbengine/session/session_component.h"
#include "manual/contents_tree.h"
#include "manual/engine_errors.h"
#include "manual/entry_management.h"
#include "manual/manual_dialogs.h"
#include "manual/manual_schema.h"
#include "manual/manual_server.h"
#include "manual/manual_store.h"
#include "manual/page_edit_tools.h"
#include "manual/page_marks.h"
#include "manual/page_printing.h"
#include "manual/self_opening_table.h"
#include "manual/word_search.h"
#include "platform/packs/splitter.h"
#include "platform/packs/toolbar.h"
#include "platform/packs/tree_control.h"
#include "platform/spell/spell_checker.h"
#include "platform/ui/application.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/image_list.h"
#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_clipboard.h"
#include "richtext/editor/editor_options.h"
#include "richtext/editor/editor_spell.h"
#include "richtext/editor/rich_text.h"
#include "richtext/formatting/page_fill.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/model/document_services.h"
#include "richtext/model/page_setup.h"
#include "richtext/paint/line_painter.h"
#include "richtext/paint/paint_engine.h"
#include "richtext/paint/text_run.h"

namespace wuz {

namespace {

constexpr std::uint16_t kKeyEscape = 27;
// The page editor's side margins and the desktop around and between its pages, in twips.
constexpr std::int32_t kPageSideMargin = 1882;
constexpr std::int32_t kPageGap = 144;
// The editor's spell-check modes: checking as you type on (every paragraph checked again), and
// off with every mark cleared.
constexpr int kSpellStartAsYouType = 2;
constexpr int kSpellStopAsYouType = 3;
// Widths of the buttons at the right end of the button row. With the version buttons centred,
// they leave "Personal" clear from a window 600 pixels wide.
constexpr int kHowToWidth = 100;
constexpr int kActionsWidth = 70;

// A statement made of lines, each ended by a line break, as a query's SQL list gives it.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

// The path rows of one context: book row, chapter row, page row. Empty codes are stored as
// '' but rows written by older data may hold NULL there, so both count as empty.
const std::string& WantedText() {
  static const std::string text = Lines({
      "SELECT * from Contents",
      "WHERE",
      "_Book = :_Book",
      " AND ",
      "(",
      "((_Chapter = '' OR _Chapter IS NULL) AND (_Page = '' OR _Page IS NULL))",
      "OR",
      "(_Chapter = :_Chapter AND (_Page = '' OR _Page IS NULL))",
      " OR ",
      "(_Chapter = :_Chapter AND _Page = :_Page)",
      ")",
  });
  return text;
}

// The developer, company and this user's versions of one entry.
const std::string& DocQryText() {
  static const std::string text = Lines({
      "SELECT * FROM Documents",
      "WHERE",
      " _fkContents = :DocID",
      " AND",
      " (",
      "  _fkUser = :UserID",
      "  OR",
      "  _fkUser = '!'",
      "  OR",
      "  _fkUser = '&'",
      " )",
  });
  return text;
}

// A change in hand (insert or edit) given up; nothing when the dataset browses or is closed.
void CancelChange(pw::TDataSet& dataset) {
  if (dataset.State() == pw::TDataSetState::dsInsert || dataset.State() == pw::TDataSetState::dsEdit)
    dataset.Cancel();
}

std::string FieldText(const pw::TDataSet& dataset, const char* field) { return dataset.FieldByName(field)->AsString(); }

pw::Variant IdKey(std::int64_t id) { return pw::Variant(static_cast<std::int32_t>(id)); }

// The manual logs in as this user unless the host sets another.
const std::string& DefaultManualLoginUser() {
  static const std::string user = "Administrator";
  return user;
}

}  // namespace

// ---- Construction

TqexWUZVForm::TqexWUZVForm(pw::TComponent* owner) : pw::TForm(owner) {
  SetKeyPreview(true);
  BuildComponents();
  ReportEngineErrorsOfActions();
  // FormCreate
  record_history_ = true;
  page_modified_ = false;
  OnClose = [this](pw::TObject* sender, pw::TCloseAction& action) { FormClose(sender, action); };
  OnCloseQuery = [this](pw::TObject*, bool& canClose) { canClose = EndEditingBeforeClose(); };
  OnKeyDown = [this](pw::TObject* sender, std::uint16_t& key, pw::TShiftState shift) {
    FormKeyDown(sender, key, shift);
  };
  SetBounds(0, 0, 900, 640);
}

TqexWUZVForm::~TqexWUZVForm() {
  // FormDestroy: the history goes with the form. The datasets close before the database and
  // session components they stand on go. The tree's handlers call back into the form, so they
  // are let go before the components are freed.
  WordSearch_->FreeQueries();
  Wanted_.reset();
  DocQry_.reset();
  gpQry_.reset();
  Contents_.reset();
  Documents_.reset();
  ToC_->OnAfterSelectionChange = nullptr;
  ToC_->OnItemExpand = nullptr;
  ToC_->OnItemCollapse = nullptr;
  ToC_->OnCompareItems = nullptr;
  ViewPage_->OnChangeCursorPos = nullptr;
  ViewPage_->OnCharacterAttrChange = nullptr;
  ViewPage_->OnKeyDown = nullptr;
  ViewPage_->Engine().OnTextObjGetTextEx = nullptr;
  // The page lets go of a checker of the form's own before it goes.
  if (own_speller_ != nullptr) qz::editor::QZConnectSpellChecker(*ViewPage_, nullptr);
}

void TqexWUZVForm::ReportEngineErrorsOfActions() {
  const auto reported = [this](std::string what_failed, pw::TNotifyEvent& handler) {
    if (!handler) return;
    handler = [this, what_failed = std::move(what_failed), action = handler](pw::TObject* sender) {
      RunReportingEngineErrors(what_failed, Caption(), [&] { action(sender); });
    };
  };
  for (pw::TMenuItem* item : menu_items_)
    reported("\"" + pw::ShownMenuCaption(item->Caption) + "\" could not be completed.", item->OnClick);
  reported("The page could not be posted.", PostEdits_->OnClick);
  reported("The search could not be run.", WordSearch_->DoSearch().OnClick);
  reported("The pages found could not be merged.", WordSearch_->MergeDocs().OnClick);
}

pw::TMenuItem* TqexWUZVForm::AddMenuItem(const std::string& name, const std::string& caption, int tag,
                                         pw::TMenuItem* parent) {
  pw::TMenuItem* item = parent != nullptr ? parent->AddItem(caption) : ActionsPopup_->AddItem(caption);
  item->SetName(name);
  item->Tag = tag;
  menu_items_.push_back(item);
  return item;
}

pw::TMenuItem* TqexWUZVForm::MenuItem(const std::string& name) const {
  for (pw::TMenuItem* item : menu_items_)
    if (item->Name() == name) return item;
  return EditTools_ != nullptr ? EditTools_->MenuItem(name) : nullptr;
}

void TqexWUZVForm::BuildComponents() {
  wuzSession_ = new kvn::TKVNSession(this);
  wuzSession_->SetSessionName(kSessionName);
  wuzSession_->SetLoginUser(DefaultManualLoginUser());
  wuzSession_->SetLoginPassword(kvn::DefaultAdministratorPassword());
  wuzSession_->SetLocalLargeFileSupport(true);
  wuzSession_->SetLocalConfigName(kConfigName);
  wuzSession_->SetLocalConfigExtension(kConfigExtension);
  wuzSession_->SetLocalLockExtension(".KVNLck");
  wuzSession_->SetLocalLogExtension(".KVNLog");
  wuzSession_->SetLocalMaxLogFileSize(1048576);
  wuzSession_->SetLocalLogCategories({kvn::TKVNLogCategory::lcInformation,
                                      kvn::TKVNLogCategory::lcWarning, kvn::TKVNLogCategory::lcError});
  wuzSession_->SetLocalCatalogName("KVNDatabase");
  wuzSession_->SetLocalCatalogExtension(".KVNCat");
  wuzSession_->SetLocalBackupExtension(".KVNBkp");
  wuzSession_->SetLocalUpdateExtension(".KVNUpd");
  wuzSession_->SetLocalTableExtension(".KVNTbl");
  wuzSession_->SetLocalTableIndexExtension(".KVNIdx");
  wuzSession_->SetLocalTableBlobExtension(".KVNBlb");
  wuzSession_->SetLocalTablePublishExtension(".KVNPbl");

  wuzDB_ = new kvn::TKVNDatabase(this);
  wuzDB_->SetSessionName(kSessionName);
  wuzDB_->SetDatabaseName(kDatabaseName);
  wuzDB_->SetDatabase(kManualDatabase);
  store_ = std::make_unique<ManualStore>(kSessionName, kDatabaseName);
  BuildDataComponents();

  // The row of buttons: history on a toolbar at the left, the version buttons in the
  // middle (placed by FormResize), How-to and Actions at the right.
  ButtonPanel_ = new pw::TPanel(this);
  ButtonPanel_->SetParent(this);
  ButtonPanel_->SetBevelOuter(pw::TPanelBevel::bvNone);
  ToolBar_ = new pw::TToolBar(this);
  ToolBar_->SetParent(ButtonPanel_);
  const auto button = [this](pw::TWinControl* parent, const char* name, const char* caption, int tag) {
    auto* b = new qex::TqexButton(this);
    b->SetName(name);
    b->SetParent(parent);
    b->SetCaption(caption);
    b->SetBounds(0, 0, 80, 24);
    b->Tag = tag;
    return b;
  };
  hBack_ = button(ToolBar_, "hBack", "<", 0);
  hBack_->SetWidth(28);
  hForward_ = button(ToolBar_, "hForward", ">", 0);
  hForward_->SetWidth(28);
  hBack_->SetEnabled(false);
  hForward_->SetEnabled(false);
  hBack_->OnClick = [this](pw::TObject* s) { hBackClick(s); };
  hForward_->OnClick = [this](pw::TObject* s) { hForwardClick(s); };
  showAppHelp_ = button(ButtonPanel_, "showAppHelp", "Developer", 1);
  showCpyHelp_ = button(ButtonPanel_, "showCpyHelp", "Company", 2);
  showMyHelp_ = button(ButtonPanel_, "showMyHelp", "Personal", 3);
  for (qex::TqexButton* b : {showAppHelp_, showCpyHelp_, showMyHelp_}) {
    b->OnClick = [this](pw::TObject* s) { ShowSelectedPage(s); };
    // The version shown is told by its button standing pressed: darker, lit from below, framed
    // in blue.
    b->StyleDown().SetColorFrom(0xE0C8A8);
    b->StyleDown().SetColorTo(0xF4E8D8);
    b->StyleDown().SetBorderColor(0x804020);
  }
  showAppHelp_->SetDown(true);
  HowTo_ = button(ButtonPanel_, "HowTo", "How to use help", 0);
  HowTo_->SetWidth(kHowToWidth);
  HowTo_->OnClick = [this](pw::TObject* s) { HowToClick(s); };
  DoActions_ = button(ButtonPanel_, "DoActions", "Actions", 0);
  DoActions_->SetWidth(kActionsWidth);
  DoActions_->OnClick = [this](pw::TObject* s) { DoActionsClick(s); };

  TitlePanel_ = new pw::TPanel(this);
  TitlePanel_->SetParent(this);
  TitlePanel_->SetBevelOuter(pw::TPanelBevel::bvLowered);

  NavPanel_ = new pw::TPanel(this);
  NavPanel_->SetParent(this);
  NavPanel_->SetBevelOuter(pw::TPanelBevel::bvNone);
  NavPanel_->SetVisible(false);
  ToC_ = new pw::TTreeControl(this);
  ToC_->SetParent(NavPanel_);
  ToC_->SetHint("Double click to expand/collapse. Single click to select. Right click for menu.");
  tvImages_ = new pw::TImageList(this);
  MakeTreeImages(*tvImages_);
  ToC_->SetImages(tvImages_);
  ToC_->OnAfterSelectionChange = [this](pw::TObject*) { ToCAfterSelectionChange(); };
  ToC_->OnItemExpand = [this](pw::TObject* s, pw::TTreeNode* i, bool& a) { ToCItemExpand(s, i, a); };
  ToC_->OnItemCollapse = [this](pw::TObject* s, pw::TTreeNode* i, bool& a) { ToCItemCollapse(s, i, a); };
  ToC_->OnCompareItems = [this](pw::TObject* s, pw::TTreeNode* a, pw::TTreeNode* b) {
    return ToCCompareItems(s, a, b);
  };
  SearchPanel_ = new pw::TPanel(this);
  SearchPanel_->SetParent(NavPanel_);
  SearchPanel_->SetBevelOuter(pw::TPanelBevel::bvNone);
  Panel1_ = new pw::TPanel(this);
  Panel1_->SetParent(SearchPanel_);
  Panel1_->SetBevelOuter(pw::TPanelBevel::bvNone);
  WordSearch_ = new TWordSearch(*this, Panel1_, SearchPanel_);
  Panel1_->BringToFront();
  NavSplitter_ = new pw::TSplitter(this);
  NavSplitter_->SetParent(this);
  NavSplitter_->SetTarget(NavPanel_);
  NavSplitter_->SetVisible(false);
  NavSplitter_->OnMoved = [this](pw::TObject* s) { FormResize(s); };

  ViewPage_ = new qz::editor::TQZRichText(this);
  ViewPage_->SetParent(this);
  ConfigurePageEditor();

  ActionsPopup_ = new pw::TPopupMenu(this);
  ActionsPopup_->SetName("ActionsPopup");
  ActionsPopup_->OnPopup = [this](pw::TObject* s) { ActionsPopupPopup(s); };
  AddMenuItem("ShowNavigator1", "Show Navigator")->OnClick = [this](pw::TObject* s) { ShowNavigator1Click(s); };
  AddMenuItem("ClearHistory1", "Clear History")->OnClick = [this](pw::TObject* s) { ClearHistory1Click(s); };
  AddMenuItem("PrintPage1", "Print Page")->OnClick = [this](pw::TObject*) { PrintPageClick(*this); };
  AddMenuItem("N2", "-");
  pw::TMenuItem* advanced = AddMenuItem("AdvancedAction", "Advanced");
  AddMenuItem("EditPage1", "Edit Page", 0, advanced)->OnClick = [this](pw::TObject* s) { FlipEditMode(s); };
  AddMenuItem("Delete1", "Delete", 0, advanced);
  AddMenuItem("EditTitle1", "Edit Title", 0, advanced);
  AddMenuItem("Print1", "Print", 0, advanced)->OnClick = [this](pw::TObject*) { Print2Click(*this); };
  pw::TMenuItem* management = AddMenuItem("Management", "Management");
  pw::TMenuItem* insert = AddMenuItem("Insert1", "Insert", 0, management);
  AddMenuItem("InsertBook", "Book", 1, insert);
  AddMenuItem("InsertChapter", "Chapter", 2, insert);
  AddMenuItem("InsertPage", "Page", 3, insert);
  AddMenuItem("ChangePageOrder1", "Change Page Order", 0, management);
  pw::TMenuItem* amend = AddMenuItem("AmendCode1", "Amend Code", 0, management);
  AddMenuItem("AmendBook", "Book", 1, amend);
  AddMenuItem("AmendChapter", "Chapter", 2, amend);
  AddMenuItem("AmendPage", "Page", 3, amend);
  AddMenuItem("TidyUp1", "Tidy Up", 0, management)->OnClick = [this](pw::TObject*) {
    if (CheckAction(TEditAction::TidyUp)) RunTidyUp(Store());
  };
  AddMenuItem("DisplayAll1", "Display all help items")->OnClick = [this](pw::TObject* s) { DisplayAllClick(s); };
  AddMenuItem("ExpandAll1", "Expand all loaded")->OnClick = [this](pw::TObject* s) { ExpandAll1Click(s); };
  AddMenuItem("CollapseAll1", "Collapse all loaded")->OnClick = [this](pw::TObject* s) { CollapseAll1Click(s); };
  EntryManagement_ = new TEntryManagement(*this);

  AniMator_ = new pw::TTimer(this);
  AniMator_->SetInterval(200);
  rohTimer_ = new pw::TTimer(this);
  rohTimer_->SetInterval(5000);
  rohTimer_->SetEnabled(false);

  BuildEditComponents();
}

void TqexWUZVForm::BuildDataComponents() {
  const auto query = [](const char* name, const std::string& sql) {
    auto q = std::make_unique<kvn::TKVNQuery>();
    q->Name = name;
    q->SetSessionName(kSessionName);
    q->SetDatabaseName(kDatabaseName);
    q->SetRequestSensitive(true);
    if (!sql.empty()) q->SetSQL(sql);
    return q;
  };
  Wanted_ = query("Wanted", WantedText());
  DocQry_ = query("DocQry", DocQryText());
  gpQry_ = query("gpQry", "");
  const auto table = [](const char* name) {
    auto t = std::make_unique<qex::TqexTable>();
    t->Name = name;
    t->SetSessionName(kSessionName);
    t->SetDatabaseName(kDatabaseName);
    t->SetTableName(name);
    t->AllowAutoOpen = true;
    // Empty codes are written as '', which every look-up of the manual compares with.
    t->SetNullEmptyStrings(false);
    return t;
  };
  Contents_ = table(kContentsTable);
  Documents_ = table(kDocumentsTable);
}

void TqexWUZVForm::ConfigurePageEditor() {
  qz::editor::TQZRichText& editor = *ViewPage_;
  editor.SetReadonly(true);
  // A4 pages, 1882 twips left and right, laid out whole and zoomed to the window's width with
  // 144 twips of desktop around and between them. The paper and margins are the header's
  // defaults too, since clearing the editor before each page resets the header to them.
  qz::TTextHeader& header = editor.Header();
  header.SetDefaultPageSize(qz::qz_DinA4);
  header.DefaultLeftMargin = kPageSideMargin;
  header.DefaultRightMargin = kPageSideMargin;
  header.Reset();
  editor.SetXOffset(kPageGap);
  editor.SetYOffset(kPageGap);
  editor.SetXBetween(kPageGap);
  editor.SetYBetween(kPageGap);
  editor.SetLayoutMode(qz::paint::qzlayFullLayout);
  editor.SetAutoZoom(qz::paint::qzAutoZoomWidth);
  // Words are hyphenated, table cells keep the widths stored with them and the keep rules of
  // paragraphs are not followed.
  editor.SetFormatOptions(editor.GetFormatOptions() | qz::fmt::qzUseHyphenation | qz::doc::qzDisableAutosizeTables |
                          qz::fmt::qzfIgnoreKeep | qz::fmt::qzfIgnoreKeepN);
  // Merge fields and jump links answer a click (not a single one on a link); undo and redo
  // work, with their hot keys too.
  editor.ClickableCodes = (1u << qz::doc::qzobjMergeField) | (1u << qz::qzobjHyperlink);
  editor.OneClickHyperlink = false;
  editor.SetEditOptions(editor.GetEditOptions() | qz::editor::QZOpt(qz::editor::qzActivateUndoOpt) |
                        qz::editor::QZOpt(qz::editor::qzActivateUndoHotkey) |
                        qz::editor::QZOpt(qz::editor::qzActivateRedo) |
                        qz::editor::QZOpt(qz::editor::qzActivateRedoHotkey));
  // A copied page reaches other programs as HTML too, which mail and web editors take.
  editor.ClipboardOptions |= qz::editor::qzcoAlsoCopyHTML;
}

pw::TMenuItem* TqexWUZVForm::AddMenuItemTo(pw::TPopupMenu& menu, const std::string& name,
                                           const std::string& caption) {
  pw::TMenuItem* item = menu.AddItem(caption);
  item->SetName(name);
  menu_items_.push_back(item);
  return item;
}

void TqexWUZVForm::BuildEditComponents() {
  EditButtons_ = new pw::TPanel(this);
  EditButtons_->SetParent(this);
  EditButtons_->SetBevelOuter(pw::TPanelBevel::bvNone);
  EditButtons_->SetVisible(false);

  puDocument_ = new pw::TPopupMenu(this);
  AddMenuItemTo(*puDocument_, "ShowLinks1", "Show links")->OnClick = [this](pw::TObject* s) { ShowLinksClick(s); };
  PageMarks_ = new TPageMarks(*this);
  AddMenuItemTo(*puDocument_, "miWordCount", "Word Count")->OnClick = [this](pw::TObject* s) {
    PageMarks_->miWordCountClick(s);
  };
  AddMenuItemTo(*puDocument_, "miInsJumpLink", "Jump (hyperlink)")->OnClick = [this](pw::TObject* s) {
    PageMarks_->miInsJumpLinkClick(s);
  };
  AddMenuItemTo(*puDocument_, "Rolloverhint1", "Rollover hint")->OnClick = [this](pw::TObject* s) {
    PageMarks_->Rolloverhint1Click(s);
  };
  puTables_ = new pw::TPopupMenu(this);

  const auto button = [this](pw::TWinControl* parent, const char* name, const char* caption) {
    auto* b = new qex::TqexButton(this);
    b->SetName(name);
    b->SetParent(parent);
    b->SetCaption(caption);
    b->SetBounds(0, 0, 70, 24);
    return b;
  };
  QZMenuBar_ = new pw::TToolBar(this);
  QZMenuBar_->SetParent(EditButtons_);
  const auto menu_button = [&](const char* name, const char* caption, pw::TPopupMenu* menu) {
    qex::TqexButton* b = button(QZMenuBar_, name, caption);
    if (menu != nullptr)
      b->OnClick = [menu](pw::TObject*) {
        const pw::TPoint at = pw::Application().CursorPos();
        menu->Popup(at.X, at.Y);
      };
  };
  menu_button("mbDocument", "Document", puDocument_);
  FormatCommands_ = new pw::TToolBar(this);
  FormatCommands_->SetParent(EditButtons_);
  FormatCommands_->SetBounds(0, 0, 0, 30);
  EditTools_ = new TPageEditTools(*this, FormatCommands_, *puDocument_, *puTables_);
  // Only read when the view options are applied.
  AddMenuItemTo(*puTables_, "DontBreakTableRows1", "Dont Break Table Rows");
  menu_button("mbEdit", "Edit", &EditTools_->puEdit());
  menu_button("mbFormat", "Format", &EditTools_->puFormat());
  menu_button("mbTables", "Tables", puTables_);
  QZMenuBar_->SetBounds(0, 0, 4 * 72, 30);
  PostOrCancel_ = new pw::TPanel(this);
  PostOrCancel_->SetParent(EditButtons_);
  PostOrCancel_->SetBevelOuter(pw::TPanelBevel::bvNone);
  PostEdits_ = button(PostOrCancel_, "PostEdits", "Post");
  CancelEdits_ = button(PostOrCancel_, "CancelEdits", "Cancel");
  PostEdits_->OnClick = [this](pw::TObject* s) { FinaliseEdit(s); };
  CancelEdits_->OnClick = [this](pw::TObject* s) { FinaliseEdit(s); };
  PostOrCancel_->SetBounds(0, 0, 2 * 70 + 6, 30);
  PostEdits_->SetBounds(2, 3, 70, 24);
  CancelEdits_->SetBounds(74, 3, 70, 24);

  ViewPage_->OnChange = [this](pw::TObject* s) { ViewPageChange(s); };
}

void TqexWUZVForm::SetBounds(int left, int top, int width, int height) {
  pw::TForm::SetBounds(left, top, width, height);
  if (ViewPage_ != nullptr) FormResize(this);
}

// ---- Set-up

void TqexWUZVForm::SetupManual(const std::string& OLMDir, const std::string& ShowBooks,
                               std::int32_t EditLevel, const std::string& VisibleButtons) {
  history_index_ = -1;
  history_.clear();
  const auto shown = [&](std::size_t i) { return i < VisibleButtons.size() && VisibleButtons[i] == 'Y'; };
  showAppHelp_->SetVisible(shown(0));
  showCpyHelp_->SetVisible(shown(1));
  showMyHelp_->SetVisible(shown(2));
  edit_level_ = EditLevel;
  // Editing is gated by the Advanced menu from the start, not only once a version button was
  // clicked or the menu opened: a level-2 user must not edit the developer's version.
  MenuItem("AdvancedAction")->Visible = AdvancedAllowed(edit_level_, DownVersion());
  if (Server.empty()) {
    wuzSession_->SetLocalConfigPath(OLMDir);
  } else {
    const std::optional<ManualServer> server = ParseManualServer(Server);
    if (!server) throw std::invalid_argument("\"" + Server + "\" names no server: give ADDRESS or ADDRESS:PORT");
    UseManualServer(*wuzSession_, *server);
  }
  // The page starts in view mode: words are checked only while it is edited.
  // Without a checker from the host the page is checked with the installed dictionary.
  if (Speller == nullptr) {
    own_speller_ = std::make_unique<pw::TSpellChecker>(nullptr);
    Speller = own_speller_.get();
  }
  qz::editor::QZConnectSpellChecker(*ViewPage_, Speller);
  ViewPage_->SpellCheckMode(kSpellStopAsYouType);
  ToC_->Clear();
  scope_filter_ = wuz::ScopeFilter(ShowBooks);
  Panel1_->SetVisible(true);
  FormResize(this);
}

// ---- Wanted and its rows

void TqexWUZVForm::OpenWanted(const std::string& book, const std::string& chapter,
                              const std::string& page) {
  Wanted_->Close();
  if (!Wanted_->Prepared()) Wanted_->Prepare();
  // _Chapter stands twice in the statement; both places take the value set by name.
  Wanted_->ParamByName("_Book").SetAsString(book);
  Wanted_->ParamByName("_Chapter").SetAsString(chapter);
  Wanted_->ParamByName("_Page").SetAsString(page);
  Wanted_->Open();
}

bool TqexWUZVForm::MoveToWantedRow(int n) {
  if (!Wanted_->Active() || Wanted_->IsEmpty()) return false;
  if (n == 1 || n == 2) Wanted_->First();
  if (n == 2) Wanted_->Next();
  if (n == 3) Wanted_->Last();
  return true;
}

std::int64_t TqexWUZVForm::LevelID(int n) {
  return MoveToWantedRow(n) ? Wanted_->FieldByName("_ID")->AsLargeInt() : -1;
}

std::int64_t TqexWUZVForm::LevelLink(int n) {
  return MoveToWantedRow(n) ? Wanted_->FieldByName("_Link")->AsLargeInt() : -1;
}

std::string TqexWUZVForm::LevelTitle(int n) {
  return MoveToWantedRow(n) ? FieldText(*Wanted_, "_Title") : std::string();
}

std::string TqexWUZVForm::LevelSortAndFlag(int n) {
  if (!MoveToWantedRow(n)) return "0\rN";
  return std::to_string(Wanted_->FieldByName("_Sort")->AsLargeInt()) + "\r" +
         (Wanted_->FieldByName("_Developer")->AsBoolean() ? "Y" : "N");
}

bool TqexWUZVForm::FindContentsRow(std::int64_t id) {
  Contents_->SetIndexName(kIdIndex);
  Contents_->Open();
  return Contents_->FindKey({IdKey(id)});
}

bool TqexWUZVForm::ContentsHasChildren(std::int64_t id) { return Contents_->FindKey({IdKey(id)}); }

void TqexWUZVForm::OpenGeneralQuery(const std::string& sql) {
  gpQry_->Close();
  gpQry_->SetSQL(sql);
  gpQry_->Open();
}

// ---- Contexts

void TqexWUZVForm::GoToContext(const std::string& book, const std::string& chapter,
                               const std::string& page) {
  // The first request after the manual's server was started again finds this program's session
  // there gone: asked for a page, the user gets it from a new one.
  ReadAgainOnANewConnection([&] { OpenWanted(book, chapter, page); });
  // A context asks for as many path rows as it has codes: a page code under an empty
  // chapter code has two, so an existing page is not offered again.
  const int levels = 1 + (chapter.empty() ? 0 : 1) + (page.empty() ? 0 : 1);
  if (!book.empty() && edit_level_ == 2 && Wanted_->RecordCount() < levels) {
    bool go_on = true;
    if (Wanted_->IsEmpty()) go_on = AutoCreateEntry(0, book, "", "");
    if (go_on && !chapter.empty() && Wanted_->RecordCount() < 2)
      go_on = AutoCreateEntry(LevelID(1), book, chapter, "");
    if (go_on && !Wanted_->IsEmpty() && !page.empty() && Wanted_->RecordCount() < levels)
      AutoCreateEntry(LevelID(3), book, chapter, page);
  }
  if (!Wanted_->Active() || Wanted_->IsEmpty()) return;
  const std::int64_t target = LevelID(3);
  for (pw::TTreeNode* item : ToC_->AllItems()) {
    if (item->Data() != target) continue;
    item->MakeVisible();
    SelectWithoutEvent(item);
    requery_wanted_ = false;
    ToCAfterSelectionChange();
    return;
  }
  BuildPathTree();
}

void TqexWUZVForm::SelectWithoutEvent(pw::TTreeNode* item) {
  pw::TNotifyEvent handler = std::move(ToC_->OnAfterSelectionChange);
  ToC_->OnAfterSelectionChange = nullptr;
  ToC_->SetSelected(item);
  ToC_->OnAfterSelectionChange = std::move(handler);
}

bool TqexWUZVForm::AutoCreateEntry(std::int64_t parent, const std::string& book,
                                   const std::string& chapter, const std::string& page) {
  // Only the company level creates entries on the spot.
  if (!EditRights(edit_level_, TManualVersion::Developer, false).create_missing) return false;
  const std::string title = AutoCreatedTitle({book, chapter, page});
  if (pw::MessageBox(title + " not found. Do you want it creating?", Caption(), pw::MB_YESNO) != pw::IDYES)
    return false;
  try {
    Contents_->Insert();
    Contents_->FieldByName("_Book")->SetAsString(book);
    Contents_->FieldByName("_Chapter")->SetAsString(chapter);
    Contents_->FieldByName("_Page")->SetAsString(page);
    Contents_->FieldByName("_Link")->SetAsLargeInt(parent);
    Contents_->FieldByName("_Title")->SetAsString(title);
    Contents_->FieldByName("_Sort")->SetAsInteger(kSortAutoCreated);
    Contents_->FieldByName("_Developer")->SetAsBoolean(true);
    Contents_->Post();
  } catch (const std::exception&) {
    CancelChange(*Contents_);
    return false;
  }
  Wanted_->Refresh();
  // The database gave the entry its _ID on posting; the page is kept under it.
  pw::TField* id = Contents_->FieldByName("_ID");
  if (id->IsNull()) return true;
  try {
    Documents_->Insert();
    Documents_->FieldByName("_fkContents")->SetAsLargeInt(id->AsLargeInt());
    Documents_->FieldByName("_Document")->SetAsString(AutoCreatedPage(title));
    Documents_->FieldByName("_fkUser")->SetAsString(kDeveloperKey);
    Documents_->Post();
  } catch (const std::exception&) {
    CancelChange(*Documents_);
  }
  return true;
}

// ---- Showing an entry

void TqexWUZVForm::OpenVersions(std::int64_t entry) {
  DocQry_->Close();
  if (!DocQry_->Prepared()) {
    DocQry_->Prepare();
    DocQry_->ParamByName("UserID").SetAsString(ViewerUser);
  }
  DocQry_->ParamByName("DocID").SetAsInteger(static_cast<std::int32_t>(entry));
  DocQry_->Open();
}

void TqexWUZVForm::ToCAfterSelectionChange() {
  ClearDisplay();
  pw::TTreeNode* item = ToC_->Selected();
  bool found = false;
  if (item != nullptr) ReadAgainOnANewConnection([&] { found = FindContentsRow(item->Data()); });
  if (found) {
    if (requery_wanted_) OpenWanted(FieldText(*Contents_, "_Book"), FieldText(*Contents_, "_Chapter"), FieldText(*Contents_, "_Page"));
    AddHistory();
    OpenVersions(item->Data());
    if (!DocQry_->IsEmpty()) ShowEntryPage();
  }
  requery_wanted_ = true;
}

qex::TqexButton* TqexWUZVForm::DownVersionButton() const {
  for (qex::TqexButton* b : {showAppHelp_, showCpyHelp_, showMyHelp_})
    if (b->Down()) return b;
  return nullptr;
}

void TqexWUZVForm::ShowEntryPage() {
  ClearDisplay();
  if (Wanted_->Active() && !Wanted_->IsEmpty()) {
    Wanted_->First();
    std::string title = FieldText(*Wanted_, "_Title") + kTitleSeparator;
    Wanted_->Next();
    if (!Wanted_->Eof()) {
      title += FieldText(*Wanted_, "_Title") + kTitleSeparator;
      Wanted_->Next();
      if (!Wanted_->Eof()) title += FieldText(*Wanted_, "_Title");
    }
    TitlePanel_->SetCaption(title);
  }
  if (DocQry_->Active())
    for (DocQry_->First(); !DocQry_->Eof(); DocQry_->Next()) {
      const std::string key = FieldText(*DocQry_, "_fkUser");
      if (key == kDeveloperKey) SetCaptionStruck(*showAppHelp_, false);
      if (key == kCompanyKey) SetCaptionStruck(*showCpyHelp_, false);
      if (key == ViewerUser) SetCaptionStruck(*showMyHelp_, false);
    }
  if (qex::TqexButton* down = DownVersionButton()) ShowVersion(down->Tag);
  LeaveHowTo();
}

void TqexWUZVForm::ShowVersion(int version) {
  ViewPage_->Clear();
  version_shown_ = false;
  if (DocQry_->Active() && !DocQry_->IsEmpty()) {
    // From the version asked for downwards, wrapping round: 3 2 1, 2 1 3, 1 3 2.
    for (int step = 0; step < 3 && !version_shown_; ++step) {
      const int tried = (version - 1 - step + 6) % 3 + 1;
      const std::string key = tried == 1 ? kDeveloperKey : tried == 2 ? kCompanyKey : ViewerUser;
      version_shown_ = DocQry_->Locate("_fkUser", pw::Variant(key), {pw::TLocateOption::loCaseInsensitive});
    }
  }
  if (version_shown_) {
    ViewPage_->LoadFromString(FieldText(*DocQry_, "_Document"), "AUTO", false);
    ViewPage_->SetCPPosition(0);
    return;
  }
  for (qex::TqexButton* b : {showAppHelp_, showCpyHelp_, showMyHelp_}) b->SetDown(false);
  ClearDisplay();
}

void TqexWUZVForm::SetCaptionStruck(qex::TqexButton& button, bool struck) {
  pw::TFontStyles style = button.Font().Style();
  if (struck)
    style.Include(pw::TFontStyle::fsStrikeOut);
  else
    style.Exclude(pw::TFontStyle::fsStrikeOut);
  button.Font().SetStyle(style);
}

bool TqexWUZVForm::CaptionStruck(int version) const {
  const qex::TqexButton* b = version == 1 ? showAppHelp_ : version == 2 ? showCpyHelp_ : showMyHelp_;
  return b->Font().Style().Contains(pw::TFontStyle::fsStrikeOut);
}

void TqexWUZVForm::ClearDisplay() {
  ViewPage_->Clear();
  version_shown_ = false;
  TitlePanel_->SetCaption("");
  for (qex::TqexButton* b : {showAppHelp_, showCpyHelp_, showMyHelp_}) SetCaptionStruck(*b, true);
}

// Whether the Advanced menu (and with it editing) is offered for a version at an edit level:
// every version at level 1, the company's and the own at level 2, the own at level 3.
bool TqexWUZVForm::AdvancedAllowed(int level, int version) {
  if (level == 1) return true;
  if (level == 2) return version == 2 || version == 3;
  if (level == 3) return version == 3;
  return false;
}

int TqexWUZVForm::DownVersion() const {
  return showMyHelp_->Down() ? 3 : showCpyHelp_->Down() ? 2 : showAppHelp_->Down() ? 1 : 0;
}

bool TqexWUZVForm::SelectedIsOriginal() const {
  // With nothing selected there is no entry to tell a developer original by: it counts as one,
  // so nothing is put under it at a level that may only write under its own entries.
  const pw::TTreeNode* selected = ToC_->Selected();
  return selected == nullptr || selected->ColumnText(1) != "N";
}

bool TqexWUZVForm::ActionAllowed(TEditAction action) const {
  return EditActionAllowed(edit_level_, DownVersion(), SelectedIsOriginal(), action);
}

bool TqexWUZVForm::CheckAction(TEditAction action) {
  if (ActionAllowed(action)) return true;
  pw::MessageBox(kActionRefusedText, Caption(), pw::MB_OK | pw::MB_ICONERROR);
  return false;
}

void TqexWUZVForm::ShowSelectedPage(pw::TObject* sender) {
  auto* pressed = dynamic_cast<qex::TqexButton*>(sender);
  if (pressed == nullptr) return;
  for (qex::TqexButton* b : {showAppHelp_, showCpyHelp_, showMyHelp_}) b->SetDown(b == pressed);
  const int version = pressed->Tag;
  MenuItem("AdvancedAction")->Visible = AdvancedAllowed(edit_level_, version);
  ShowVersion(version);
  LeaveHowTo();
}

// ---- History

void TqexWUZVForm::AddHistory() {
  if (record_history_) {
    if (Wanted_->Active() && !Wanted_->IsEmpty()) {
      Wanted_->Last();
      history_.push_back(FieldText(*Wanted_, "_Book") + kLinkSeparator + FieldText(*Wanted_, "_Chapter") + kLinkSeparator +
                         FieldText(*Wanted_, "_Page"));
    }
    history_index_ = static_cast<int>(history_.size()) - 1;
  }
  const int count = static_cast<int>(history_.size());
  hBack_->SetEnabled(count >= 2 && history_index_ >= 1);
  hForward_->SetEnabled(count >= 2 && history_index_ < count - 1);
  record_history_ = true;
}

void TqexWUZVForm::GoToHistoryEntry() {
  const TManualContext context = ParseLinkText(history_[static_cast<std::size_t>(history_index_)]);
  GoToContext(context.book, context.chapter, context.page);
}

void TqexWUZVForm::hBackClick(pw::TObject*) {
  record_history_ = false;
  if (history_index_ > 0) {
    --history_index_;
    GoToHistoryEntry();
  }
  hBack_->SetEnabled(history_index_ > 0);
  hForward_->SetEnabled(true);
}

void TqexWUZVForm::hForwardClick(pw::TObject*) {
  record_history_ = false;
  if (history_index_ < static_cast<int>(history_.size()) - 1) {
    ++history_index_;
    GoToHistoryEntry();
  }
  hForward_->SetEnabled(history_index_ < static_cast<int>(history_.size()) - 1);
  hBack_->SetEnabled(true);
}

void TqexWUZVForm::ClearHistory1Click(pw::TObject*) {
  history_.clear();
  hBack_->SetEnabled(false);
  hForward_->SetEnabled(false);
  AddHistory();
}

// ---- Menus and the how-to state

bool TqexWUZVForm::HowToState() const { return HowTo_->Tag == 1; }

void TqexWUZVForm::LeaveHowTo() { HowTo_->Tag = 0; }

void TqexWUZVForm::HowToClick(pw::TObject*) {
  // The manual's own book on using it, looked up first so that a manual without one offers
  // no entry to create.
  if (store_->Select("SELECT _ID FROM Contents WHERE _Book = " + SqlQuoted(kHowToBook) +
                     " AND _Chapter = '' AND _Page = ''")
          .empty())
    pw::MessageBox(kNoHowToText, Caption(), pw::MB_OK | pw::MB_ICONINFORMATION);
  else
    GoToContext(kHowToBook, "", "");
  HowTo_->Tag = 1;
  MenuItem("AdvancedAction")->Visible = false;
  MenuItem("Management")->Visible = false;
  MenuItem("N2")->Visible = false;
  hBack_->SetEnabled(false);
  hForward_->SetEnabled(false);
}

void TqexWUZVForm::ActionsPopupPopup(pw::TObject*) {
  pw::TMenuItem* advanced = MenuItem("AdvancedAction");
  pw::TMenuItem* management = MenuItem("Management");
  pw::TMenuItem* separator = MenuItem("N2");
  MenuItem("AmendCode1")->Visible = false;
  if (edit_level_ == 3 || HowToState()) {
    advanced->Visible = edit_level_ == 3 && !HowToState() && showMyHelp_->Down();
    // Titles are shared by every user, so a personal editor does not change them.
    if (edit_level_ == 3) MenuItem("EditTitle1")->Visible = false;
    separator->Visible = advanced->Visible;
    management->Visible = false;
  } else if (edit_level_ == 2) {
    Contents_->SetIndexName("");
    MenuItem("EditTitle1")->Visible = false;
    advanced->Visible = showMyHelp_->Down() || showCpyHelp_->Down();
    separator->Visible = advanced->Visible;
    management->Visible = true;
    MenuItem("InsertChapter")->Visible = !SelectedIsOriginal();
    MenuItem("InsertPage")->Visible = !SelectedIsOriginal();
  } else if (edit_level_ >= 1) {
    for (const char* name : {"AmendCode1", "AdvancedAction", "N2", "Management", "EditTitle1", "InsertChapter", "InsertPage"})
      MenuItem(name)->Visible = true;
  } else {
    advanced->Visible = false;
    separator->Visible = false;
    management->Visible = false;
  }
}

void TqexWUZVForm::ShowNavigator1Click(pw::TObject*) {
  pw::TMenuItem* item = MenuItem("ShowNavigator1");
  item->Checked = !item->Checked;
  NavPanel_->SetVisible(item->Checked);
  NavSplitter_->SetVisible(item->Checked);
  FormResize(this);
}

void TqexWUZVForm::DoActionsClick(pw::TObject*) {
  const pw::TPoint at = pw::Application().CursorPos();
  ActionsPopup_->Popup(at.X, at.Y);
}

// ---- Window handlers

void TqexWUZVForm::FormResize(pw::TObject*) {
  const int width = ClientWidth();
  const int height = ClientHeight();
  constexpr int kButtonRow = 30;
  constexpr int kTitleLine = 24;
  ButtonPanel_->SetBounds(0, 0, width, kButtonRow);
  EditButtons_->SetBounds(0, 0, width, kButtonRow);
  ArrangeToolbars();
  ToolBar_->SetBounds(0, 0, 64, kButtonRow);
  const int company_left = width / 2 - showCpyHelp_->Width() / 2;
  const int top = (kButtonRow - showCpyHelp_->Height()) / 2;
  showCpyHelp_->SetBounds(company_left, top, showCpyHelp_->Width(), showCpyHelp_->Height());
  showAppHelp_->SetBounds(company_left - 2 - showAppHelp_->Width(), top, showAppHelp_->Width(), showAppHelp_->Height());
  showMyHelp_->SetBounds(company_left + showCpyHelp_->Width() + 2, top, showMyHelp_->Width(), showMyHelp_->Height());
  // How-to and Actions end the row, 2 pixels apart; narrow enough to clear "Personal" at the
  // narrowest window the viewer is laid out for.
  DoActions_->SetBounds(width - DoActions_->Width() - 2, top, DoActions_->Width(), DoActions_->Height());
  HowTo_->SetBounds(DoActions_->Left() - HowTo_->Width() - 2, top, HowTo_->Width(), HowTo_->Height());
  TitlePanel_->SetBounds(0, kButtonRow, width, kTitleLine);
  const int body_top = kButtonRow + kTitleLine;
  const int body_height = std::max(0, height - body_top);
  int page_left = 0;
  if (NavPanel_->Visible()) {
    const int nav_width = std::min(std::max(NavPanel_->Width(), 60), std::max(60, width - 100));
    NavPanel_->SetBounds(0, body_top, nav_width, body_height);
    // Found pages take two thirds of the navigator, the tree keeps the rest.
    const int search_height = !Panel1_->Visible()          ? 0
                              : WordSearch_->ResultsShown() ? body_height - body_height / 3
                                                            : std::min(WordSearch_->PreferredHeight(), body_height / 2);
    ToC_->SetBounds(0, 0, nav_width, body_height - search_height);
    SearchPanel_->SetBounds(0, body_height - search_height, nav_width, search_height);
    Panel1_->SetBounds(0, 0, nav_width, search_height);
    WordSearch_->Arrange();
    NavSplitter_->SetBounds(nav_width, body_top, 4, body_height);
    page_left = nav_width + 4;
  }
  ViewPage_->SetBounds(page_left, body_top, std::max(0, width - page_left), body_height);
}

void TqexWUZVForm::FormClose(pw::TObject*, pw::TCloseAction& action) {
  action = pw::TCloseAction::caHide;
  MenuItem("EditPage1")->Checked = false;
  Panel1_->SetVisible(true);
  WordSearch_->CloseResults();
}

bool TqexWUZVForm::EndEditingBeforeClose() {
  if (!EditMode()) return true;
  if (page_modified_) {
    switch (pw::MessageBox("This page has changes that are not posted. Post them before the window closes?",
                           Caption(), pw::MB_YESNOCANCEL | pw::MB_ICONQUESTION)) {
      case pw::IDYES:
        FinaliseEdit(PostEdits_);
        // Posting keeps edit mode when there is no entry to post to.
        return !EditMode();
      case pw::IDNO: break;
      default: return false;
    }
  }
  // Edit mode ends as Cancel ends it, so that what the window shows again later is the page
  // as stored, read-only, with the version buttons.
  FinaliseEdit(CancelEdits_);
  return true;
}

void TqexWUZVForm::FormKeyDown(pw::TObject*, std::uint16_t& key, pw::TShiftState shift) {
  if (key == kKeyEscape) {
    key = 0;
    Close();
    return;
  }
  if (shift != pw::TShiftState{pw::TShiftStateItem::ssCtrl}) return;
  const bool advanced = MenuItem("AdvancedAction")->Visible;
  pw::TMenuItem* edit_page = MenuItem("EditPage1");
  switch (key) {
    case 'E':
      if (!edit_page->Checked && advanced && ActionAllowed(TEditAction::EditPage)) edit_page->Click();
      key = 0;
      break;
    case 'T':
      // The focused control sees Ctrl+T too.
      if (advanced && ActionAllowed(TEditAction::EditTitle)) MenuItem("EditTitle1")->Click();
      break;
    case 'F':
      if (FindAction) FindAction(this);
      key = 0;
      break;
    case 'R':
      if (edit_page->Checked && ReplaceAction) ReplaceAction(this);
      key = 0;
      break;
    default:
      break;
  }
}

// ---- Page editing

bool TqexWUZVForm::EditMode() const { return MenuItem("EditPage1")->Checked; }

void TqexWUZVForm::FlipEditMode(pw::TObject*) {
  if (!CheckAction(TEditAction::EditPage)) return;
  ShowEditMode();
  page_modified_ = false;
}

void TqexWUZVForm::ShowEditMode() {
  ViewPage_->SpellCheckMode(kSpellStartAsYouType);
  MenuItem("EditPage1")->Checked = true;
  NavPanel_->SetVisible(false);
  MenuItem("ShowNavigator1")->Checked = false;
  NavSplitter_->SetVisible(false);
  ButtonPanel_->SetVisible(false);
  ViewPage_->SetReadonly(false);
  EditButtons_->SetVisible(true);
  EditTools_->ViewPageChangeCursorPos(ViewPage_);
  EditTools_->ViewPageCharacterAttrChange(ViewPage_, &ViewPage_->SetMode());
  FormResize(this);
}

void TqexWUZVForm::FinaliseEdit(pw::TObject* sender) {
  const bool post = sender == PostEdits_;
  pw::TTreeNode* item = ToC_->Selected();
  if (post && item == nullptr) {
    // With every help item listed and none selected there is no entry to write the version
    // for; the edits stay in the editor, which stays in edit mode.
    pw::MessageBox("Select the entry this page belongs to before posting it.", Caption(),
                   pw::MB_OK | pw::MB_ICONWARNING);
    return;
  }
  // The version button may have moved since edit mode began: the level decides on the version
  // now written. The edits stay, to be cancelled or posted as a version the level may write.
  if (post && !CheckAction(TEditAction::Post)) return;
  MenuItem("ShowLinks1")->Checked = false;
  MenuItem("DontBreakTableRows1")->Checked = false;
  ApplyViewOptions();

  EditButtons_->SetVisible(false);
  ButtonPanel_->SetVisible(true);
  MenuItem("EditPage1")->Checked = false;
  ViewPage_->SpellCheckMode(kSpellStopAsYouType);
  ViewPage_->SetReadonly(true);
  FormResize(this);

  if (post) {
    try {
      PostPage(item->Data());
    } catch (...) {
      // The post did not go through as a whole: the edits stay in the editor, in edit mode, to
      // be posted again (once the manual's server is back, say) or cancelled.
      CancelChange(*Documents_);
      ShowEditMode();
      throw;
    }
  } else if (sender == CancelEdits_) {
    ViewPage_->Clear();
    if (version_shown_ && DocQry_->Active() && !DocQry_->IsEmpty())
      ViewPage_->LoadFromString(FieldText(*DocQry_, "_Document"), "AUTO", false);
    ViewPage_->SetCPPosition(0);
  }
  page_modified_ = false;
  ViewPage_->ReformatAll(true, false);
}

void TqexWUZVForm::PostPage(std::int64_t entry) {
  // The version of the button that is down, which need not be the one that was shown: a
  // company page shown in place of a missing personal one becomes the personal version.
  std::string key = kDeveloperKey;
  if (showCpyHelp_->Down()) key = kCompanyKey;
  else if (showMyHelp_->Down()) key = ViewerUser;
  pw::AnsiString page;
  ViewPage_->SaveToString("QZT", false, false, page);
  // An existing version is found by its key pair through the table's own index.
  if (Documents_->FindKey({IdKey(entry), pw::Variant(key)})) {
    Documents_->Edit();
  } else {
    Documents_->Insert();
    Documents_->FieldByName("_fkContents")->SetAsLargeInt(entry);
    Documents_->FieldByName("_fkUser")->SetAsString(key);
  }
  Documents_->FieldByName("_Document")->SetAsString(page);
  Documents_->Post();
  // A lost connection to the manual's server closed the versions read before; they are read
  // again from the new one.
  if (DocQry_->Active())
    DocQry_->Refresh();
  else
    OpenVersions(entry);
  ShowEntryPage();
}

void TqexWUZVForm::ViewPageChange(pw::TObject*) {
  if (!EditMode()) return;
  page_modified_ = true;
  ViewPage_->SetModified(true);
}

void TqexWUZVForm::ShowLinksClick(pw::TObject*) {
  pw::TMenuItem* item = MenuItem("ShowLinks1");
  item->Checked = !item->Checked;
  ApplyViewOptions();
}

void TqexWUZVForm::ApplyViewOptions() {
  std::uint32_t format = ViewPage_->GetFormatOptions();
  format &= ~(qz::fmt::qzfDontBreakTables | qz::fmt::qzfDontBreakTableRows | qz::paint::qzShowBookmarkCodes |
              qz::paint::qzShowHyperlinkCodes | qz::paint::qzShowSPANCodes);
  if (MenuItem("ShowLinks1")->Checked) format |= qz::paint::qzShowHyperlinkCodes;
  if (MenuItem("DontBreakTableRows1")->Checked) format |= qz::fmt::qzfDontBreakTableRows;
  ViewPage_->SetFormatOptions(format);
  std::uint32_t view = ViewPage_->GetViewOptions();
  view &= ~(qz::paint::qzShowCR | qz::paint::qzShowFF | qz::paint::qzShowNL | qz::paint::qzShowSPC |
            qz::paint::qzShowHardSPC);
  ViewPage_->SetViewOptions(view);
  ViewPage_->ReformatAll(true, true);
}

void TqexWUZVForm::ArrangeToolbars() {
  QZMenuBar_->SetBounds(3, 0, QZMenuBar_->Width(), QZMenuBar_->Height());
  FormatCommands_->SetBounds(QZMenuBar_->Left() + QZMenuBar_->Width() + 4, 0, FormatCommands_->Width(),
                             FormatCommands_->Height());
  PostOrCancel_->SetBounds(EditButtons_->Width() - 2 - PostOrCancel_->Width(), 0, PostOrCancel_->Width(),
                           PostOrCancel_->Height());
}

}  // namespace wuz
