// The help invoker on the headless backend: F1 and help requests on the host screen, the
// context they gather (book, the active form, the control under the pointer), the host's
// rewrite of it, the one viewer they open, and the requests that must not open it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/host_form.h"
#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "manual/help_invoker.h"
#include "manual/viewer_form.h"
#include "platform/gfx/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/edit.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/input_simulator.h"
#include "platform/packs/string_grid.h"
#include "platform/ui/message_box.h"
#include "manual/sample_manual.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/manual/viewer_test_support.h"

namespace wuz {
namespace {

constexpr char kNoManual[] = "Unable to find the Pagewell. Please contact the system administrator.";

// The program's sample manual, made once for this test program in a folder of its own.
std::string SampleManualFolder() {
  static kvn::testing::TempFolder folder;
  static const std::string manual = [] {
    const std::string path = folder.Path() + "/manual";
    BuildManual(path, ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql"));
    return path;
  }();
  return manual;
}

class InvokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pw::Application().SetClock(&clock_);
    pw::Application().ResetTerminated();
    previousBox_ = pw::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return pw::IDNO;
    });
    host = std::make_unique<pagewell::TForm1>(nullptr);
    host->EndLoading();
    host->Show();
    pw::Application().ProcessMessages();
    invoker = host->Helper;
  }
  void TearDown() override {
    host.reset();
    pw::Application().ProcessMessages();
    pw::SetMessageBoxHandler(previousBox_);
    pw::Application().SetClock(nullptr);
  }
  // The invoker reads the sample manual from a folder of its own.
  void UseSampleManual() { invoker->SetOLMDir(SampleManualFolder()); }
  // The pointer to a point of a control (its middle by default), then F1 to the focused
  // control.
  void PressF1Over(const pw::TControl& control, pw::TPoint at = {-1, -1}) {
    if (at.X < 0) at = {control.Width() / 2, control.Height() / 2};
    const pw::TPoint p = host->ScreenToClient(control.ClientToScreen(at));
    pw::SimulateMouseMove(*host, p.X, p.Y);
    pw::SimulateKey(*host, pw::VK_F1);
    pw::Application().ProcessMessages();
  }
  // The code of the entry the viewer shows: its last path row.
  std::string ShownPage() const {
    return testing::WantedField(*invoker->Viewer(), 3, "_Page");
  }

  pw::TManualClock clock_;
  pw::TMessageBoxHandler previousBox_;
  std::unique_ptr<pagewell::TForm1> host;
  TwuzInvoker* invoker = nullptr;
  std::vector<std::string> boxes;
};

TEST_F(InvokerTest, HostSetsTheManualFolderBesideTheProgram) {
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(invoker->OLMDir(), exe.parent_path().string() + "/manual");
  EXPECT_EQ(invoker->Owner(), host.get());
}

TEST_F(InvokerTest, ConstructionGivesThePropertiesTheirInitialValues) {
  TwuzInvoker fresh(nullptr);
  EXPECT_EQ(fresh.VisibleButtons(), "YYY");
  EXPECT_EQ(fresh.EditLevel(), -1);
  EXPECT_FALSE(fresh.Enabled());
  EXPECT_EQ(fresh.Book(), "");
  EXPECT_EQ(fresh.OLMDir(), "");
  EXPECT_EQ(fresh.OLMCaption(), "");
  EXPECT_EQ(fresh.Speller(), nullptr);
}

TEST_F(InvokerTest, F1OnAHostControlOpensOneViewerAtThatControlsEntry) {
  UseSampleManual();
  PressF1Over(*host->NameEdit);
  TqexWUZVForm* viewer = invoker->Viewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->Visible());
  EXPECT_EQ(viewer->Caption(), "On-Line Manual");
  EXPECT_EQ(ShownPage(), "NameEdit");
  EXPECT_EQ(testing::WantedField(*viewer, 1, "_Book"), invoker->Book());
  EXPECT_TRUE(boxes.empty());

  // A second press reuses the viewer as it was set up, and goes to the new control's entry.
  const std::int32_t level = viewer->EditLevel();
  invoker->SetEditLevel(level == 1 ? 3 : 1);
  host->Show();
  PressF1Over(*host->SaveButton);
  EXPECT_EQ(invoker->Viewer(), viewer);
  EXPECT_EQ(viewer->EditLevel(), level);
  EXPECT_EQ(invoker->ComponentCount(), 1);
  EXPECT_EQ(ShownPage(), "SaveButton");
  EXPECT_TRUE(viewer->Visible());
}

// The viewer opens beside the host's window and within the screen, not at its corner; where
// the two do not fit side by side it covers as little of the host as the screen allows.
TEST(PlaceBesideTest, TheViewerOpensBesideTheHostWithinTheScreen) {
  const pw::TRect screen = pw::Rect(0, 0, 1280, 1024);
  struct Case {
    pw::TRect host;
    int width, height;
    pw::TRect placed;
  };
  const std::vector<Case> cases = {
      {pw::Bounds(10, 20, 300, 200), 900, 640, pw::Bounds(318, 20, 900, 640)},     // to the right
      {pw::Bounds(900, 50, 300, 200), 600, 400, pw::Bounds(292, 50, 600, 400)},    // no room right: left
      {pw::Bounds(300, 900, 600, 100), 900, 640, pw::Bounds(380, 252, 900, 640)},  // neither side: above
      // The program's host screen beside a 900-pixel viewer: the viewer goes to the screen's
      // right and bottom edges, over no more than the host's bottom-right corner.
      {pw::Bounds(10, 10, 620, 420), 900, 640, pw::Bounds(380, 384, 900, 640)},
      {pw::Bounds(0, 0, 1280, 1024), 900, 640, pw::Bounds(380, 0, 900, 640)},  // the host fills the screen
      {pw::Bounds(0, 0, 0, 0), 900, 640, pw::Bounds(8, 0, 900, 640)},              // no host
      {pw::Bounds(10, 20, 300, 200), 2000, 1400, pw::Bounds(0, 0, 1280, 1024)},    // larger than the screen
  };
  for (const Case& c : cases) {
    const pw::TRect placed = PlaceBeside(c.host, c.width, c.height, screen);
    EXPECT_EQ(placed, c.placed) << c.host.Left << "," << c.host.Top;
    EXPECT_EQ(placed.Intersect(screen), placed);
  }
  // No place on the screen covers less of the host than the one chosen.
  const pw::TRect host = pw::Bounds(10, 10, 620, 420);
  const auto covered = [&](const pw::TRect& r) {
    const pw::TRect both = r.Intersect(host);
    return both.IsEmpty() ? 0 : both.Width() * both.Height();
  };
  const int chosen = covered(PlaceBeside(host, 900, 640, screen));
  for (int left = 0; left <= 1280 - 900; left += 20)
    for (int top = 0; top <= 1024 - 640; top += 16) EXPECT_LE(chosen, covered(pw::Bounds(left, top, 900, 640)));
}

TEST_F(InvokerTest, TheViewerFirstOpensBesideTheHost) {
  UseSampleManual();
  host->SetBounds(40, 60, 320, 240);
  PressF1Over(*host->NameEdit);
  TqexWUZVForm* viewer = invoker->Viewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->Left(), host->Left() + host->Width() + 8);
  EXPECT_EQ(viewer->Top(), host->Top());
}

// The viewer closed with Esc is no longer the active form: F1 on the host screen then takes the
// host's chapter, and no entry is offered for creation.
TEST_F(InvokerTest, AfterTheViewerIsClosedF1TakesTheContextOfTheHostScreen) {
  UseSampleManual();
  invoker->SetEditLevel(2);  // the level that offers to create missing entries
  pw::Application().SetMainForm(host.get());
  PressF1Over(*host->CustomerGrid);
  TqexWUZVForm* viewer = invoker->Viewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(pw::Application().ActiveForm(), viewer);
  pw::SimulateKey(*viewer, pw::VK_ESCAPE);
  pw::Application().ProcessMessages();
  EXPECT_FALSE(viewer->Visible());
  EXPECT_EQ(pw::Application().ActiveForm(), host.get()) << "the activation went back to the host screen";
  PressF1Over(*host->NameEdit);
  EXPECT_TRUE(viewer->Visible());
  EXPECT_EQ(testing::WantedField(*viewer, 3, "_Chapter"), "Form1");
  EXPECT_EQ(ShownPage(), "NameEdit");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  pw::Application().SetMainForm(nullptr);
}

// F1 goes with the window that has the keyboard, even where the program's idea of the active
// form lags behind it.
TEST_F(InvokerTest, F1TakesTheChapterOfTheFormWhoseWindowHasTheKeyboard) {
  UseSampleManual();
  PressF1Over(*host->NameEdit);
  TqexWUZVForm* viewer = invoker->Viewer();
  ASSERT_NE(viewer, nullptr);
  viewer->Activate(true);
  PressF1Over(*host->SaveButton);
  EXPECT_EQ(testing::WantedField(*viewer, 3, "_Chapter"), "Form1");
}

TEST_F(InvokerTest, F1IsSwallowedOnlyWhenTheViewerOpens) {
  std::vector<std::uint16_t> keys;
  host->NameEdit->OnKeyDown = [&](pw::TObject*, std::uint16_t& key, pw::TShiftState) { keys.push_back(key); };
  host->SetActiveControl(host->NameEdit);
  invoker->SetEnabled(false);
  UseSampleManual();
  PressF1Over(*host->NameEdit);
  EXPECT_EQ(invoker->Viewer(), nullptr);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(keys, std::vector<std::uint16_t>{pw::VK_F1}) << "a disabled invoker passes F1 on";

  invoker->SetEnabled(true);
  keys.clear();
  PressF1Over(*host->NameEdit);
  ASSERT_NE(invoker->Viewer(), nullptr);
  EXPECT_TRUE(keys.empty()) << "the viewer took the key";
}

TEST_F(InvokerTest, AMissingManualGivesTheMessageAndPassesTheKeyOn) {
  const std::filesystem::path empty = std::filesystem::path(SampleManualFolder()).parent_path() / "empty-manual";
  std::filesystem::create_directories(empty / "KVNConfig.KVNCfg");  // a folder of that name is no file
  const std::string cases[] = {"", "/nonexistent/manual", (empty / "").string(), empty.string()};
  for (const std::string& folder : cases) {
    boxes.clear();
    invoker->SetOLMDir(folder);
    PressF1Over(*host->CustomerGrid);
    EXPECT_EQ(boxes, std::vector<std::string>{kNoManual}) << "folder \"" << folder << "\"";
    EXPECT_EQ(invoker->Viewer(), nullptr);
  }
  // The next request tries again.
  boxes.clear();
  UseSampleManual();
  PressF1Over(*host->CustomerGrid);
  EXPECT_TRUE(boxes.empty());
  ASSERT_NE(invoker->Viewer(), nullptr);
  EXPECT_EQ(ShownPage(), "CustomerGrid");
}

TEST_F(InvokerTest, SpecialProcessingSeesAndRewritesTheContext) {
  UseSampleManual();
  host->SetActiveControl(host->CityEdit);
  struct Seen {
    const pw::TCustomForm* form = nullptr;
    const pw::TWinControl* control = nullptr;
    std::string book, chapter, page, user;
  } seen;
  invoker->SpecialProcessing = [&](pw::TObject* sender, const pw::TCustomForm* form, const pw::TWinControl* control,
                                   std::string& book, std::string& chapter, std::string& page, std::string& user) {
    EXPECT_EQ(sender, invoker);
    seen = {form, control, book, chapter, page, user};
    page = "SaveButton";
  };
  PressF1Over(*host->CustomerGrid);
  EXPECT_EQ(seen.form, host.get());
  EXPECT_EQ(seen.control, host->CityEdit);
  EXPECT_EQ(seen.book, invoker->Book());
  EXPECT_EQ(seen.chapter, host->Name());
  EXPECT_EQ(seen.page, "CustomerGrid");
  EXPECT_EQ(seen.user, invoker->User());
  ASSERT_NE(invoker->Viewer(), nullptr);
  EXPECT_EQ(ShownPage(), "SaveButton");

  // Emptied chapter and page: the book's own entry.
  invoker->SpecialProcessing = [](pw::TObject*, const pw::TCustomForm*, const pw::TWinControl*, std::string&,
                                  std::string& chapter, std::string& page, std::string&) {
    chapter.clear();
    page.clear();
  };
  host->Show();
  PressF1Over(*host->CustomerGrid);
  ASSERT_GT(testing::WantedCount(*invoker->Viewer()), 0);
  EXPECT_EQ(testing::WantedField(*invoker->Viewer(), 3, "_Chapter"), "");
  EXPECT_EQ(ShownPage(), "");
}

// Where the page code comes from: the windowed control under the pointer, its owner's name
// when it has none, nothing at all outside the program's windows.
TEST_F(InvokerTest, ThePageIsTheControlUnderThePointer) {
  UseSampleManual();
  auto* unnamed = new pw::TPanel(host.get());
  unnamed->SetParent(host->DetailPanel);
  unnamed->SetBounds(240, 76, 64, 24);  // right of the date box
  std::string page;
  invoker->SpecialProcessing = [&](pw::TObject*, const pw::TCustomForm*, const pw::TWinControl*, std::string&,
                                   std::string&, std::string& p, std::string&) { page = p; };
  struct Case {
    const pw::TControl* over;
    pw::TPoint at;
    std::string expected;
  };
  const Case cases[] = {
      {host->NotesMemo, {-1, -1}, "NotesMemo"},
      {host->ActiveCheck, {-1, -1}, "ActiveCheck"},
      {host->DetailPanel, {250, 120}, "DetailPanel"},  // between its children
      {unnamed, {-1, -1}, host->Name()},
  };
  for (const Case& c : cases) {
    PressF1Over(*c.over, c.at);
    EXPECT_EQ(page, c.expected);
    host->Show();
  }
  // The pointer away from every window of the program.
  invoker->Viewer()->Hide();
  pw::Application().SetCursorPos({host->Left() + host->Width() + 50, host->Top() + 10});
  pw::SimulateKey(*host, pw::VK_F1);
  pw::Application().ProcessMessages();
  EXPECT_EQ(page, "");
  ASSERT_NE(invoker->Viewer(), nullptr);
  EXPECT_TRUE(invoker->Viewer()->Visible()) << "book and chapter still lead to the viewer";
}

TEST_F(InvokerTest, AHelpRequestBehavesLikeF1) {
  UseSampleManual();
  invoker->SetEnabled(false);
  EXPECT_TRUE(pw::Application().HelpContext(12));
  EXPECT_EQ(invoker->Viewer(), nullptr);

  invoker->SetEnabled(true);
  const pw::TPoint p = host->CustomerGrid->ClientToScreen({20, 20});
  pw::Application().SetCursorPos(p);
  bool callHelp = true;
  EXPECT_TRUE(invoker->HandleAppHelp(pw::HELP_CONTEXT, 12, callHelp));
  EXPECT_FALSE(callHelp);
  ASSERT_NE(invoker->Viewer(), nullptr);
  EXPECT_EQ(ShownPage(), "CustomerGrid");
  host->Show();
  pw::Application().SetCursorPos(host->SaveButton->ClientToScreen({5, 5}));
  EXPECT_TRUE(pw::Application().HelpKeyword("Saving"));
  EXPECT_EQ(ShownPage(), "SaveButton");
}

// The viewer's row of buttons is drawn: each version button's area of the window's picture
// holds more than the plain colour of the panel beneath it.
TEST_F(InvokerTest, TheOpenedViewerPaintsItsButtons) {
  UseSampleManual();
  PressF1Over(*host->NameEdit);
  TqexWUZVForm* viewer = invoker->Viewer();
  ASSERT_NE(viewer, nullptr);
  pw::TBitmap picture;
  viewer->PaintTo(picture);
  for (const qex::TqexButton* button : {&viewer->showAppHelp(), &viewer->showCpyHelp(), &viewer->showMyHelp()}) {
    ASSERT_TRUE(button->Visible());
    const pw::TPoint origin = viewer->ScreenToClient(button->ClientToScreen({0, 0}));
    std::set<pw::TColor> colours;
    for (int y = 0; y < button->Height(); ++y)
      for (int x = 0; x < button->Width(); ++x) colours.insert(picture.Pixel(origin.X + x, origin.Y + y));
    EXPECT_GT(colours.size(), 2u) << button->Name() << " is not drawn";
  }
}

// "!" and "&" are the keys of the developer's and the company's versions.
TEST_F(InvokerTest, ReservedUserNamesAreRefused) {
  UseSampleManual();
  for (const std::string user : {"!", "&", "& "}) {
    boxes.clear();
    invoker->SetUser(user);
    PressF1Over(*host->NameEdit);
    EXPECT_EQ(invoker->Viewer(), nullptr) << user;
    ASSERT_EQ(boxes.size(), 1u) << user;
    EXPECT_NE(boxes[0].find("reserved"), std::string::npos);
  }
  // Through the host's rewrite as well.
  invoker->SetUser("anna");
  invoker->SpecialProcessing = [](pw::TObject*, const pw::TCustomForm*, const pw::TWinControl*, std::string&,
                                  std::string&, std::string&, std::string& user) { user = "&"; };
  PressF1Over(*host->NameEdit);
  EXPECT_EQ(invoker->Viewer(), nullptr);

  invoker->SpecialProcessing = nullptr;
  boxes.clear();
  PressF1Over(*host->NameEdit);
  ASSERT_NE(invoker->Viewer(), nullptr);
  EXPECT_EQ(invoker->Viewer()->ViewerUser, "anna");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(InvokerTest, ADestroyedInvokerGivesBackTheApplicationsHandlers) {
  EXPECT_TRUE(pw::Application().OnMessage);
  EXPECT_TRUE(pw::Application().OnHelp);
  host.reset();
  EXPECT_FALSE(pw::Application().OnMessage);
  EXPECT_FALSE(pw::Application().OnHelp);
  EXPECT_FALSE(pw::Application().HelpContext(1));

  // A handler that somebody installed after an invoker stays when the invoker goes.
  auto other = std::make_unique<TwuzInvoker>(nullptr);
  other->EndLoading();
  bool mine = false;
  pw::Application().OnMessage = [&](pw::TMsg&, bool&) { mine = true; };
  other.reset();
  ASSERT_TRUE(pw::Application().OnMessage);
  EXPECT_FALSE(pw::Application().OnHelp);
  pw::TMsg msg;
  bool handled = false;
  pw::Application().OnMessage(msg, handled);
  EXPECT_TRUE(mine);
  pw::Application().OnMessage = nullptr;
}

}  // namespace
}  // namespace wuz
