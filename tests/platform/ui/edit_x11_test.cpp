// A plain edit in a real X server: the clipboard keys (Ctrl+C, Ctrl+X, Ctrl+V, Shift+Insert,
// Ctrl+Insert, Shift+Delete) exchange text with another X client (xclip), pasted lines end at
// LF, CR LF or CR, and typed characters the edit's code page lacks are refused with a message
// instead of vanishing, and only the active window's focused edit shows a caret. The edit's
// pixels are read back from the screen. Skipped only where no X server can be started or xclip
// is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/edit.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "tests/support/x11_server.h"

namespace pw {
namespace {

constexpr int kFormLeft = 50, kFormTop = 40;

class EditX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
    if (access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
    previousBox_ = SetMessageBoxHandler([this](const AnsiString& text, const AnsiString&, unsigned) {
      boxes_.push_back(text);
      return IDOK;
    });
    ASSERT_TRUE(pw::testing::SwitchToServer(server_));
    switched_ = true;
    folder_ = (std::filesystem::temp_directory_path() / "pagewell-edit-x11-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetCaption("Pagewell edit");
    form_->SetBounds(kFormLeft, kFormTop, 320, 160);
    edit_ = new TEdit(form_.get());
    edit_->SetBounds(10, 10, 300, 24);
    edit_->SetParent(form_.get());
    memo_ = new TMemo(form_.get());
    memo_->SetBounds(10, 44, 300, 100);
    memo_->SetParent(form_.get());
    form_->EndLoading();
    form_->Show();
    std::string window;
    testing::PumpUntil([&] {
      window = Run("xdotool search --onlyvisible --name 'Pagewell edit'");
      return !window.empty();
    }, 5000);
    ASSERT_FALSE(window.empty()) << "the form's window did not appear";
    Run("xdotool windowfocus --sync " + window.substr(0, window.find('\n')));
    edit_->SetFocus();
    Settle();
  }
  void TearDown() override {
    form_.reset();
    if (switched_) Application().SetBackend(MakeHeadlessBackend());
    Application().ProcessMessages();
    SetMessageBoxHandler(previousBox_);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  std::string Run(const std::string& command) { return testing::RunCommand(server_.Display(), command); }
  void Settle() { testing::PumpUntilQuiet(); }
  bool Keys(const std::string& keys, const std::function<bool()>& done) {
    Run("xdotool " + keys);
    return testing::PumpUntil(done, 5000);
  }
  // Another X client owns the clipboard with the text.
  void Offer(const std::string& text) {
    const std::string file = folder_ + "/offer" + std::to_string(++offers_);
    std::ofstream(file, std::ios::binary) << text;
    Run("xclip -selection clipboard -i " + file + " >/dev/null");
    ASSERT_TRUE(testing::PumpUntil([] { return Clipboard().HasFormat(CF_UNICODETEXT); }, 5000));
  }
  // What another X client reads from the clipboard (the loop turns meanwhile, to serve it).
  std::string ReadByOther() {
    const std::string out = folder_ + "/read" + std::to_string(++offers_);
    Run("bash -c 'xclip -selection clipboard -o > " + out + " &'");
    std::string text;
    testing::PumpUntil([&] {
      std::ifstream in(out, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
      return !text.empty();
    }, 5000);
    return text;
  }
  // Dark pixels on the screen inside the edit, in its caret's column or beside it.
  int Ink(TCustomEdit& control, bool caretColumn) {
    TBitmap screen;
    testing::Screenshot(server_.Display(), screen);
    const TPoint o = control.ClientToScreen({0, 0});
    const int caret = control.IndexToPoint(control.CaretPos()).X;
    int ink = 0;
    for (int y = 3; y < control.Height() - 3; ++y)
      for (int x = 3; x < control.Width() - 3; ++x) {
        if ((x == caret) != caretColumn) continue;
        const std::uint32_t p = screen.Pixel(o.X + x, o.Y + y);
        ink += ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) < 3 * 100 ? 1 : 0;
      }
    return ink;
  }
  int InkIn(TCustomEdit& control) { return Ink(control, false); }
  int CaretIn(TCustomEdit& control) { return Ink(control, true); }

  testing::VirtualServer server_;
  bool switched_ = false;
  TMessageBoxHandler previousBox_;
  std::vector<AnsiString> boxes_;
  std::string folder_;
  int offers_ = 0;
  std::unique_ptr<TForm> form_;
  TEdit* edit_ = nullptr;
  TMemo* memo_ = nullptr;
};

TEST_F(EditX11Test, ClipboardKeysExchangeTextWithOtherPrograms) {
  ASSERT_TRUE(Keys("type --delay 15 'copy me'", [&] { return edit_->Text() == "copy me"; })) << edit_->Text();
  ASSERT_TRUE(Keys("key Home shift+End", [&] { return edit_->SelLength() == 7; }));
  Run("xdotool key ctrl+c");
  Settle();
  EXPECT_EQ(ReadByOther(), "copy me");

  // Cut: the edit empties on the screen too.
  EXPECT_TRUE(Keys("key ctrl+x", [&] { return edit_->Text().empty(); }));
  Settle();
  EXPECT_EQ(InkIn(*edit_), 0) << "the cut text still shows";
  EXPECT_EQ(ReadByOther(), "copy me");

  // Another program's lines: a one-line edit takes the first, a memo every one.
  Offer("first\nsecond\r\nthird\rfourth");
  EXPECT_TRUE(Keys("key ctrl+v", [&] { return edit_->Text() == "first"; })) << edit_->Text();
  EXPECT_TRUE(Keys("key shift+Insert", [&] { return edit_->Text() == "firstfirst"; })) << edit_->Text();
  Settle();
  EXPECT_GT(InkIn(*edit_), 30) << "the pasted text does not show";
  memo_->SetFocus();
  Settle();
  EXPECT_TRUE(Keys("key ctrl+v", [&] { return memo_->Text() == "first\r\nsecond\r\nthird\r\nfourth"; }))
      << memo_->Text();

  // Ctrl+Insert copies and Shift+Delete cuts.
  edit_->SetFocus();
  edit_->SelectAll();
  Run("xdotool key ctrl+Insert");
  Settle();
  EXPECT_EQ(ReadByOther(), "firstfirst");
  EXPECT_TRUE(Keys("key shift+Delete", [&] { return edit_->Text().empty(); }));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(EditX11Test, ACharacterTheEditCannotHoldIsRefusedWithAMessage) {
  // The euro sign is in the edit's code page (1252); the l with a stroke and alpha are not.
  ASSERT_TRUE(testing::BindSpareKeys(server_.Display(), {0x20AC, 0x1B3}));
  Settle();
  ASSERT_TRUE(Keys("key --delay 30 a EuroSign", [&] { return edit_->Text() == "a\x80"; })) << edit_->Text();
  ASSERT_TRUE(Keys("key lstroke", [&] { return !boxes_.empty(); })) << "the character went unnoticed";
  EXPECT_EQ(edit_->Text(), "a\x80");
  EXPECT_NE(boxes_.front().find("U+0142"), std::string::npos) << boxes_.front();
  // Pasted text loses nothing in silence either: what the code page has goes in, the rest is named.
  Offer("x\xCE\xB1y");  // x, alpha, y in UTF-8
  boxes_.clear();
  EXPECT_TRUE(Keys("key ctrl+v", [&] { return edit_->Text() == "a\x80xy"; })) << edit_->Text();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_.front().find("U+03B1"), std::string::npos) << boxes_.front();
}

TEST_F(EditX11Test, TheWheelScrollsAMemoWhoseLinesDoNotFit) {
  AnsiString text;
  for (int i = 1; i <= 30; ++i) text += "Line " + std::to_string(i) + "\r\n";
  memo_->SetText(text);
  memo_->SetSelStart(0);
  Settle();
  const TPoint o = memo_->ClientToScreen({0, 0});
  const auto topLine = [&] { return memo_->IndexAtPoint({5, 5}); };
  ASSERT_EQ(topLine(), 0);
  TBitmap before;
  testing::Screenshot(server_.Display(), before);
  Run("xdotool mousemove " + std::to_string(o.X + 50) + " " + std::to_string(o.Y + 30) + " click 5");
  EXPECT_TRUE(testing::PumpUntil([&] { return topLine() == static_cast<int>(text.find("Line 4")); }, 5000))
      << "the first line shown starts at " << topLine();
  Settle();
  TBitmap after;
  testing::Screenshot(server_.Display(), after);
  int differing = 0;
  for (int y = 3; y < memo_->Height() - 3; ++y)
    for (int x = 3; x < memo_->Width() - 3; ++x) differing += before.Pixel(o.X + x, o.Y + y) != after.Pixel(o.X + x, o.Y + y);
  EXPECT_GT(differing, 50) << "the memo did not move on the screen";
  // The edit above it has nothing to scroll; the form under it takes nothing either.
  Run("xdotool mousemove " + std::to_string(o.X + 50) + " " + std::to_string(o.Y + 30) + " click 4");
  EXPECT_TRUE(testing::PumpUntil([&] { return topLine() == 0; }, 5000));
}

// With two windows of the program, only the focused edit of the active one shows a caret: the
// other window's focused edit loses it when the window is left and gets it back when the user
// returns to it.
TEST_F(EditX11Test, TheCaretShowsOnlyInTheActiveWindow) {
  ASSERT_GT(CaretIn(*edit_), 5) << "no caret in the edit of the only window";
  TForm other(nullptr);
  other.SetCaption("Pagewell other");
  other.SetBounds(kFormLeft, kFormTop + 200, 320, 60);
  auto* otherEdit = new TEdit(&other);
  otherEdit->SetBounds(10, 10, 300, 24);
  otherEdit->SetParent(&other);
  other.EndLoading();
  other.Show();
  const auto focusedWindow = [&] { return Run("xdotool getwindowfocus getwindowname"); };
  ASSERT_TRUE(testing::PumpUntil([&] { return focusedWindow() == "Pagewell other\n"; }, 5000)) << focusedWindow();
  Settle();
  EXPECT_GT(CaretIn(*otherEdit), 5) << "no caret in the window shown last";
  EXPECT_EQ(CaretIn(*edit_), 0) << "a caret shows in the window left behind";
  const TPoint click = edit_->ClientToScreen({edit_->Width() - 20, edit_->Height() / 2});
  Run("xdotool mousemove " + std::to_string(click.X) + " " + std::to_string(click.Y) + " click 1");
  ASSERT_TRUE(testing::PumpUntil([&] { return focusedWindow() == "Pagewell edit\n"; }, 5000)) << focusedWindow();
  Settle();
  EXPECT_GT(CaretIn(*edit_), 5) << "no caret in the window clicked";
  EXPECT_EQ(CaretIn(*otherEdit), 0) << "a caret shows in the window left behind";
}

}  // namespace
}  // namespace pw
