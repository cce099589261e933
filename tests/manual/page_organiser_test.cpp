// The page order organiser over the sample manual, driven as a person drives it: presses,
// moves and releases on its three lists, a choice in the Directions menu, the pointer
// resting on an item. What each drag writes is read back from Contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/query_component.h"
#include "manual/manual_store.h"
#include "manual/page_organiser.h"
#include "manual/sample_manual.h"
#include "manual/viewer_form.h"
#include "platform/packs/tree_control.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/input_simulator.h"
#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "platform/ui/status_bar.h"
#include "tests/dbengine/foundation/file_test_support.h"

namespace wuz {
namespace {

namespace fs = std::filesystem;

// Where an entry stands: its parent's _ID and its _Sort.
struct OrganiserPlace {
  // A link of 0 is the top level, where the books stand. Place() answers -1 for both fields when
  // the entry has no row, which matches no place a test expects.
  std::int64_t link = 0;
  std::int64_t sort = 0;
  // EXPECT_EQ needs this for single places and for the whole maps that Form1Pages returns.
  bool operator==(const OrganiserPlace&) const = default;
};

// GoogleTest prints a place through this when a comparison fails. It has to stand in the namespace
// of OrganiserPlace to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const OrganiserPlace& place) {
  return out << "(link " << place.link << ", sort " << place.sort << ")";
}

// The sample manual as the builder makes it, in a folder of its own.
const std::string& OrganiserSampleManual() {
  // Function statics are destroyed in reverse order, so the folder declared first lives until the
  // end of the run. The lambda below builds the manual on the first call only, and later calls get
  // the same path back.
  static kvn::testing::TempFolder folder;
  static const std::string manual = [] {
    const std::string path = (fs::path(folder.Path()) / "manual").string();
    BuildManual(path, ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql"));
    return path;
  }();
  return manual;
}

// Holds one viewer and one organiser over a private copy of the manual. The viewer's store
// prepares and reads Contents, and the pointer helpers act on whichever organiser active points
// to. A test that needs changed rows calls Viewer, runs its SQL and only then calls Organiser,
// because the lists show what the table held when they were loaded.
class OrganiserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a manual clock, timer time passes only when a test calls Advance, so the wait before an
    // item expands can be checked to the millisecond.
    pw::Application().SetClock(&clock);
    pw::Application().ResetTerminated();
    menus_shown = 0;
    boxes.clear();
    // Each test moves entries of its own copy of the sample manual, made once.
    manual = (fs::path(folder.Path()) / "manual").string();
    // Fetched before RestartEngine, since the first call builds the manual. The engine is then
    // deactivated before any file is copied.
    const std::string& sample = OrganiserSampleManual();
    RestartEngine();
    // PlacementsWriteLinksAndSequences runs SetUp several times on one fixture, so a copy from the
    // round before may be there. fs::copy without an overwrite option reports an error on files
    // that exist.
    fs::remove_all(manual);
    fs::copy(sample, manual, fs::copy_options::recursive);
    // Message boxes are answered with OK at once and their texts kept, so a refusal can be checked
    // without anything waiting for a user.
    previous_box = pw::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return pw::IDOK;
    });
    // The Directions menu answers with the placement the test chose; pgPopup is left alone.
    previous_presenter = pw::TPopupMenu::Presenter();
    // Stands in for the user's choice: it clicks the item whose Tag equals placement. It does not
    // look at Enabled, so a test can also pick a disabled item and check that nothing is written.
    // Menus other than the active organiser's Directions are neither counted nor answered.
    pw::TPopupMenu::Presenter() = [this](pw::TPopupMenu& menu, pw::TPoint) {
      if (active == nullptr || &menu != &active->Directions()) return;
      ++menus_shown;
      for (int i = 0; i < menu.ItemCount(); ++i)
        if (menu.Items(i)->Tag == placement) menu.Items(i)->Click();
    };
  }
  // The order matters. The organiser works on the viewer's database, so it goes first, and pending
  // messages are processed while the test's handlers and clock are still in place. The handlers
  // capture this and the clock is a member, so all three must be detached before the fixture is
  // destroyed.
  void TearDown() override {
    active = nullptr;
    organiser.reset();
    viewer.reset();
    pw::Application().ProcessMessages();
    pw::TPopupMenu::Presenter() = previous_presenter;
    pw::SetMessageBoxHandler(previous_box);
    pw::Application().SetClock(nullptr);
    RestartEngine();
  }
  // Brings the engine back to its default settings between tests. It is deactivated first, so the
  // settings are changed while it is not running.
  static void RestartEngine() {
    kvn::TKVNEngine::Instance().SetActive(false);
    kvn::TKVNEngine::Instance().SetDefaults();
    kvn::TKVNEngine::Instance().SetUseLocalSessionEngineSettings(true);
  }

  // The level decides whether developer originals may move: at 1 they can, at 2 they are fixed. A
  // second call replaces the viewer, so an organiser made on the earlier one must not be used
  // after it.
  TqexWUZVForm& Viewer(std::int32_t level) {
    viewer = std::make_unique<TqexWUZVForm>(nullptr);
    viewer->ViewerUser = "Ann";
    viewer->SetupManual(manual, "", level, "YYY");
    return *viewer;
  }
  // The organiser shown on the viewer's database, not modally, so that the test drives it.
  TwuzOrganiseTreeForm& Organiser(std::int32_t level) {
    // A viewer the test already made is kept, together with the rows changed through it. The level
    // then applies to the organiser alone, so tests pass the same level to both.
    if (viewer == nullptr) Viewer(level);
    organiser = std::make_unique<TwuzOrganiseTreeForm>(nullptr);
    organiser->SetupOrganiser(viewer->wuzDB(), level);
    organiser->Show();
    pw::Application().ProcessMessages();
    // Set once the form is shown and its messages are processed. From here on the pointer helpers
    // and the menu presenter act on this form.
    active = organiser.get();
    return *organiser;
  }

  // Rows, Run and the lookups below go through the viewer's store, so Viewer or Organiser must
  // have been called before them.
  std::vector<ManualRow> Rows(const std::string& sql) { return viewer->Store().Select(sql); }
  std::int32_t Run(const std::string& sql) { return viewer->Store().Execute(sql); }
  // A book is found with an empty chapter and page, a chapter with an empty page. The values are
  // bound as parameters, so codes with quotes or colons can be looked up too. No match gives -1.
  std::int64_t Id(const std::string& book, const std::string& chapter, const std::string& page) {
    const std::vector<ManualRow> rows =
        viewer->Store().Select("SELECT _ID FROM Contents WHERE _Book = :B AND _Chapter = :C AND _Page = :P",
                               {{"B", book}, {"C", chapter}, {"P", page}});
    return rows.empty() ? -1 : rows[0].Int("_ID");
  }
  // Knows only the pages of Form1 in the book Pagewell, the chapter titled "Customers screen" that
  // most tests open.
  std::int64_t Page(const std::string& code) { return Id("Pagewell", "Form1", code); }
  OrganiserPlace Place(std::int64_t id) {
    const std::vector<ManualRow> rows = Rows("SELECT _Link, _Sort FROM Contents WHERE _ID = " + std::to_string(id));
    return rows.empty() ? OrganiserPlace{-1, -1} : OrganiserPlace{rows[0].Int("_Link"), rows[0].Int("_Sort")};
  }
  // Every Form1 page's code with its place, as the table holds them.
  std::map<std::string, OrganiserPlace> Form1Pages() {
    // Rows are chosen by _Chapter and not by _Link, so a page stays in the map after it moves
    // under another page or to the top level. Comparing the map before and after a drag therefore
    // shows any change of place among these pages.
    std::map<std::string, OrganiserPlace> pages;
    for (const ManualRow& row : Rows("SELECT _Page, _Link, _Sort FROM Contents WHERE _Chapter = 'Form1' AND _Page <> ''"))
      pages[row.Text("_Page")] = {row.Int("_Link"), row.Int("_Sort")};
    return pages;
  }

  // ---- The pointer on the organiser

  static pw::TTreeNode* Find(pw::TTreeControl& list, const std::string& text) {
    // Looks through collapsed branches as well. With equal texts the first item wins.
    for (pw::TTreeNode* item : list.AllItems())
      if (item->Text() == text) return item;
    return nullptr;
  }
  // A point on an item's text, in the organiser's client area.
  pw::TPoint On(pw::TTreeControl& list, const std::string& text) {
    pw::TTreeNode* item = Find(list, text);
    EXPECT_NE(item, nullptr) << text;
    // The row is the item's index among the visible items less the rows scrolled off the top:
    // index 4 with TopRow 2 is row 2, so y is Top + 2 * ItemHeight + 4. An item inside a collapsed
    // parent is not among them and would give a point past the last row, so tests expand the
    // parent first.
    const std::vector<pw::TTreeNode*> shown = list.VisibleItems();
    int row = 0;
    while (row < static_cast<int>(shown.size()) && shown[static_cast<std::size_t>(row)] != item) ++row;
    row -= list.TopRow();
    return {list.Left() + 2 + item->Level() * list.Indent() + 16, list.Top() + row * list.ItemHeight() + 4};
  }
  // A point on the list's empty area below its items.
  static pw::TPoint Below(pw::TTreeControl& list) { return {list.Left() + 40, list.Top() + list.Height() - 30}; }
  // Presses on a point and moves far enough for a drag to start.
  void Press(pw::TPoint from) {
    // The first move carries no button, so the pointer already rests on the item when the button
    // goes down. The last one has the button held, which makes it a drag and not a hover.
    pw::SimulateMouseMove(*active, from.X, from.Y);
    pw::SimulateMouseDown(*active, from.X, from.Y);
    pw::SimulateMouseMove(*active, from.X + 3, from.Y + 6, pw::MK_LBUTTON);
    pw::Application().ProcessMessages();
  }
  // The button flag is what marks the move as part of a drag, so this belongs between Press and
  // Release.
  void MoveTo(pw::TPoint to) {
    pw::SimulateMouseMove(*active, to.X, to.Y, pw::MK_LBUTTON);
    pw::Application().ProcessMessages();
  }
  void Release(pw::TPoint at) {
    pw::SimulateMouseUp(*active, at.X, at.Y);
    pw::Application().ProcessMessages();
  }
  // A whole drag; the Directions menu, when it comes, answers with the placement.
  void Drag(pw::TPoint from, pw::TPoint to, int place = kPlaceAsChild) {
    // Set before the press, because the menu is answered during the release. The two moves end one
    // pixel apart, so the last one is a real change of position over the target. Where no menu
    // appears the placement has no effect.
    placement = place;
    Press(from);
    MoveTo({to.X + 1, to.Y});
    MoveTo(to);
    Release(to);
  }
  // Loads chList with the chapters of a book and pgList with the pages of a chapter.
  void OpenChapter(const std::string& book, const std::string& chapter) {
    // The order is fixed: the chapter can be dragged only after the first drag has filled chList.
    // Both drags load and write nothing, and they work for fixed entries and for the first of its
    // siblings too, which could not be moved. Neither brings up the Directions menu, so
    // menus_shown still counts only the test's own drags.
    Drag(On(active->bkList(), book), Below(active->chList()));
    Drag(On(active->chList(), chapter), Below(active->pgList()));
  }
  // Direct children only, in the order shown. Grandchildren are left out.
  static std::vector<std::string> Texts(const pw::TTreeNode& parent) {
    std::vector<std::string> texts;
    for (int i = 0; i < parent.Count(); ++i) texts.push_back(parent.Item(i)->Text());
    return texts;
  }

  // Declared before the forms, so it is destroyed after them and its files outlast whatever has
  // them open.
  kvn::testing::TempFolder folder;
  std::string manual;
  pw::TManualClock clock;
  std::unique_ptr<TqexWUZVForm> viewer;
  std::unique_ptr<TwuzOrganiseTreeForm> organiser;
  TwuzOrganiseTreeForm* active = nullptr;  // the organiser the pointer drives
  // Compared with the Tag of the Directions items, so it must hold one of the kPlace values.
  int placement = kPlaceAsChild;
  int menus_shown = 0;
  std::vector<std::string> boxes;
  pw::TMessageBoxHandler previous_box;
  std::function<void(pw::TPopupMenu&, pw::TPoint)> previous_presenter;
};

TEST_F(OrganiserTest, TheStatementsAreTheManualsOwn) {
  TwuzOrganiseTreeForm& form = Organiser(2);
  // These eight lines fill indexes 0 to 7 of each list's statement. Index 2 is the code column,
  // which differs from list to list, and index 8 is the first line of the filter. The lines are
  // compared exactly, trailing spaces included.
  const std::vector<std::string> select = {"SELECT", "_ID,", "_Book AS _Code,", "_Title,",
                                           "IF(_Developer,'Y','N') AS _Fixed,", "IFNULL(_Sort,0,_Sort) AS _Sequence",
                                           "FROM Contents", "WHERE "};
  std::vector<std::string> books = select;
  for (const char* line : {"(_Chapter = '' OR _Chapter IS NULL) ", " AND", "(_Page = '' OR _Page IS NULL)", "AND",
                           "_Link = :_Link"})
    books.emplace_back(line);
  EXPECT_EQ(form.bkInfo().SQL(), books);
  EXPECT_EQ(form.chInfo().SQL()[2], "_Chapter AS _Code,");
  EXPECT_EQ(form.pgInfo().SQL()[2], "_Page AS _Code,");
  EXPECT_EQ(form.pgInfo().SQL()[8], "_Page <> ''");
  EXPECT_EQ(form.Updater().SQLText(), "UPDATE Contents\nSET _Link = :Link, _Sort = :Sort\nWHERE\n_ID = :ID\n");
  // The two updates number differently. Updater takes the sequence as a parameter, while UpALevel
  // counts the rows already under the new parent and adds one. Only the moved row is written, so
  // the siblings keep their numbers.
  EXPECT_EQ(form.UpALevel().SQLText(),
            "UPDATE Contents\nSET _Link = :Link, _Sort = (SELECT COUNT(*) FROM Contents WHERE _Link = :Link) + 1\n"
            "WHERE\n_ID = :ID\n");
  EXPECT_TRUE(form.Updater().Prepared());
  EXPECT_EQ(form.Caption(), "Organise Tree");
  EXPECT_FALSE(form.NodeExpander().Enabled());
  EXPECT_EQ(form.NodeExpander().Interval(), 500u);
}

TEST_F(OrganiserTest, TheListsLoadLevelByLevelInSequenceOrder) {
  // The viewer comes first so that the NULL is in the table before the organiser loads anything.
  Viewer(2);
  // A sequence that is NULL reads as 0 and sorts first.
  Run("UPDATE Contents SET _Sort = NULL WHERE _Page = 'DeleteButton'");
  TwuzOrganiseTreeForm& form = Organiser(2);
  ASSERT_EQ(form.bkList().TopCount(), 1);
  pw::TTreeNode* top = form.bkList().TopItem(0);
  EXPECT_EQ(top->Text(), "Pagewell System");
  // The root is no row of Contents and carries -1, where the other items carry their _ID in Data.
  EXPECT_EQ(top->Data(), -1);
  EXPECT_EQ(top->ColumnText(0), "-1");
  EXPECT_TRUE(top->Expanded());
  EXPECT_EQ(Texts(*top), (std::vector<std::string>{"Pagewell", "Using the manual"}));
  // Developer originals are fixed below edit level 1.
  EXPECT_EQ(top->Item(0)->ColumnText(0), "Y");
  // Column 0 tells whether the entry is fixed, column 1 holds its sequence and column 2 its code.
  EXPECT_EQ(top->Item(1)->ColumnText(0), "N");
  EXPECT_EQ(top->Item(1)->ColumnText(1), "2");
  EXPECT_EQ(top->Item(1)->ColumnText(2), "Guide");
  EXPECT_EQ(top->Item(1)->ColumnText(3), "N");
  EXPECT_EQ(form.chList().TopCount(), 0);

  OpenChapter("Pagewell", "Customers screen");
  pw::TTreeNode* book = form.chList().TopItem(0);
  EXPECT_EQ(book->Text(), "Pagewell");
  EXPECT_EQ(book->Data(), Id("Pagewell", "", ""));
  EXPECT_EQ(Texts(*book), (std::vector<std::string>{"Customers screen"}));
  pw::TTreeNode* chapter = form.pgList().TopItem(0);
  EXPECT_EQ(chapter->Text(), "Customers screen");
  EXPECT_EQ(chapter->ColumnText(2), "Form1");
  // "Delete customer" is normally ninth. Its NULL sequence is read as 0, which puts it before
  // "Customer list" with 1.
  EXPECT_EQ(Texts(*chapter), (std::vector<std::string>{"Delete customer", "Customer list", "Customer name", "City",
                                                       "Next call", "Active customer", "Notes", "New customer",
                                                       "Save"}));
  EXPECT_EQ(chapter->Item(0)->ColumnText(1), "0");
  // Loading moved nothing.
  EXPECT_EQ(Place(Page("CityEdit")), (OrganiserPlace{Id("Pagewell", "Form1", ""), 3}));
}

TEST_F(OrganiserTest, AtEditLevelOneDeveloperOriginalsMove) {
  TwuzOrganiseTreeForm& form = Organiser(1);
  EXPECT_EQ(form.bkList().TopItem(0)->Item(0)->ColumnText(0), "N");
  OpenChapter("Pagewell", "Customers screen");
  // The page with sequence 2 goes above the one with 1, so the two swap numbers. "City" has 3
  // before and after.
  Drag(On(form.pgList(), "Customer name"), On(form.pgList(), "Customer list"), kPlaceAbove);
  EXPECT_EQ(menus_shown, 1);
  const std::int64_t chapter = Id("Pagewell", "Form1", "");
  EXPECT_EQ(Place(Page("NameEdit")), (OrganiserPlace{chapter, 1}));
  EXPECT_EQ(Place(Page("CustomerGrid")), (OrganiserPlace{chapter, 2}));
  EXPECT_EQ(Place(Page("CityEdit")), (OrganiserPlace{chapter, 3}));
}

TEST_F(OrganiserTest, AtEditLevelTwoDeveloperOriginalsStay) {
  Viewer(2);
  TwuzOrganiseTreeForm& form = Organiser(2);
  OpenChapter("Pagewell", "Customers screen");
  const auto before = Form1Pages();
  // The pressed item is recorded as the dragged one even when it may not move. DragAllowed and the
  // empty status panel are what tell the two cases apart.
  Press(On(form.pgList(), "Customer name"));
  EXPECT_EQ(form.DraggedItem()->Text(), "Customer name");
  EXPECT_FALSE(form.DragAllowed());
  EXPECT_EQ(form.StatusBar().PanelText(kPanelDragged), "");
  MoveTo(On(form.pgList(), "City"));
  Release(On(form.pgList(), "City"));
  // No menu means the release was turned away before a placement could be chosen, not that a
  // choice was ignored.
  EXPECT_EQ(menus_shown, 0);
  EXPECT_EQ(Form1Pages(), before);
}

// Each placement among the Form1 pages at edit level 1, read back from Contents. Codes stand
// for the pages: CG CustomerGrid, NE NameEdit, CE CityEdit, NC NextCallEdit, AC ActiveCheck,
// NM NotesMemo, NB NewButton, SB SaveButton, DB DeleteButton.
TEST_F(OrganiserTest, PlacementsWriteLinksAndSequences) {
  struct Case {
    const char* name;
    const char* dragged;
    const char* target;
    int place;
    std::map<std::string, std::pair<std::string, int>> expected;  // code: parent code ("" chapter), sort
  };
  const std::map<std::string, std::string> titles = {
      {"CustomerGrid", "Customer list"}, {"NameEdit", "Customer name"}, {"CityEdit", "City"},
      {"NextCallEdit", "Next call"},     {"ActiveCheck", "Active customer"}, {"NotesMemo", "Notes"},
      {"NewButton", "New customer"},     {"SaveButton", "Save"},             {"DeleteButton", "Delete customer"}};
  // The pages start with sequences 1 to 9. Taking an entry out closes its gap before it is put in:
  // NameEdit (2) above NotesMemo (6) moves CityEdit to 2, NextCallEdit to 3 and ActiveCheck to 4,
  // so NameEdit gets 5 and NotesMemo keeps 6. Pages a case does not name are not checked.
  const Case cases[] = {
      {"the second above the first", "NameEdit", "CustomerGrid", kPlaceAbove,
       {{"NameEdit", {"", 1}}, {"CustomerGrid", {"", 2}}, {"CityEdit", {"", 3}}, {"DeleteButton", {"", 9}}}},
      {"below the last sibling", "CityEdit", "DeleteButton", kPlaceBelow,
       {{"CustomerGrid", {"", 1}}, {"NameEdit", {"", 2}}, {"NextCallEdit", {"", 3}}, {"ActiveCheck", {"", 4}},
        {"NotesMemo", {"", 5}}, {"NewButton", {"", 6}}, {"SaveButton", {"", 7}}, {"DeleteButton", {"", 8}},
        {"CityEdit", {"", 9}}}},
      {"below an entry further up", "SaveButton", "NameEdit", kPlaceBelow,
       {{"CustomerGrid", {"", 1}}, {"NameEdit", {"", 2}}, {"SaveButton", {"", 3}}, {"CityEdit", {"", 4}},
        {"NewButton", {"", 8}}, {"DeleteButton", {"", 9}}}},
      {"above an entry further down", "NameEdit", "NotesMemo", kPlaceAbove,
       {{"CustomerGrid", {"", 1}}, {"CityEdit", {"", 2}}, {"ActiveCheck", {"", 4}}, {"NameEdit", {"", 5}},
        {"NotesMemo", {"", 6}}, {"NewButton", {"", 7}}}},
      {"as a child of an entry without children", "DeleteButton", "CityEdit", kPlaceAsChild,
       {{"DeleteButton", {"CityEdit", 2}}, {"CityEdit", {"", 3}}, {"SaveButton", {"", 8}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh copy. TearDown comes first because GoogleTest has already run
    // SetUp; the other way round, SetUp would save the fixture's own handlers as the previous
    // ones. The last SetUp is matched by GoogleTest's own TearDown.
    TearDown();
    SetUp();
    TwuzOrganiseTreeForm& form = Organiser(1);
    OpenChapter("Pagewell", "Customers screen");
    Drag(On(form.pgList(), titles.at(c.dragged)), On(form.pgList(), titles.at(c.target)), c.place);
    EXPECT_EQ(menus_shown, 1);
    const std::int64_t chapter = Id("Pagewell", "Form1", "");
    const auto pages = Form1Pages();
    // An empty parent code stands for the chapter. Any other is looked up in this case's copy.
    for (const auto& [code, place] : c.expected) {
      const std::int64_t link = place.first.empty() ? chapter : Page(place.first);
      EXPECT_EQ(pages.at(code), (OrganiserPlace{link, place.second})) << code;
    }
  }
}

TEST_F(OrganiserTest, AsAChildOfAnEntryWithTwoChildrenTakesFour) {
  Viewer(1);
  const std::int64_t notes = Page("NotesMemo");
  // The two pages keep their sequences 7 and 8, so "New customer" still comes before "Save" under
  // their new parent.
  Run("UPDATE Contents SET _Link = " + std::to_string(notes) + " WHERE _Page = 'NewButton' OR _Page = 'SaveButton'");
  TwuzOrganiseTreeForm& form = Organiser(1);
  OpenChapter("Pagewell", "Customers screen");
  ASSERT_EQ(Find(form.pgList(), "Notes")->Count(), 2);
  Drag(On(form.pgList(), "Delete customer"), On(form.pgList(), "Notes"), kPlaceAsChild);
  // As A Child gives the number of children already there plus two: 2 + 2 = 4 here, and 0 + 2 = 2
  // for the entry without children in the placement cases.
  EXPECT_EQ(Place(Page("DeleteButton")), (OrganiserPlace{notes, 4}));
  EXPECT_EQ(Texts(*Find(form.pgList(), "Notes")), (std::vector<std::string>{"New customer", "Save", "Delete customer"}));
}

TEST_F(OrganiserTest, TheFirstEntryAndTheEntryItselfTakeNoDrop) {
  // At level 1 no developer original is fixed, so the refusals below come from the position and
  // the target alone.
  TwuzOrganiseTreeForm& form = Organiser(1);
  OpenChapter("Pagewell", "Customers screen");
  const auto before = Form1Pages();
  // The first of its siblings cannot be dragged.
  Press(On(form.pgList(), "Customer list"));
  EXPECT_FALSE(form.DragAllowed());
  MoveTo(On(form.pgList(), "City"));
  Release(On(form.pgList(), "City"));
  // An entry dropped onto itself.
  Drag(On(form.pgList(), "City"), On(form.pgList(), "City"), kPlaceBelow);
  EXPECT_EQ(menus_shown, 0);
  EXPECT_EQ(Form1Pages(), before);
}

TEST_F(OrganiserTest, AParentOntoItsOwnChildIsRefusedAndNothingIsWritten) {
  Viewer(1);
  const std::int64_t notes = Page("NotesMemo");
  Run("UPDATE Contents SET _Link = " + std::to_string(notes) + ", _Sort = 1 WHERE _Page = 'NewButton'");
  Run("UPDATE Contents SET _Link = " + std::to_string(notes) + ", _Sort = 2 WHERE _Page = 'SaveButton'");
  TwuzOrganiseTreeForm& form = Organiser(1);
  OpenChapter("Pagewell", "Customers screen");
  // "Save" must be visible before On can give a point on its text.
  Find(form.pgList(), "Notes")->Expand(false);
  const auto before = Form1Pages();
  for (int place : {kPlaceAsChild, kPlaceBelow}) {
    SCOPED_TRACE(place);
    boxes.clear();
    Drag(On(form.pgList(), "Notes"), On(form.pgList(), "Save"), place);
    // An assertion that ends the test, since boxes[0] is read next. The list is cleared on each
    // round, so a box from the first placement cannot count for the second.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "An entry cannot be placed under itself or under one of its own entries.");
    EXPECT_EQ(Form1Pages(), before);
    // The tree on screen has to stay as it was too, or it would no longer match the table.
    EXPECT_EQ(Find(form.pgList(), "Notes")->Parent(), form.pgList().TopItem(0));
  }
}

// A page that leaves its parent for a place whose number it already has keeps the new link.
TEST_F(OrganiserTest, AnEntryFromAnotherParentIsWrittenEvenWhenItsNumberStays) {
  Viewer(1);
  const std::int64_t city = Page("CityEdit");
  // "Next call" is made the first child so that "Customer name" is the second. The first of its
  // siblings could not be dragged at all.
  Run("UPDATE Contents SET _Link = " + std::to_string(city) + ", _Sort = 1 WHERE _Page = 'NextCallEdit'");
  Run("UPDATE Contents SET _Link = " + std::to_string(city) + ", _Sort = 2 WHERE _Page = 'NameEdit'");
  TwuzOrganiseTreeForm& form = Organiser(1);
  OpenChapter("Pagewell", "Customers screen");
  Find(form.pgList(), "City")->Expand(false);
  Drag(On(form.pgList(), "Customer name"), On(form.pgList(), "Customer list"), kPlaceBelow);
  EXPECT_EQ(menus_shown, 1);
  // "Customer name" had sequence 2 under "City" and gets 2 again below "Customer list". Comparing
  // numbers alone would take it for unchanged and leave the old link in the table.
  EXPECT_EQ(Place(Page("NameEdit")), (OrganiserPlace{Id("Pagewell", "Form1", ""), 2}));
  EXPECT_EQ(Place(Page("CityEdit")), (OrganiserPlace{Id("Pagewell", "Form1", ""), 3}));
}

TEST_F(OrganiserTest, AboveAndBelowAreNotOfferedOnATopItem) {
  TwuzOrganiseTreeForm& form = Organiser(1);
  OpenChapter("Pagewell", "Customers screen");
  const std::int64_t chapter = Id("Pagewell", "Form1", "");
  const auto before = Form1Pages();
  // The top item has no siblings in this list to be placed among. The menu still appears, and the
  // presenter clicks Above although it is disabled, so the unchanged map shows that the click has
  // no effect.
  Drag(On(form.pgList(), "City"), On(form.pgList(), "Customers screen"), kPlaceAbove);
  EXPECT_EQ(menus_shown, 1);
  EXPECT_FALSE(form.Directions().Items(0)->Enabled);
  EXPECT_FALSE(form.Directions().Items(1)->Enabled);
  EXPECT_EQ(Form1Pages(), before);
  // As A Child of the chapter makes the page its last.
  Drag(On(form.pgList(), "City"), On(form.pgList(), "Customers screen"), kPlaceAsChild);
  // The eight other pages plus two make 10.
  EXPECT_EQ(Place(Page("CityEdit")), (OrganiserPlace{chapter, 10}));
}

TEST_F(OrganiserTest, APageDroppedOnChaptersGoesUpALevel) {
  TwuzOrganiseTreeForm& form = Organiser(1);
  OpenChapter("Pagewell", "Customers screen");
  // Onto a chapter: its last child.
  Drag(On(form.pgList(), "City"), On(form.chList(), "Customers screen"));
  // "City" was already under this chapter, so UpALevel counts it among the nine rows and gives 9 +
  // 1 = 10. It leaves pgList all the same, although its link is what it was.
  const std::int64_t chapter = Id("Pagewell", "Form1", "");
  EXPECT_EQ(Place(Page("CityEdit")), (OrganiserPlace{chapter, 10}));
  EXPECT_EQ(Find(form.pgList(), "City"), nullptr);
  // Onto the empty area: the top level, after the two books.
  Drag(On(form.pgList(), "Notes"), Below(form.chList()));
  // Two books stand at link 0, so the count plus one is 3.
  EXPECT_EQ(Place(Page("NotesMemo")), (OrganiserPlace{0, 3}));
  EXPECT_EQ(Find(form.pgList(), "Notes"), nullptr);
}

TEST_F(OrganiserTest, AChapterDroppedOnABookMovesThere) {
  Viewer(2);
  // The chapter is no developer original, so it can move at level 2, and it is second in its book,
  // since a first entry could not be dragged.
  Run("INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) VALUES ('Pagewell', "
      "'Form2', '', 'Orders screen', " + std::to_string(Id("Pagewell", "", "")) + ", 2, FALSE)");
  TwuzOrganiseTreeForm& form = Organiser(2);
  Drag(On(form.bkList(), "Pagewell"), Below(form.chList()));
  Drag(On(form.chList(), "Orders screen"), On(form.bkList(), "Using the manual"));
  const std::int64_t guide = Id("Guide", "", "");
  // The guide had one chapter, so the arrival gets 1 + 1 = 2.
  EXPECT_EQ(Place(Id("Pagewell", "Form2", "")), (OrganiserPlace{guide, 2}));
  EXPECT_EQ(Find(form.chList(), "Orders screen"), nullptr);
  // Off the books nothing moves.
  Drag(On(form.bkList(), "Using the manual"), Below(form.chList()));
  Drag(On(form.chList(), "Orders screen"), Below(form.bkList()));
  // The empty area of the books list gives no new parent, unlike that of chList, where a page goes
  // to the top level.
  EXPECT_EQ(Place(Id("Pagewell", "Form2", "")), (OrganiserPlace{guide, 2}));
}

TEST_F(OrganiserTest, TheStatusBarFollowsTheDrag) {
  TwuzOrganiseTreeForm& form = Organiser(1);
  OpenChapter("Pagewell", "Customers screen");
  EXPECT_EQ(form.StatusBar().PanelText(1), "Dragging");
  EXPECT_EQ(form.StatusBar().PanelText(3), "Over");
  // This panel names the kind of entry last pressed and the top item of its list. The last drag of
  // OpenChapter started in chList, below "Pagewell".
  EXPECT_EQ(form.StatusBar().PanelText(kPanelLevel), "Chapter: Pagewell");
  Press(On(form.pgList(), "City"));
  EXPECT_EQ(form.StatusBar().PanelText(kPanelLevel), "Page: Customers screen");
  EXPECT_TRUE(form.DragAllowed());
  EXPECT_EQ(form.StatusBar().PanelText(kPanelDragged), "City");
  MoveTo(On(form.pgList(), "Notes"));
  EXPECT_EQ(form.TargetItem()->Text(), "Notes");
  EXPECT_EQ(form.StatusBar().PanelText(kPanelTarget), "Notes");
  // Off the items the target goes.
  MoveTo({form.pgList().Left() + 40, form.pgList().Top() + form.pgList().Height() / 2 + 20});
  EXPECT_EQ(form.TargetItem(), nullptr);
  EXPECT_EQ(form.StatusBar().PanelText(kPanelTarget), "");
  // Escape ends the drag with the button still down, so nothing is dropped and no release follows.
  pw::SimulateKey(*active, pw::VK_ESCAPE);
  pw::Application().ProcessMessages();
  EXPECT_FALSE(form.DragAllowed());
  EXPECT_EQ(form.StatusBar().PanelText(kPanelDragged), "");
}

TEST_F(OrganiserTest, ADragNearAnEdgeScrollsTheListALineAtATime) {
  TwuzOrganiseTreeForm& form = Organiser(1);
  // Resized before the first drag, because On and Below work out their points from the lists'
  // bounds at the time of the call.
  form.SetBounds(0, 0, 720, 140);  // pgList shows about half of its ten rows
  OpenChapter("Pagewell", "Customers screen");
  pw::TTreeControl& pages = form.pgList();
  // Ten rows are the chapter and its nine pages. If five of them show, the list can scroll to row
  // 5 at most.
  const int last_top = 10 - pages.RowsShown();
  // The steps below scroll back two lines, which needs room for more than two.
  ASSERT_GT(last_top, 2);
  Press(On(pages, "City"));
  // Right of the texts, where no item is hit.
  const int x = pages.Left() + pages.Width() - 40;
  MoveTo({x, pages.Top() + pages.Height() - 5});
  EXPECT_EQ(pages.TopRow(), 1);
  // Twelve moves are more than ten rows can need, so the list must stop by itself at the end. The
  // y alternates by one pixel to make each call a real move.
  for (int i = 0; i < 12; ++i) MoveTo({x, pages.Top() + pages.Height() - 5 - i % 2});
  EXPECT_EQ(pages.TopRow(), last_top);  // the last row shows, and no further
  MoveTo({x, pages.Top() + 5});
  MoveTo({x, pages.Top() + 6});
  // Two moves near the top edge give two lines back. In the middle of the list, below, moves do
  // not scroll.
  EXPECT_EQ(pages.TopRow(), last_top - 2);
  MoveTo({x, pages.Top() + pages.Height() / 2});
  EXPECT_EQ(pages.TopRow(), last_top - 2);
  Release({x, pages.Top() + pages.Height() / 2});
}

TEST_F(OrganiserTest, RestingOnAnItemExpandsItUntilTheDragEnds) {
  Viewer(1);
  const std::int64_t notes = Page("NotesMemo");
  Run("UPDATE Contents SET _Link = " + std::to_string(notes) + " WHERE _Page = 'NewButton'");
  TwuzOrganiseTreeForm& form = Organiser(1);
  OpenChapter("Pagewell", "Customers screen");
  pw::TTreeNode* item = Find(form.pgList(), "Notes");
  ASSERT_FALSE(item->Expanded());
  Press(On(form.pgList(), "City"));
  MoveTo(On(form.pgList(), "Notes"));
  EXPECT_TRUE(form.NodeExpander().Enabled());
  // One millisecond short of the 500 the timer is set to, so the item must still be closed. The
  // next millisecond opens it.
  clock.Advance(499);
  pw::Application().ProcessMessages();
  EXPECT_FALSE(item->Expanded());
  clock.Advance(1);
  pw::Application().ProcessMessages();
  EXPECT_TRUE(item->Expanded());
  // Italic marks an item that the drag opened. When the drag ends it is collapsed and the mark
  // removed, so the list looks as it did before.
  EXPECT_TRUE(item->Italic());
  EXPECT_FALSE(form.NodeExpander().Enabled());
  // The child shows and takes the drop.
  placement = kPlaceBelow;
  MoveTo(On(form.pgList(), "New customer"));
  Release(On(form.pgList(), "New customer"));
  // "New customer" is the only child of "Notes", so below it is position 2. Its own old sequence
  // of 7 plays no part in that.
  EXPECT_EQ(Place(Page("CityEdit")), (OrganiserPlace{notes, 2}));
  EXPECT_FALSE(item->Expanded());
  EXPECT_FALSE(item->Italic());
}

TEST_F(OrganiserTest, ExpandAndCollapseActOnTheListWithTheFocus) {
  Viewer(1);
  const std::int64_t notes = Page("NotesMemo");
  Run("UPDATE Contents SET _Link = " + std::to_string(notes) + " WHERE _Page = 'NewButton'");
  TwuzOrganiseTreeForm& form = Organiser(1);
  OpenChapter("Pagewell", "Customers screen");
  // One menu serves the lists, and its two items act on the list that has the focus. After
  // OpenChapter that is chList, where the last press was made.
  pw::TPopupMenu& menu = form.pgPopup();
  ASSERT_EQ(menu.ItemCount(), 2);
  EXPECT_EQ(menu.Items(0)->Caption, "Expand");
  EXPECT_EQ(menu.Items(1)->Caption, "Collapse");
  // chList has the focus: the books list is left as it is.
  menu.Items(1)->Click();
  EXPECT_FALSE(form.chList().TopItem(0)->Expanded());
  EXPECT_TRUE(form.bkList().TopItem(0)->Expanded());
  const pw::TPoint at = On(form.pgList(), "City");
  pw::SimulateClick(*active, at.X, at.Y);
  pw::Application().ProcessMessages();
  EXPECT_TRUE(form.pgList().Focused());
  // The whole list is expanded, not just the item clicked: "Notes" opens although the click was on
  // "City".
  menu.Items(0)->Click();
  EXPECT_TRUE(Find(form.pgList(), "Notes")->Expanded());
  menu.Items(1)->Click();
  EXPECT_FALSE(Find(form.pgList(), "Notes")->Expanded());
  EXPECT_FALSE(form.pgList().TopItem(0)->Expanded());
}

// Titles and codes reach the lists as they are and the moves write numbers only.
TEST_F(OrganiserTest, TitlesStayValues) {
  Viewer(1);
  const std::string title = "It's'); DELETE FROM Contents; --";
  // The title holds quotes and SQL text, and the code holds :_Link, the name of a parameter in the
  // lists' own queries. Either would upset a statement that was put together from the values.
  viewer->Store().Execute("UPDATE Contents SET _Title = :T, _Page = :P WHERE _Page = 'CityEdit'",
                          {{"T", title}, {"P", "C'ity :_Link"}});
  const std::size_t rows = Rows("SELECT _ID FROM Contents").size();
  TwuzOrganiseTreeForm& form = Organiser(1);
  OpenChapter("Pagewell", "Customers screen");
  ASSERT_NE(Find(form.pgList(), title), nullptr);
  EXPECT_EQ(Find(form.pgList(), title)->ColumnText(2), "C'ity :_Link");
  // The first drag moves among siblings and uses Updater, the second drops on a chapter and uses
  // UpALevel, so both statements run with these values in the table.
  Drag(On(form.pgList(), title), On(form.pgList(), "Customer list"), kPlaceAbove);
  Drag(On(form.pgList(), "Customer name"), On(form.chList(), "Customers screen"));
  EXPECT_EQ(Rows("SELECT _ID FROM Contents").size(), rows);
  const std::int64_t id = Id("Pagewell", "Form1", "C'ity :_Link");
  EXPECT_EQ(Place(id), (OrganiserPlace{Id("Pagewell", "Form1", ""), 1}));
  EXPECT_EQ(Rows("SELECT _Title FROM Contents WHERE _ID = " + std::to_string(id))[0].Text("_Title"), title);
}

TEST_F(OrganiserTest, TheIndicatorsShowFixedAndMovableEntries) {
  TwuzOrganiseTreeForm& form = Organiser(2);
  OpenChapter("Using the manual", "Basics");
  // Painted now, because the checks below read pixels from the back buffer.
  form.PaintInvalid();
  pw::TTreeControl& books = form.bkList();
  // Gives a point ten pixels in from the right edge of the client area, where the indicator is
  // drawn, and nine below the top of the row: four from On and five more.
  const auto cell = [&](pw::TTreeControl& list, const std::string& text) {
    const pw::TPoint row = On(list, text);
    return pw::TPoint{list.Left() + list.ClientWidth() - 10, row.Y + 5};
  };
  // The developer's book carries the red lock, the company's book the green handle.
  const pw::TPoint fixed = cell(books, "Pagewell");
  const pw::TPoint movable = cell(books, "Using the manual");
  const auto lock = static_cast<std::uint32_t>(form.BackBuffer().Pixel(fixed.X, fixed.Y + 2));
  const auto handle = static_cast<std::uint32_t>(form.BackBuffer().Pixel(movable.X, movable.Y));
  // The low byte is red, so 0x0000C0 is a dark red. The mask drops the top byte, which is not part
  // of the colour.
  EXPECT_EQ(lock & 0xFFFFFF, 0x0000C0u) << std::hex << lock;
  // Any plain green of at least half strength passes: 0x00A000 has no red or blue and a green of
  // 0xA0.
  EXPECT_EQ(handle & 0xFF00FF, 0u) << std::hex << handle;
  EXPECT_GE((handle >> 8) & 0xFF, 0x80u) << std::hex << handle;
}

// Change Page Order in the viewer: the organiser on the viewer's database, and afterwards the
// contents tree in the order the organiser left.
TEST_F(OrganiserTest, TheViewersTreeShowsTheNewOrderOnceTheOrganiserCloses) {
  TqexWUZVForm& form = Viewer(1);
  // Puts the selection on the page that will move, so that the end of the test can show it is
  // still selected in the new order.
  form.GoToContext("Pagewell", "Form1", "CityEdit");
  ASSERT_NE(form.ToC().Selected(), nullptr);
  ASSERT_EQ(form.ToC().Selected()->Text(), "City");
  // Runs in place of the modal loop, while the menu click is still in progress. The organiser
  // belongs to the viewer here, so active is pointed at it by hand and the fixture's own organiser
  // stays empty.
  const pw::TDialogHandler previous = pw::SetDialogHandler([this](pw::TCustomForm& shown) {
    auto* dialog = dynamic_cast<TwuzOrganiseTreeForm*>(&shown);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->EditLevel(), 1);
    active = dialog;
    OpenChapter("Pagewell", "Customers screen");
    Drag(On(dialog->pgList(), "City"), On(dialog->pgList(), "Customer list"), kPlaceAbove);
    // Cleared before the handler returns, since the dialog may not outlive the menu click and the
    // pointer would be left dangling.
    active = nullptr;
    dialog->SetModalResult(pw::mrOk);
  });
  form.MenuItem("ChangePageOrder1")->Click();
  pw::SetDialogHandler(previous);
  // Asked for again and not kept from before the dialog, because the nodes of a reloaded tree need
  // not be the same objects.
  pw::TTreeNode* selected = form.ToC().Selected();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->Text(), "City");
  EXPECT_EQ(Texts(*selected->Parent()),
            (std::vector<std::string>{"City", "Customer list", "Customer name", "Next call", "Active customer",
                                      "Notes", "New customer", "Save", "Delete customer"}));
}

}  // namespace
}  // namespace wuz
