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
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "dbengine/session/engine_component.h"
#include "manual/page_edit_tools.h"
#include "manual/sample_manual.h"
#include "manual/viewer_form.h"
#include "platform/gfx/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/message_box.h"
#include "richtext/editor/rich_text.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/manual/viewer_test_support.h"
// Last: the X server's headers bring Xlib's macros.
#include "tests/manual/manual_x11_fixture.h"
#include "tests/support/x11_server.h"

namespace wuz {
namespace {

constexpr int kLeft = 20, kTop = 20, kWidth = 600, kHeight = 420;
constexpr char kReference[] = PAGEWELL_SOURCE_DIR "/tests/manual/data/viewer_sample_page.png";

using pw::testing::ChannelDistance;

using ViewerX11Test = ManualX11Fixture;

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
    pw::testing::PumpUntilQuiet();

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

// The sample page "Customer list" holds a 24 x 24 picture, a chequer of blue and yellow
// squares of 6 pixels: on the screen it shows where the editor placed it, in its own colours.
TEST_F(ViewerX11Test, ThePictureOfAPageShowsOnTheScreen) {
  kvn::testing::TempFolder folder;
  const std::string manual = folder.Path() + "/manual";
  BuildManual(manual, ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql"));

  TqexWUZVForm viewer(nullptr);
  viewer.EndLoading();
  viewer.ViewerUser = "Demo";
  viewer.SetCaption("On-Line Manual");
  viewer.SetBounds(kLeft, kTop, 800, 600);
  viewer.SetupManual(manual, "Pagewell", 1, "YYY");
  viewer.GoToContext("Pagewell", "Form1", "CustomerGrid");
  viewer.Show();
  ASSERT_TRUE(boxes_.empty()) << boxes_.front();
  std::string window;
  pw::testing::PumpUntil([&] {
    window = pw::testing::RunCommand(server_.Display(), "xdotool search --onlyvisible --name 'On-Line Manual'");
    return !window.empty();
  }, 5000);
  ASSERT_FALSE(window.empty()) << "the viewer's window did not appear";
  viewer.Repaint();
  pw::testing::PumpUntilQuiet();

  pw::TBitmap screen;
  pw::testing::Screenshot(server_.Display(), screen);
  const auto near = [](pw::TColor pixel, pw::TColor want) { return ChannelDistance(pixel, want) <= 24; };
  const pw::TColor blue = pw::RGB(0x28, 0x5A, 0xA0), yellow = pw::RGB(0xF0, 0xC8, 0x3C);
  // The picture's place: the bounding box of its blue pixels inside the window.
  int left = screen.Width(), top = screen.Height(), right = -1, bottom = -1, yellows = 0;
  for (int y = viewer.Top(); y < std::min(screen.Height(), viewer.Top() + viewer.ClientHeight()); ++y)
    for (int x = viewer.Left(); x < std::min(screen.Width(), viewer.Left() + viewer.ClientWidth()); ++x) {
      if (near(screen.Pixel(x, y), yellow)) ++yellows;
      if (!near(screen.Pixel(x, y), blue)) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  std::string kept = (std::filesystem::temp_directory_path() / "pagewell-viewer-picture-XXXXXX").string();
  ASSERT_NE(mkdtemp(kept.data()), nullptr);
  ASSERT_TRUE(screen.SaveToPNG(kept + "/screen.png"));
  ASSERT_GE(right, 0) << "no pixel of the picture on the screen; screenshot in " << kept;
  // 24 x 24 pixels at the screen's resolution, at the page's zoom; a blue square at the top
  // left.
  const double side = 24.0 * viewer.ViewPage().GetEffectiveZoom() / 100;
  EXPECT_NEAR(right - left + 1, side, 1.5) << "screenshot in " << kept;
  EXPECT_NEAR(bottom - top + 1, side, 1.5) << "screenshot in " << kept;
  EXPECT_TRUE(near(screen.Pixel(left + 2, top + 2), blue)) << "screenshot in " << kept;
  EXPECT_TRUE(near(screen.Pixel(left + 8, top + 2), yellow)) << "screenshot in " << kept;
  EXPECT_TRUE(near(screen.Pixel(left + 2, top + 8), yellow)) << "screenshot in " << kept;
  EXPECT_TRUE(near(screen.Pixel(left + 8, top + 8), blue)) << "screenshot in " << kept;
  EXPECT_NEAR(yellows, side * side / 2, side * 4) << "screenshot in " << kept;
  if (!HasFailure()) std::filesystem::remove_all(kept);
}

// Document > Graphic while editing: a PNG file shows on the screen where the caret stood, at
// its own size; a file that is no picture inserts nothing and says why.
TEST_F(ViewerX11Test, APNGInsertedThroughTheGraphicMenuShowsOnTheScreen) {
  kvn::testing::TempFolder folder;
  const std::string manual = folder.Path() + "/manual";
  BuildManual(manual, ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql"));
  const pw::TColor green = pw::RGB(0x12, 0xB4, 0x6E);
  const std::string picture = folder.Path() + "/mark.png";
  {
    pw::TBitmap mark(30, 20);
    mark.DC().FillRect({0, 0, 30, 20}, {pw::TBrushStyle::bsSolid, green});
    ASSERT_TRUE(mark.SaveToPNG(picture));
  }
  const std::string notPicture = folder.Path() + "/words.png";
  { std::ofstream(notPicture) << "not a picture at all"; }

  TqexWUZVForm viewer(nullptr);
  viewer.EndLoading();
  viewer.ViewerUser = "Demo";
  viewer.SetCaption("On-Line Manual");
  viewer.SetBounds(kLeft, kTop, kWidth, kHeight);
  viewer.SetupManual(manual, "Pagewell", 1, "YYY");
  viewer.GoToContext("Pagewell", "Form1", "NameEdit");
  viewer.Show();
  std::string window;
  pw::testing::PumpUntil([&] {
    window = pw::testing::RunCommand(server_.Display(), "xdotool search --onlyvisible --name 'On-Line Manual'");
    return !window.empty();
  }, 5000);
  ASSERT_FALSE(window.empty()) << "the viewer's window did not appear";
  viewer.MenuItem("EditPage1")->Click();
  ASSERT_TRUE(viewer.EditMode());
  viewer.ViewPage().SetCPPosition(0);

  std::string file = picture;
  const pw::TDialogHandler previous = pw::SetDialogHandler([&](pw::TCustomForm& form) {
    auto& dialog = dynamic_cast<TInsertPictureForm&>(form);
    dialog.FileName().SetText(file);
    dialog.OkButton().Click();
  });
  viewer.MenuItem("miInsGraphicEmbedded")->Click();
  viewer.Repaint();
  pw::testing::PumpUntilQuiet();
  pw::TBitmap screen;
  pw::testing::Screenshot(server_.Display(), screen);

  file = notPicture;
  viewer.MenuItem("miInsGraphicEmbedded")->Click();
  pw::SetDialogHandler(previous);
  EXPECT_EQ(boxes_, std::vector<std::string>{kPictureNotShown + notPicture});

  int left = screen.Width(), top = screen.Height(), right = -1, bottom = -1;
  for (int y = 0; y < screen.Height(); ++y)
    for (int x = 0; x < screen.Width(); ++x) {
      if (ChannelDistance(screen.Pixel(x, y), green) > 24) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  std::string kept = (std::filesystem::temp_directory_path() / "pagewell-viewer-insert-XXXXXX").string();
  ASSERT_NE(mkdtemp(kept.data()), nullptr);
  ASSERT_TRUE(screen.SaveToPNG(kept + "/screen.png"));
  ASSERT_GE(right, 0) << "the inserted picture is not on the screen; screenshot in " << kept;
  // 30 x 20 pixels at the page's zoom.
  const double zoom = viewer.ViewPage().GetEffectiveZoom() / 100.0;
  EXPECT_NEAR(right - left + 1, 30 * zoom, 1.5) << "screenshot in " << kept;
  EXPECT_NEAR(bottom - top + 1, 20 * zoom, 1.5) << "screenshot in " << kept;
  // Inside the window's page.
  EXPECT_GT(left, viewer.Left());
  EXPECT_LT(right, viewer.Left() + viewer.ClientWidth());
  if (!HasFailure()) std::filesystem::remove_all(kept);
}

}  // namespace
}  // namespace wuz
