// The viewer on a manual database on disk: the road from a context to the page shown, the
// creation of missing entries, the version fallback, the history, the Actions menu by edit
// level, the statements it issues, and its window handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/buttons.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/session_component.h"
#include "manual/viewer_form.h"
#include "platform/packs/tree_control.h"
#include "platform/ui/application.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/input_simulator.h"
#include "platform/ui/image_list.h"
#include "platform/ui/menus.h"
#include "richtext/editor/rich_text.h"
#include "tests/manual/viewer_test_support.h"

namespace wuz {
namespace {

using testing::PageText;
using testing::ViewerManual;

// History entries are compared as one string with the three codes joined by byte 0xBB. Both
// separators stay when codes are empty, so a book alone, Ref("A", "", ""), is the letter A
// followed by two 0xBB bytes.
std::string Ref(const std::string& b, const std::string& c, const std::string& p) {
  return b + '\xBB' + c + '\xBB' + p;
}

// A small manual: book "b" with chapter "c" holding pages "p" and "q", and a second book "k".
struct SmallManual {
  // Parents are entered before their children, because each call needs the id of the parent as its
  // link. The _Sort values run against the order of entry: "q" (1) is entered after "p" (2) and
  // "k" (0) after "b" (1), so a tree that listed rows by _ID would fail the order checks.
  explicit SmallManual(ViewerManual& m) {
    book = m.Entry("b", "", "", "Book", 0, 1);
    chapter = m.Entry("b", "c", "", "Chapter", book, 1);
    page = m.Entry("b", "c", "p", "Page", chapter, 2);
    other_page = m.Entry("b", "c", "q", "Other page", chapter, 1);
    other_book = m.Entry("k", "", "", "Other book", 0, 0);
  }
  // The ids that Entry returned. Tests compare them with tree items and level readers and build
  // the expected SQL from them, so no test depends on fixed id numbers.
  std::int64_t book, chapter, page, other_page, other_book;
};

class ViewerFormTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so entries, recorded questions and
  // recorded statements start afresh every time. Within one test they accumulate, even across
  // several Viewer calls.
  ViewerManual m;
};

// ---- Versions

struct FallbackCase {
  std::vector<std::string> keys;  // versions the entry has
  int pressed;                    // 1 Developer, 2 Company, 3 Personal
  std::string shown;              // the key of the version shown
};

// The search starts at the pressed version, goes down in number and wraps from 1 to 3. With "&"
// and "Ann" present and 1 pressed, 1 is missing and 3 is tried next, so "Ann" shows and "&" (2) is
// never reached. With "!" and "&" and 3 pressed, 2 is found before 1.
TEST_F(ViewerFormTest, VersionFallbackGoesDownwardsWithWrapAround) {
  const std::vector<FallbackCase> cases = {
      {{"!", "&", "Ann"}, 3, "Ann"}, {{"!", "&", "Ann"}, 2, "&"},  {{"!", "&", "Ann"}, 1, "!"},
      {{"!"}, 3, "!"},               {{"!"}, 2, "!"},              {{"&"}, 1, "&"},
      {{"Ann"}, 2, "Ann"},           {{"!", "Ann"}, 2, "!"},       {{"&", "Ann"}, 1, "Ann"},
      {{"!", "&"}, 3, "&"},
  };
  int n = 0;
  for (const FallbackCase& c : cases) {
    // Each case gets its own book, v0, v1 and so on, so that the versions of an earlier case
    // cannot be found by a later one.
    const std::string book = "v" + std::to_string(n++);
    const std::int64_t id = m.Entry(book, "", "", "T", 0);
    for (const std::string& key : c.keys) m.Version(id, key, "text of " + key);
    TqexWUZVForm& viewer = m.Viewer(1);
    viewer.GoToContext(book, "", "");
    // The array is in version order 1, 2, 3, which is why the pressed number is turned into an
    // index by subtracting 1.
    qex::TqexButton* buttons[] = {&viewer.showAppHelp(), &viewer.showCpyHelp(), &viewer.showMyHelp()};
    viewer.ShowSelectedPage(buttons[c.pressed - 1]);
    EXPECT_EQ(PageText(viewer), "text of " + c.shown) << book;
    EXPECT_TRUE(buttons[c.pressed - 1]->Down()) << book;  // the pressed button stays down
  }
}

TEST_F(ViewerFormTest, CaptionsAreStruckOutForMissingVersions) {
  const std::int64_t id = m.Entry("b", "", "", "Book", 0);
  m.Version(id, "&", "company");
  // A version counts only if its key is "!", "&" or the viewer's own user, since the document
  // query selects just those. Bob's row must therefore leave caption 3 struck out.
  m.Version(id, "Bob", "another user's version");
  TqexWUZVForm& viewer = m.Viewer(1);
  viewer.GoToContext("b", "", "");
  EXPECT_TRUE(viewer.CaptionStruck(1));
  EXPECT_FALSE(viewer.CaptionStruck(2));
  EXPECT_TRUE(viewer.CaptionStruck(3));
  // Developer is down: 1 is missing, 3 ("Ann") too, so the company version shows.
  EXPECT_EQ(PageText(viewer), "company");
}

// Two ways of finding no version behave differently. Arriving at such an entry leaves the buttons
// as they are, while pressing a button there releases all three. From then on no version is
// chosen, so even an entry that has one stays blank until a button is pressed again.
TEST_F(ViewerFormTest, AnEntryWithoutVersionsShowsAnEmptyPageAndAButtonPressReleasesAll) {
  const std::int64_t with = m.Entry("a", "", "", "With", 0);
  m.Version(with, "!", "developer");
  m.Entry("b", "", "", "Without", 0);
  TqexWUZVForm& viewer = m.Viewer(1);
  viewer.GoToContext("b", "", "");
  EXPECT_EQ(PageText(viewer), "");
  for (int v = 1; v <= 3; ++v) EXPECT_TRUE(viewer.CaptionStruck(v));
  EXPECT_TRUE(viewer.showAppHelp().Down());  // the buttons unchanged
  viewer.ShowSelectedPage(&viewer.showCpyHelp());
  EXPECT_FALSE(viewer.showAppHelp().Down());
  EXPECT_FALSE(viewer.showCpyHelp().Down());
  EXPECT_FALSE(viewer.showMyHelp().Down());
  viewer.GoToContext("a", "", "");  // no button down: nothing loaded
  EXPECT_EQ(PageText(viewer), "");
  // The captions follow the versions that exist for the entry, not the page that is loaded: "a"
  // has a developer version, so caption 1 is plain although the page is still empty.
  EXPECT_FALSE(viewer.CaptionStruck(1));
  viewer.ShowSelectedPage(&viewer.showAppHelp());
  EXPECT_EQ(PageText(viewer), "developer");
}

TEST_F(ViewerFormTest, TitleLineJoinsThePathTitles) {
  SmallManual small(m);
  // Both entries need a version here, because an entry without one leaves the title line empty, as
  // the history test shows.
  m.Version(small.page, "!", "x");
  m.Version(small.book, "!", "x");
  TqexWUZVForm& viewer = m.Viewer(1);
  viewer.GoToContext("b", "c", "p");
  EXPECT_EQ(viewer.TitlePanel().Caption(), "Book \xBB Chapter \xBB Page");
  viewer.GoToContext("b", "", "");
  // With only the book on the path, the separator after its title is still written and nothing
  // follows it.
  EXPECT_EQ(viewer.TitlePanel().Caption(), "Book \xBB ");
}

// ---- Contexts and creation on the spot

TEST_F(ViewerFormTest, LevelReadersWithoutRows) {
  // Before any context the readers must answer without rows: -1 for ids and links, an empty title,
  // and sort 0 with flag N.
  TqexWUZVForm& viewer = m.Viewer(1);
  EXPECT_EQ(viewer.LevelID(3), -1);
  EXPECT_EQ(viewer.LevelLink(1), -1);
  EXPECT_EQ(viewer.LevelTitle(2), "");
  EXPECT_EQ(viewer.LevelSortAndFlag(3), "0\rN");
  SmallManual small(m);
  viewer.GoToContext("b", "c", "p");
  EXPECT_EQ(viewer.LevelID(1), small.book);
  EXPECT_EQ(viewer.LevelID(2), small.chapter);
  EXPECT_EQ(viewer.LevelID(3), small.page);
  EXPECT_EQ(viewer.LevelLink(3), small.chapter);
  // The sort number and the _Developer flag are joined by a carriage return, the flag as Y or N.
  // The page was entered with _Sort 2 and is a developer entry, hence "2\rY".
  EXPECT_EQ(viewer.LevelSortAndFlag(3), "2\rY");
}

TEST_F(ViewerFormTest, MissingChapterAtLevelTwoIsOfferedThenThePage) {
  const std::int64_t book = m.Entry("b", "", "", "Book", 0);
  // One answer is used for each question, in the order asked. The book exists, so two answers
  // cover the chapter and then the page.
  m.answers = {pw::IDYES, pw::IDYES};
  TqexWUZVForm& viewer = m.Viewer(2);
  viewer.GoToContext("b", "c", "p");
  // The question joins the codes with an asterisk and leaves out the empty ones. The same joined
  // text becomes the title of the new entry and the body of its first document.
  EXPECT_EQ(m.questions, (std::vector<std::string>{"b*c not found. Do you want it creating?",
                                                   "b*c*p not found. Do you want it creating?"}));
  // New rows get higher ids than the book, so the condition leaves only the two entries created by
  // the viewer. Each must link to the row above it: the chapter to the book, the page to the
  // chapter.
  const std::vector<std::string> rows =
      m.Select("SELECT _Book, _Chapter, _Page, _Link, _Title, _Sort, _Developer FROM Contents WHERE _ID > " +
               std::to_string(book));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "b|c||" + std::to_string(book) + "|b*c|0|TRUE");
  const std::string chapter = m.Select("SELECT _ID FROM Contents WHERE _Chapter = 'c' AND _Page = ''").at(0);
  EXPECT_EQ(rows[1], "b|c|p|" + chapter + "|b*c*p|0|TRUE");
  EXPECT_EQ(m.Select("SELECT _fkUser, _Document FROM Documents WHERE _fkContents = " + chapter),
            (std::vector<std::string>{"!|<!Scrivlo_Format V=610/><div>Auto created b*c</div>"}));
  // The rows are read again after the creation, so the path holds book, chapter and page, and the
  // new page can be selected in the tree.
  EXPECT_EQ(testing::WantedCount(viewer), 3);
  EXPECT_EQ(viewer.ToC().Selected()->Text(), "b*c*p");
}

TEST_F(ViewerFormTest, DecliningTheBookEndsTheOffers) {
  // A single answer is enough, because a refused level ends the walk. A chapter could not be
  // linked to a book that was not created, so neither it nor the page is asked about.
  m.answers = {pw::IDNO};
  TqexWUZVForm& viewer = m.Viewer(2);
  viewer.GoToContext("b", "c", "p");
  EXPECT_EQ(m.questions.size(), 1u);
  EXPECT_EQ(m.questions[0], "b not found. Do you want it creating?");
  EXPECT_TRUE(m.Select("SELECT _ID FROM Contents").empty());
  EXPECT_EQ(viewer.ToC().ItemCount(), 0);
}

TEST_F(ViewerFormTest, OtherLevelsOfferNothingAndShowNothingForAMissingEntry) {
  // The questions are never cleared between the rounds, so the check covers every level so far. A
  // context that is not found also leaves no history entry, which keeps Back from leading to it.
  for (int level : {1, 3, 0}) {
    TqexWUZVForm& viewer = m.Viewer(level);
    viewer.GoToContext("b", "c", "p");
    EXPECT_TRUE(m.questions.empty()) << level;
    EXPECT_EQ(viewer.ToC().ItemCount(), 0) << level;
    EXPECT_TRUE(viewer.History().empty()) << level;
  }
}

TEST_F(ViewerFormTest, AnAutoCreatedBookIsFoundByTheNextRequest) {
  m.answers = {pw::IDYES};
  TqexWUZVForm& viewer = m.Viewer(2);
  viewer.GoToContext("b", "", "");
  // The second request must find the row written by the first. If it did not, a second question
  // would be recorded and a second row could appear.
  viewer.GoToContext("b", "", "");
  EXPECT_EQ(m.questions.size(), 1u);
  EXPECT_EQ(m.Select("SELECT COUNT(*) FROM Contents").at(0), "1");
  // The empty codes are written as '', not as NULL.
  EXPECT_EQ(m.Select("SELECT COUNT(*) FROM Contents WHERE _Chapter = '' AND _Page = ''").at(0), "1");
  EXPECT_EQ(PageText(viewer), "Auto created b");
}

TEST_F(ViewerFormTest, AnExistingPageUnderAnEmptyChapterIsNotOfferedAgain) {
  const std::int64_t book = m.Entry("b", "", "", "Book", 0);
  // The path query returns only two rows here, the book and the page, since the empty chapter code
  // matches the book's own row. The viewer must not take the shorter path for a missing level.
  m.Entry("b", "", "p", "Page", book);
  TqexWUZVForm& viewer = m.Viewer(2);
  viewer.GoToContext("b", "", "p");
  EXPECT_TRUE(m.questions.empty());
  EXPECT_EQ(viewer.ToC().Selected()->Text(), "Page");
}

TEST_F(ViewerFormTest, RowsWithNullCodesStillFormAPath) {
  const std::int64_t book = m.Entry("b", "", "", "Book", 0);
  // A comparison such as _Chapter = '' is not true for NULL in SQL, so the path query has to test
  // IS NULL as well. Without that this book would be reported missing and offered again.
  m.Run("UPDATE Contents SET _Chapter = NULL, _Page = NULL WHERE _ID = " + std::to_string(book));
  TqexWUZVForm& viewer = m.Viewer(2);
  viewer.GoToContext("b", "", "");
  EXPECT_TRUE(m.questions.empty());
  // The path has one row only, and level 3 reads that row: the deepest entry found stands for the
  // levels below it.
  EXPECT_EQ(viewer.LevelID(3), book);
}

// ---- The statements issued

TEST_F(ViewerFormTest, StatementsOfAContextAreTheViewersOwnTexts) {
  SmallManual small(m);
  TqexWUZVForm& viewer = m.Viewer(1, "b");
  viewer.GoToContext("b", "c", "p");
  // One query fetches the whole path: its three alternatives match the book's row, the chapter's
  // row and the page's row. The recorded text keeps the parameter names, not their values.
  const std::string wanted =
      "SELECT * from Contents\nWHERE\n_Book = :_Book\n AND \n(\n"
      "((_Chapter = '' OR _Chapter IS NULL) AND (_Page = '' OR _Page IS NULL))\nOR\n"
      "(_Chapter = :_Chapter AND (_Page = '' OR _Page IS NULL))\n OR \n(_Chapter = :_Chapter AND _Page = :_Page)\n)\n";
  const std::string doc_qry =
      "SELECT * FROM Documents\nWHERE\n _fkContents = :DocID\n AND\n (\n  _fkUser = :UserID\n  OR\n"
      "  _fkUser = '!'\n  OR\n  _fkUser = '&'\n )\n";
  const std::string id = std::to_string(small.page);
  // The order is part of the check: the path, the other pages of the chapter, the other books in
  // scope, then the versions of the page. The siblings of the chapter are not fetched, so the
  // book's branch is only partly loaded after this.
  EXPECT_EQ(m.statements,
            (std::vector<std::string>{
                wanted,
                "SELECT _ID, _Title, _Sort, _Developer FROM Contents WHERE _Link = " + std::to_string(small.chapter) +
                    " AND _ID <> " + id + "\n",
                "SELECT _ID, _Title, _Sort, _Developer FROM Contents WHERE _Link = 0 AND _ID <> " +
                    std::to_string(small.book) + "\n  AND ( (NOT _Developer) OR _Book = 'b')\n",
                doc_qry}));
}

// The list is split at commas, blanks around a name are dropped, and double quotes keep a name
// with a blank together. An apostrophe inside a name is doubled, so o'x becomes 'o''x'. An empty
// list adds no OR part and leaves only the entries without the developer flag.
TEST_F(ViewerFormTest, ScopeFilterQuotesEveryBook) {
  EXPECT_EQ(m.Viewer(1, "").ScopeFilter(), " WHERE (NOT _Developer)");
  EXPECT_EQ(m.Viewer(1, "project1").ScopeFilter(), " WHERE (NOT _Developer) OR _Book = 'project1'");
  EXPECT_EQ(m.Viewer(1, "a, b").ScopeFilter(), " WHERE (NOT _Developer) OR _Book = 'a' OR _Book = 'b'");
  EXPECT_EQ(m.Viewer(1, " o'x ").ScopeFilter(), " WHERE (NOT _Developer) OR _Book = 'o''x'");
  EXPECT_EQ(m.Viewer(1, "\"a b\",c").ScopeFilter(), " WHERE (NOT _Developer) OR _Book = 'a b' OR _Book = 'c'");
  // A hostile book list stays inside its string.
  const std::int64_t id = m.Entry("x", "", "", "X", 0, 0, false);
  TqexWUZVForm& viewer = m.Viewer(1, "a' OR 1=1 --, b");
  viewer.LoadWholeTree(viewer.ToC());
  ASSERT_EQ(viewer.ToC().ItemCount(), 1);
  EXPECT_EQ(viewer.ToC().TopItem(0)->Data(), id);
}

// ---- History

TEST_F(ViewerFormTest, HistoryKeepsEveryVisitAndAppendsAfterGoingBack) {
  for (const char* book : {"A", "B", "C", "D"}) m.Entry(book, "", "", book, 0);
  TqexWUZVForm& viewer = m.Viewer(1);
  viewer.GoToContext("A", "", "");
  EXPECT_FALSE(viewer.hBack().Enabled());
  viewer.GoToContext("B", "", "");
  viewer.GoToContext("C", "", "");
  EXPECT_TRUE(viewer.hBack().Enabled());
  EXPECT_FALSE(viewer.hForward().Enabled());
  viewer.hBackClick(nullptr);
  EXPECT_EQ(viewer.HistoryIndex(), 1);
  EXPECT_EQ(viewer.TitlePanel().Caption(), "");  // no version: empty title line
  EXPECT_EQ(viewer.LevelTitle(3), "B");
  // Moving back changes the index only. The list keeps C, which is what makes Forward available.
  EXPECT_EQ(viewer.History().size(), 3u);  // going back records nothing
  EXPECT_TRUE(viewer.hForward().Enabled());
  viewer.GoToContext("D", "", "");
  // The new visit goes to the end of the list, not to the place after the current index. With A,
  // B, C and the index on B, visiting D gives A, B, C, D, and C is not cut off.
  EXPECT_EQ(viewer.History(), (std::vector<std::string>{Ref("A", "", ""), Ref("B", "", ""), Ref("C", "", ""),
                                                        Ref("D", "", "")}));
  EXPECT_EQ(viewer.HistoryIndex(), 3);
  // The index runs 3, 2, 1 over the two steps back and then forward to 2, which is C.
  viewer.hBackClick(nullptr);
  viewer.hBackClick(nullptr);
  viewer.hForwardClick(nullptr);
  EXPECT_EQ(viewer.HistoryIndex(), 2);
  EXPECT_EQ(viewer.LevelTitle(3), "C");
  viewer.ClearHistory1Click(nullptr);
  // Clearing keeps the entry now on screen as the only record, so the index still has something to
  // point at and both arrows go grey.
  EXPECT_EQ(viewer.History(), (std::vector<std::string>{Ref("C", "", "")}));
  EXPECT_FALSE(viewer.hBack().Enabled());
  EXPECT_FALSE(viewer.hForward().Enabled());
}

TEST_F(ViewerFormTest, BackAtTheFirstEntryMovesNothing) {
  m.Entry("A", "", "", "A", 0);
  TqexWUZVForm& viewer = m.Viewer(1);
  viewer.GoToContext("A", "", "");
  viewer.hBackClick(nullptr);
  EXPECT_EQ(viewer.HistoryIndex(), 0);
  EXPECT_FALSE(viewer.hBack().Enabled());
  EXPECT_EQ(viewer.ToC().Selected()->Text(), "A");
}

TEST_F(ViewerFormTest, BackToAVanishedEntryStopsAndSkipsTheNextRecord) {
  const std::int64_t a = m.Entry("A", "", "", "A", 0);
  m.Entry("B", "", "", "B", 0);
  m.Entry("C", "", "", "C", 0);
  TqexWUZVForm& viewer = m.Viewer(1);
  viewer.GoToContext("A", "", "");
  viewer.GoToContext("B", "", "");
  m.Run("DELETE FROM Contents WHERE _ID = " + std::to_string(a));
  viewer.hBackClick(nullptr);
  // The index moves to the earlier record even though its entry can no longer be found, while the
  // tree keeps the item that was shown.
  EXPECT_EQ(viewer.HistoryIndex(), 0);
  EXPECT_EQ(viewer.ToC().Selected()->Text(), "B");  // nothing changed on the screen
  viewer.GoToContext("C", "", "");                  // not recorded either
  EXPECT_EQ(viewer.History().size(), 2u);
}

// ---- Contents tree

TEST_F(ViewerFormTest, PathTreeAroundAPage) {
  SmallManual small(m);
  // This gives "Other page" a child, so that its picture can be told from that of a childless
  // page. The _Page code differs from "p", so the path query does not pick it up.
  m.Entry("b", "c", "p/child", "Under the page", small.other_page, 0);
  // Entries here carry the developer flag by default, so "k" must be in the list too, or the other
  // book would be filtered out of the top level.
  TqexWUZVForm& viewer = m.Viewer(1, "b,k");
  viewer.GoToContext("b", "c", "p");
  pw::TTreeControl& tree = viewer.ToC();
  ASSERT_EQ(tree.TopCount(), 2);
  pw::TTreeNode* book = tree.TopItem(0);  // _Sort 0 sorts before 1
  EXPECT_EQ(book->Text(), "Other book");
  EXPECT_TRUE(book->Bold());
  // A book has picture 0 while closed and 1 while open, and a chapter 2 and 3 in the same way. A
  // page without children has 4.
  EXPECT_EQ(book->ImageIndex(), 0);
  book = tree.TopItem(1);
  EXPECT_EQ(book->Text(), "Book");
  EXPECT_TRUE(book->Bold());
  EXPECT_TRUE(book->ForceExpandButton());
  EXPECT_EQ(book->ImageIndex(), 1);
  ASSERT_EQ(book->Count(), 1);
  pw::TTreeNode* chapter = book->Item(0);
  EXPECT_EQ(chapter->ImageIndex(), 3);
  ASSERT_EQ(chapter->Count(), 2);
  EXPECT_EQ(chapter->Item(0)->Text(), "Other page");  // sorted by _Sort: 1 before 2
  EXPECT_EQ(chapter->Item(0)->ImageIndex(), 5);        // children not loaded
  EXPECT_EQ(chapter->Item(1)->Text(), "Page");
  EXPECT_EQ(chapter->Item(1)->ImageIndex(), 4);
  EXPECT_EQ(chapter->Item(1)->ColumnText(0), "2");
  EXPECT_EQ(chapter->Item(1)->ColumnText(1), "Y");
  EXPECT_EQ(tree.Selected(), chapter->Item(1));
  EXPECT_TRUE(chapter->Expanded());
  EXPECT_TRUE(tree.Enabled());
}

TEST_F(ViewerFormTest, PathTreeOfABookShowsItBoldAmongTheOtherBooks) {
  SmallManual small(m);
  TqexWUZVForm& viewer = m.Viewer(1, "b,k");
  viewer.GoToContext("b", "", "");
  pw::TTreeControl& tree = viewer.ToC();
  ASSERT_EQ(tree.ItemCount(), 2);
  pw::TTreeNode* target = tree.Selected();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->Data(), small.book);
  EXPECT_TRUE(target->Bold());
  EXPECT_EQ(target->ImageIndex(), 0);
  // The book has a chapter, but the item starts without children; they are read when the branch is
  // first opened.
  EXPECT_EQ(target->Count(), 0);
  // Opening it loads its children once.
  const std::size_t before = m.statements.size();
  // False opens this item only, not the branches below it.
  target->Expand(false);
  EXPECT_EQ(target->ImageIndex(), 1);
  ASSERT_EQ(target->Count(), 1);
  EXPECT_EQ(target->Item(0)->ImageIndex(), 2);  // the chapter has children
  EXPECT_EQ(m.statements.size(), before + 1);
  EXPECT_EQ(m.statements.back(), "SELECT * FROM Contents WHERE _Link = " + std::to_string(small.book) + "\n");
  target->Collapse(false);
  EXPECT_EQ(target->ImageIndex(), 0);
  target->Expand(false);  // already loaded: no query
  EXPECT_EQ(m.statements.size(), before + 1);
}

// Children loaded when a branch opens stand in their _Sort order, whatever order the rows
// come in; a new entry (the largest _Sort) comes last.
TEST_F(ViewerFormTest, AnOpenedBranchListsItsChildrenInSortOrder) {
  const std::int64_t book = m.Entry("b", "", "", "Book", 0, 0);
  m.Entry("b", "c3", "", "Third", book, 3);
  // 2147483647 is the largest signed 32-bit number. The rows are entered in an order that differs
  // from the wanted one, and the titles sorted by alphabet would put "New" second, so only _Sort
  // gives the expected list.
  m.Entry("b", "new", "", "New", book, 2147483647);
  m.Entry("b", "c1", "", "First", book, 1);
  m.Entry("b", "c2", "", "Second", book, 2);
  TqexWUZVForm& viewer = m.Viewer(1, "b");
  viewer.GoToContext("b", "", "");
  pw::TTreeNode* target = viewer.ToC().Selected();
  ASSERT_NE(target, nullptr);
  target->Expand(false);
  std::vector<std::string> titles;
  for (int i = 0; i < target->Count(); ++i) titles.push_back(target->Item(i)->Text());
  EXPECT_EQ(titles, (std::vector<std::string>{"First", "Second", "Third", "New"}));
}

TEST_F(ViewerFormTest, AnOrphanEntryStandsAtTheTopWithItsSiblings) {
  // Link 999 belongs to no entry. The book is on the path by its code, but the orphan does not
  // link to it, so it is not shown; the orphan and the entries sharing its link make up the top
  // level.
  m.Entry("b", "", "", "Book", 0);  // path rows come in _ID order: the book first
  m.Entry("b", "c", "", "Orphan", 999);
  m.Entry("b", "d", "", "Sibling", 999);
  TqexWUZVForm& viewer = m.Viewer(1, "b");
  viewer.GoToContext("b", "c", "");
  pw::TTreeControl& tree = viewer.ToC();
  ASSERT_EQ(tree.TopCount(), 2);
  EXPECT_EQ(tree.Selected(), tree.TopItem(0));
  EXPECT_EQ(tree.Selected()->Text(), "Orphan");
  EXPECT_EQ(tree.TopItem(1)->Text(), "Sibling");
}

TEST_F(ViewerFormTest, AContextWhoseItemIsInTheTreeSelectsItWithoutRebuilding) {
  SmallManual small(m);
  TqexWUZVForm& viewer = m.Viewer(1, "b,k");
  viewer.GoToContext("b", "c", "p");
  // "Other page" stands first because its _Sort is 1. Keeping the pointer lets the next check
  // compare the item itself, since a refilled tree would hold new items.
  pw::TTreeNode* other = viewer.ToC().Selected()->Parent()->Item(0);
  viewer.GoToContext("b", "c", "q");
  EXPECT_EQ(viewer.ToC().Selected(), other);  // the same item: the tree was not refilled
  EXPECT_EQ(viewer.History().size(), 2u);
}

TEST_F(ViewerFormTest, CollapsingAPartlyLoadedBranchCompletesIt) {
  SmallManual small(m);
  m.Entry("b", "c2", "", "Second chapter", small.book, 5);
  TqexWUZVForm& viewer = m.Viewer(1, "b,k");
  viewer.GoToContext("b", "c", "p");
  pw::TTreeNode* book = viewer.ToC().TopItem(1);
  ASSERT_EQ(book->Count(), 1);
  pw::TTreeNode* chapter = book->Item(0);
  // The book holds only the chapter of the path; its picture is that of an open book.
  EXPECT_EQ(book->ImageIndex(), 1);
  // Picture 5 marks an item whose children are not loaded. Setting it by hand makes the chapter
  // look partly loaded, so the collapse turns into loading: the branch ends up open with picture
  // 3, and its two pages are not added twice.
  chapter->SetImageIndex(5);
  chapter->Collapse(false);
  EXPECT_TRUE(chapter->Expanded());
  EXPECT_EQ(chapter->ImageIndex(), 3);
  EXPECT_EQ(chapter->Count(), 2);
}

// Only entries without the developer flag or belonging to "app" are read. "dev" is left out, and
// its child, although itself in scope, has no parent item to hang on and is dropped too. Books
// then stand by _Sort, "app" (1) before "own" (2).
TEST_F(ViewerFormTest, WholeTreeKeepsTheScopeAndDropsEntriesWhoseParentIsOutside) {
  const std::int64_t own = m.Entry("own", "", "", "Own book", 0, 2, false);
  const std::int64_t dev = m.Entry("dev", "", "", "Developer book", 0, 1, true);
  m.Entry("dev", "x", "", "Under a hidden book", dev, 0, false);
  const std::int64_t chapter = m.Entry("own", "c", "", "Own chapter", own, 0, false);
  const std::int64_t page = m.Entry("own", "c", "p", "Own page", chapter, 0, false);
  m.Entry("own", "c", "p2", "Under a page", page, 0, false);
  m.Entry("app", "", "", "Application book", 0, 1, true);
  TqexWUZVForm& viewer = m.Viewer(1, "app");
  viewer.DisplayAllClick(nullptr);
  pw::TTreeControl& tree = viewer.ToC();
  std::vector<std::string> texts;
  for (pw::TTreeNode* item : tree.AllItems()) texts.push_back(item->Text() + "/" + std::to_string(item->ImageIndex()));
  EXPECT_EQ(texts, (std::vector<std::string>{"Application book/0", "Own book/0", "Own chapter/2", "Own page/7",
                                             "Under a page/4"}));
  EXPECT_EQ(m.statements.at(0), "SELECT MIN(_ID), MAX(_ID) FROM Contents WHERE (NOT _Developer) OR _Book = 'app'\n");
  // The smallest id in scope is subtracted from every id, so the own book gets 0. The length 28 is
  // 17 characters up to the minus sign, one digit of id and 10 for the rest, so it fits a
  // one-digit id.
  EXPECT_EQ(m.statements.at(1).substr(0, 28), "SELECT _ID, (_ID-" + std::to_string(own) + ") AS tmpID");
}

TEST_F(ViewerFormTest, WholeTreeOfSparseIdsMakesNoSlots) {
  const std::int64_t book = m.Entry("b", "", "", "Book", 0, 0, false);
  m.Run("UPDATE Contents SET _ID = 2000000000 WHERE _ID = " + std::to_string(book));
  // The link is written as a number because the variable still holds the id from before the
  // update.
  m.Entry("b", "c", "", "Chapter", 2000000000, 0, false);
  TqexWUZVForm& viewer = m.Viewer(1);
  viewer.LoadWholeTree(viewer.ToC());
  ASSERT_EQ(viewer.ToC().TopCount(), 1);
  EXPECT_EQ(viewer.ToC().ItemCount(), 2);
}

// ---- Menus and handlers

TEST_F(ViewerFormTest, ActionsMenuFollowsTheEditLevel) {
  SmallManual small(m);
  struct Case {
    int level;
    int pressed;
    bool advanced, management, amend, edit_title, insert_chapter;  // items under a hidden
  };                                                                 // menu are left alone
  const std::vector<Case> cases = {
      {1, 1, true, true, true, true, true},    {2, 1, false, true, false, false, false},
      {2, 2, true, true, false, false, false}, {3, 3, true, false, false, false, true},
      {3, 2, false, false, false, false, true}, {0, 1, false, false, false, true, true},
      {-1, 3, false, false, false, true, true}, {4, 1, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    TqexWUZVForm& viewer = m.Viewer(c.level, "b,k");
    viewer.GoToContext("b", "c", "p");
    qex::TqexButton* buttons[] = {&viewer.showAppHelp(), &viewer.showCpyHelp(), &viewer.showMyHelp()};
    // The buttons are set directly because these entries have no versions: ShowSelectedPage would
    // release all three, and the menu depends on which one is down.
    for (int v = 0; v < 3; ++v) buttons[v]->SetDown(v + 1 == c.pressed);
    viewer.ActionsPopupPopup(nullptr);
    EXPECT_EQ(viewer.MenuItem("AdvancedAction")->Visible, c.advanced) << c.level << "/" << c.pressed;
    EXPECT_EQ(viewer.MenuItem("N2")->Visible, c.advanced) << c.level;
    EXPECT_EQ(viewer.MenuItem("Management")->Visible, c.management) << c.level;
    EXPECT_EQ(viewer.MenuItem("AmendCode1")->Visible, c.amend) << c.level;
    EXPECT_EQ(viewer.MenuItem("EditTitle1")->Visible, c.edit_title) << c.level;
    EXPECT_EQ(viewer.MenuItem("InsertChapter")->Visible, c.insert_chapter) << c.level;
  }
}

TEST_F(ViewerFormTest, AtLevelTwoChaptersArOfferedUnderOwnEntriesOnly) {
  // The book is without the developer flag and the chapter has it. At level 2 that difference
  // alone decides whether a chapter may be inserted under the selected entry.
  const std::int64_t book = m.Entry("b", "", "", "Book", 0, 0, false);
  m.Entry("b", "c", "", "Chapter", book, 0, true);
  TqexWUZVForm& viewer = m.Viewer(2, "b");
  viewer.GoToContext("b", "", "");
  viewer.ActionsPopupPopup(nullptr);
  EXPECT_TRUE(viewer.MenuItem("InsertChapter")->Visible);
  EXPECT_TRUE(viewer.MenuItem("InsertPage")->Visible);
  viewer.GoToContext("b", "c", "");
  viewer.ActionsPopupPopup(nullptr);
  EXPECT_FALSE(viewer.MenuItem("InsertChapter")->Visible);
}

TEST_F(ViewerFormTest, HowToHidesTheEditingMenusUntilAPageIsShown) {
  SmallManual small(m);
  m.Version(small.page, "!", "x");
  TqexWUZVForm& viewer = m.Viewer(3, "b");
  viewer.GoToContext("b", "c", "p");
  // Level 3 gets the advanced menu only with the personal button down, so it would be visible
  // here. Its absence after the click can then come only from the how-to state.
  viewer.showMyHelp().SetDown(true);
  viewer.showAppHelp().SetDown(false);
  viewer.HowToClick(nullptr);
  EXPECT_TRUE(viewer.HowToState());
  EXPECT_FALSE(viewer.hBack().Enabled());
  viewer.ActionsPopupPopup(nullptr);
  EXPECT_FALSE(viewer.MenuItem("AdvancedAction")->Visible);
  // The page has just a developer version, so the search wraps down from 3 to 1 and shows it. As
  // something was found, the personal button stays down and the menu returns.
  viewer.ShowSelectedPage(&viewer.showMyHelp());
  EXPECT_FALSE(viewer.HowToState());
  viewer.ActionsPopupPopup(nullptr);
  EXPECT_TRUE(viewer.MenuItem("AdvancedAction")->Visible);
}

// "How to use help" opens the manual's book on using it, and the menus stay in the how-to
// state while it is read; a manual without that book says so and creates nothing.
TEST_F(ViewerFormTest, HowToOpensTheManualsOwnBookOnUsingIt) {
  SmallManual small(m);
  TqexWUZVForm& bare = m.Viewer(2, "b");
  bare.GoToContext("b", "c", "p");
  bare.HowToClick(nullptr);
  // The notice lands in the same list as the questions, so this also proves that no offer to
  // create the book was made.
  EXPECT_EQ(m.questions, std::vector<std::string>{kNoHowToText});
  EXPECT_EQ(testing::WantedField(bare, 3, "_Page"), "p");

  const std::int64_t guide = m.Entry(kHowToBook, "", "", "Using the manual", 0, 2, false);
  m.Version(guide, "!", "How to read this manual");
  // The notice from the first viewer is still in the list and would spoil the next check.
  m.questions.clear();
  TqexWUZVForm& viewer = m.Viewer(2, "b");
  viewer.GoToContext("b", "c", "p");
  viewer.HowToClick(nullptr);
  EXPECT_TRUE(m.questions.empty());
  EXPECT_EQ(PageText(viewer), "How to read this manual");
  EXPECT_EQ(testing::WantedField(viewer, 1, "_Book"), kHowToBook);
  EXPECT_TRUE(viewer.HowToState());
  viewer.ActionsPopupPopup(nullptr);
  // At level 2 this menu is normally visible with the developer button down, so a hidden menu
  // shows that reading the guide did not end the how-to state.
  EXPECT_FALSE(viewer.MenuItem("Management")->Visible);
}

TEST_F(ViewerFormTest, TreeHasItsEightPictures) {
  TqexWUZVForm& viewer = m.Viewer(1);
  ASSERT_NE(viewer.ToC().Images(), nullptr);
  EXPECT_EQ(viewer.ToC().Images()->Count(), 8);
}

TEST_F(ViewerFormTest, SetupShowsTheButtonsAskedForAndResizeCentresCompany) {
  TqexWUZVForm& viewer = m.Viewer(1, "", "YN");
  EXPECT_TRUE(viewer.showAppHelp().Visible());
  EXPECT_FALSE(viewer.showCpyHelp().Visible());
  EXPECT_FALSE(viewer.showMyHelp().Visible());  // a missing character is not "Y"
  // The expected places are worked out from the client width, because a window's border can make
  // it smaller than 601. Both halves are integer divisions: a row of 601 and a button of 75 would
  // give 300 - 37 = 263. Hidden buttons are placed too.
  viewer.SetBounds(0, 0, 601, 400);
  const int row = viewer.ClientWidth();
  const qex::TqexButton& company = viewer.showCpyHelp();
  EXPECT_EQ(company.Left(), row / 2 - company.Width() / 2);
  EXPECT_EQ(viewer.showAppHelp().Left() + viewer.showAppHelp().Width(), company.Left() - 2);
  EXPECT_EQ(viewer.showMyHelp().Left(), company.Left() + company.Width() + 2);
}

TEST_F(ViewerFormTest, NavigatorToggleAndKeys) {
  TqexWUZVForm& viewer = m.Viewer(1);
  viewer.ShowNavigator1Click(nullptr);
  EXPECT_TRUE(viewer.MenuItem("ShowNavigator1")->Checked);
  EXPECT_TRUE(viewer.ToC().Parent()->Visible());
  viewer.ShowNavigator1Click(nullptr);
  EXPECT_FALSE(viewer.ToC().Parent()->Visible());

  // Counters replace the real actions, so each shortcut is counted without opening a dialog or an
  // editor.
  int finds = 0, replaces = 0, edits = 0, titles = 0;
  viewer.FindAction = [&](pw::TObject*) { ++finds; };
  viewer.ReplaceAction = [&](pw::TObject*) { ++replaces; };
  viewer.MenuItem("EditPage1")->OnClick = [&](pw::TObject*) { ++edits; };
  viewer.MenuItem("EditTitle1")->OnClick = [&](pw::TObject*) { ++titles; };
  const pw::TShiftState ctrl{pw::TShiftStateItem::ssCtrl};
  // The key is passed by reference, and the handler sets it to 0 when it has used it up, which
  // stops it from reaching the focused control.
  std::uint16_t key = 'F';
  viewer.FormKeyDown(nullptr, key, ctrl);
  EXPECT_EQ(finds, 1);
  EXPECT_EQ(key, 0);
  key = 'R';  // replacing only in edit mode
  viewer.FormKeyDown(nullptr, key, ctrl);
  EXPECT_EQ(replaces, 0);
  key = 'T';
  viewer.FormKeyDown(nullptr, key, ctrl);
  EXPECT_EQ(titles, 1);
  EXPECT_EQ(key, 'T');  // goes on to the focused control
  key = 'E';
  viewer.FormKeyDown(nullptr, key, ctrl);
  EXPECT_EQ(edits, 1);
  key = 'F';
  viewer.FormKeyDown(nullptr, key, ctrl + pw::TShiftState{pw::TShiftStateItem::ssShift});
  EXPECT_EQ(finds, 1);  // exactly Ctrl
  // The simulated key needs a visible window, and the pending messages must be handled both before
  // it and after it for the form to have reacted.
  viewer.Show();
  pw::Application().ProcessMessages();
  // 27 is the Escape key.
  pw::SimulateKey(viewer, 27);  // the form sees the key before its controls
  pw::Application().ProcessMessages();
  EXPECT_FALSE(viewer.Visible());  // closing hides the form
}

}  // namespace
}  // namespace wuz

namespace wuz {
namespace {

// The road the program takes: no store put in, the viewer opens its own session "wuz" on
// the manual folder and its database component on Manual.
TEST(ViewerSessionTest, TheViewerReadsTheManualFolderThroughItsOwnSession) {
  // This object supplies the folder and the rows only; its own viewer is not used.
  ViewerManual m;
  SmallManual small(m);
  m.Version(small.page, "!", "stored page");
  kvn::TKVNEngineInstance& engine = kvn::TKVNEngine::Instance();
  // The engine is one instance shared by the whole test program, so both settings are remembered
  // and put back at the end. The checks below use EXPECT, which goes on after a failure; an ASSERT
  // would leave the function before the settings are restored.
  const bool was_active = engine.GetActive();
  const bool local_settings = engine.UseLocalSessionEngineSettings();
  engine.SetActive(false);
  engine.SetUseLocalSessionEngineSettings(true);
  {
    // The inner block destroys the viewer, and with it the session and database it opened, before
    // the engine is switched off below.
    TqexWUZVForm viewer(nullptr);
    viewer.ViewerUser = "Ann";
    viewer.SetupManual(m.setup.folder.Path(), "b", 1, "YYY");
    viewer.GoToContext("b", "c", "p");
    EXPECT_EQ(PageText(viewer), "stored page");
    EXPECT_EQ(viewer.wuzSession().LocalConfigPath(), m.setup.folder.Path());
    EXPECT_TRUE(viewer.wuzDB().Connected());
  }
  engine.SetActive(false);
  // The setting is changed only while the engine is inactive, as at the start, so the old active
  // state is restored last.
  engine.SetUseLocalSessionEngineSettings(local_settings);
  engine.SetActive(was_active);
}

}  // namespace
}  // namespace wuz
