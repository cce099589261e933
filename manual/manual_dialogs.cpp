// The jump, title, hint, password and tidy-up dialogs of the viewer.
#include "manual/manual_dialogs.h"

#include <algorithm>

#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "controls/text_date_routines.h"
#include "manual/dialog_controls.h"
#include "manual/manual_schema.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/message_box.h"

namespace wuz {

namespace {

// The separator goes between lines only, so {"a", "b"} gives "a\r\nb", and an empty list gives an
// empty string.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// Empty codes are '' in rows the viewer writes and may be NULL in older data; the look-ups
// accept both.
const std::vector<std::string>& BookInfoLines() {
  // The LIST columns sit inside an SQL comment, so the statement returns one row per book with its
  // code and title. It ends inside the WHERE clause, which lets SetupJump append a further AND
  // condition.
  static const std::vector<std::string> lines = {
      "SELECT", "/*", "LIST(_Book ,#13) AS Books,", "LIST( _Title,#13) AS Titles", "*/", "_Book, _Title",
      "FROM Contents", "WHERE ", "(_Chapter = '' OR _Chapter IS NULL) ", " AND", "(_Page = '' OR _Page IS NULL)"};
  return lines;
}

int DesktopWidth() { return pw::Application().Backend().ScreenSize().cx; }

}  // namespace

// Only the right edge and the top are tested. With a desktop 1920 wide, a form 380 wide at left
// 1700 would end at 2080, so it moves to 1920 - 380 - 20 = 1520. A negative top becomes 10.
void KeepDialogOnScreen(pw::TCustomForm& form, int desktop_width) {
  int left = form.Left();
  int top = form.Top();
  if (left + form.Width() > desktop_width) left = desktop_width - form.Width() - 20;
  if (top < 0) top = 10;
  if (left != form.Left() || top != form.Top()) form.SetBounds(left, top, form.Width(), form.Height());
}

// ---- TwuzJumpForm ----

TwuzJumpForm::TwuzJumpForm(pw::TComponent* owner) : pw::TForm(owner) {
  // The dialog works as a cascade: a book fills the chapter list, a chapter fills the page list,
  // and each step rewrites target_ as the link text of the deepest level chosen so far.
  SetName("wuzJumpForm");
  SetCaption("Jump Link");
  SetBorderStyle(pw::TFormBorderStyle::bsDialog);
  SetBounds(0, 0, 380, 230);
  jlText_ = DialogLabel(*this, this, "", 8, 8, 360);
  jlText_->SetName("jlText");
  auto* group = new pw::TPanel(this);
  group->SetParent(this);
  group->SetBevelOuter(pw::TPanelBevel::bvLowered);
  group->SetBounds(8, 32, 362, 120);
  DialogLabel(*this, group, " Destination of jump link ", 4, 2, 200);
  // The form owns each list, while the group panel is its parent, so the tops passed in count from
  // the panel and not from the form.
  const auto lookup = [this, group](const char* name, const char* caption, int top) {
    DialogLabel(*this, group, caption, 8, top + 2, 60);
    auto* list = new TDropDownList(this);
    list->SetName(name);
    list->SetParent(group);
    list->SetBounds(70, top, 200, 21);
    return list;
  };
  bkLookup_ = lookup("bkLookup", "Book", 24);
  chLookup_ = lookup("chLookup", "Chapter", 54);
  pgLookup_ = lookup("pgLookup", "Page", 84);
  // A modal result of 0 keeps the dialog open when a Clear button is clicked; only Insert Link and
  // Cancel carry a result that ends it.
  ClearChapter_ = DialogButton(*this, group, "ClearChapter", "Clear", 0, 276, 54);
  ClearPage_ = DialogButton(*this, group, "ClearPage", "Clear", 0, 276, 84);
  ClearChapter_->SetWidth(60);
  ClearPage_->SetWidth(60);
  InsertLink_ = DialogButton(*this, this, "InsertLink", "Insert Link", pw::mrOk, 180, 164);
  AdvGlowButton1_ = DialogButton(*this, this, "AdvGlowButton1", "Cancel", pw::mrCancel, 278, 164);

  // Each Clear button shares the handler of the list one level above its own. The handler tells
  // them apart by the sender, so the widget must be passed on unchanged.
  bkLookup_->OnSelect = [this](pw::TObject* s) { bkLookupSelect(s); };
  ClearChapter_->OnClick = [this](pw::TObject* s) { bkLookupSelect(s); };
  chLookup_->OnSelect = [this](pw::TObject* s) { chLookupSelect(s); };
  ClearPage_->OnClick = [this](pw::TObject* s) { chLookupSelect(s); };
  pgLookup_->OnSelect = [this](pw::TObject* s) { pgLookupSelect(s); };
  OnShow = [this](pw::TObject* s) { FormShow(s); };
  OnClose = [this](pw::TObject* s, pw::TCloseAction& a) { FormClose(s, a); };
  bk_info_ = JoinLines(BookInfoLines());
  // This comes last, once every control and handler is in place.
  EndLoading();
}

TwuzJumpForm::~TwuzJumpForm() = default;

// Selects the chapter entries of one book: rows with a chapter code but no page code. The :_Book
// parameter must be supplied with each Select. The text is joined once and then shared.
const std::string& TwuzJumpForm::chInfo() {
  static const std::string text = JoinLines(
      {"SELECT", "/*", "LIST(_Chapter ,#13) AS Chapters,", "LIST( _Title,#13) AS Titles", "*/", "_Chapter, _Title",
       "FROM Contents", "WHERE ", "_Book = :_Book", "AND", "_Chapter <> ''", " AND", "(_Page = '' OR _Page IS NULL)"});
  return text;
}

// Selects the page entries of one chapter. It needs both :_Book and :_Chapter, since a chapter is
// looked up here only together with its book.
const std::string& TwuzJumpForm::pgInfo() {
  static const std::string text =
      JoinLines({"SELECT", "/*", "LIST(_Page ,#13) AS Pages,", "LIST( _Title,#13) AS Titles", "*/", "_Page, _Title",
                 "FROM Contents", "WHERE ", "_Book = :_Book", "AND", "_Chapter = :_Chapter", "AND", "_Page <> ''"});
  return text;
}

// Loads the books and then walks down the given target, selecting book, chapter and page as far as
// their codes are found. It stores the store's address, so the store must outlive every later
// selection in the dialog.
void TwuzJumpForm::SetupJump(const std::string& text, const std::string& target, ManualStore& store,
                             const std::string& scope_filter) {
  jlText_->SetCaption(text);
  target_ = target;
  store_ = &store;
  // The statement is rebuilt from its base text so that a second call does not add its filter to
  // that of the first.
  bk_info_ = JoinLines(BookInfoLines());
  // The first six characters of the filter are dropped and the rest becomes one more condition:
  // "WHERE _Book = 'A'" adds AND (_Book = 'A'). The brackets keep an OR inside the filter from
  // loosening the conditions before it.
  if (!scope_filter.empty())
    bk_info_ += "\r\n AND (" + (scope_filter.size() > 6 ? scope_filter.substr(6) : std::string()) + ")";
  bkLookup_->Clear();
  book_codes_.clear();
  // Titles and codes are added in step, because an item's index in the list is used as the index
  // of its code. Sorting or filtering one without the other would link to the wrong entry.
  for (const ManualRow& row : store.Select(bk_info_)) {
    bkLookup_->AddItem(row.Text("_Title"));
    book_codes_.push_back(row.Text("_Book"));
  }
  if (target.empty()) return;
  const TManualContext wanted = ParseLinkText(target);
  const auto index_of = [](const std::vector<std::string>& codes, const std::string& code) {
    const auto at = std::find(codes.begin(), codes.end(), code);
    return at == codes.end() ? -1 : static_cast<int>(at - codes.begin());
  };
  const int book = index_of(book_codes_, wanted.book);
  // An unknown book leaves target_ as it was given, with nothing selected.
  if (book < 0) return;
  bkLookup_->SetItemIndex(book);
  // The handler has to run before the chapter search, as it is what fills chapter_codes_. The same
  // holds for the chapter handler and page_codes_ below.
  bkLookupSelect(bkLookup_);
  const int chapter = index_of(chapter_codes_, wanted.chapter);
  // A link to a book alone stops here: its chapter code is empty, and chInfo returns no empty
  // codes. target_ is then the book code that bkLookupSelect has just set.
  if (chapter < 0) return;
  chLookup_->SetItemIndex(chapter);
  chLookupSelect(chLookup_);
  const int page = index_of(page_codes_, wanted.page);
  if (page < 0) return;
  pgLookup_->SetItemIndex(page);
  pgLookupSelect(pgLookup_);
}

// Runs for a choice in the book list and for the chapter's Clear button. Both lower levels are
// emptied first, lists and codes together, since they belong to the previous book.
void TwuzJumpForm::bkLookupSelect(pw::TObject* sender) {
  chLookup_->Clear();
  chapter_codes_.clear();
  pgLookup_->Clear();
  page_codes_.clear();
  const int book = bkLookup_->ItemIndex();
  // An index of -1 means no book is selected; target_ then keeps its value.
  if (book < 0 || book >= static_cast<int>(book_codes_.size())) return;
  target_ = book_codes_[static_cast<std::size_t>(book)];
  // Clear stops here, so the link points to the book alone and the chapter list stays empty until
  // a book is selected again.
  if (sender == ClearChapter_ || store_ == nullptr) return;
  for (const ManualRow& row : store_->Select(chInfo(), {{"_Book", target_}})) {
    chLookup_->AddItem(row.Text("_Title"));
    chapter_codes_.push_back(row.Text("_Chapter"));
  }
}

// Runs for a choice in the chapter list and for the page's Clear button. Only the page level is
// emptied; without a valid book and chapter, target_ is left unchanged.
void TwuzJumpForm::chLookupSelect(pw::TObject* sender) {
  pgLookup_->Clear();
  page_codes_.clear();
  const int book = bkLookup_->ItemIndex();
  const int chapter = chLookup_->ItemIndex();
  if (book < 0 || book >= static_cast<int>(book_codes_.size()) || chapter < 0 ||
      chapter >= static_cast<int>(chapter_codes_.size()))
    return;
  // These references stay valid through the loop below, which adds to page_codes_ only.
  const std::string& book_code = book_codes_[static_cast<std::size_t>(book)];
  const std::string& chapter_code = chapter_codes_[static_cast<std::size_t>(chapter)];
  // The empty page code makes this a link to the chapter itself, and it stands unless a page is
  // chosen afterwards.
  target_ = LinkText({book_code, chapter_code, ""});
  if (sender == ClearPage_ || store_ == nullptr) return;
  for (const ManualRow& row : store_->Select(pgInfo(), {{"_Book", book_code}, {"_Chapter", chapter_code}})) {
    pgLookup_->AddItem(row.Text("_Title"));
    page_codes_.push_back(row.Text("_Page"));
  }
}

// All three levels need a valid index, because the link text is built afresh from the three codes
// and not by extending target_.
void TwuzJumpForm::pgLookupSelect(pw::TObject*) {
  const int book = bkLookup_->ItemIndex();
  const int chapter = chLookup_->ItemIndex();
  const int page = pgLookup_->ItemIndex();
  if (book < 0 || book >= static_cast<int>(book_codes_.size()) || chapter < 0 ||
      chapter >= static_cast<int>(chapter_codes_.size()) || page < 0 || page >= static_cast<int>(page_codes_.size()))
    return;
  target_ = LinkText({book_codes_[static_cast<std::size_t>(book)], chapter_codes_[static_cast<std::size_t>(chapter)],
                      page_codes_[static_cast<std::size_t>(page)]});
}

void TwuzJumpForm::FormShow(pw::TObject*) { KeepDialogOnScreen(*this, DesktopWidth()); }

// target_ is not cleared, so the chosen link outlasts the closing. With the codes gone, the range
// checks in the select handlers make them return early until SetupJump fills the lists again.
void TwuzJumpForm::FormClose(pw::TObject*, pw::TCloseAction&) {
  book_codes_.clear();
  chapter_codes_.clear();
  page_codes_.clear();
}

// ---- TwuzDocTitleForm ----

TwuzDocTitleForm::TwuzDocTitleForm(pw::TComponent* owner) : pw::TForm(owner) {
  SetName("wuzDocTitleForm");
  SetCaption("Alter title for current manual page");
  SetBorderStyle(pw::TFormBorderStyle::bsDialog);
  SetBounds(0, 0, 380, 116);
  Prompt_ = DialogLabel(*this, this, "", 8, 6, 362);
  qexEdit1_ = new qex::TqexEdit(this);
  qexEdit1_->SetName("qexEdit1");
  qexEdit1_->SetParent(this);
  qexEdit1_->SetMaxLength(kMaxTitleLength);
  // Spaces typed at either end of the title are kept when the field loses the focus.
  qexEdit1_->SetTrimOnExit(false);
  qexEdit1_->SetBounds(8, 28, 362, 21);
  InsertLink_ = DialogButton(*this, this, "InsertLink", "Alter", pw::mrOk, 180, 60);
  AdvGlowButton1_ = DialogButton(*this, this, "AdvGlowButton1", "Cancel", pw::mrCancel, 278, 60);
  OnShow = [this](pw::TObject* s) { FormShow(s); };
  EndLoading();
}

// The prompt is copied at show time, not in the constructor, so a caption set by the caller in
// between appears above the field too.
void TwuzDocTitleForm::FormShow(pw::TObject*) {
  // What to type is said above the field, not only in the title bar.
  Prompt_->SetCaption(Caption());
  KeepDialogOnScreen(*this, DesktopWidth());
}

// ---- TwuzROHEditForm ----

TwuzROHEditForm::TwuzROHEditForm(pw::TComponent* owner) : pw::TForm(owner) {
  SetName("wuzROHEditForm");
  SetCaption("Edit Rollover Hint");
  SetBorderStyle(pw::TFormBorderStyle::bsDialog);
  SetBounds(0, 0, 380, 190);
  rohText_ = new qex::TqexSpellMemo(this);
  rohText_->SetName("rohText");
  rohText_->SetParent(this);
  rohText_->SetMaxLength(250);
  // Return is not taken as text by the memo, as a hint is a single line; HintText still removes
  // breaks that arrive another way, such as by pasting.
  rohText_->SetWantReturns(false);
  rohText_->SetWordWrap(true);
  rohText_->SetBounds(8, 8, 362, 80);
  CreateRolloverHint_ = new qex::TqexPGButton(this);
  CreateRolloverHint_->SetName("CreateRolloverHint");
  CreateRolloverHint_->SetParent(this);
  CreateRolloverHint_->SetPredefinedGlyph(qex::TqexPGBtnKind::pgTick);
  CreateRolloverHint_->SetModalResult(pw::mrOk);
  CreateRolloverHint_->SetBounds(300, 94, 32, 28);
  AdvToolBarMenuButton2_ = new qex::TqexPGButton(this);
  AdvToolBarMenuButton2_->SetName("AdvToolBarMenuButton2");
  AdvToolBarMenuButton2_->SetParent(this);
  AdvToolBarMenuButton2_->SetPredefinedGlyph(qex::TqexPGBtnKind::pgCross);
  AdvToolBarMenuButton2_->SetModalResult(pw::mrCancel);
  AdvToolBarMenuButton2_->SetBounds(338, 94, 32, 28);
  rohDisp_ = new pw::TPanel(this);
  rohDisp_->SetName("rohDisp");
  rohDisp_->SetParent(this);
  rohDisp_->SetBevelOuter(pw::TPanelBevel::bvLowered);
  rohDisp_->SetBounds(8, 130, 362, 50);
  OnShow = [this](pw::TObject* s) { FormShow(s); };
  EndLoading();
}

void TwuzROHEditForm::FormShow(pw::TObject*) {
  KeepDialogOnScreen(*this, DesktopWidth());
  // Focus is set only when the memo can take it, so that typing can start at once.
  if (rohText_->CanFocus()) rohText_->SetFocus();
}

// Line breaks are removed without putting a space in their place: "one\r\ntwo" becomes "onetwo".
// The memo's own text is not changed.
std::string TwuzROHEditForm::HintText() const {
  std::string text = rohText_->Text();
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
  return text;
}

// ---- TPasswordDlg ----

TPasswordDlg::TPasswordDlg(pw::TComponent* owner) : pw::TForm(owner) {
  SetName("PasswordDlg");
  SetCaption("Password Dialog");
  SetBorderStyle(pw::TFormBorderStyle::bsDialog);
  // The form is centred by its position setting, so it has no show handler to pull it back on
  // screen as the other dialogs here do.
  SetPosition(pw::TPosition::poScreenCenter);
  SetBounds(0, 0, 240, 110);
  DialogLabel(*this, this, "Enter password:", 8, 8, 200);
  Password_ = new qex::TqexEdit(this);
  Password_->SetName("Password");
  Password_->SetParent(this);
  Password_->SetPasswordChar('*');
  Password_->SetBounds(8, 28, 222, 21);
  // OK ends the dialog with mrOk whatever was typed; the constructor attaches no check of the
  // password.
  OKBtn_ = DialogButton(*this, this, "OKBtn", "OK", pw::mrOk, 40, 64);
  CancelBtn_ = DialogButton(*this, this, "CancelBtn", "Cancel", pw::mrCancel, 138, 64);
  EndLoading();
}

// ---- TwuzTidyUpForm ----

TwuzTidyUpForm::TwuzTidyUpForm(pw::TComponent* owner) : pw::TForm(owner) {
  SetName("wuzTidyUpForm");
  SetCaption("Tidy Up Personal Contributions");
  SetBorderStyle(pw::TFormBorderStyle::bsDialog);
  SetBounds(0, 0, 320, 360);
  FetchList_ = DialogButton(*this, this, "FetchList", "List contributors", 0, 8, 8);
  FetchList_->SetWidth(140);
  Contributors_ = new TCheckGroup(this);
  Contributors_->SetName("Contributors");
  Contributors_->SetParent(this);
  Contributors_->SetCaption("Contributors");
  Contributors_->SetBounds(8, 40, 302, 230);
  // The list and the remove button stay hidden until FetchListClick has names to put in them.
  Contributors_->SetVisible(false);
  RemoveChecked_ = DialogButton(*this, this, "RemoveChecked", "Remove Checked Contributors", 0, 8, 278);
  RemoveChecked_->SetWidth(200);
  RemoveChecked_->SetVisible(false);
  CloseButton_ = DialogButton(*this, this, "CloseButton", "Close", pw::mrCancel, 222, 278);
  ProgressBar1_ = new TProgressBar(this);
  ProgressBar1_->SetName("ProgressBar1");
  ProgressBar1_->SetParent(this);
  ProgressBar1_->SetBounds(8, 312, 302, 16);
  FetchList_->OnClick = [this](pw::TObject* s) { FetchListClick(s); };
  RemoveChecked_->OnClick = [this](pw::TObject* s) { RemoveCheckedClick(s); };
  EndLoading();
}

// Gathers the names of everyone with personal versions; the keys '!' and '&' are left out because
// they mark the developer's and the company's versions. The button hides itself, so the list is
// fetched once per dialog. SetStore must have been called before.
void TwuzTidyUpForm::FetchListClick(pw::TObject*) {
  FetchList_->SetVisible(false);
  ProgressBar1_->SetPosition(0);
  // The tick count makes the derived table's alias differ on every run.
  const std::string sql =
      "SELECT LIST(_fkUser ,#13) AS PC FROM (SELECT DISTINCT _fkUser FROM Documents WHERE NOT _fkUser IN "
      "('!','&')) XX" +
      std::to_string(pw::Application().Clock().NowMs() & 0x7FFFFFFF);
  const std::vector<ManualRow> rows = store_->Select(sql);
  std::vector<std::string> users;
  // LIST folds all the names into one text in a single row, separated by character 13, so only the
  // first row is read.
  if (!rows.empty()) {
    const std::string list = rows.front().Text("PC");
    std::size_t start = 0;
    while (start < list.size()) {
      // Either break character ends a name, and empty pieces are skipped. For "ann\r\nbob" the
      // first piece ends at 3, the piece starting at 4 is empty, and "bob" is read from 5.
      std::size_t end = list.find_first_of("\r\n", start);
      if (end == std::string::npos) end = list.size();
      if (end > start) users.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  Contributors_->SetItems(users);
  Contributors_->SetVisible(true);
  RemoveChecked_->SetVisible(!users.empty());
  ProgressBar1_->SetPosition(0);
}

// Deletes every Documents row of the ticked users, across all entries of the manual, with no
// further question. The Contents rows are not touched.
void TwuzTidyUpForm::RemoveCheckedClick(pw::TObject*) {
  std::string list;
  for (int i = 0; i < Contributors_->Count(); ++i) {
    if (!Contributors_->Checked(i)) continue;
    if (!list.empty()) list += ",";
    // The names become part of the statement text, so each is quoted: ticking ann and bob gives
    // 'ann','bob' for the IN list.
    list += SqlQuoted(Contributors_->Item(i));
  }
  // An empty list is no statement: nothing is run, and the dialog stays for a choice.
  if (list.empty()) {
    pw::MessageBox(kNothingTickedText, Caption(), pw::MB_OK | pw::MB_ICONINFORMATION);
    return;
  }
  RemoveChecked_->SetVisible(false);
  ProgressBar1_->SetPosition(0);
  store_->Execute("DELETE FROM Documents WHERE _fkUser IN (" + list + ")");
  TidierProgress(100);
  ProgressBar1_->SetPosition(0);
  // A modal run ends through its result, which ShowModal waits for; a form shown normally has no
  // such loop and is closed directly.
  if (Modal())
    SetModalResult(pw::mrOk);
  else
    Close();
}

void TwuzTidyUpForm::TidierProgress(int percent) { ProgressBar1_->SetPosition(percent); }

void RunTidyUp(ManualStore& store) {
  // The dialog has no owner and lives on the stack, so it is destroyed on return. The store is set
  // before ShowModal because both buttons use it.
  TwuzTidyUpForm dialog(nullptr);
  dialog.SetStore(store);
  dialog.ShowModal();
}

}  // namespace wuz
