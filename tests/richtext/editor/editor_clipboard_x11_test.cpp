// The editor's clipboard in a real X server: what the editor copies, a second X client (xclip)
// reads from the CLIPBOARD selection, and what that client puts there the editor pastes.
// Skipped only where no X server can be started or xclip is missing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/form.h"
#include "richtext/document/security_modes.h"
#include "richtext/editor/editor_clipboard.h"
#include "richtext/editor/editor_control.h"
#include "tests/richtext/editor/clipboard_blocks.h"
#include "tests/richtext/editor/editor_layout.h"
#include "tests/support/x11_server.h"

namespace qz::editor::testing {
namespace {

namespace fs = std::filesystem;

class EditorClipboardX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
    if (access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
    auto backend = pw::MakeX11Backend(server_.Display());
    ASSERT_NE(backend, nullptr) << "cannot open " << server_.Display();
    pw::Application().SetClock(nullptr);
    pw::Application().SetBackend(std::move(backend));
    switched_ = true;
    char pattern[] = "/tmp/pagewell-clipboard-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    form_ = std::make_unique<pw::TForm>(nullptr);
    form_->SetBounds(40, 30, 400, 200);
    editor_ = new TQZCustomRtfEdit(form_.get());
    editor_->SetBounds(10, 10, 380, 180);
    editor_->SetParent(form_.get());
    editor_->ClipboardOptions = qzcoDontAutoAppendSpace;
    form_->EndLoading();
    form_->Show();
    pw::Application().ProcessMessages();
  }
  void TearDown() override {
    form_.reset();
    if (switched_) pw::Application().SetBackend(pw::MakeHeadlessBackend());
    pw::Application().ProcessMessages();
    pw::Clipboard().Clear();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs an X client in the background while the message loop turns (so that the editor's
  // process can answer it) and returns what it wrote; "<no answer>" when it did not finish.
  std::string Client(const std::string& command) {
    const std::string out = dir_ + "/out" + std::to_string(++runs_);
    const std::string done = out + ".done";
    pw::testing::RunCommand(server_.Display(), "sh -c \"timeout 5 " + command + " > " + out + "; touch " + done +
                                                   "\" >/dev/null 2>&1 &");
    if (!pw::testing::PumpUntil([&] { return fs::exists(done); }, 8000)) return "<no answer>";
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Makes xclip the owner of the selection with the file's bytes under the target.
  void Offer(const std::string& bytes, const std::string& target, std::uint32_t format) {
    const std::string file = dir_ + "/offer" + std::to_string(++runs_);
    std::ofstream(file, std::ios::binary) << bytes;
    pw::testing::RunCommand(server_.Display(), "xclip -selection clipboard -t " + target + " -i " + file +
                                                   " >/dev/null");
    // xclip takes the selection from a child it leaves running.
    ASSERT_TRUE(pw::testing::PumpUntil([&] { return pw::Clipboard().HasFormat(format); }, 5000))
        << "xclip does not offer " << target;
    ASSERT_TRUE(pw::testing::PumpUntil([] { return pw::Clipboard().OwnContents().empty(); }, 5000))
        << "the process kept its own contents after another client took the clipboard";
  }
  void Load(const char* text) {
    editor_->LoadFromString(text, "ANSI", true);
    pw::Application().ProcessMessages();
  }

  pw::testing::VirtualServer server_;
  bool switched_ = false;
  std::string dir_;
  int runs_ = 0;
  std::unique_ptr<pw::TForm> form_;
  TQZCustomRtfEdit* editor_ = nullptr;
};

TEST_F(EditorClipboardX11Test, AnotherClientReadsWhatTheEditorCopied) {
  Load("one caf\xe9 three");
  editor_->SetSelection(4, 4, false);
  editor_->CopyToClipboard();

  const std::string targets = Client("xclip -selection clipboard -o -t TARGETS");
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
  EXPECT_NE(targets.find("application/x-scrivlo"), std::string::npos) << targets;
  EXPECT_EQ(targets.find("text/rtf"), std::string::npos) << "no RTF writer, so no RTF: " << targets;
  EXPECT_EQ(Client("xclip -selection clipboard -o"), "caf\xc3\xa9") << "UTF-8 for other programs";
  EXPECT_EQ(Client("xclip -selection clipboard -o -t STRING"), "caf\xe9");
  const std::string native = Client("xclip -selection clipboard -o -t application/x-scrivlo");
  EXPECT_EQ(native.rfind("<!Scrivlo_Format", 0), 0u) << native;
  EXPECT_NE(native.find("caf"), std::string::npos);
  EXPECT_EQ(native.find('\0'), std::string::npos) << "the zero bytes at the end stay in the process";
}

TEST_F(EditorClipboardX11Test, TheEditorPastesWhatAnotherClientOffers) {
  Offer("from xclip \xc3\xa9t\xc3\xa9", "UTF8_STRING", pw::CF_UNICODETEXT);
  EXPECT_EQ(pw::Clipboard().AsText(), "from xclip \xe9t\xe9");
  Load("");
  editor_->PasteFromClipboard();
  pw::Application().ProcessMessages();
  EXPECT_EQ(Layout(*editor_), "from xclip \xe9t\xe9");

  // The native format from another client is preferred to text and keeps the document's form.
  Offer("<!Scrivlo_Format V=610/><div>native words</div>", "application/x-scrivlo", editor_->ClipboardFormatNative);
  Load("");
  editor_->PasteFromClipboard();
  pw::Application().ProcessMessages();
  EXPECT_EQ(Layout(*editor_), "native words");
}

TEST_F(EditorClipboardX11Test, ABitmapFromAnotherClientIsPastedAsAPicture) {
  std::string file;
  ASSERT_TRUE(QZPictureBlock(pw::CF_DIB, PackedBitmap(8, 6), file));
  Offer(file, "image/bmp", pw::CF_DIB);
  Load("ab");
  editor_->SetCPPosition(1);
  editor_->PasteFromClipboard();
  pw::Application().ProcessMessages();
  EXPECT_EQ(Layout(*editor_), "a*b");
}

TEST_F(EditorClipboardX11Test, LargeSelectionsTravelBothWays) {
  std::string big;
  for (int i = 0; big.size() < 600000; ++i) big += "line " + std::to_string(i) + "\n";
  // Another client sends it in pieces.
  Offer(big, "UTF8_STRING", pw::CF_UNICODETEXT);
  EXPECT_EQ(pw::Clipboard().AsText(), big);
  // The process answers with one property larger than a plain request can carry.
  pw::Clipboard().SetAsText(big);
  EXPECT_EQ(Client("xclip -selection clipboard -o"), big);
}

TEST_F(EditorClipboardX11Test, TheScrambledFormatNeverLeavesTheProcess) {
  editor_->SecurityOptions = static_cast<std::uint8_t>(
      (1u << static_cast<int>(doc::TQZSecurityMode::qzSecDontUseGlobalSettings)) |
      (1u << static_cast<int>(doc::TQZSecurityMode::qzSecOnlyInternalClipboard)));
  Load("keep this inside");
  editor_->SetSelection(5, 4, false);
  editor_->CopyToClipboard();
  const std::string targets = Client("xclip -selection clipboard -o -t TARGETS");
  EXPECT_NE(targets.find("TARGETS"), std::string::npos) << "the process owns the clipboard: " << targets;
  EXPECT_EQ(targets.find("scrivlo"), std::string::npos) << targets;
  EXPECT_EQ(targets.find("UTF8_STRING"), std::string::npos) << targets;
  EXPECT_EQ(Client("xclip -selection clipboard -o").find("this"), std::string::npos);

  editor_->ClearSelection();
  editor_->SetCPPosition(0);
  editor_->PasteFromClipboard();
  pw::Application().ProcessMessages();
  EXPECT_EQ(Layout(*editor_), "thiskeep this inside");
}

}  // namespace
}  // namespace qz::editor::testing
