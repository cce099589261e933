// The editor in a real X server: a loaded page painted through the X11 backend reaches the
// screen as the same picture the headless backend paints, and the caret shows once the editor
// has the focus. Skipped only where no X server can be started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/gfx/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/form.h"
#include "richtext/editor/editor_control.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_x11_fixture.h"

namespace qz::editor::testing {
namespace {

constexpr const char* kPage =
    "A page of the manual\r\n"
    "Press F1 anywhere to open the manual at the page for the current screen.\r\n"
    "Every page can be edited and saved again.\r\n";
constexpr int kEditorLeft = 10, kEditorTop = 10, kEditorWidth = 380, kEditorHeight = 260;

// A form with an editor showing the page; the editor is owned by the form.
struct PageForm {
  PageForm() : form(std::make_unique<pw::TForm>(nullptr)) {
    form->SetCaption("Pagewell editor end-to-end");
    form->SetBounds(60, 40, 400, 280);
    editor = new TQZCustomRtfEdit(form.get());
    editor->SetBounds(kEditorLeft, kEditorTop, kEditorWidth, kEditorHeight);
    editor->SetParent(form.get());
    form->EndLoading();
    form->Show();
    editor->LoadFromString(kPage, "ANSI", true);
  }
  // The editor's part of the form's picture.
  void CopyEditor(const pw::TBitmap& from, int left, int top, pw::TBitmap& to) const {
    to.SetSize(kEditorWidth, kEditorHeight);
    for (int y = 0; y < kEditorHeight; ++y)
      for (int x = 0; x < kEditorWidth; ++x) to.SetPixel(x, y, from.Pixel(left + kEditorLeft + x, top + kEditorTop + y));
  }
  std::unique_ptr<pw::TForm> form;
  TQZCustomRtfEdit* editor = nullptr;
};

using pw::testing::ChannelDistance;

class EditorX11Test : public EditorX11Fixture {};

TEST_F(EditorX11Test, ALoadedPageReachesTheScreenAndTheCaretShowsOnFocus) {
  if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
  std::string folder = (std::filesystem::temp_directory_path() / "pagewell-editor-x11-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);

  // The reference: the same page painted by the headless backend.
  pw::TBitmap reference;
  {
    PageForm page;
    pw::Application().ProcessMessages();
    ASSERT_GT(page.editor->Engine().DesktopPageCount(), 0);
    page.editor->Repaint();
    page.CopyEditor(page.form->BackBuffer(), 0, 0, reference);
  }
  pw::Application().ProcessMessages();
  ASSERT_TRUE(reference.SaveToPNG(folder + "/reference.png"));
  int ink = 0;
  for (int y = 0; y < kEditorHeight; ++y)
    for (int x = 0; x < kEditorWidth; ++x) ink += reference.Pixel(x, y) == pw::clBlack ? 1 : 0;
  ASSERT_GT(ink, 50) << "the reference shows no text";

  ASSERT_TRUE(SwitchToServer());
  {
    PageForm page;
    std::string window;
    pw::testing::PumpUntil([&] {
      window = pw::testing::RunCommand(server_.Display(), "xdotool search --onlyvisible --name 'Pagewell editor'");
      return !window.empty();
    }, 5000);
    ASSERT_FALSE(window.empty()) << "the form's window did not appear";
    EXPECT_FALSE(page.editor->Caret().IsShown());
    page.editor->SetFocus();
    EXPECT_TRUE(pw::testing::PumpUntil([&] { return page.editor->Caret().IsShown(); }, 3000))
        << "the caret did not show on focus";
    // Where the caret stands: inside the editor, on the text's first line.
    EXPECT_GT(page.editor->Caret().Height, 0);
    EXPECT_GE(page.editor->Caret().X, 0);
    EXPECT_LT(page.editor->Caret().X, kEditorWidth);
    EXPECT_GE(page.editor->Caret().Y, 0);
    EXPECT_LT(page.editor->Caret().Y, kEditorHeight);
    const TQZCaret caret = page.editor->Caret();
    page.editor->Repaint();
    pw::testing::PumpUntilQuiet();

    pw::TBitmap screen, shot;
    pw::testing::Screenshot(server_.Display(), screen);
    page.CopyEditor(screen, page.form->Left(), page.form->Top(), shot);
    EXPECT_TRUE(shot.SaveToPNG(folder + "/screen.png"));
    // Within a small tolerance: at most 1 % of the pixels differ by more than 24 per channel
    // (the focused selection colours and the caret may differ).
    int differing = 0;
    for (int y = 0; y < kEditorHeight; ++y)
      for (int x = 0; x < kEditorWidth; ++x)
        differing += ChannelDistance(shot.Pixel(x, y), reference.Pixel(x, y)) > 24 ? 1 : 0;
    EXPECT_LE(differing, kEditorWidth * kEditorHeight / 100) << "screenshots in " << folder;
    // The text itself must be there: nearly every inked pixel of the reference is on screen.
    int inkOnScreen = 0;
    for (int y = 0; y < kEditorHeight; ++y)
      for (int x = 0; x < kEditorWidth; ++x)
        inkOnScreen += reference.Pixel(x, y) == pw::clBlack && ChannelDistance(shot.Pixel(x, y), pw::clBlack) <= 24;
    EXPECT_GE(inkOnScreen, ink * 95 / 100) << "screenshots in " << folder;
    // The caret is on screen where the unfocused reference shows no solid bar.
    bool caretOnScreen = true, barInReference = true;
    for (int y = caret.Y; y < caret.Y + caret.Height; ++y) {
      caretOnScreen = caretOnScreen && ChannelDistance(shot.Pixel(caret.X, y), pw::clBlack) <= 24;
      barInReference = barInReference && reference.Pixel(caret.X, y) == pw::clBlack;
    }
    EXPECT_TRUE(caretOnScreen) << "screenshots in " << folder;
    EXPECT_FALSE(barInReference);
  }
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

// View options reach the screen: the selection shown, then hidden by its view option bit, and
// margin lines drawn by theirs.
TEST_F(EditorX11Test, ViewOptionBitsChangeWhatTheScreenShows) {
  if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
  ASSERT_TRUE(SwitchToServer());
  PageForm page;
  std::string window;
  pw::testing::PumpUntil([&] {
    window = pw::testing::RunCommand(server_.Display(), "xdotool search --onlyvisible --name 'Pagewell editor'");
    return !window.empty();
  }, 5000);
  ASSERT_FALSE(window.empty()) << "the form's window did not appear";
  const auto shot = [&](pw::TBitmap& out) {
    pw::Application().ProcessMessages();
    page.editor->Repaint();
    pw::testing::PumpUntilQuiet();
    pw::TBitmap screen;
    pw::testing::Screenshot(server_.Display(), screen);
    page.CopyEditor(screen, page.form->Left(), page.form->Top(), out);
  };
  const auto differing = [](const pw::TBitmap& a, const pw::TBitmap& b) {
    int n = 0;
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x) n += ChannelDistance(a.Pixel(x, y), b.Pixel(x, y)) > 24 ? 1 : 0;
    return n;
  };
  const std::uint32_t plain = page.editor->GetViewOptions();
  pw::TBitmap unselected, selected, hidden, margins;
  shot(unselected);
  page.editor->SelectAll();
  shot(selected);
  EXPECT_GT(differing(unselected, selected), 1000) << "the selection does not show";
  page.editor->SetViewOptions(plain | (1u << 13));  // hide the selection
  shot(hidden);
  EXPECT_LE(differing(unselected, hidden), 50) << "the selection still shows";
  page.editor->SetViewOptions(plain | (1u << 13) | (1u << 25));  // and draw the margin lines
  shot(margins);
  EXPECT_GT(differing(hidden, margins), 20) << "no margin line was drawn";
  page.editor->SetViewOptions(plain);
}

}  // namespace
}  // namespace qz::editor::testing
