// An HTML page in the editor, in a real X server: its table, list and embedded picture reach the
// screen. The window's pixels are read back: the picture's colour where it stands, text in both
// cells of the first row, and the list item's bullet hanging left of its text. Skipped only where
// no X server can be started.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/richtext/editor/editor_x11_fixture.h"

namespace qz::editor::testing {
namespace html_page_x11 {

// A 6 by 4 picture of one red, shown at 48 by 32 pixels.
constexpr const char* kPage =
    "<html><body><p>Before the table</p>"
    "<table border=1 width=300><tr><td>North</td><td>South</td></tr>"
    "<tr><td colspan=2><img width=48 height=32 src=\"data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAYAAAAECAIAAAAiZtkUAAAAEUlEQVR4nGM4ISeHhhjIFQIArqkYYZdivB4AAAAASUVORK5CYII=\">"
    "</td></tr></table>"
    "<ul><li>Listed item</li></ul></body></html>";
constexpr int kLeft = 10, kTop = 10, kWidth = 420, kHeight = 300;

using pw::testing::ChannelDistance;

class HtmlPageX11Test : public EditorX11Fixture {};

TEST_F(HtmlPageX11Test, TableListAndEmbeddedPictureReachTheScreen) {
  if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
  std::string folder = (std::filesystem::temp_directory_path() / "pagewell-html-page-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  ASSERT_TRUE(SwitchToServer());
  {
    ShownEditor shown("Pagewell HTML page", kLeft, kTop, kWidth, kHeight);
    TQZCustomRtfEdit* editor = shown.editor;
    editor->LoadFromString(kPage, "HTML", true);
    pw::TBitmap shot;
    ASSERT_TRUE(shown.Shoot(server_.Display(), shot));
    ASSERT_TRUE(shot.SaveToPNG(folder + "/html_page.png"));

    // The picture: a block of its red, about 48 by 32 pixels.
    const pw::TColor red = 200 | 30 << 8 | 30 << 16;
    int redPixels = 0, redLeft = kWidth, redTop = kHeight, redRight = -1, redBottom = -1;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (ChannelDistance(shot.Pixel(x, y), red) <= 24) {
          ++redPixels;
          redLeft = std::min(redLeft, x), redRight = std::max(redRight, x);
          redTop = std::min(redTop, y), redBottom = std::max(redBottom, y);
        }
    EXPECT_GE(redPixels, 48 * 32 * 9 / 10) << "screenshot in " << folder;
    EXPECT_NEAR(redRight - redLeft + 1, 48, 2) << "screenshot in " << folder;
    EXPECT_NEAR(redBottom - redTop + 1, 32, 2) << "screenshot in " << folder;

    // Text above the picture (the paragraph and the first row, whose second cell starts half
    // way along the 300-pixel table), and the list item below it, its bullet hanging left of
    // the paragraphs' text.
    const auto inkIn = [&](int top, int bottom, int left, int right, int& leftmost) {
      int ink = 0;
      leftmost = kWidth;
      for (int y = std::max(top, 0); y < std::min(bottom, kHeight); ++y)
        for (int x = left; x < right; ++x)
          if (ChannelDistance(shot.Pixel(x, y), pw::clBlack) <= 128) {
            ++ink;
            leftmost = std::min(leftmost, x);
          }
      return ink;
    };
    // The page's edges are drawn as lines at the left and top of the view: ink is looked for
    // inside them.
    constexpr int kPageLeft = 10;
    int aboveLeft = 0, belowLeft = 0, cellLeft = 0;
    EXPECT_GT(inkIn(kPageLeft + 2, redTop - 2, kPageLeft, kWidth, aboveLeft), 100) << "screenshot in " << folder;
    EXPECT_GT(inkIn(redTop - 16, redTop - 4, redLeft + 160, redLeft + 290, cellLeft), 20)
        << "no second cell; screenshot in " << folder;
    EXPECT_GT(inkIn(redBottom + 8, kHeight, kPageLeft, kWidth, belowLeft), 30) << "screenshot in " << folder;
    EXPECT_LT(belowLeft, aboveLeft - 10) << "screenshot in " << folder;
  }
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace html_page_x11
}  // namespace qz::editor::testing
