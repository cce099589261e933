// Editing a page in the viewer: edit mode opens only where the edit level allows the version
// button that is down, Post writes the page as the version of that button (inserting the row
// the first time, editing it after), Cancel brings back the stored page and writes nothing,
// and a page posted in one viewer is read back by a new viewer on a new session.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/buttons.h"
#include "dbengine/session/engine_component.h"
#include "manual/sample_manual.h"
#include "manual/viewer_form.h"
#include "platform/packs/tree_control.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/menus.h"
#include "richtext/editor/rich_text.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/manual/viewer_test_support.h"

namespace wuz {
namespace {

using testing::PageText;
using testing::ViewerManual;

// Types the text into the page as keys would.
void Type(TqexWUZVForm& viewer, const std::string& text) {
  for (char c : text) {
    char key = c;
    viewer.ViewPage().KeyPress(key);
  }
}

void CtrlE(TqexWUZVForm& viewer) {
  std::uint16_t key = 'E';
  viewer.FormKeyDown(nullptr, key, pw::TShiftState{pw::TShiftStateItem::ssCtrl});
}

qex::TqexButton& VersionButton(TqexWUZVForm& viewer, int version) {
  return version == 1 ? viewer.showAppHelp() : version == 2 ? viewer.showCpyHelp() : viewer.showMyHelp();
}

bool Writes(const std::vector<std::string>& statements) {
  for (const std::string& s : statements)
    if (s.rfind("UPDATE", 0) == 0 || s.rfind("INSERT", 0) == 0) return true;
  return false;
}

class PageEditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    book = m.Entry("b", "", "", "Book", 0, 1);
    page = m.Entry("b", "", "p", "Page", book, 1);
    m.Version(page, "!", "developer words");
  }
  // A viewer at the page with the version button pressed, in edit mode.
  TqexWUZVForm& Editing(int version, std::int32_t level = 1) {
    TqexWUZVForm& viewer = m.Viewer(level);
    viewer.GoToContext("b", "", "p");
    VersionButton(viewer, version).Click();
    CtrlE(viewer);
    return viewer;
  }
  std::vector<std::string> Versions() {
    return m.Select("SELECT _fkUser FROM Documents WHERE _fkContents = " + std::to_string(page) + " ORDER BY _fkUser");
  }
  ViewerManual m;
  std::int64_t book = 0, page = 0;
};

TEST_F(PageEditingTest, EditModeMakesThePageWritableAndShowsTheEditToolbars) {
  TqexWUZVForm& viewer = m.Viewer(1);
  viewer.GoToContext("b", "", "p");
  viewer.showAppHelp().Click();
  viewer.ShowNavigator1Click(nullptr);
  EXPECT_TRUE(viewer.ViewPage().GetReadonly());
  EXPECT_FALSE(viewer.EditButtons().Visible());
  Type(viewer, "x");  // a read-only page takes no typing
  EXPECT_EQ(PageText(viewer), "developer words");
  EXPECT_FALSE(viewer.PageModified());

  CtrlE(viewer);
  EXPECT_TRUE(viewer.EditMode());
  EXPECT_TRUE(viewer.MenuItem("EditPage1")->Checked);
  EXPECT_FALSE(viewer.ViewPage().GetReadonly());
  EXPECT_TRUE(viewer.ViewPage().SpellAsYouGo);
  EXPECT_TRUE(viewer.EditButtons().Visible());
  EXPECT_FALSE(viewer.ButtonRow().Visible());
  EXPECT_FALSE(viewer.ToC().Parent()->Visible());
  EXPECT_FALSE(viewer.MenuItem("ShowNavigator1")->Checked);
  Type(viewer, "new ");
  EXPECT_EQ(PageText(viewer), "new developer words");
  EXPECT_TRUE(viewer.PageModified());
  EXPECT_TRUE(viewer.ViewPage().GetModified());
  // The post button ends 2 pixels from the right edge of the toolbars.
  EXPECT_EQ(viewer.PostEdits().Parent()->Left() + viewer.PostEdits().Parent()->Width(),
            viewer.EditButtons().Width() - 2);

  viewer.PostEdits().Click();
  EXPECT_FALSE(viewer.EditMode());
  EXPECT_TRUE(viewer.ViewPage().GetReadonly());
  EXPECT_FALSE(viewer.ViewPage().SpellAsYouGo);
  EXPECT_FALSE(viewer.EditButtons().Visible());
  EXPECT_TRUE(viewer.ButtonRow().Visible());
  EXPECT_FALSE(viewer.PageModified());
}

// Edit mode follows the Advanced menu: at level 3 only the personal version is editable.
TEST_F(PageEditingTest, CtrlEOpensEditModeOnlyWhereTheEditLevelAllowsTheVersion) {
  struct Case {
    std::int32_t level;
    int version;
    bool editable;
  } cases[] = {
      {1, 1, true}, {2, 1, false}, {2, 2, true}, {2, 3, true}, {3, 2, false}, {3, 3, true}, {0, 1, false},
  };
  for (const Case& c : cases) {
    TqexWUZVForm& viewer = Editing(c.version, c.level);
    EXPECT_EQ(viewer.EditMode(), c.editable) << c.level << " " << c.version;
    EXPECT_EQ(viewer.ViewPage().GetReadonly(), !c.editable) << c.level << " " << c.version;
  }
}

// A viewer just set up shows the developer's version: before any button is clicked or the
// Actions menu opened, Ctrl+E edits it only where the level allows that version.
TEST_F(PageEditingTest, CtrlEStraightAfterSetUpFollowsTheLevelForTheDevelopersVersion) {
  for (const std::int32_t level : {0, 1, 2, 3}) {
    TqexWUZVForm& viewer = m.Viewer(level);
    viewer.GoToContext("b", "", "p");
    ASSERT_TRUE(viewer.showAppHelp().Down());
    CtrlE(viewer);
    EXPECT_EQ(viewer.EditMode(), level == 1) << level;
  }
}

// The version written is the one whose button is down, keyed as the manual keys versions.
TEST_F(PageEditingTest, PostWritesTheVersionOfTheButtonThatIsDown) {
  struct Case {
    int version;
    std::string user;
    std::string key;
  } cases[] = {
      {2, "Ann", "&"},
      {3, "Ann", "Ann"},
      {3, "O'Brien", "O'Brien"},  // a quote in the user's name is a value, not SQL
  };
  for (const Case& c : cases) {
    m.Run("DELETE FROM Documents WHERE _fkUser <> '!'");
    TqexWUZVForm& viewer = m.Viewer(1);
    viewer.ViewerUser = c.user;
    viewer.GoToContext("b", "", "p");
    VersionButton(viewer, c.version).Click();
    EXPECT_EQ(PageText(viewer), "developer words");  // shown as the fallback
    CtrlE(viewer);
    Type(viewer, c.key + " ");
    viewer.PostEdits().Click();
    EXPECT_EQ(m.Select("SELECT COUNT(*) FROM Documents WHERE _fkUser = " + ViewerManual::Quoted(c.key)),
              std::vector<std::string>{"1"})
        << c.key;
    // The developer's page is untouched and the new version is shown.
    EXPECT_EQ(m.Select("SELECT _Document FROM Documents WHERE _fkUser = '!'"),
              std::vector<std::string>{"developer words"});
    EXPECT_EQ(PageText(viewer), c.key + " developer words");
    EXPECT_FALSE(viewer.CaptionStruck(c.version));
    EXPECT_TRUE(VersionButton(viewer, c.version).Down());
  }
}

TEST_F(PageEditingTest, PostStoresTheEditorsOwnFormAndASecondPostEditsTheSameRow) {
  TqexWUZVForm& viewer = Editing(3);
  Type(viewer, "first ");
  viewer.PostEdits().Click();
  EXPECT_EQ(Versions(), (std::vector<std::string>{"!", "Ann"}));
  const std::vector<std::string> stored =
      m.Select("SELECT _Document FROM Documents WHERE _fkUser = 'Ann'");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].rfind("<!Scrivlo_Format", 0), 0u) << stored[0];

  CtrlE(viewer);
  ASSERT_TRUE(viewer.EditMode());
  viewer.ViewPage().SetCPPosition(0);
  Type(viewer, "second ");
  m.statements.clear();
  viewer.PostEdits().Click();
  EXPECT_EQ(Versions(), (std::vector<std::string>{"!", "Ann"}));
  bool updated = false;
  for (const std::string& s : m.statements) updated |= s.rfind("UPDATE Documents", 0) == 0;
  EXPECT_TRUE(updated);
  EXPECT_EQ(PageText(viewer), "second first developer words");
}

TEST_F(PageEditingTest, CancelBringsBackTheVersionShownAndWritesNothing) {
  m.Version(page, "&", "company words");
  TqexWUZVForm& viewer = Editing(2);
  ASSERT_TRUE(viewer.EditMode());
  Type(viewer, "lost ");
  EXPECT_EQ(PageText(viewer), "lost company words");
  m.statements.clear();
  viewer.CancelEdits().Click();
  EXPECT_FALSE(viewer.EditMode());
  EXPECT_TRUE(viewer.ViewPage().GetReadonly());
  EXPECT_EQ(PageText(viewer), "company words");
  EXPECT_EQ(viewer.ViewPage().GetCPPosition(), 0);
  EXPECT_FALSE(Writes(m.statements));
  EXPECT_EQ(m.Select("SELECT _Document FROM Documents WHERE _fkUser = '&'"), std::vector<std::string>{"company words"});
}

// With nothing selected in the tree there is no entry to post for: the edits stay.
TEST_F(PageEditingTest, PostWithoutASelectedEntryIsRefusedAndKeepsTheEdits) {
  TqexWUZVForm& viewer = Editing(1);
  Type(viewer, "kept ");
  pw::TNotifyEvent handler = std::move(viewer.ToC().OnAfterSelectionChange);
  viewer.ToC().OnAfterSelectionChange = nullptr;  // as after Display all help items
  viewer.ToC().SetSelected(nullptr);
  viewer.ToC().OnAfterSelectionChange = std::move(handler);
  m.statements.clear();
  m.questions.clear();
  viewer.PostEdits().Click();
  EXPECT_EQ(m.questions.size(), 1u);
  EXPECT_TRUE(viewer.EditMode());
  EXPECT_FALSE(viewer.ViewPage().GetReadonly());
  EXPECT_EQ(PageText(viewer), "kept developer words");
  EXPECT_FALSE(Writes(m.statements));
}

TEST_F(PageEditingTest, LeavingEditModeUnchecksShowLinks) {
  TqexWUZVForm& viewer = Editing(1);
  viewer.ShowLinksClick(nullptr);
  EXPECT_TRUE(viewer.MenuItem("ShowLinks1")->Checked);
  viewer.CancelEdits().Click();
  EXPECT_FALSE(viewer.MenuItem("ShowLinks1")->Checked);
  EXPECT_FALSE(viewer.MenuItem("DontBreakTableRows1")->Checked);
}

// The program's road: the sample manual made by the builder, a viewer on its own session
// edits a page, everything goes, and a new viewer on a new session finds the typed words.
class PageEditingRestartTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    kvn::TKVNEngine::Instance().SetActive(false);
    kvn::TKVNEngine::Instance().SetDefaults();
  }
  static void Restart() {
    Reset();
    kvn::TKVNEngine::Instance().SetUseLocalSessionEngineSettings(true);
  }
  kvn::testing::TempFolder folder;
};

TEST_F(PageEditingRestartTest, APostedPageSurvivesARestart) {
  const std::string manual = (std::filesystem::path(folder.Path()) / "manual").string();
  BuildManual(manual, ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql"));
  {
    Restart();
    TqexWUZVForm viewer(nullptr);
    viewer.ViewerUser = "Ann";
    viewer.SetupManual(manual, "", 1, "YYY");
    viewer.GoToContext("Pagewell", "Form1", "");
    ASSERT_EQ(PageText(viewer).rfind("Customers screen", 0), 0u) << PageText(viewer);
    viewer.showAppHelp().Click();
    CtrlE(viewer);
    ASSERT_TRUE(viewer.EditMode());
    Type(viewer, "Edited in place. ");
    viewer.PostEdits().Click();
    EXPECT_FALSE(viewer.EditMode());
  }
  Restart();
  TqexWUZVForm viewer(nullptr);
  viewer.ViewerUser = "Ann";
  viewer.SetupManual(manual, "", 1, "YYY");
  viewer.GoToContext("Pagewell", "Form1", "");
  const std::string text = PageText(viewer);
  EXPECT_EQ(text.rfind("Edited in place. Customers screen", 0), 0u) << text;
  EXPECT_NE(text.find("The buttons along the top"), std::string::npos) << text;
}

}  // namespace
}  // namespace wuz
