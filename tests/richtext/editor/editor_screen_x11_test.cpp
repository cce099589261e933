// What the user sees while editing, in a real X server: every key that changes text shows the
// change on the screen at once (typing, Backspace, Delete, paste, undo and redo), characters of
// other scripts typed through the X input method reach the page, and the mouse wheel scrolls
// it. Each check reads the window's pixels back: the glyphs where the text goes, and a screen
// equal to what a full repaint of the page then shows. Skipped only where no X server can be
// started.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/colors.h"
#include "platform/gfx/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/form.h"
#include "platform/ui/scroll_bar.h"
#include "richtext/document/data_block.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/text_style.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_layout.h"
#include "tests/support/x11_server.h"

namespace qz::editor::testing {
namespace {

constexpr int kFormLeft = 40, kFormTop = 30, kEditorLeft = 10, kEditorTop = 10, kEditorWidth = 460,
              kEditorHeight = 300;

using pw::testing::ChannelDistance;

class EditorScreenX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
    ASSERT_TRUE(pw::testing::SwitchToServer(server_));
    switched_ = true;
    folder_ = (std::filesystem::temp_directory_path() / "pagewell-editor-screen-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
    form_ = std::make_unique<pw::TForm>(nullptr);
    form_->SetCaption("Pagewell screen");
    form_->SetBounds(kFormLeft, kFormTop, kEditorWidth + 2 * kEditorLeft, kEditorHeight + 2 * kEditorTop);
    editor_ = new TQZCustomRtfEdit(form_.get());
    editor_->SetBounds(kEditorLeft, kEditorTop, kEditorWidth, kEditorHeight);
    editor_->SetParent(form_.get());
    editor_->SetEditOptions(editor_->GetEditOptions() | QZOpt(qzActivateUndoOpt) | QZOpt(qzActivateUndoHotkey) |
                            QZOpt(qzActivateRedo) | QZOpt(qzActivateRedoHotkey));
    form_->EndLoading();
    form_->Show();
  }
  void TearDown() override {
    form_.reset();
    if (switched_) pw::Application().SetBackend(pw::MakeHeadlessBackend());
    pw::Application().ProcessMessages();
    if (!folder_.empty() && !HasFailure()) std::filesystem::remove_all(folder_);
  }

  // Shows the text and gives the editor the keyboard, the caret at position caret.
  void Open(const std::string& text, int caret) {
    editor_->LoadFromString(text, "ANSI", true);
    std::string window;
    pw::testing::PumpUntil([&] {
      window = Run("xdotool search --onlyvisible --name 'Pagewell screen'");
      return !window.empty();
    }, 5000);
    ASSERT_FALSE(window.empty()) << "the form's window did not appear";
    window_ = window.substr(0, window.find('\n'));
    Run("xdotool mousemove " + std::to_string(kFormLeft + 200) + " " + std::to_string(kFormTop + 150));
    Run("xdotool windowfocus --sync " + window_);
    editor_->SetFocus();
    editor_->SetCPPosition(caret);
    ASSERT_TRUE(pw::testing::PumpUntil([&] { return editor_->Caret().IsShown(); }, 3000)) << "no caret";
    Settle();
  }

  std::string Run(const std::string& command) { return pw::testing::RunCommand(server_.Display(), command); }
  // Another X client (xclip) owns the clipboard with the text, as another program's copy does.
  void Offer(const std::string& text) {
    const std::string file = folder_ + "/offer" + std::to_string(++offers_);
    std::ofstream(file, std::ios::binary) << text;
    // xclip takes the selection from a child it leaves running.
    Run("xclip -selection clipboard -i " + file + " >/dev/null");
    ASSERT_TRUE(pw::testing::PumpUntil([] { return pw::Clipboard().HasFormat(pw::CF_UNICODETEXT); }, 5000))
        << "xclip does not offer the text";
  }
  // A click of the left button at a point of the screen.
  void ClickAt(int x, int y) { Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"); }
  // The queue and the screen come to rest.
  void Settle() { pw::testing::PumpUntilQuiet(); }

  // The editor's client area as the screen shows it.
  void Shot(pw::TBitmap& out) {
    pw::TBitmap screen;
    pw::testing::Screenshot(server_.Display(), screen);
    out.SetSize(kEditorWidth, kEditorHeight);
    for (int y = 0; y < kEditorHeight; ++y)
      for (int x = 0; x < kEditorWidth; ++x)
        out.SetPixel(x, y, screen.Pixel(kFormLeft + kEditorLeft + x, kFormTop + kEditorTop + y));
  }
  // Dark pixels inside the rectangle of the editor's client area.
  static int Ink(const pw::TBitmap& shot, pw::TRect r) {
    int ink = 0;
    for (int y = std::max(0, r.Top); y < std::min(kEditorHeight, r.Bottom); ++y)
      for (int x = std::max(0, r.Left); x < std::min(kEditorWidth, r.Right); ++x)
        ink += ChannelDistance(shot.Pixel(x, y), pw::clBlack) < 128 ? 1 : 0;
    return ink;
  }
  // The line of the caret, from x to the editor's right edge.
  pw::TRect LineFrom(int x) const {
    const TQZCaret& caret = editor_->Caret();
    return pw::TRect{x, caret.Y, kEditorWidth - 20, caret.Y + caret.Height};
  }

  // Keys sent, then the page holds layout and the screen shows it: the same picture as a full
  // repaint of the page gives (the caret's columns aside).
  ::testing::AssertionResult KeysShow(const std::string& keys, const std::string& layout, const std::string& name) {
    Run(keys);
    if (!pw::testing::PumpUntil([&] { return Layout(*editor_) == layout; }, 5000))
      return ::testing::AssertionFailure() << name << ": the page holds \"" << Layout(*editor_) << "\"";
    Settle();
    return ScreenIsCurrent(name);
  }
  ::testing::AssertionResult ScreenIsCurrent(const std::string& name) {
    pw::TBitmap shown, repainted;
    Shot(shown);
    const TQZCaret caret = editor_->Caret();
    editor_->Repaint();
    Settle();
    Shot(repainted);
    int differing = 0;
    for (int y = 0; y < kEditorHeight; ++y)
      for (int x = 0; x < kEditorWidth; ++x) {
        if (x >= caret.X - 1 && x <= caret.X + caret.Width + 1) continue;
        differing += ChannelDistance(shown.Pixel(x, y), repainted.Pixel(x, y)) > 48 ? 1 : 0;
      }
    if (differing <= 4) return ::testing::AssertionSuccess();
    shown.SaveToPNG(folder_ + "/" + name + "-shown.png");
    repainted.SaveToPNG(folder_ + "/" + name + "-repainted.png");
    return ::testing::AssertionFailure() << name << ": " << differing
                                         << " pixels differ from a full repaint; pictures in " << folder_;
  }

  pw::testing::VirtualServer server_;
  bool switched_ = false;
  std::string folder_;
  std::unique_ptr<pw::TForm> form_;
  TQZCustomRtfEdit* editor_ = nullptr;
  std::string window_;
  int offers_ = 0;
};

TEST_F(EditorScreenX11Test, EveryKeyThatChangesTextShowsTheChangeAtOnce) {
  const std::string text = "A page of the manual";
  Open(text, static_cast<int>(text.size()));
  const int end = editor_->Caret().X;
  pw::TBitmap before;
  Shot(before);
  ASSERT_EQ(Ink(before, LineFrom(end + 3)), 0) << "the line is not empty right of its text";

  ASSERT_TRUE(KeysShow("xdotool type --delay 20 ' Hello'", text + " Hello", "typed"));
  pw::TBitmap typed;
  Shot(typed);
  EXPECT_GT(Ink(typed, pw::TRect{end + 3, editor_->Caret().Y, editor_->Caret().X - 2,
                                 editor_->Caret().Y + editor_->Caret().Height}),
            20)
      << "no glyphs where the typed text goes";

  EXPECT_TRUE(KeysShow("xdotool key BackSpace BackSpace", text + " Hel", "backspace"));
  EXPECT_TRUE(KeysShow("xdotool key Home Delete", " page of the manual Hel", "delete"));
  EXPECT_TRUE(KeysShow("xdotool key ctrl+z", "A page of the manual Hel", "undo"));
  EXPECT_TRUE(KeysShow("xdotool key ctrl+y", " page of the manual Hel", "redo"));

  Offer("Pasted");
  EXPECT_TRUE(KeysShow("xdotool key ctrl+v", "Pasted page of the manual Hel", "paste"));
}

// Keys in a wrapped paragraph between others: each shows at once, and the paragraphs above and
// below stay as a full repaint draws them.
TEST_F(EditorScreenX11Test, KeysInAParagraphAmongOthersShowAtOnce) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word ";
  const std::string above = "The paragraph above.", below = "The paragraph below.";
  Open(above + "\r\n" + words + "\r\n" + below, static_cast<int>(above.size()) + 1 + 10);
  const int top = editor_->Caret().Y;
  pw::TBitmap before;
  Shot(before);
  const std::string typed = "word word xyz" + words.substr(10);
  ASSERT_TRUE(KeysShow("xdotool type --delay 20 'xyz'", above + "|" + typed + "|" + below, "typed-among"));
  pw::TBitmap after;
  Shot(after);
  EXPECT_GT(Ink(after, pw::TRect{0, top, kEditorWidth - 20, top + editor_->Caret().Height}),
            Ink(before, pw::TRect{0, top, kEditorWidth - 20, top + editor_->Caret().Height}))
      << "no glyphs where the typed text goes";
  EXPECT_TRUE(KeysShow("xdotool key BackSpace", above + "|" + "word word xy" + words.substr(10) + "|" + below,
                       "backspace-among"));
  EXPECT_TRUE(KeysShow("xdotool type --delay 20 'aaaaaaaaaaaaaaaaaaaa'",
                       above + "|" + "word word xyaaaaaaaaaaaaaaaaaaaa" + words.substr(10) + "|" + below,
                       "rewrapped-among"));
}

// Keys in a document of one long paragraph, which wraps again at every key: a word pushed to
// the next line and back, a space at a line's end, a deletion that joins lines and a key in the
// last line each show at once, the lines the key left alone as a full repaint draws them.
TEST_F(EditorScreenX11Test, KeysThatWrapALongParagraphAgainShowAtOnce) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "word ";
  Open(text, 0);
  const TParagraph* par = editor_->GetBody()->FirstPar;
  ASSERT_GT(par->LineCount(), 2);
  editor_->SetCPPosition(par->LineStart(1) - 3);
  Settle();
  std::string shown = text;
  const auto at = [&](int pos, const std::string& typed) { shown.insert(static_cast<std::size_t>(pos), typed); };
  at(par->LineStart(1) - 3, "xxxxxxxx");
  ASSERT_TRUE(KeysShow("xdotool type --delay 20 'xxxxxxxx'", shown, "word-pushed"));
  shown = text;
  EXPECT_TRUE(KeysShow("xdotool key --delay 20 BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace "
                       "BackSpace",
                       shown, "word-back"));
  editor_->SetCPPosition(par->LineStart(1) - 1);
  Settle();
  at(par->LineStart(1) - 1, " ");
  EXPECT_TRUE(KeysShow("xdotool key space", shown, "space-at-line-end"));
  editor_->SetCPPosition(par->LineStart(2) - 1);
  Settle();
  const int joined = par->LineStart(2) - 1;
  shown.erase(static_cast<std::size_t>(joined - 4), 4);
  EXPECT_TRUE(KeysShow("xdotool key --delay 20 BackSpace BackSpace BackSpace BackSpace", shown, "lines-joined"));
  editor_->SetCPPosition(par->CharCount);
  Settle();
  shown += "end";
  EXPECT_TRUE(KeysShow("xdotool type --delay 20 'end'", shown, "last-line"));
}

TEST_F(EditorScreenX11Test, PastedLinesEndParagraphsWhateverTheirLineEnds) {
  Open("", 0);
  // Another program's text: LF, CR LF and CR line ends.
  Offer("one\ntwo\r\nthree\rfour");
  EXPECT_TRUE(KeysShow("xdotool key ctrl+v", "one|two|three|four", "paste-lines"));
  pw::TBitmap shot;
  Shot(shot);
  // Four lines of text, one under the other, at the left of the page.
  int inkedRows = 0;
  for (int y = 0; y < kEditorHeight; ++y) inkedRows += Ink(shot, pw::TRect{0, y, 120, y + 1}) > 0 ? 1 : 0;
  EXPECT_GT(inkedRows, 4 * 8) << "the lines do not show";
}

TEST_F(EditorScreenX11Test, PastedHtmlShowsWithItsColourAndWeight) {
  Open("", 0);
  // Another program's copy offers only HTML.
  const std::string file = folder_ + "/offer.html";
  std::ofstream(file, std::ios::binary)
      << "<html><body><p>plain <b>bold</b> <font color=\"#ff0000\">REDREDRED</font></p></body></html>";
  Run("xclip -selection clipboard -t text/html -i " + file + " >/dev/null");
  ASSERT_TRUE(pw::testing::PumpUntil([&] { return pw::Clipboard().HasFormat(editor_->ClipboardFormatHTML); }, 5000))
      << "xclip does not offer the HTML";
  EXPECT_TRUE(KeysShow("xdotool key ctrl+v", "plain bold REDREDRED", "paste-html"));
  pw::TBitmap shot;
  Shot(shot);
  shot.SaveToPNG(folder_ + "/paste-html.png");
  int red = 0;
  for (int y = 0; y < kEditorHeight; ++y)
    for (int x = 0; x < kEditorWidth; ++x)
      red += ChannelDistance(shot.Pixel(x, y), pw::RGB(255, 0, 0)) < 96 ? 1 : 0;
  EXPECT_GT(red, 40) << "the red word does not show red; picture in " << folder_;
  EXPECT_GT(Ink(shot, pw::TRect{0, 0, kEditorWidth, kEditorHeight}), 60) << "the black words do not show";
}

TEST_F(EditorScreenX11Test, CharactersOfOtherScriptsReachThePage) {
  // A keyboard with keys for the euro sign, the l with a stroke and alpha, as a user's layout
  // has them (xdotool would otherwise bind each one for a moment only).
  ASSERT_TRUE(pw::testing::BindSpareKeys(server_.Display(), {0x20AC, 0x1B3, 0x7E1}));
  Open("x", 1);
  const int end = editor_->Caret().X;
  Run("xdotool key --delay 30 EuroSign lstroke Greek_alpha");
  ASSERT_TRUE(pw::testing::PumpUntil([&] { return editor_->GetBody()->FirstPar->CharCount == 4; }, 5000))
      << Layout(*editor_);
  const TParagraph* par = editor_->GetBody()->FirstPar;
  EXPECT_EQ(par->CharAt(1), u'\u20AC');
  EXPECT_EQ(par->CharAt(2), u'\u0142');
  EXPECT_EQ(par->CharAt(3), u'\u03B1');
  Settle();
  pw::TBitmap shot;
  Shot(shot);
  EXPECT_GT(Ink(shot, pw::TRect{end + 2, editor_->Caret().Y, editor_->Caret().X - 1,
                                editor_->Caret().Y + editor_->Caret().Height}),
            20)
      << "no glyphs where the characters go";
  EXPECT_TRUE(ScreenIsCurrent("scripts"));
}

TEST_F(EditorScreenX11Test, TheWheelScrollsThePage) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + " of a long page\r\n";
  Open(text, 0);
  ASSERT_EQ(editor_->Engine().VertScrollPos, 0);
  pw::TBitmap top;
  Shot(top);
  // Three notches down, one up: 72 pixels a notch at full size. (Notches closer than 10 ms
  // count once; these come one by one.)
  for (const int expected : {72, 144, 216, 144}) {
    Run(std::string("xdotool click ") + (expected == 144 && editor_->Engine().VertScrollPos == 216 ? "4" : "5"));
    EXPECT_TRUE(pw::testing::PumpUntil([&] { return editor_->Engine().VertScrollPos == expected; }, 5000))
        << "at " << editor_->Engine().VertScrollPos << ", not " << expected;
  }
  Settle();
  pw::TBitmap scrolled;
  Shot(scrolled);
  int differing = 0;
  for (int y = 0; y < kEditorHeight; ++y)
    for (int x = 0; x < kEditorWidth; ++x) differing += ChannelDistance(top.Pixel(x, y), scrolled.Pixel(x, y)) > 48;
  EXPECT_GT(differing, 200) << "the screen did not move";
  EXPECT_TRUE(ScreenIsCurrent("wheel"));
}

TEST_F(EditorScreenX11Test, HoldingAScrollBarArrowKeepsScrolling) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + " of a long page\r\n";
  Open(text, 0);
  // The vertical bar's down arrow, above the horizontal bar.
  const int x = kFormLeft + kEditorLeft + kEditorWidth - pw::kScrollBarSize / 2;
  const int y = kFormTop + kEditorTop + kEditorHeight - pw::kScrollBarSize - pw::kScrollBarSize / 2;
  Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
  ASSERT_TRUE(pw::testing::PumpUntil([&] { return editor_->Engine().VertScrollPos > 0; }, 5000)) << "no first step";
  const int first = editor_->Engine().VertScrollPos;
  // Held: after the delay the steps repeat.
  EXPECT_TRUE(pw::testing::PumpUntil([&] { return editor_->Engine().VertScrollPos >= 5 * first; }, 5000))
      << "the held arrow stopped at " << editor_->Engine().VertScrollPos;
  Run("xdotool mouseup 1");
  Settle();
  const int released = editor_->Engine().VertScrollPos;
  pw::testing::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(editor_->Engine().VertScrollPos, released) << "the steps went on after the release";
  EXPECT_TRUE(ScreenIsCurrent("held-arrow"));
}

// Where the screen shows the thumb of a bar: the rows (vertical) or columns (horizontal) of its
// track, at the bar's middle, painted in the button face rather than the track's colour.
struct ThumbSpan {
  int first = -1, last = -1;
};
ThumbSpan DrawnThumb(const pw::TBitmap& shot, bool vertical) {
  const pw::TColor face = pw::ColorToRGB(pw::clBtnFace);
  ThumbSpan span;
  const int length = vertical ? kEditorHeight - pw::kScrollBarSize : kEditorWidth - pw::kScrollBarSize;
  for (int at = pw::kScrollBarSize; at < length - pw::kScrollBarSize; ++at) {
    const pw::TColor c = vertical ? shot.Pixel(kEditorWidth - pw::kScrollBarSize / 2, at)
                                  : shot.Pixel(at, kEditorHeight - pw::kScrollBarSize / 2);
    if (ChannelDistance(c, face) > 8) continue;
    if (span.first < 0) span.first = at;
    span.last = at;
  }
  return span;
}

// The long page of a bar test: 200 numbered lines, the caret at the top.
std::string LongPage() {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + " of a long page\r\n";
  return text;
}

TEST_F(EditorScreenX11Test, TheVerticalBarShowsWhereThePageIsAndScrollsItByAPage) {
  Open(LongPage(), 0);
  const pw::TWindowScrollBars* bars = editor_->WindowScrollBars();
  ASSERT_NE(bars, nullptr);
  pw::TBitmap shot;
  Shot(shot);
  // At the top the thumb stands at the top of the track, drawn where the bar has it.
  const ThumbSpan top = DrawnThumb(shot, true);
  ASSERT_GE(top.first, 0) << "no thumb drawn on the vertical bar";
  EXPECT_LE(std::abs(top.first - bars->ThumbRect(pw::SB_VERT).Top), 2);
  EXPECT_LE(top.first, pw::kScrollBarSize + 2);
  EXPECT_GT(top.last - top.first, 8);

  // The wheel moves the page and the thumb with it.
  Run("xdotool click 5");
  ASSERT_TRUE(pw::testing::PumpUntil([&] { return editor_->Engine().VertScrollPos > 0; }, 5000));
  Settle();
  Shot(shot);
  const ThumbSpan wheeled = DrawnThumb(shot, true);
  EXPECT_GT(wheeled.first, top.first) << "the thumb did not follow the wheel";

  // A click on the track below the thumb scrolls one window height down.
  const int before = editor_->Engine().VertScrollPos;
  const int x = kFormLeft + kEditorLeft + kEditorWidth - pw::kScrollBarSize / 2;
  const int y = kFormTop + kEditorTop + wheeled.last + 30;
  ClickAt(x, y);
  ASSERT_TRUE(pw::testing::PumpUntil([&] { return editor_->Engine().VertScrollPos != before; }, 5000))
      << "the click below the thumb did not scroll";
  Settle();
  EXPECT_EQ(editor_->Engine().VertScrollPos, before + editor_->Engine().WindowHeight);
  Shot(shot);
  const ThumbSpan paged = DrawnThumb(shot, true);
  EXPECT_GT(paged.first, wheeled.first);
  EXPECT_LE(std::abs(paged.first - bars->ThumbRect(pw::SB_VERT).Top), 2);
  EXPECT_TRUE(ScreenIsCurrent("page-down"));

  // The caret taken to the end of the page scrolls it, and the thumb goes with it.
  const auto& engine = editor_->Engine();
  const int paged_at = engine.VertScrollPos;
  Run("xdotool key ctrl+End");
  ASSERT_TRUE(pw::testing::PumpUntil([&] { return engine.VertScrollPos > paged_at + engine.WindowHeight; }, 5000))
      << "the page did not follow the caret to the end";
  Settle();
  Shot(shot);
  const ThumbSpan end = DrawnThumb(shot, true);
  EXPECT_GT(end.first, paged.first + 2 * (paged.last - paged.first)) << "the thumb did not follow the caret";
  EXPECT_LE(std::abs(end.first - bars->ThumbRect(pw::SB_VERT).Top), 2);
}

TEST_F(EditorScreenX11Test, DraggingTheThumbScrollsThePageWithIt) {
  Open(LongPage(), 0);
  pw::TBitmap shot;
  Shot(shot);
  const ThumbSpan top = DrawnThumb(shot, true);
  ASSERT_GE(top.first, 0);
  const int x = kFormLeft + kEditorLeft + kEditorWidth - pw::kScrollBarSize / 2;
  const int grab = kFormTop + kEditorTop + (top.first + top.last) / 2;
  Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(grab) + " mousedown 1");
  Settle();
  Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(grab + 60));
  Settle();
  Run("xdotool mouseup 1");
  ASSERT_TRUE(pw::testing::PumpUntil([&] { return editor_->Engine().VertScrollPos > 0; }, 5000)) << "the drag did not scroll";
  Settle();
  // The page moved in proportion: 60 pixels of track out of the room the thumb has.
  const pw::TRect bar = editor_->WindowScrollBars()->BarRect(pw::SB_VERT);
  const int room = bar.Height() - 2 * pw::kScrollBarSize - (top.last - top.first + 1);
  const auto& engine = editor_->Engine();
  const double expected = 60.0 * (engine.DesktopHeight - engine.WindowHeight) / room;
  EXPECT_NEAR(engine.VertScrollPos, expected, expected * 0.1);
  Shot(shot);
  EXPECT_NEAR(DrawnThumb(shot, true).first, top.first + 60, 3);
  EXPECT_TRUE(ScreenIsCurrent("thumb-drag"));
}

TEST_F(EditorScreenX11Test, AWideLineWithoutWrappingScrollsAcross) {
  std::string text = "Start";
  for (int i = 0; i < 40; ++i) text += " word" + std::to_string(i);
  editor_->SetWordWrap(false);
  Open(text + " Last\r\n", 0);
  ASSERT_GT(editor_->Engine().DesktopWidth, editor_->Engine().WindowWidth);
  pw::TBitmap shot;
  Shot(shot);
  const ThumbSpan left = DrawnThumb(shot, false);
  ASSERT_GE(left.first, 0) << "no thumb drawn on the horizontal bar";
  EXPECT_LE(left.first, pw::kScrollBarSize + 2);
  // A click right of the thumb scrolls one window width across, and the thumb follows.
  const int before = editor_->Engine().HorzScrollPos;
  const int x = kFormLeft + kEditorLeft + left.last + 20;
  const int y = kFormTop + kEditorTop + kEditorHeight - pw::kScrollBarSize / 2;
  ClickAt(x, y);
  ASSERT_TRUE(pw::testing::PumpUntil([&] { return editor_->Engine().HorzScrollPos != before; }, 5000))
      << "the click right of the thumb did not scroll";
  Settle();
  // A page across, or as far as the line reaches.
  EXPECT_LE(editor_->Engine().HorzScrollPos, before + editor_->Engine().WindowWidth);
  Shot(shot);
  const ThumbSpan across = DrawnThumb(shot, false);
  EXPECT_GT(across.first, left.first);
  EXPECT_LE(std::abs(across.first - editor_->WindowScrollBars()->ThumbRect(pw::SB_HORZ).Left), 2);
  EXPECT_TRUE(ScreenIsCurrent("page-right"));
}

// The page's sheet, clear of the grey desktop at its left and top edges.
constexpr int kSheetLeft = 20, kSheetTop = 20;

// The bands of rows that hold ink on the sheet left of the vertical bar, top to bottom.
std::vector<std::pair<int, int>> InkBands(const pw::TBitmap& shot) {
  std::vector<std::pair<int, int>> bands;
  for (int y = kSheetTop; y < kEditorHeight - pw::kScrollBarSize; ++y) {
    bool ink = false;
    for (int x = kSheetLeft; x < kEditorWidth - pw::kScrollBarSize && !ink; ++x)
      ink = ChannelDistance(shot.Pixel(x, y), pw::clBlack) < 128;
    if (!ink) continue;
    if (bands.empty() || y > bands.back().second + 1) bands.emplace_back(y, y);
    bands.back().second = y;
  }
  return bands;
}

// Where the two glyphs of a band start: the first inked column and the first after the gap
// that follows it.
std::pair<int, int> GlyphStarts(const pw::TBitmap& shot, std::pair<int, int> band) {
  const auto inked = [&](int x) {
    for (int y = band.first; y <= band.second; ++y)
      if (ChannelDistance(shot.Pixel(x, y), pw::clBlack) < 128) return true;
    return false;
  };
  const int right = kEditorWidth - pw::kScrollBarSize;
  int x = kSheetLeft;
  while (x < right && !inked(x)) ++x;
  const int first = x;
  while (x < right && inked(x)) ++x;
  while (x < right && !inked(x)) ++x;
  return {first, x < right ? x : -1};
}

TEST_F(EditorScreenX11Test, TextAfterATabStartsAtTheStopInsideTheLeftPadding) {
  // Two paragraphs "A<tab>B" with the same stop; only the second has a left padding of half
  // an inch. The "A"s stand level; the "B" of the second stands the padding further right.
  // (The caret waits at the end of the second paragraph, clear of both starts.)
  Open("A\tB\r\nA\tB", 7);
  TParagraph* first = editor_->GetBody()->FirstPar;
  ASSERT_NE(first, nullptr);
  TParagraph* second = first->NextPar();
  ASSERT_NE(second, nullptr);
  for (TParagraph* par : {first, second}) {
    par->AddTab(1440, tkLeft, 0, 0);
    par->MarkChanged();
  }
  second->SetAttr(attr::PaddingLeft, 720);
  editor_->ReformatAll(true, true);
  Settle();
  pw::TBitmap shot;
  Shot(shot);
  const std::vector<std::pair<int, int>> bands = InkBands(shot);
  ASSERT_GE(bands.size(), 2u);
  const auto [a1, b1] = GlyphStarts(shot, bands[0]);
  const auto [a2, b2] = GlyphStarts(shot, bands[1]);
  ASSERT_GE(b1, 0);
  ASSERT_GE(b2, 0);
  const auto& engine = editor_->Engine();
  const int inch = static_cast<int>(std::lround(engine.ScreenResolution * engine.ZoomFactor));
  EXPECT_EQ(a1, a2) << "the padding moved the text before the tab";
  EXPECT_NEAR(b1 - a1, inch, 3) << "the stop is an inch from the paragraph's edge";
  EXPECT_NEAR(b2 - b1, inch / 2, 1) << "the stop of the padded paragraph is not the padding further right";
}

}  // namespace
}  // namespace qz::editor::testing
