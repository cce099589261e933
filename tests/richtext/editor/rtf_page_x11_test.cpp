// An RTF file in the editor, in a real X server: a paragraph's background picture, a file of the
// document's own folder, shows behind that paragraph and no other. The window's pixels are read
// back. Skipped only where no X server can be started.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/model/paragraph.h"
#include "tests/richtext/editor/editor_x11_fixture.h"

namespace qz::editor::testing {
namespace rtf_page_x11 {

// A 6 by 4 picture of one red.
constexpr char kRedPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x06\x00\x00\x00\x04"
    "\x08\x02\x00\x00\x00\x22\x66\xd9\x14\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\x38\x21\x27\x87"
    "\x86\x18\xc8\x15\x02\x00\xae\xa9\x18\x61\x97\x62\xbc\x1e\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42"
    "\x60\x82";
constexpr const char* kDocument =
    "{\\rtf1\\deff0{\\fonttbl{\\f0 Arial;}}\\fs24{\\*\\qzparpic back.png}Shaded paragraph\\par"
    "\\par Plain paragraph\\par}";
constexpr int kLeft = 10, kTop = 10, kWidth = 420, kHeight = 200;

using pw::testing::ChannelDistance;

class RtfPageX11Test : public EditorX11Fixture {};

TEST_F(RtfPageX11Test, AParagraphsBackgroundPictureShowsBehindItAlone) {
  if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
  std::string folder = (std::filesystem::temp_directory_path() / "pagewell-rtf-page-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  std::ofstream(folder + "/back.png", std::ios::binary).write(kRedPng, sizeof kRedPng - 1);
  std::ofstream(folder + "/page.rtf", std::ios::binary) << kDocument;
  ASSERT_TRUE(SwitchToServer());
  {
    ShownEditor shown("Pagewell RTF page", kLeft, kTop, kWidth, kHeight);
    TQZCustomRtfEdit* editor = shown.editor;
    ASSERT_TRUE(editor->LoadFromFile(folder + "/page.rtf", false, "RTF"));
    qz::doc::TQZRTFDataBlock* body = editor->GetRTFData()->FindBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "", 0);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->FirstPar, nullptr);
    EXPECT_NE(body->FirstPar->BackgroundObject(), nullptr) << "the paragraph has no picture";
    pw::TBitmap shot;
    ASSERT_TRUE(shown.Shoot(server_.Display(), shot));
    ASSERT_TRUE(shot.SaveToPNG(folder + "/rtf_page.png"));

    // Red behind the first paragraph; the rows of the other paragraph's text are free of it.
    const pw::TColor red = 200 | 30 << 8 | 30 << 16;
    int redPixels = 0, redBottom = -1;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (ChannelDistance(shot.Pixel(x, y), red) <= 24) {
          ++redPixels;
          redBottom = std::max(redBottom, y);
        }
    // The 6 by 4 picture at its own size, where the paragraph's first line starts; its text's
    // first letter covers part of it.
    EXPECT_GE(redPixels, 12) << "screenshot in " << folder;
    EXPECT_LE(redPixels, 6 * 4) << "screenshot in " << folder;
    int lastInk = -1;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 12; x < kWidth; ++x)
        if (ChannelDistance(shot.Pixel(x, y), pw::clBlack) <= 128) lastInk = std::max(lastInk, y);
    EXPECT_GT(lastInk, redBottom + 10) << "the plain paragraph is not below the picture; screenshot in " << folder;
  }
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace rtf_page_x11
}  // namespace qz::editor::testing
