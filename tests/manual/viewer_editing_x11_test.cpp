// Editing a page of the viewer in a real X server, over the sample manual: typed text shows on
// the page at once, Ctrl+Z and Ctrl+Y (and the editing bar's Undo and Redo) take edits back and
// do them again on the screen, and Esc with unposted changes asks whether to post them, drop
// them or go on editing, leaving the screen as the edit state says. The page's pixels are read
// back from the screen. Skipped only where no X server can be started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/buttons.h"
#include "dbengine/session/engine_component.h"
#include "manual/page_edit_tools.h"
#include "manual/sample_manual.h"
#include "manual/viewer_form.h"
#include "platform/gfx/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/message_box.h"
#include "richtext/editor/rich_text.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/support/x11_server.h"

namespace wuz {
namespace {

constexpr int kLeft = 10, kTop = 10, kWidth = 900, kHeight = 560;
constexpr char kStoredEnd[] = "The town or city where the customer is based.";

using pw::testing::ChannelDistance;

class ViewerEditingX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
    previousBox_ = pw::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes_.push_back(text);
      if (answers_.empty()) return pw::IDCANCEL;
      const int answer = answers_.front();
      answers_.pop_front();
      return answer;
    });
    kvn::TKVNEngineInstance& engine = kvn::TKVNEngine::Instance();
    wasActive_ = engine.GetActive();
    localSettings_ = engine.UseLocalSessionEngineSettings();
    engine.SetActive(false);
    engine.SetUseLocalSessionEngineSettings(true);
    auto backend = pw::MakeX11Backend(server_.Display());
    ASSERT_NE(backend, nullptr) << "cannot open " << server_.Display();
    pw::Application().SetClock(nullptr);
    pw::Application().SetBackend(std::move(backend));
    switched_ = true;
    manual_ = folder_.Path() + "/manual";
    BuildManual(manual_, ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql"));
    viewer_ = std::make_unique<TqexWUZVForm>(nullptr);
    viewer_->EndLoading();
    viewer_->ViewerUser = "Demo";
    viewer_->SetCaption("On-Line Manual");
    viewer_->SetBounds(kLeft, kTop, kWidth, kHeight);
    viewer_->SetupManual(manual_, "Pagewell", 1, "YYY");
    viewer_->GoToContext("Pagewell", "Form1", "CityEdit");
    viewer_->Show();
    std::string window;
    pw::testing::PumpUntil([&] {
      window = Run("xdotool search --onlyvisible --name 'On-Line Manual'");
      return !window.empty();
    }, 5000);
    ASSERT_FALSE(window.empty()) << "the viewer's window did not appear";
    window_ = window.substr(0, window.find('\n'));
    Run("xdotool windowfocus --sync " + window_);
    ASSERT_TRUE(Text().find(kStoredEnd) != std::string::npos) << Text();
  }
  void TearDown() override {
    if (!server_.Running()) return;
    viewer_.reset();
    pw::Application().ProcessMessages();
    if (switched_) pw::Application().SetBackend(pw::MakeHeadlessBackend());
    pw::Application().ProcessMessages();
    kvn::TKVNEngineInstance& engine = kvn::TKVNEngine::Instance();
    engine.SetActive(false);
    engine.SetUseLocalSessionEngineSettings(localSettings_);
    engine.SetActive(wasActive_);
    pw::SetMessageBoxHandler(previousBox_);
  }

  std::string Run(const std::string& command) { return pw::testing::RunCommand(server_.Display(), command); }
  void Settle() { pw::testing::PumpUntil([] { return false; }, 200); }
  std::string Text() {
    std::string text;
    viewer_->ViewPage().SaveToString("ANSI", false, false, text);
    return text;
  }
  bool Keys(const std::string& keys, const std::function<bool()>& done) {
    Run("xdotool " + keys);
    return pw::testing::PumpUntil(done, 8000);
  }
  // Edit mode by Ctrl+E, the caret at the end of the page.
  void StartEditing() {
    viewer_->ViewPage().SetFocus();
    ASSERT_TRUE(Keys("key ctrl+e", [&] { return viewer_->EditMode(); })) << "Ctrl+E did not start editing";
    ASSERT_TRUE(Keys("key ctrl+End", [&] { return true; }));
    Settle();
  }
  // The page's part of the screen.
  void Shot(pw::TBitmap& out) {
    pw::TBitmap screen;
    pw::testing::Screenshot(server_.Display(), screen);
    qz::editor::TQZRichText& page = viewer_->ViewPage();
    const pw::TPoint o = page.ClientToScreen({0, 0});
    out.SetSize(page.ClientWidth(), page.ClientHeight());
    for (int y = 0; y < out.Height(); ++y)
      for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, screen.Pixel(o.X + x, o.Y + y));
  }
  // The screen shows the page as a full repaint does (the caret's columns aside).
  ::testing::AssertionResult ScreenIsCurrent(const std::string& name) {
    Settle();
    pw::TBitmap shown, repainted;
    Shot(shown);
    const qz::editor::TQZCaret caret = viewer_->ViewPage().Caret();
    viewer_->ViewPage().Repaint();
    Settle();
    Shot(repainted);
    int differing = 0;
    for (int y = 0; y < shown.Height(); ++y)
      for (int x = 0; x < shown.Width(); ++x) {
        if (x >= caret.X - 1 && x <= caret.X + caret.Width + 1) continue;
        differing += ChannelDistance(shown.Pixel(x, y), repainted.Pixel(x, y)) > 48 ? 1 : 0;
      }
    if (differing <= 4) return ::testing::AssertionSuccess();
    const std::string kept = (std::filesystem::temp_directory_path() / ("pagewell-viewer-" + name)).string();
    shown.SaveToPNG(kept + "-shown.png");
    repainted.SaveToPNG(kept + "-repainted.png");
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ from a full repaint ("
                                         << kept << "-*.png)";
  }
  // The screen's parts agree with the edit state.
  void ExpectEditing(bool editing) {
    EXPECT_EQ(viewer_->EditMode(), editing);
    EXPECT_EQ(viewer_->ViewPage().GetReadonly(), !editing);
    EXPECT_EQ(viewer_->EditButtons().Visible(), editing) << "Post and Cancel";
    EXPECT_EQ(viewer_->ButtonRow().Visible(), !editing) << "the version buttons";
  }

  pw::testing::VirtualServer server_;
  kvn::testing::TempFolder folder_;
  std::string manual_;
  bool switched_ = false;
  bool wasActive_ = false;
  bool localSettings_ = false;
  pw::TMessageBoxHandler previousBox_;
  std::vector<std::string> boxes_;
  std::deque<int> answers_;
  std::unique_ptr<TqexWUZVForm> viewer_;
  std::string window_;
};

TEST_F(ViewerEditingX11Test, TypedTextShowsAndUndoAndRedoWorkOnThePage) {
  StartEditing();
  ASSERT_TRUE(Keys("type --delay 20 ' Hello'",
                   [&] { return Text().find(std::string(kStoredEnd) + " Hello") != std::string::npos; }))
      << Text();
  EXPECT_TRUE(ScreenIsCurrent("typed"));
  EXPECT_TRUE(viewer_->PageModified());

  ASSERT_TRUE(Keys("key ctrl+z", [&] { return Text().find("Hello") == std::string::npos; })) << Text();
  EXPECT_TRUE(ScreenIsCurrent("undo"));
  ASSERT_TRUE(Keys("key ctrl+y", [&] { return Text().find("Hello") != std::string::npos; })) << Text();
  EXPECT_TRUE(ScreenIsCurrent("redo"));

  // The editing bar's buttons do the same.
  viewer_->EditTools().mbUndo().Click();
  EXPECT_TRUE(pw::testing::PumpUntil([&] { return Text().find("Hello") == std::string::npos; }, 3000)) << Text();
  EXPECT_TRUE(ScreenIsCurrent("undo-button"));
  viewer_->EditTools().mbRedo().Click();
  EXPECT_TRUE(pw::testing::PumpUntil([&] { return Text().find("Hello") != std::string::npos; }, 3000)) << Text();
  EXPECT_TRUE(ScreenIsCurrent("redo-button"));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ViewerEditingX11Test, EscWithUnpostedChangesAsksAndTheScreenFollowsTheAnswer) {
  StartEditing();
  ASSERT_TRUE(Keys("type --delay 20 ' Kept'", [&] { return Text().find("Kept") != std::string::npos; }));

  // Go on editing: nothing changes.
  answers_ = {pw::IDCANCEL};
  ASSERT_TRUE(Keys("key Escape", [&] { return boxes_.size() == 1; })) << "Esc asked nothing";
  Settle();
  ExpectEditing(true);
  EXPECT_TRUE(viewer_->Visible());
  EXPECT_NE(Text().find("Kept"), std::string::npos);

  // Drop the changes: the stored page, read-only, with the version buttons; the window goes.
  answers_ = {pw::IDNO};
  ASSERT_TRUE(Keys("key Escape", [&] { return boxes_.size() == 2 && !viewer_->Visible(); }));
  ExpectEditing(false);
  EXPECT_EQ(Text().find("Kept"), std::string::npos) << Text();

  // Shown again, edited again and posted by the answer: the page holds the words.
  viewer_->Show();
  Run("xdotool windowfocus --sync " + window_);
  Settle();
  StartEditing();
  ASSERT_TRUE(Keys("type --delay 20 ' Posted'", [&] { return Text().find("Posted") != std::string::npos; }));
  answers_ = {pw::IDYES};
  ASSERT_TRUE(Keys("key Escape", [&] { return boxes_.size() == 3 && !viewer_->Visible(); }));
  ExpectEditing(false);
  viewer_->Show();
  Settle();
  EXPECT_NE(Text().find(std::string(kStoredEnd) + " Posted"), std::string::npos) << Text();
  EXPECT_TRUE(ScreenIsCurrent("posted"));

  // Without changes Esc asks nothing and still leaves edit mode whole.
  Run("xdotool windowfocus --sync " + window_);
  StartEditing();
  ASSERT_TRUE(Keys("key Escape", [&] { return !viewer_->Visible(); }));
  EXPECT_EQ(boxes_.size(), 3u);
  ExpectEditing(false);
}

}  // namespace
}  // namespace wuz
