// Entry management from the viewer's Actions menu over the sample manual: the statements each
// action issues and the rows it leaves. New entries land under the entry shown with fresh codes;
// titles and codes typed with quotes and SQL text stay values; a code change stays in its book
// and refuses empty and taken codes; an entry goes with its whole subtree and its versions in
// one transaction, or not at all; a wrong password or a missing company version deletes nothing.
#include "manual/entry_management.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/engine_component.h"
#include "manual/engine_errors.h"
#include "manual/manual_dialogs.h"
#include "manual/sample_manual.h"
#include "platform/packs/tree_control.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/menus.h"
#include "tests/manual/viewer_test_support.h"

namespace wuz {
namespace {

using testing::PageText;
using testing::ViewerManual;

// What the title and password dialogs were shown with, and how they were answered.
struct EmDialogLog {
  std::vector<std::string> captions;  // the caption of every dialog shown
  std::string button;                 // the title dialog's OK caption
  std::string preset;                 // the text the title dialog came with
  pw::TPoint at;                      // where the title dialog stood
};

// Answers the title dialog with a text (or Cancel) and the password dialog with a password (or
// Cancel), for the life of the object.
class EmDialogs {
 public:
  // An empty function stands for Cancel, so passing {} for the title or leaving the password out
  // closes that dialog without a value. A function that returns true presses the accepting button,
  // whatever text it gave.
  EmDialogs(EmDialogLog& log, std::function<bool(std::string&)> title, std::function<bool(std::string&)> password = {})
      : log_(log), title_(std::move(title)), password_(std::move(password)) {
    // The handler keeps a pointer to this object, so it must be taken out again before the object
    // goes. Dialogs opened later in the test would otherwise call into a dead object.
    previous_ = pw::SetDialogHandler([this](pw::TCustomForm& form) { Answer(form); });
  }
  // Putting back the handler found at construction, rather than clearing it, lets these objects
  // follow one another or nest in a test.
  ~EmDialogs() { pw::SetDialogHandler(previous_); }

 private:
  // Runs in place of a user for each dialog. The caption is logged before the kind of form is
  // known, so dialogs this class has no answer for still show up in the log.
  void Answer(pw::TCustomForm& form) {
    log_.captions.push_back(form.Caption());
    if (auto* title = dynamic_cast<TwuzDocTitleForm*>(&form)) {
      // The caption, the preset text and the position are read before anything is typed, because
      // SetText below replaces the text the dialog came with.
      log_.button = title->InsertLink().Caption();
      log_.preset = title->qexEdit1().Text();
      log_.at = {title->Left(), title->Top()};
      std::string text;
      // The empty function is tested first, since calling an empty std::function throws. On Cancel
      // the text stays empty and the edit is cleared, but the other button is clicked.
      const bool ok = title_ && title_(text);
      title->qexEdit1().SetText(text);
      (ok ? title->InsertLink() : title->AdvGlowButton1()).Click();
    } else if (auto* password = dynamic_cast<TPasswordDlg*>(&form)) {
      std::string text;
      // The same rule as for the title: no function means Cancel, while a function giving an empty
      // text presses OK on an empty password.
      const bool ok = password_ && password_(text);
      password->Password().SetText(text);
      (ok ? password->OKBtn() : password->CancelBtn()).Click();
    } else {
      form.SetModalResult(pw::mrCancel);  // any other dialog is only seen and closed
    }
  }

  EmDialogLog& log_;
  std::function<bool(std::string&)> title_;
  std::function<bool(std::string&)> password_;
  pw::TDialogHandler previous_;
};

// Makes an answer that types the text and accepts. EmTyped("") therefore means OK with an empty
// field, which the code under test must treat differently from Cancel, written as {}. The text is
// captured by value, so the answer may outlive the argument.
std::function<bool(std::string&)> EmTyped(const std::string& text) {
  return [text](std::string& out) {
    out = text;
    return true;
  };
}

// The capital letter matters: one case below types "sesame" and expects it to be refused.
constexpr const char* kEmPassword = "Sesame";

// Every test starts from the sample rows loaded afresh, so the tests can compare whole-table
// counts: 14 rows in Contents and 15 in Documents as long as a test has added or removed nothing.
class EntryManagementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sample manual's rows on the fixture's tables.
    const std::string script = ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql");
    // The script's CREATE statements are left out because the fixture's tables already exist;
    // everything else in it is run in order. Comparing rfind at position 0 with 0 is a test for
    // "starts with".
    for (const std::string& statement : SplitSqlScript(script))
      if (statement.rfind("CREATE", 0) != 0) m.Run(statement);
  }

  // Brings the viewer to an entry at the given edit level and then forgets what that took. It does
  // not reset the dialog log or the queued answers, so a test that opens a viewer in a loop sets
  // those itself where they matter.
  TqexWUZVForm& Open(int level, const std::string& book, const std::string& chapter, const std::string& page) {
    TqexWUZVForm& viewer = m.Viewer(level, "Pagewell");
    viewer.DeletePassword = kEmPassword;
    viewer.GoToContext(book, chapter, page);
    // Cleared only after the navigation, so that statements and messages found later belong to the
    // action under test.
    m.statements.clear();
    m.questions.clear();
    return viewer;
  }
  // Finds an entry by its full path. A chapter is asked for with an empty page and a book with
  // both lower codes empty, because those columns hold empty texts at the higher levels. If there
  // is no such entry, at(0) throws and the test fails there.
  std::int64_t Id(const std::string& book, const std::string& chapter, const std::string& page) {
    return std::stoll(m.Select("SELECT _ID FROM Contents WHERE _Book = " + ViewerManual::Quoted(book) +
                               " AND _Chapter = " + ViewerManual::Quoted(chapter) +
                               " AND _Page = " + ViewerManual::Quoted(page))
                          .at(0));
  }
  // Expects a query whose first row is a single number, such as SELECT COUNT(*).
  int Count(const std::string& sql) { return std::stoi(m.Select(sql).at(0)); }
  // The statements issued that start with the text.
  std::vector<std::string> Issued(const std::string& start) const {
    // The order of issue is kept, which lets a test check that children are deleted before their
    // parent.
    std::vector<std::string> found;
    for (const std::string& s : m.statements)
      if (s.rfind(start, 0) == 0) found.push_back(s);
    return found;
  }
  static void Click(TqexWUZVForm& viewer, const char* item) { viewer.MenuItem(item)->Click(); }

  ViewerManual m;
  // Gathers over all EmDialogs objects of a test; assigning {} starts it anew.
  EmDialogLog log;
};

// ---- Insert

TEST_F(EntryManagementTest, APageInsertedUnderAChapterGetsAGuidCodeAndSortsLast) {
  TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", "");
  // Read before the insert, because the new row must carry this number in _Link.
  const std::int64_t chapter = Id("Pagewell", "Form1", "");
  m.answers = {pw::IDYES};  // Mark as original?
  {
    EmDialogs dialogs(log, EmTyped("Phone number"));
    Click(viewer, "InsertPage");
  }
  EXPECT_EQ(log.captions, std::vector<std::string>{"Enter the title for the new Page"});
  EXPECT_EQ(log.button, "Insert");
  EXPECT_EQ(m.questions, std::vector<std::string>{kMarkOriginalText});
  // One insert and nothing else: no further statement renumbers the siblings or stores a document.
  EXPECT_EQ(m.statements, std::vector<std::string>{"INSERT INTO Contents"});
  const std::vector<std::string> rows = m.Select(
      "SELECT _Book, _Chapter, _Link, _Sort, IF(_Developer, 'Y', 'N'), _Page FROM Contents WHERE _Title = 'Phone number'");
  ASSERT_EQ(rows.size(), 1u);
  // 2147483647 is the largest signed 32-bit number, so the new page sorts after its siblings
  // whatever their _Sort values are. The text ends with the bar before _Page, the last column
  // selected.
  const std::string fixed = "Pagewell|Form1|" + std::to_string(chapter) + "|2147483647|Y|";
  ASSERT_EQ(rows[0].substr(0, fixed.size()), fixed);
  // What follows the fixed part is the generated page code. A GUID written without braces has 36
  // characters, the first hyphen at index 8.
  const std::string code = rows[0].substr(fixed.size());
  EXPECT_EQ(code.size(), 36u);
  EXPECT_EQ(code[8], '-');
  // No version is made for the new entry.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Documents WHERE _fkContents = (SELECT MAX(_ID) FROM Contents)"), 0);
}

// The new entry's place comes from the path shown, cut or filled to the level of the item chosen.
// A chapter inserted while a page is shown goes under the book, and a page inserted while only a
// book is shown goes directly under that book with an empty chapter code.
TEST_F(EntryManagementTest, EachLevelTakesItsParentAndCodesFromThePathShown) {
  struct Case {
    const char* what;
    std::vector<std::string> context;  // book, chapter, page shown
    const char* item;
    int level;                               // 1 book, 2 chapter, 3 page: where the new code goes
    std::vector<std::string> parent;         // the parent's codes; empty for a book
    std::vector<std::string> inherited;      // book and chapter codes the new row carries
  };
  const std::vector<Case> cases = {
      {"book", {"Guide", "Basics", ""}, "InsertBook", 1, {}, {}},
      {"chapter while a page is shown", {"Pagewell", "Form1", "NameEdit"}, "InsertChapter", 2,
       {"Pagewell", "", ""}, {"Pagewell"}},
      {"page while a page is shown", {"Pagewell", "Form1", "NameEdit"}, "InsertPage", 3,
       {"Pagewell", "Form1", ""}, {"Pagewell", "Form1"}},
      {"page while only a book is shown", {"Guide", "", ""}, "InsertPage", 3, {"Guide", "", ""}, {"Guide", ""}},
  };
  // At level 2 chapters and pages go only under entries that are not developer originals.
  m.Run("UPDATE Contents SET _Developer = FALSE");
  // Gives every case a title of its own, so the query by title finds just that case's row although
  // the rows of earlier cases are still there.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TqexWUZVForm& viewer = Open(2, c.context[0], c.context[1], c.context[2]);
    const std::string title = "New entry " + std::to_string(++n);
    {
      EmDialogs dialogs(log, EmTyped(title));
      Click(viewer, c.item);
    }
    // At level 2 nothing is marked original and nobody is asked.
    EXPECT_TRUE(m.questions.empty());
    const std::vector<std::string> rows = m.Select(
        "SELECT _Book, _Chapter, _Page, _Link, _Sort, IF(_Developer, 'Y', 'N') FROM Contents WHERE _Title = '" +
        title + "'");
    ASSERT_EQ(rows.size(), 1u);
    std::vector<std::string> columns;
    // Splits the row at its bars. After the last bar, find gives npos and substr takes all that is
    // left, so an empty last column would still be counted.
    for (std::size_t start = 0;;) {
      const std::size_t bar = rows[0].find('|', start);
      columns.push_back(rows[0].substr(start, bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    ASSERT_EQ(columns.size(), 6u);
    // The first three columns are book, chapter and page, so level 2 looks at columns[1], the
    // chapter code, which must be a fresh GUID.
    EXPECT_EQ(columns[static_cast<std::size_t>(c.level - 1)].size(), 36u);
    // Codes below the new entry's own level must be empty: a book checks columns[1] and
    // columns[2], a chapter columns[2], and for a page the loop does not run.
    for (int level = c.level + 1; level <= 3; ++level) EXPECT_EQ(columns[static_cast<std::size_t>(level - 1)], "");
    for (std::size_t i = 0; i < c.inherited.size(); ++i) EXPECT_EQ(columns[i], c.inherited[i]);
    if (c.parent.empty()) {
      // A book has no parent, so its link is 0, and it gets sort value 0 instead of the "last"
      // value that chapters and pages get.
      EXPECT_EQ(columns[3], "0");
      EXPECT_EQ(columns[4], "0");
    } else {
      // The parent is looked up again by its codes, which shows that _Link points at the entry of
      // the right level and not simply at the one shown.
      EXPECT_EQ(columns[3], std::to_string(Id(c.parent[0], c.parent[1], c.parent[2])));
      EXPECT_EQ(columns[4], "2147483647");
    }
    EXPECT_EQ(columns[5], "N");
  }
}

TEST_F(EntryManagementTest, ATitleDialogStandsLeftOfTheActionsButton) {
  TqexWUZVForm& viewer = Open(1, "Pagewell", "", "");
  // Moves the form off the screen's origin, so a position given in client coordinates would not
  // pass for a screen position.
  viewer.SetBounds(40, 30, 900, 640);
  {
    // Cancelling is enough here, as the position is logged before the dialog is answered.
    EmDialogs dialogs(log, {});
    Click(viewer, "InsertBook");
  }
  const pw::TPoint actions = viewer.DoActions().ClientToScreen(pw::TPoint{0, 0});
  // A second form of the same class, made only to learn its width. The dialog's right edge has to
  // meet the button's left edge, hence the subtraction of that width from the button's X.
  TwuzDocTitleForm probe(nullptr);
  EXPECT_EQ(log.at.X, actions.X - probe.Width());
  EXPECT_EQ(log.at.Y, actions.Y);
}

TEST_F(EntryManagementTest, NoTitleOrCancelInsertsNothing) {
  TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", "");
  const int before = Count("SELECT COUNT(*) FROM Contents");
  {
    // Accepting an empty title is told to the user, while Cancel below is silent. That is why the
    // number of messages stays at 1 after the second dialog.
    EmDialogs dialogs(log, EmTyped(""));
    Click(viewer, "InsertPage");
  }
  EXPECT_EQ(m.questions, std::vector<std::string>{kNoTitleText});
  {
    EmDialogs dialogs(log, {});
    Click(viewer, "InsertChapter");
  }
  EXPECT_EQ(m.questions.size(), 1u);
  EXPECT_TRUE(m.statements.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents"), before);
}

TEST_F(EntryManagementTest, AChapterNeedsAnEntryShownToGoUnder) {
  // No entry has the book code Nowhere, so there is no parent to link to. The failure is reported
  // after the title has been typed, and no row without a parent is left behind.
  TqexWUZVForm& viewer = Open(1, "Nowhere", "", "");
  {
    EmDialogs dialogs(log, EmTyped("Lost chapter"));
    Click(viewer, "InsertChapter");
  }
  EXPECT_EQ(m.questions, std::vector<std::string>{kInsertFailedText});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Title = 'Lost chapter'"), 0);
}

TEST_F(EntryManagementTest, AFailedInsertIsCancelledAndReported) {
  TqexWUZVForm& viewer = Open(2, "Pagewell", "", "");
  // The exception is thrown from inside the post, when the dataset is already in insert state.
  // Level 2 is used so that the question about marking an original does not come up and the
  // failure text is the only message.
  viewer.Contents().BeforePost = [](pw::TDataSet*) { throw std::runtime_error("the disk is full"); };
  {
    EmDialogs dialogs(log, EmTyped("Never saved"));
    Click(viewer, "InsertBook");
  }
  EXPECT_EQ(m.questions, std::vector<std::string>{kInsertFailedText});
  // Back in browse state means that the unfinished row was cancelled. Left in insert state, it
  // could still be posted by a later action.
  EXPECT_EQ(viewer.Contents().State(), pw::TDataSetState::dsBrowse);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Title = 'Never saved'"), 0);
}

// ---- Title

TEST_F(EntryManagementTest, ATitleChangeWritesTheTextAsAValue) {
  TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", "NameEdit");
  const std::int64_t page = Id("Pagewell", "Form1", "NameEdit");
  // Both apostrophes must be doubled in the statement. Undoubled, the one after O would end the
  // literal, and the rest of the title would be read as SQL.
  const std::string title = "O'Neil's name'); DELETE FROM Contents --";
  {
    EmDialogs dialogs(log, EmTyped(title));
    Click(viewer, "EditTitle1");
  }
  EXPECT_EQ(log.captions, std::vector<std::string>{"Alter title for current manual page"});
  EXPECT_EQ(log.button, "Alter");
  EXPECT_EQ(log.preset, "Customer name");
  EXPECT_EQ(m.statements,
            std::vector<std::string>{"UPDATE Contents SET _Title = 'O''Neil''s name''); DELETE FROM Contents --' WHERE _ID = " +
                                     std::to_string(page)});
  EXPECT_EQ(m.Select("SELECT _Title FROM Contents WHERE _ID = " + std::to_string(page)),
            std::vector<std::string>{title});
  // No row has gone, so the DELETE in the title was stored as text and not run.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents"), 14);
  // The tree item and the title panel both take the new title at once, without the entry being
  // opened again. The \xBB in the panel's path is the » between its parts.
  EXPECT_EQ(viewer.ToC().Selected()->Text(), title);
  EXPECT_EQ(viewer.TitlePanel().Caption(), "Pagewell \xBB Customers screen \xBB " + title);
}

TEST_F(EntryManagementTest, TheSameTitleOrCancelChangesNothing) {
  TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", "NameEdit");
  {
    EmDialogs dialogs(log, EmTyped("Customer name"));
    Click(viewer, "EditTitle1");
  }
  {
    EmDialogs dialogs(log, {});
    Click(viewer, "EditTitle1");
  }
  // Both dialogs did come up, so the empty statement list below comes from the unchanged title and
  // from the Cancel, not from an item that did nothing.
  EXPECT_EQ(log.captions.size(), 2u);
  EXPECT_TRUE(m.statements.empty());
}

TEST_F(EntryManagementTest, OnlyLevelsOfferingEditTitleRetitleSharedEntries) {
  // Personal shown at level 3, Company at level 2: Advanced is offered, Edit Title is not.
  for (const int level : {3, 2}) {
    SCOPED_TRACE(level);
    TqexWUZVForm& viewer = Open(level, "Pagewell", "Form1", "NameEdit");
    (level == 3 ? viewer.showMyHelp() : viewer.showCpyHelp()).Click();
    // The handler that sets which items are visible is called directly, because no menu pops up in
    // the test.
    viewer.ActionsPopupPopup(nullptr);
    EXPECT_TRUE(viewer.MenuItem("AdvancedAction")->Visible);
    EXPECT_FALSE(viewer.MenuItem("EditTitle1")->Visible);
    // Ctrl+T, which reaches the item while Advanced is offered, changes nothing either.
    log = {};
    EmDialogs dialogs(log, EmTyped("Mine now"));
    std::uint16_t key = 'T';
    // The shortcut takes another way to the action than the menu. Hiding the item is not enough,
    // so the absence of any dialog shows that the action itself checks the level.
    viewer.FormKeyDown(nullptr, key, pw::TShiftState{pw::TShiftStateItem::ssCtrl});
    EXPECT_TRUE(log.captions.empty());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Title = 'Mine now'"), 0);
  }
}

// ---- Code

TEST_F(EntryManagementTest, AChapterCodeChangeStaysInsideItsBook) {
  // Another book whose chapter has the same code, as two programs with a form of one name do.
  const std::int64_t other = m.Entry("Other", "", "", "Other program", 0, 3, true);
  m.Entry("Other", "Form1", "", "Other customers", other, 1, true);
  TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", "NameEdit");
  {
    // The chapter is amended while one of its pages is shown: the level comes from the menu item,
    // not from the depth of the current entry.
    EmDialogs dialogs(log, EmTyped("Customers"));
    Click(viewer, "AmendChapter");
  }
  EXPECT_EQ(log.captions, std::vector<std::string>{"Enter the new code for the Chapter: Form1"});
  EXPECT_EQ(log.button, "Amend");
  EXPECT_EQ(Issued("UPDATE"), std::vector<std::string>{"UPDATE Contents SET _Chapter = 'Customers' WHERE _Chapter = "
                                                       "'Form1' AND _Book = 'Pagewell'"});
  // The chapter's own row and its nine pages carry the chapter code, so ten rows change. Leaving
  // out any of them would cut pages off from the path of their chapter.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Customers'"), 10);
  // The one row still coded Form1 is the other book's chapter. Without the book in the WHERE
  // clause it would have been renamed too.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Chapter = 'Form1'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Book = 'Other' AND _Chapter = 'Form1'"), 1);
}

TEST_F(EntryManagementTest, APageCodeWithQuotesIsStoredAsTyped) {
  TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", "NameEdit");
  const std::int64_t page = Id("Pagewell", "Form1", "NameEdit");
  // Placed between quotes without doubling, this text would turn the comparison into _Page = 'x'
  // OR _Page <> '', which matches every page. The counts below show that the other pages kept
  // their codes.
  const std::string code = "x' OR _Page <> '";
  {
    EmDialogs dialogs(log, EmTyped(code));
    Click(viewer, "AmendPage");
  }
  EXPECT_EQ(m.Select("SELECT _Page FROM Contents WHERE _ID = " + std::to_string(page)), std::vector<std::string>{code});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Page = 'CityEdit'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Page <> ''"), 10);
}

// The book code is repeated in every row of the book, so all three rows of Guide, the book, its
// chapter and its page, have to change together.
TEST_F(EntryManagementTest, ABookCodeChangeMovesTheWholeBook) {
  TqexWUZVForm& viewer = Open(1, "Guide", "Basics", "Versions");
  {
    EmDialogs dialogs(log, EmTyped("Handbook"));
    Click(viewer, "AmendBook");
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Book = 'Handbook'"), 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Book = 'Guide'"), 0);
}

TEST_F(EntryManagementTest, CodeChangesThatCannotBeMadeAreRefused) {
  // Adds a second chapter to the book, so that there is a chapter code to collide with.
  m.Entry("Pagewell", "Form2", "", "Second screen", Id("Pagewell", "", ""), 2, true);
  struct Case {
    const char* what;
    std::vector<std::string> context;
    const char* item;
    const char* typed;  // nullptr: the dialog is not expected
    std::string message;
  };
  const std::vector<Case> cases = {
      {"chapter level of a book", {"Guide", "", ""}, "AmendChapter", nullptr, "Unable to amend a code at Chapter level."},
      {"page level of a chapter", {"Pagewell", "Form1", ""}, "AmendPage", nullptr,
       "No existing code to change for the level selected: Page"},
      {"empty code", {"Pagewell", "Form1", ""}, "AmendChapter", "", kNoNewCodeText},
      {"blank code", {"Pagewell", "Form1", ""}, "AmendChapter", "   ", kNoNewCodeText},
      {"chapter code taken in the book", {"Pagewell", "Form1", ""}, "AmendChapter", "Form2",
       "The code Form2 is already used at Chapter level."},
      {"page code taken in the chapter", {"Pagewell", "Form1", "NameEdit"}, "AmendPage", "CityEdit",
       "The code CityEdit is already used at Page level."},
      {"book code taken", {"Guide", "", ""}, "AmendBook", "Pagewell", "The code Pagewell is already used at Book level."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TqexWUZVForm& viewer = Open(1, c.context[0], c.context[1], c.context[2]);
    log = {};
    {
      // Both branches must have one type, hence the spelled-out empty std::function. When no
      // dialog is expected, an unexpected one would be cancelled and still be counted in the log.
      EmDialogs dialogs(log, c.typed != nullptr ? EmTyped(c.typed) : std::function<bool(std::string&)>{});
      Click(viewer, c.item);
    }
    // A level the entry has no code for is refused before anything is asked. An empty or taken
    // code can only be found after the dialog, so there one caption is expected.
    EXPECT_EQ(log.captions.size(), c.typed != nullptr ? 1u : 0u);
    EXPECT_EQ(m.questions, std::vector<std::string>{c.message});
    EXPECT_TRUE(Issued("UPDATE").empty());
  }
  // Counted after all the cases, so a change made by any of them would show here.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Chapter = 'Form1'"), 10);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Book = 'Guide'"), 3);
}

TEST_F(EntryManagementTest, AChapterCodeUsedInAnotherBookIsFree) {
  TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", "");
  {
    EmDialogs dialogs(log, EmTyped("Basics"));
    Click(viewer, "AmendChapter");
  }
  EXPECT_TRUE(m.questions.empty());
  // Twelve are the ten rows that were Form1 plus the two that Guide already has under Basics.
  // Codes need to be unique only within the level above, so the chapters of two books may share
  // one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Chapter = 'Basics'"), 12);
}

// ---- Delete

TEST_F(EntryManagementTest, AnEntryGoesWithItsSubtreeAndVersionsInOneTransaction) {
  // A page under a page, which the path tree of the chapter never loaded.
  const std::int64_t name = Id("Pagewell", "Form1", "NameEdit");
  // It belongs to the subtree through its link to NameEdit, although its chapter code is that of
  // the other pages. Finding it takes a walk along the links in the table, not just the items in
  // the tree.
  const std::int64_t deep = m.Entry("Pagewell", "Form1", "NameHints", "Name hints", name, 1, true);
  m.Version(deep, "Ann", "mine");
  const std::int64_t chapter = Id("Pagewell", "Form1", "");
  TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", "");
  ASSERT_EQ(viewer.ToC().Selected()->Data(), chapter);
  // The first Yes is for the delete itself, the second for the entries below it.
  m.answers = {pw::IDYES, pw::IDYES};
  bool in_transaction = true;
  // Replaces the handler on the viewer's store, so it has to record the statements itself for
  // Issued to find them.
  viewer.Store().OnStatement = [&](const std::string& sql) {
    m.statements.push_back(sql);
    // Once false it stays false, so a single statement outside the transaction is enough to fail
    // the test.
    in_transaction = in_transaction && viewer.wuzDB().InTransaction();
  };
  {
    EmDialogs dialogs(log, {}, EmTyped(kEmPassword));
    Click(viewer, "Delete1");
  }
  EXPECT_EQ(m.questions, (std::vector<std::string>{"Are you certain you want to delete this page?", kRemoveSubtreeText}));
  EXPECT_EQ(log.captions, std::vector<std::string>{"Password Dialog"});
  // The deepest entries first, the chapter last; every statement inside the transaction.
  const std::vector<std::string> deletes = Issued("DELETE");
  // Eleven entries go, the chapter, its nine pages and the page below NameEdit, with two
  // statements each: one for the entry and one for its versions.
  ASSERT_EQ(deletes.size(), 22u);
  EXPECT_EQ(deletes[20], "DELETE FROM Contents WHERE _ID = " + std::to_string(chapter));
  // The two spaces before the equals sign are part of the statement compared here, so a change of
  // spacing in the code that builds it has to be made here too.
  EXPECT_EQ(deletes[21], "DELETE FROM Documents WHERE _fkContents  = " + std::to_string(chapter));
  EXPECT_TRUE(in_transaction);
  EXPECT_FALSE(viewer.wuzDB().InTransaction());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Chapter = 'Form1'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents"), 4);
  // No version may be left pointing at an entry that no longer exists.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Documents WHERE _fkContents NOT IN (SELECT _ID FROM Contents)"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Documents"), 4);
  for (pw::TTreeNode* item : viewer.ToC().AllItems()) EXPECT_NE(item->Data(), chapter);
  EXPECT_EQ(PageText(viewer), "");
}

TEST_F(EntryManagementTest, AFailingStatementLeavesTheWholeSubtree) {
  const std::int64_t chapter = Id("Pagewell", "Form1", "");
  TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", "");
  m.answers = {pw::IDYES, pw::IDYES};
  int run = 0;
  // The seventh statement fails, well inside the run of deletes, so the counts below can only hold
  // if the work before it is rolled back.
  viewer.Store().OnStatement = [&](const std::string&) {
    if (++run == 7) throw std::runtime_error("Lost the table file");
  };
  {
    EmDialogs dialogs(log, {}, EmTyped(kEmPassword));
    // This is not an engine failure, so it passes through the action to the program's handler. The
    // rollback must happen on that way out as well.
    EXPECT_THROW(Click(viewer, "Delete1"), std::runtime_error);
  }
  EXPECT_FALSE(viewer.wuzDB().InTransaction());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents"), 14);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Documents"), 15);
  bool still_there = false;
  // The tree must keep the chapter, since its rows are still there. Items may be taken out only
  // once the transaction has succeeded.
  for (pw::TTreeNode* item : viewer.ToC().AllItems()) still_there = still_there || item->Data() == chapter;
  EXPECT_TRUE(still_there);
}

// An engine error inside an action reaches the user as what failed, what to do and the
// engine's number, without the engine's text and its fragment of SQL; nothing is left half done.
TEST_F(EntryManagementTest, AnEngineErrorIsToldReadablyAndTheActionStops) {
  TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", "");
  m.answers = {pw::IDYES, pw::IDYES};
  int run = 0;
  viewer.Store().OnStatement = [&](const std::string&) {
    // Fails the third statement reported, with an exception that carries the number 700 and a text
    // the user must not see.
    if (++run == 3)
      throw kvn::EKVNError(kvn::EKVNException(700, "An error occurred with the SQL statement at line 1 and column 41 "
                                                   "(Expected expression but instead found ))", 1, 41));
  };
  m.questions.clear();
  {
    EmDialogs dialogs(log, {}, EmTyped(kEmPassword));
    EXPECT_NO_THROW(Click(viewer, "Delete1"));
  }
  ASSERT_FALSE(m.questions.empty());
  // The confirmations come first in the list; the report of the failure is the last message.
  const std::string& told = m.questions.back();
  EXPECT_EQ(told, EngineErrorText("\"Delete\" could not be completed.", 700));
  EXPECT_NE(told.find("Engine error 700"), std::string::npos);
  // Both words stand in the exception's text, so finding either would mean that the engine's text
  // had leaked into the message.
  EXPECT_EQ(told.find("column"), std::string::npos);
  EXPECT_EQ(told.find("Expected"), std::string::npos);
  EXPECT_FALSE(viewer.wuzDB().InTransaction());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents"), 14);
}

TEST_F(EntryManagementTest, ALeafGoesWithoutTheSecondQuestion) {
  const std::int64_t page = Id("Pagewell", "Form1", "SaveButton");  // developer and company versions
  TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", "SaveButton");
  // One answer is enough: the question about the entries below is asked only where there are some.
  m.answers = {pw::IDYES};
  {
    EmDialogs dialogs(log, {}, EmTyped(kEmPassword));
    Click(viewer, "Delete1");
  }
  EXPECT_EQ(m.questions, std::vector<std::string>{"Are you certain you want to delete this page?"});
  // A single statement by _fkContents takes the developer's and the company's version together, so
  // the versions need not be listed first.
  EXPECT_EQ(Issued("DELETE"), (std::vector<std::string>{"DELETE FROM Contents WHERE _ID = " + std::to_string(page),
                                                        "DELETE FROM Documents WHERE _fkContents  = " +
                                                            std::to_string(page)}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Documents WHERE _fkContents = " + std::to_string(page)), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents"), 13);
}

TEST_F(EntryManagementTest, NoToTheSubtreeQuestionKeepsEverything) {
  TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", "");
  // Yes to the delete but No to the subtree must stop everything, including the deletion of the
  // chapter itself.
  m.answers = {pw::IDYES, pw::IDNO};
  {
    EmDialogs dialogs(log, {}, EmTyped(kEmPassword));
    Click(viewer, "Delete1");
  }
  EXPECT_EQ(m.questions.size(), 2u);
  EXPECT_TRUE(Issued("DELETE").empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents"), 14);
}

TEST_F(EntryManagementTest, AWrongOrNoPasswordDeletesNothing) {
  struct Case {
    const char* what;
    std::vector<int> answers;
    std::function<bool(std::string&)> password;
    std::vector<std::string> questions;
    // How many dialogs are expected. It is 0 when the first question is answered No, which shows
    // that the password is asked for only after the user has confirmed.
    std::size_t dialogs;
  };
  const std::vector<Case> cases = {
      {"wrong password", {pw::IDYES}, EmTyped("sesame"),
       {"Are you certain you want to delete this page?", kWrongPasswordText}, 1},
      {"empty password", {pw::IDYES}, EmTyped(""), {"Are you certain you want to delete this page?", kWrongPasswordText}, 1},
      {"password cancelled", {pw::IDYES}, {}, {"Are you certain you want to delete this page?"}, 1},
      {"not certain", {pw::IDNO}, EmTyped(kEmPassword), {"Are you certain you want to delete this page?"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", "NameEdit");
    m.answers.assign(c.answers.begin(), c.answers.end());
    log = {};
    {
      EmDialogs dialogs(log, {}, c.password);
      Click(viewer, "Delete1");
    }
    EXPECT_EQ(m.questions, c.questions);
    EXPECT_EQ(log.captions.size(), c.dialogs);
    EXPECT_TRUE(Issued("DELETE").empty());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents"), 14);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Documents"), 15);
  }
}

TEST_F(EntryManagementTest, TheCompanyVersionGoesOnlyWhereOneExists) {
  const std::int64_t save = Id("Pagewell", "Form1", "SaveButton");
  const std::int64_t name = Id("Pagewell", "Form1", "NameEdit");
  struct Case {
    const char* page;
    std::int64_t id;
    std::vector<std::string> left;  // versions of the entry afterwards
  };
  // Both entries must end with only the developer's version, for different reasons: NameEdit has
  // no company version to remove, and SaveButton loses the one it has.
  for (const Case& c : {Case{"NameEdit", name, {"!"}}, Case{"SaveButton", save, {"!"}}}) {
    SCOPED_TRACE(c.page);
    TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", c.page);
    // Without a company version the developer's is shown in its place.
    viewer.showCpyHelp().Click();
    m.answers = {pw::IDYES};
    {
      EmDialogs dialogs(log, {}, EmTyped(kEmPassword));
      Click(viewer, "Delete1");
    }
    EXPECT_EQ(m.questions.at(0), "Are you certain you want to delete the company version of this page?");
    // Versions are told apart by _fkUser: "!" is the developer's, "&" the company's, and a
    // personal one has the user's name.
    EXPECT_EQ(m.Select("SELECT _fkUser FROM Documents WHERE _fkContents = " + std::to_string(c.id)), c.left);
    EXPECT_EQ(PageText(viewer), "");
  }
  // Deleting a version leaves the entry itself in the table of contents.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents"), 14);
}

TEST_F(EntryManagementTest, ThePersonalVersionGoesOnlyForItsOwnUser) {
  const std::int64_t name = Id("Pagewell", "Form1", "NameEdit");
  m.Version(name, "Ann", "Ann's notes");
  m.Version(name, "Bob", "Bob's notes");
  m.Version(name, "&", "Company notes");
  TqexWUZVForm& viewer = Open(3, "Pagewell", "Form1", "NameEdit");
  // Shows Ann's version, which makes the delete a personal one. The company's and Bob's versions
  // of the same page are there to show that it matches the user and not just the entry.
  viewer.showMyHelp().Click();
  m.answers = {pw::IDYES};
  {
    EmDialogs dialogs(log, {}, EmTyped(kEmPassword));
    Click(viewer, "Delete1");
  }
  EXPECT_EQ(m.questions.at(0), "Are you certain you want to delete your personal version of this page?");
  // Sorted so that the list can be compared as a whole: "!" and "&" come before the letters.
  EXPECT_EQ(m.Select("SELECT _fkUser FROM Documents WHERE _fkContents = " + std::to_string(name) + " ORDER BY _fkUser"),
            (std::vector<std::string>{"!", "&", "Bob"}));
  // Once it is gone, another delete finds nothing of Ann's and leaves the others.
  viewer.GoToContext("Pagewell", "Form1", "NameEdit");
  viewer.showMyHelp().Click();
  m.answers = {pw::IDYES};
  {
    EmDialogs dialogs(log, {}, EmTyped(kEmPassword));
    Click(viewer, "Delete1");
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Documents WHERE _fkContents = " + std::to_string(name)), 3);
}

TEST_F(EntryManagementTest, DeletingAWholeEntryNeedsASelectedItem) {
  TqexWUZVForm& viewer = Open(1, "Pagewell", "Form1", "NameEdit");
  // Leaves the tree without a selected item, which the assertion below confirms before the delete
  // is tried.
  viewer.DisplayAllClick(nullptr);
  ASSERT_EQ(viewer.ToC().Selected(), nullptr);
  {
    EmDialogs dialogs(log, {}, EmTyped(kEmPassword));
    Click(viewer, "Delete1");
  }
  // The refusal is the only message: neither the confirmation nor the password dialog comes before
  // it.
  EXPECT_EQ(m.questions, std::vector<std::string>{kSelectToDeleteText});
  EXPECT_TRUE(log.captions.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents"), 14);
}

// ---- Edit levels

// Whether a menu item can be reached in the Actions menu: it and every menu it lies in show.
bool Reachable(const pw::TMenuItem* item) {
  // Climbs from the item through its parents until there are none left. An item marked visible
  // inside a hidden submenu cannot be reached, so one hidden menu on the way is enough for false.
  for (; item != nullptr; item = item->Parent())
    if (!item->Visible) return false;
  return true;
}

// Every level with every version button down takes every action through its handler, as a key
// or a stale menu would reach it, and the rows tell whether it wrote; the Actions menu offers
// exactly the actions that write. For each action the table gives, per level (0, 1, 2, 3, 4),
// Y or N for Developer, Company and Personal down.
TEST_F(EntryManagementTest, EveryLevelWritesOnlyWhatItsLevelAllowsThroughEveryPath) {
  struct Action {
    const char* item;
    const char* allowed;
  };
  const std::vector<Action> actions = {
      {"EditPage1", "NNN YYY NYY NNY YYY"},        {"EditTitle1", "NNN YYY NNN NNN YYY"},
      {"InsertBook", "NNN YYY YYY NNN YYY"},       {"InsertChapter", "NNN YYY YYY NNN YYY"},
      {"InsertPage", "NNN YYY YYY NNN YYY"},       {"AmendPage", "NNN YYY NNN NNN YYY"},
      {"ChangePageOrder1", "NNN YYY YYY NNN YYY"}, {"TidyUp1", "NNN YYY YYY NNN YYY"},
      {"Delete1", "NNN YYY NYY NNY YYY"},
  };
  const int levels[] = {0, 1, 2, 3, 4};
  int n = 0;
  for (int li = 0; li < 5; ++li)
    for (int version = 1; version <= 3; ++version) {
      const int level = levels[li];
      // Gives each of the 15 combinations its own page code, T1 to T15, so what one round changes
      // or deletes does not affect the next.
      ++n;
      // An entry of its own, not a developer original, with all three versions.
      const std::string code = "T" + std::to_string(n);
      const std::int64_t id = m.Entry("Pagewell", "Form1", code, "Target " + code, Id("Pagewell", "Form1", ""), 0, false);
      // The fixed text "stored" is how an edit is recognised later: a version whose document
      // differs from it has been written.
      for (const char* key : {"!", "&", "Ann"}) m.Version(id, key, "stored");
      TqexWUZVForm& viewer = Open(level, "Pagewell", "Form1", code);
      qex::TqexButton* buttons[] = {&viewer.showAppHelp(), &viewer.showCpyHelp(), &viewer.showMyHelp()};
      viewer.ShowSelectedPage(buttons[version - 1]);
      // Sets the items' visibility for the level and the button now down, so it has to come after
      // ShowSelectedPage.
      viewer.ActionsPopupPopup(nullptr);
      std::string typed;
      // The answer refers to typed rather than copying it, so one object serves all the actions
      // while each sets its own text.
      EmDialogs dialogs(log, [&typed](std::string& out) { out = typed; return true; }, EmTyped(kEmPassword));
      const std::string key = version == 1 ? "!" : version == 2 ? "&" : "Ann";
      // Delete1 stands last in the table because the other actions need the entry. AmendPage
      // changes the page's code on the way, which is why the later checks go by id.
      for (const Action& a : actions) {
        const std::string item = a.item;
        // Each level takes three letters and a space, so a group starts at li * 4. Level 2 with
        // Company down is index 2 * 4 + 2 - 1 = 9, which for EditPage1, "NNN YYY NYY NNY YYY", is
        // Y.
        const bool allowed = a.allowed[li * 4 + version - 1] == 'Y';
        SCOPED_TRACE("level " + std::to_string(level) + ", version " + std::to_string(version) + ", " + item);
        EXPECT_EQ(Reachable(viewer.MenuItem(item)), allowed);
        // Unique for each action and entry, for example "InsertPage T4", so a row with this title
        // or code can only come from this step.
        typed = item + " " + code;
        log.captions.clear();
        // Set anew for each action, so an answer that was not used does not go to a later
        // question. One Yes also suffices for Delete1, since pages inserted from a page go under
        // its chapter and leave the target without children.
        m.answers = {pw::IDYES};
        bool wrote = false;
        if (item == "EditPage1") {
          Click(viewer, a.item);
          // Where editing is refused, edit mode never starts and there is nothing to post. Where
          // it starts, posting is enough without typing, because the document saved differs from
          // the plain text "stored".
          if (viewer.EditMode()) viewer.PostEdits().Click();
          wrote = Count("SELECT COUNT(*) FROM Documents WHERE _fkContents = " + std::to_string(id) +
                        " AND _fkUser = " + ViewerManual::Quoted(key) + " AND _Document <> 'stored'") == 1;
        } else if (item == "EditTitle1") {
          Click(viewer, a.item);
          wrote = Count("SELECT COUNT(*) FROM Contents WHERE _Title = " + ViewerManual::Quoted(typed)) == 1;
        } else if (item.rfind("Insert", 0) == 0) {
          Click(viewer, a.item);
          wrote = Count("SELECT COUNT(*) FROM Contents WHERE _Title = " + ViewerManual::Quoted(typed)) == 1;
        } else if (item == "AmendPage") {
          Click(viewer, a.item);
          wrote = Count("SELECT COUNT(*) FROM Contents WHERE _Page = " + ViewerManual::Quoted(typed)) == 1;
        } else if (item == "ChangePageOrder1" || item == "TidyUp1") {
          Click(viewer, a.item);
          // The handler above cancels these dialogs, so no row changes, and their coming up is
          // taken as the sign that the action was let through.
          wrote = !log.captions.empty();  // the dialog that writes came up
        } else {
          Click(viewer, a.item);
          // With Developer down the whole entry is deleted; with Company or Personal down only
          // that version goes, so the check looks at a different table.
          wrote = version == 1 ? Count("SELECT COUNT(*) FROM Contents WHERE _ID = " + std::to_string(id)) == 0
                               : Count("SELECT COUNT(*) FROM Documents WHERE _fkContents = " + std::to_string(id) +
                                       " AND _fkUser = " + ViewerManual::Quoted(key)) == 0;
        }
        EXPECT_EQ(wrote, allowed);
        // A refusal says why.
        if (!allowed) {
          // Searched for in the whole list, as other messages may stand beside it.
          EXPECT_NE(std::find(m.questions.begin(), m.questions.end(), kActionRefusedText), m.questions.end());
        }
        // Otherwise the refusal of one action would also satisfy the check for the next.
        m.questions.clear();
      }
    }
}

// At level 2 a chapter or page goes only under an entry that is not a developer original; the
// company's own chapter takes one.
TEST_F(EntryManagementTest, AtLevelTwoNothingGoesUnderADeveloperOriginal) {
  for (const bool original : {true, false}) {
    // Marks every entry alike, so the parent is of the wanted kind whether it is the book, for a
    // chapter, or the chapter, for a page.
    m.Run(std::string("UPDATE Contents SET _Developer = ") + (original ? "TRUE" : "FALSE"));
    TqexWUZVForm& viewer = Open(2, "Pagewell", "Form1", "NameEdit");
    for (const char* item : {"InsertChapter", "InsertPage"}) {
      SCOPED_TRACE(std::string(item) + (original ? " under an original" : " under the company's own"));
      const std::string title = std::string(item) + (original ? " original" : " own");
      EmDialogs dialogs(log, EmTyped(title));
      Click(viewer, item);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM Contents WHERE _Title = " + ViewerManual::Quoted(title)), original ? 0 : 1);
    }
  }
}

// Edit mode began on the company's version; the Developer button pressed before the post does
// not make the post overwrite the developer's original.
TEST_F(EntryManagementTest, APostAtLevelTwoNeverWritesTheDevelopersVersion) {
  const std::int64_t id = Id("Pagewell", "Form1", "NameEdit");
  // Leaves the developer's version as the only one, so the final query shows both whether it was
  // overwritten and whether a company version was added.
  m.Run("DELETE FROM Documents WHERE _fkContents = " + std::to_string(id));
  m.Version(id, "!", "original");
  TqexWUZVForm& viewer = Open(2, "Pagewell", "Form1", "NameEdit");
  viewer.ShowSelectedPage(&viewer.showCpyHelp());
  Click(viewer, "EditPage1");
  ASSERT_TRUE(viewer.EditMode());
  // The buttons' states are set directly instead of by a click, so that at the time of the post
  // the button down no longer matches the version on which editing began.
  viewer.showCpyHelp().SetDown(false);
  viewer.showAppHelp().SetDown(true);
  viewer.PostEdits().Click();
  EXPECT_TRUE(viewer.EditMode());  // the edits stay, to be cancelled or posted as the company's
  // Neither the developer's text has changed nor has a row for the company appeared: the refused
  // post wrote nothing.
  EXPECT_EQ(m.Select("SELECT _fkUser, _Document FROM Documents WHERE _fkContents = " + std::to_string(id)),
            std::vector<std::string>{"!|original"});
  EXPECT_EQ(m.questions, std::vector<std::string>{kActionRefusedText});
}

// ---- Other dialogs

}  // namespace
}  // namespace wuz
