// The viewer in a real X server: the viewer over the sample manual, at the page of the
// customer name edit, painted through the X11 backend on a private Xvfb, read back from the
// screen and compared with a reviewed picture of that window (tests/manual/data). The
// screenshot is kept in a temporary folder when the comparison fails, so that a wanted change
// of the window's look can be reviewed and taken as the new reference. Skipped only where no
// X server can be started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/engine_component.h"
#include "manual/sample_manual.h"
#include "manual/viewer_form.h"
#include "platform/gfx/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_box.h"
#include "richtext/editor/rich_text.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/manual/viewer_test_support.h"
#include "tests/support/x11_server.h"

namespace wuz {
namespace {

constexpr int kLeft = 20, kTop = 20, kWidth = 600, kHeight = 420;
constexpr char kReference[] = PAGEWELL_SOURCE_DIR "/tests/manual/data/viewer_sample_page.png";

using pw::testing::ChannelDistance;

class ViewerX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
    previousBox_ = pw::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes_.push_back(text);
      return pw::IDNO;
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
  }
  void TearDown() override {
    if (!server_.Running()) return;
    pw::Application().ProcessMessages();
    if (switched_) pw::Application().SetBackend(pw::MakeHeadlessBackend());
    pw::Application().ProcessMessages();
    kvn::TKVNEngineInstance& engine = kvn::TKVNEngine::Instance();
    engine.SetActive(false);
    engine.SetUseLocalSessionEngineSettings(localSettings_);
    engine.SetActive(wasActive_);
    pw::SetMessageBoxHandler(previousBox_);
  }

  pw::testing::VirtualServer server_;
  bool switched_ = false;
  bool wasActive_ = false;
  bool localSettings_ = false;
  pw::TMessageBoxHandler previousBox_;
  std::vector<std::string> boxes_;
};

TEST_F(ViewerX11Test, TheSamplePageLooksAsReviewed) {
  kvn::testing::TempFolder folder;
  const std::string manual = folder.Path() + "/manual";
  BuildManual(manual, ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql"));

  pw::TBitmap shot;
  {
    TqexWUZVForm viewer(nullptr);
    viewer.EndLoading();
    viewer.ViewerUser = "Demo";
    viewer.SetCaption("On-Line Manual");  // as the invoker names it by default
    viewer.SetBounds(kLeft, kTop, kWidth, kHeight);
    viewer.SetupManual(manual, "Pagewell", 1, "YYY");
    viewer.GoToContext("Pagewell", "Form1", "NameEdit");
    viewer.Show();
    ASSERT_TRUE(boxes_.empty()) << boxes_.front();
    ASSERT_EQ(testing::WantedField(viewer, 3, "_Page"), "NameEdit");
    std::string window;
    pw::testing::PumpUntil([&] {
      window = pw::testing::RunCommand(server_.Display(), "xdotool search --onlyvisible --name 'On-Line Manual'");
      return !window.empty();
    }, 5000);
    ASSERT_FALSE(window.empty()) << "the viewer's window did not appear";
    viewer.Repaint();
    pw::testing::PumpUntil([] { return false; }, 300);

    // The window's client area: without a window manager it stands where the form put it.
    pw::TBitmap screen;
    pw::testing::Screenshot(server_.Display(), screen);
    ASSERT_GE(screen.Width(), viewer.Left() + viewer.ClientWidth());
    ASSERT_GE(screen.Height(), viewer.Top() + viewer.ClientHeight());
    shot.SetSize(viewer.ClientWidth(), viewer.ClientHeight());
    for (int y = 0; y < shot.Height(); ++y)
      for (int x = 0; x < shot.Width(); ++x) shot.SetPixel(x, y, screen.Pixel(viewer.Left() + x, viewer.Top() + y));
  }

  std::string kept = (std::filesystem::temp_directory_path() / "pagewell-viewer-x11-XXXXXX").string();
  ASSERT_NE(mkdtemp(kept.data()), nullptr);
  ASSERT_TRUE(shot.SaveToPNG(kept + "/screen.png"));
  pw::TBitmap reference;
  ASSERT_TRUE(reference.LoadFromPNG(kReference)) << "no reference picture; this run's is in " << kept;
  ASSERT_EQ(reference.Width(), shot.Width()) << "screenshot in " << kept;
  ASSERT_EQ(reference.Height(), shot.Height()) << "screenshot in " << kept;
  // Within a small tolerance: at most 1 % of the pixels differ by more than 24 per channel
  // (the caret, and smoothing of the text's edges, may differ).
  int differing = 0;
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x)
      differing += ChannelDistance(shot.Pixel(x, y), reference.Pixel(x, y)) > 24 ? 1 : 0;
  EXPECT_LE(differing, shot.Width() * shot.Height() / 100) << "screenshot in " << kept;
  if (!HasFailure()) std::filesystem::remove_all(kept);
}

}  // namespace
}  // namespace wuz
