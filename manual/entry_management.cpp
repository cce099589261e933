// Insert, re-title, re-code and delete entries of the manual from the viewer's Actions menu.
#include "manual/entry_management.h"

#include <exception>
#include <vector>

#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "controls/text_date_routines.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/query_component.h"
#include "manual/manual_dialogs.h"
#include "manual/manual_schema.h"
#include "manual/manual_store.h"
#include "manual/page_organiser.h"
#include "manual/self_opening_table.h"
#include "manual/viewer_form.h"
#include "platform/packs/tree_control.h"
#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "richtext/editor/rich_text.h"

namespace wuz {

namespace {

// The level a menu item of Insert or Amend Code stands for: its Tag 1, 2 or 3; 0 for any other.
int LevelOf(const pw::TObject* sender) {
  const auto* item = dynamic_cast<const pw::TMenuItem*>(sender);
  if (item == nullptr || item->Tag < 1 || item->Tag > 3) return 0;
  return static_cast<int>(item->Tag);
}

// The name of a level, which is also its code column without the leading "_".
std::string LevelName(int level) {
  static const char* const names[] = {"Book", "Chapter", "Page"};
  return names[level - 1];
}

// The codes and id of one path row of the entry shown.
struct PathRow {
  std::int64_t id = 0;
  std::string book;
  std::string chapter;
  std::string page;
};

// The path rows of Wanted in order (book, chapter, page, as far as they exist).
std::vector<PathRow> PathRows(kvn::TKVNQuery& wanted) {
  std::vector<PathRow> rows;
  if (!wanted.Active()) return rows;
  for (wanted.First(); !wanted.Eof(); wanted.Next())
    rows.push_back({wanted.FieldByName("_ID")->AsLargeInt(), wanted.FieldByName("_Book")->AsString(),
                    wanted.FieldByName("_Chapter")->AsString(), wanted.FieldByName("_Page")->AsString()});
  return rows;
}

const std::string& CodeOf(const PathRow& row, int level) {
  return level == 1 ? row.book : level == 2 ? row.chapter : row.page;
}

// The rows a code of a level is unique among: every book for a book code, the entry's book for a
// chapter code, its book and chapter for a page code.
std::string CodeScope(int level, const PathRow& row) {
  if (level == 1) return "";
  std::string scope = " AND _Book = " + SqlQuoted(row.book);
  if (level == 3) scope += " AND " + CodeCondition("_Chapter", row.chapter);
  return scope;
}

// A change in hand given up; nothing when the dataset browses or is closed.
void CancelInsert(pw::TDataSet& dataset) {
  if (dataset.State() == pw::TDataSetState::dsInsert || dataset.State() == pw::TDataSetState::dsEdit)
    dataset.Cancel();
}

}  // namespace

TEntryManagement::TEntryManagement(TqexWUZVForm& viewer) : pw::TComponent(&viewer), viewer_(viewer) {
  SetName("EntryManagement");
  for (const char* name : {"InsertBook", "InsertChapter", "InsertPage"})
    viewer_.MenuItem(name)->OnClick = [this](pw::TObject* s) { InsertEntry(s); };
  for (const char* name : {"AmendBook", "AmendChapter", "AmendPage"})
    viewer_.MenuItem(name)->OnClick = [this](pw::TObject* s) { ChangeCode(s); };
  viewer_.MenuItem("EditTitle1")->OnClick = [this](pw::TObject* s) { EditTitleClick(s); };
  viewer_.MenuItem("Delete1")->OnClick = [this](pw::TObject* s) { DeletePageClick(s); };
  viewer_.MenuItem("ChangePageOrder1")->OnClick = [this](pw::TObject* s) { TreeManagementClick(s); };
}

void TEntryManagement::ShowError(const std::string& text) const {
  pw::MessageBox(text, viewer_.Caption(), pw::MB_OK | pw::MB_ICONERROR);
}

void TEntryManagement::PlaceTitleDialog(pw::TCustomForm& dialog) const {
  const pw::TPoint actions = viewer_.DoActions().ClientToScreen(pw::TPoint{0, 0});
  dialog.SetBounds(actions.X - dialog.Width(), actions.Y, dialog.Width(), dialog.Height());
}

bool TEntryManagement::AskTitle(const std::string& caption, const std::string& button, const std::string& text,
                                std::string& typed) const {
  TwuzDocTitleForm dialog(nullptr);
  if (!caption.empty()) dialog.SetCaption(caption);
  if (!button.empty()) dialog.InsertLink().SetCaption(button);
  dialog.qexEdit1().SetText(text);
  PlaceTitleDialog(dialog);
  if (dialog.ShowModal() != pw::mrOk) return false;
  typed = dialog.qexEdit1().Text();
  return true;
}

// ---- Insert

void TEntryManagement::InsertEntry(pw::TObject* sender) {
  const int level = LevelOf(sender);
  if (level == 0) return;
  static const TEditAction inserts[] = {TEditAction::InsertBook, TEditAction::InsertChapter, TEditAction::InsertPage};
  if (!viewer_.CheckAction(inserts[level - 1])) return;
  const std::string name = pw::ShownMenuCaption(static_cast<pw::TMenuItem*>(sender)->Caption);
  std::string title;
  if (!AskTitle("Enter the title for the new " + name, "Insert", "", title)) return;
  if (title.empty()) {
    ShowError(kNoTitleText);
    return;
  }
  // A chapter or page goes under the entry shown; without one it would belong nowhere.
  const std::vector<PathRow> path = PathRows(viewer_.Wanted());
  if (level > 1 && path.empty()) {
    ShowError(kInsertFailedText);
    return;
  }
  const std::string code = qex::NewGuidString();
  PathRow entry;
  std::int64_t parent = 0;
  std::int32_t sort = kSortNewBook;
  if (level == 1) {
    entry.book = code;
  } else if (level == 2) {
    entry.book = path.front().book;
    entry.chapter = code;
    parent = path.front().id;
    sort = kSortNewLast;
  } else {
    const PathRow& above = path.size() > 1 ? path[1] : path.front();
    entry.book = above.book;
    entry.chapter = above.chapter;
    entry.page = code;
    parent = above.id;
    sort = kSortNewLast;
  }
  bool original = false;
  if (viewer_.EditLevel() == 1)
    original = pw::MessageBox(kMarkOriginalText, viewer_.Caption(), pw::MB_YESNO | pw::MB_ICONQUESTION) == pw::IDYES;

  qex::TqexTableOf<kvn::TKVNTable>& contents = viewer_.Contents();
  try {
    contents.Insert();
    contents.FieldByName("_Book")->SetAsString(entry.book);
    contents.FieldByName("_Chapter")->SetAsString(entry.chapter);
    contents.FieldByName("_Page")->SetAsString(entry.page);
    contents.FieldByName("_Link")->SetAsLargeInt(parent);
    contents.FieldByName("_Title")->SetAsString(title);
    contents.FieldByName("_Sort")->SetAsInteger(sort);
    contents.FieldByName("_Developer")->SetAsBoolean(original);
    contents.Post();
  } catch (const std::exception&) {
    CancelInsert(contents);
    ShowError(kInsertFailedText);
  }
}

// ---- Title

void TEntryManagement::EditTitleClick(pw::TObject*) {
  // Titles are shared by every user: only the levels whose menu offers Edit Title change them.
  if (!viewer_.CheckAction(TEditAction::EditTitle)) return;
  pw::TTreeNode* item = viewer_.ToC().Selected();
  if (item == nullptr) return;
  std::string title;
  if (!AskTitle("", "", item->Text(), title) || title == item->Text()) return;
  viewer_.Store().Execute("UPDATE Contents SET _Title = " + SqlQuoted(title) + " WHERE _ID = " +
                          std::to_string(item->Data()));
  item->SetText(title);
  viewer_.ShowEntryPage();
}

// ---- Code

void TEntryManagement::ChangeCode(pw::TObject* sender) {
  const int level = LevelOf(sender);
  if (level == 0 || !viewer_.CheckAction(TEditAction::AmendCode)) return;
  const std::string name = LevelName(level);
  const std::vector<PathRow> path = PathRows(viewer_.Wanted());
  // The first row is the book's and the second the chapter's; a page code is read from the last
  // row, whatever level that is.
  if (path.size() < (level == 2 ? 2u : 1u)) {
    ShowError("Unable to amend a code at " + name + " level.");
    return;
  }
  const PathRow& row = level == 1 ? path.front() : level == 2 ? path[1] : path.back();
  const std::string old_code = CodeOf(row, level);
  if (old_code.empty()) {
    ShowError("No existing code to change for the level selected: " + name);
    return;
  }
  std::string new_code;
  if (!AskTitle("Enter the new code for the " + name + ": " + old_code, "Amend", "", new_code)) return;
  // An empty code would turn the entry into one of the level above, and a code used twice at a
  // level makes two entries answer to one context.
  if (TrimBlanks(new_code).empty()) {
    ShowError(kNoNewCodeText);
    return;
  }
  if (new_code == old_code) return;
  const std::string column = "_" + name;
  const std::string scope = CodeScope(level, row);
  const std::vector<ManualRow> used = viewer_.Store().Select("SELECT COUNT(*) AS Used FROM Contents WHERE " +
                                                             column + " = " + SqlQuoted(new_code) + scope);
  if (!used.empty() && used.front().Int("Used") > 0) {
    ShowError("The code " + new_code + " is already used at " + name + " level.");
    return;
  }
  viewer_.Store().Execute("UPDATE Contents SET " + column + " = " + SqlQuoted(new_code) + " WHERE " + column +
                          " = " + SqlQuoted(old_code) + scope);
}

// ---- Delete

void TEntryManagement::DeletePageClick(pw::TObject*) {
  if (!viewer_.CheckAction(TEditAction::Delete)) return;
  const bool developer = viewer_.showAppHelp().Down();
  const bool company = viewer_.showCpyHelp().Down();
  const bool personal = viewer_.showMyHelp().Down();
  pw::TTreeNode* item = viewer_.ToC().Selected();
  if (developer && item == nullptr) {
    // With every help item listed and none selected there is no entry to delete.
    ShowError(kSelectToDeleteText);
    return;
  }
  const std::string whose = company ? "the company version of " : personal ? "your personal version of " : "";
  if (pw::MessageBox("Are you certain you want to delete " + whose + "this page?", viewer_.Caption(),
                     pw::MB_YESNO | pw::MB_ICONQUESTION) != pw::IDYES)
    return;
  {
    TPasswordDlg dialog(nullptr);
    if (dialog.ShowModal() != pw::mrOk) return;
    if (dialog.Password().Text() != viewer_.DeletePassword) {
      ShowError(kWrongPasswordText);
      return;
    }
  }
  if (developer)
    DeleteWholeEntry(item);
  else if (company)
    DeleteVersion(kCompanyKey);
  else if (personal)
    DeleteVersion(viewer_.ViewerUser);
  viewer_.ViewPage().Clear();
}

void TEntryManagement::DeleteWholeEntry(pw::TTreeNode* item) {
  // Everything under the entry comes into the tree again, also what was never loaded.
  item->DeleteChildren();
  item->SetForceExpandButton(true);
  item->Expand(true);
  if (item->HasChildren() &&
      pw::MessageBox(kRemoveSubtreeText, viewer_.Caption(), pw::MB_YESNO | pw::MB_ICONQUESTION) != pw::IDYES)
    return;
  kvn::TKVNDatabase& database = viewer_.wuzDB();
  if (!database.Connected()) database.Open();
  database.StartTransaction();
  try {
    DeleteSubtree(item);
    database.Commit();
  } catch (...) {
    if (database.InTransaction()) database.Rollback();
    throw;
  }
  viewer_.ToC().Delete(item);
}

void TEntryManagement::DeleteSubtree(pw::TTreeNode* item) {
  for (int i = 0; i < item->Count(); ++i) DeleteSubtree(item->Item(i));
  DeleteEntryRows(item->Data());
}

void TEntryManagement::DeleteEntryRows(std::int64_t id) {
  const std::string entry = std::to_string(id);
  viewer_.Store().Execute("DELETE FROM Contents WHERE _ID = " + entry);
  viewer_.Store().Execute("DELETE FROM Documents WHERE _fkContents  = " + entry);
}

void TEntryManagement::DeleteVersion(const std::string& key) {
  kvn::TKVNQuery& versions = viewer_.DocQry();
  if (!versions.Active() || versions.IsEmpty()) return;
  // The key compares exactly: a user name differing only in case is another user's version.
  for (versions.First(); !versions.Eof(); versions.Next())
    if (versions.FieldByName("_fkUser")->AsString() == key) {
      versions.Delete();
      return;
    }
}

// ---- Other dialogs

void TEntryManagement::TreeManagementClick(pw::TObject*) {
  if (viewer_.CheckAction(TEditAction::ChangePageOrder)) ShowPageOrganiser(viewer_);
}

}  // namespace wuz
