// The editor's clipboard in a real X server: what the editor copies, a second X client (xclip,
// or a bare requestor of the test's own) reads from the CLIPBOARD selection, and what that
// client puts there the editor pastes. Large blocks go out in pieces (INCR), a selected
// picture is offered as PNG and bitmap file, metafiles arrive as image/x-emf.
// Skipped only where no X server can be started or xclip is missing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/form.h"
#include "platform/ui/x11_clipboard.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/image_codecs.h"
#include "richtext/document/data_block.h"
#include "richtext/model/paragraph.h"
#include "tests/platform/gfx/metafile_bytes.h"
#include "richtext/document/security_modes.h"
#include "richtext/editor/editor_clipboard.h"
#include "richtext/editor/editor_control.h"
#include "tests/richtext/editor/clipboard_blocks.h"
#include "tests/richtext/editor/editor_layout.h"
#include "tests/support/x11_server.h"

namespace qz::editor::testing {
namespace {

namespace fs = std::filesystem;

// A second client that asks for the clipboard itself, so that a test sees the answer's type
// and can vanish in the middle of a transfer.
class BareRequestor {
 public:
  explicit BareRequestor(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (dpy_ == nullptr) return;
    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                            CWEventMask, &attrs);
    property_ = XInternAtom(dpy_, "BARE_REQUESTOR", False);
  }
  ~BareRequestor() { Vanish(); }
  BareRequestor(const BareRequestor&) = delete;
  BareRequestor& operator=(const BareRequestor&) = delete;

  bool Open() const { return dpy_ != nullptr; }
  Atom Named(const char* name) const { return XInternAtom(dpy_, name, False); }
  // Asks for the target and turns the editor's loop until the owner answers; the type of the
  // answer's property (None when it refused).
  Atom Request(const char* target) {
    XConvertSelection(dpy_, XInternAtom(dpy_, "CLIPBOARD", False), XInternAtom(dpy_, target, False), property_,
                      window_, CurrentTime);
    XFlush(dpy_);
    XEvent event;
    if (!pw::testing::PumpUntil([&] { return XCheckTypedWindowEvent(dpy_, window_, SelectionNotify, &event) != 0; },
                                5000))
      return None;
    if (event.xselection.property == None) return None;
    Atom type = None;
    Take(type, size_);
    return type;
  }
  // The size the INCR answer announced.
  long Announced() const { return size_.size() >= sizeof(long) ? *reinterpret_cast<const long*>(size_.data()) : -1; }
  // Reads an INCR transfer to its end (deleting the property asks for each piece); the
  // largest piece is noted.
  bool ReadPieces(std::string& data, std::size_t& largest) {
    largest = 0;
    for (;;) {
      XEvent event;
      const auto newValue = [&] {
        while (XCheckTypedWindowEvent(dpy_, window_, PropertyNotify, &event))
          if (event.xproperty.state == PropertyNewValue && event.xproperty.atom == property_) return true;
        return false;
      };
      if (!pw::testing::PumpUntil(newValue, 5000)) return false;
      Atom type = None;
      std::string piece;
      Take(type, piece);
      if (piece.empty()) return true;
      largest = std::max(largest, piece.size());
      data += piece;
    }
  }
  void Vanish() {
    if (dpy_ == nullptr) return;
    XDestroyWindow(dpy_, window_);
    XCloseDisplay(dpy_);
    dpy_ = nullptr;
  }

 private:
  void Take(Atom& type, std::string& data) {
    unsigned char* bytes = nullptr;
    int format = 0;
    unsigned long count = 0, after = 0;
    data.clear();
    if (XGetWindowProperty(dpy_, window_, property_, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count,
                           &after, &bytes) == Success &&
        bytes != nullptr) {
      const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
      data.assign(reinterpret_cast<const char*>(bytes), count * unit);
    }
    if (bytes != nullptr) XFree(bytes);
    XFlush(dpy_);
  }

  ::Display* dpy_ = nullptr;
  ::Window window_ = 0;
  Atom property_ = None;
  std::string size_;
};

class EditorClipboardX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
    if (access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
    ASSERT_TRUE(pw::testing::SwitchToServer(server_));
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
  pw::TX11Clipboard& Bridge() { return dynamic_cast<pw::TX11Clipboard&>(*pw::Clipboard().Bridge()); }
  // A picture of the size pasted between "a" and "b", selected.
  void SelectedPicture(int width, int height) {
    pw::Clipboard().Open();
    pw::Clipboard().Empty();
    pw::Clipboard().SetData(pw::CF_DIB, PackedBitmap(width, height));
    pw::Clipboard().Close();
    Load("ab");
    editor_->SetCPPosition(1);
    editor_->PasteFromClipboard();
    pw::Application().ProcessMessages();
    ASSERT_EQ(Layout(*editor_), "a*b");
    editor_->SetSelection(1, 1, false);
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
  EXPECT_NE(targets.find("text/rtf"), std::string::npos) << targets;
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

TEST_F(EditorClipboardX11Test, HtmlTravelsAsTextHtmlBothWays) {
  Load("one caf\xe9 three");
  editor_->ClipboardOptions = qzcoDontAutoAppendSpace | qzcoAlsoCopyHTML;
  editor_->SetSelection(4, 4, false);
  editor_->CopyToClipboard();
  const std::string targets = Client("xclip -selection clipboard -o -t TARGETS");
  EXPECT_NE(targets.find("text/html"), std::string::npos) << targets;
  const std::string html = Client("xclip -selection clipboard -o -t text/html");
  EXPECT_EQ(html.rfind("<html>", 0), 0u) << html;
  EXPECT_NE(html.find("caf\xc3\xa9"), std::string::npos) << "UTF-8 for other programs: " << html;
  EXPECT_EQ(html.find("three"), std::string::npos) << html;
  EXPECT_EQ(html.find('\0'), std::string::npos) << "the zero bytes at the end stay in the process";

  // Another program's HTML is pasted with its formatting, by the HTML reader.
  Offer("<html><body><p>from <b>xclip</b> \xc3\xa9t\xc3\xa9</p></body></html>", "text/html",
        editor_->ClipboardFormatHTML);
  Load("");
  editor_->PasteFromClipboard();
  pw::Application().ProcessMessages();
  EXPECT_EQ(Layout(*editor_), "from xclip \xe9t\xe9");
  const TParagraph* par = editor_->GetBody()->FirstPar;
  ASSERT_NE(par, nullptr);
  EXPECT_NE(par->AttrWordAt(0) & qz::kQZAttrIndexMask, par->AttrWordAt(5) & qz::kQZAttrIndexMask)
      << "the bold word keeps attributes of its own";
}

TEST_F(EditorClipboardX11Test, RichTextFromAnotherClientIsPastedThroughTheRtfReader) {
  Offer("{\\rtf1\\ansi {\\b rich} caf\\'e9\\par}", "text/rtf", editor_->ClipboardFormatRTF);
  Load("");
  editor_->PasteFromClipboard();
  pw::Application().ProcessMessages();
  EXPECT_EQ(Layout(*editor_), "rich caf\xe9");
  const TParagraph* par = editor_->GetBody()->FirstPar;
  ASSERT_NE(par, nullptr);
  EXPECT_NE(par->AttrWordAt(0) & qz::kQZAttrIndexMask, par->AttrWordAt(5) & qz::kQZAttrIndexMask)
      << "the bold word keeps attributes of its own";
}

TEST_F(EditorClipboardX11Test, RichTextTravelsAsTextRtfBothWays) {
  Load("one caf\xe9 {three}");
  editor_->SetSelection(4, 10, false);
  editor_->CopyToClipboard();
  const std::string rtf = Client("xclip -selection clipboard -o -t text/rtf");
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi", 0), 0u) << rtf;
  EXPECT_NE(rtf.find(" caf\\'E9 \\{thr"), std::string::npos) << "the selection, escaped: " << rtf;
  EXPECT_EQ(rtf.find("one"), std::string::npos) << rtf;
  EXPECT_EQ(rtf.find('\0'), std::string::npos) << "the zero bytes at the end stay in the process";
  int depth = 0;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') ++i;
    else if (rtf[i] == '{') ++depth;
    else if (rtf[i] == '}') --depth;
  }
  EXPECT_EQ(depth, 0) << rtf;

  // Another program's RTF is pasted with its formatting: the red, large word shows in red on
  // the screen, the plain word beside it in black.
  Offer("{\\rtf1\\ansi{\\colortbl;\\red220\\green0\\blue0;}\\pard\\plain\\fs48 WWW {\\cf1\\b MMM}\\par}",
        "text/rtf", editor_->ClipboardFormatRTF);
  Load("");
  editor_->PasteFromClipboard();
  pw::Application().ProcessMessages();
  ASSERT_EQ(Layout(*editor_), "WWW MMM");
  editor_->Repaint();
  pw::testing::PumpUntilQuiet();
  pw::TBitmap screen;
  pw::testing::Screenshot(server_.Display(), screen);
  const std::string folder = (fs::temp_directory_path() / "rtf_colour_paste").string();
  fs::create_directories(folder);
  EXPECT_TRUE(screen.SaveToPNG(folder + "/screen.png"));
  // The editor's page inside its frame and scroll bars: the form's client area at (40, 30),
  // the editor 10 pixels inside.
  int red = 0, black = 0, redLeft = 10000, blackRight = 0, top = 10000, bottom = 0;
  for (int y = 50; y < 30 + 10 + 180 - 25; ++y)
    for (int x = 60; x < 40 + 10 + 380 - 25; ++x) {
      const std::uint32_t c = screen.Pixel(x, y);
      const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
      if (r > 150 && g < 90 && b < 90) {
        ++red;
        redLeft = std::min(redLeft, x);
      } else if (r < 90 && g < 90 && b < 90) {
        ++black;
        blackRight = std::max(blackRight, x);
      } else {
        continue;
      }
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  EXPECT_GT(red, 100) << "screenshot in " << folder;
  EXPECT_GT(black, 100) << "screenshot in " << folder;
  EXPECT_LT(blackRight, redLeft) << "the plain word stands left of the red one; screenshot in " << folder;
  EXPECT_GT(bottom - top, 20) << "24-point letters are more than 20 pixels high; screenshot in " << folder;
}

// A picture goes into RTF as raw bytes after "\\bin", zeros among them: other programs get the
// whole document, not the part before the picture's first zero.
TEST_F(EditorClipboardX11Test, RichTextWithAPictureInRawBytesReachesOtherProgramsWhole) {
  SelectedPicture(8, 8);
  editor_->CopyToClipboard(true);
  const std::string rtf = Client("xclip -selection clipboard -o -t text/rtf");
  const std::size_t raw = rtf.find("\\bin");
  ASSERT_NE(raw, std::string::npos) << rtf;
  EXPECT_NE(rtf.find('\0', raw), std::string::npos) << "the picture's bytes hold zeros";
  EXPECT_NE(rtf.find("b\\par", raw), std::string::npos) << "the text after the picture";
  EXPECT_EQ(rtf.back(), '}') << "the block's own zero stays in the process";
}

TEST_F(EditorClipboardX11Test, ATablePastedAsRichTextShowsItsCellsSideBySide) {
  form_->SetBounds(40, 30, 600, 300);
  editor_->SetBounds(10, 10, 580, 280);
  const std::string box = "\\clbrdrl\\brdrs\\brdrw15\\clbrdrt\\brdrs\\brdrw15\\clbrdrr\\brdrs\\brdrw15\\clbrdrb\\brdrs\\brdrw15";
  Offer("{\\rtf1\\ansi\\trowd\\trgaph60" + box + "\\cellx2400" + box +
            "\\cellx4800\\intbl WWW\\cell MMM\\cell\\row\\pard after\\par}",
        "text/rtf", editor_->ClipboardFormatRTF);
  Load("");
  editor_->PasteFromClipboard();
  pw::Application().ProcessMessages();
  const TParagraph* table = editor_->GetBody()->FirstPar;
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->IsTable());
  editor_->Repaint();
  pw::testing::PumpUntilQuiet();

  pw::TBitmap screen;
  pw::testing::Screenshot(server_.Display(), screen);
  const std::string folder = (fs::temp_directory_path() / "rtf_table_paste").string();
  fs::create_directories(folder);
  EXPECT_TRUE(screen.SaveToPNG(folder + "/screen.png"));
  // The editor's page inside its frame and scroll bars: the form's client area at (40, 30),
  // the editor 10 pixels inside.
  const int left = 55, top = 45, right = 40 + 10 + 580 - 25, bottom = 30 + 10 + 280 - 25;
  const auto dark = [&](int x, int y) {
    const std::uint32_t c = screen.Pixel(x, y);
    return (c & 0xFF) < 100 && ((c >> 8) & 0xFF) < 100 && ((c >> 16) & 0xFF) < 100;
  };
  // The table's left border is the leftmost ink on the page.
  int x0 = right;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < x0; ++x)
      if (dark(x, y)) x0 = x;
  ASSERT_LT(x0, right) << "nothing drawn; screenshot in " << folder;
  // The cells are 2400 twips wide, 160 pixels at 96 per inch: each has its word, and the
  // words stand on the same line, so the cells are beside each other.
  int inkFirst = 0, inkSecond = 0, sharedRows = 0, borderRows = 0;
  for (int y = top; y < bottom; ++y) {
    int rowFirst = 0, rowSecond = 0;
    for (int x = x0 + 4; x < x0 + 150; ++x) rowFirst += dark(x, y) ? 1 : 0;
    for (int x = x0 + 166; x < std::min(x0 + 310, right); ++x) rowSecond += dark(x, y) ? 1 : 0;
    inkFirst += rowFirst;
    inkSecond += rowSecond;
    sharedRows += rowFirst > 0 && rowSecond > 0 ? 1 : 0;
    // The border between the cells.
    bool border = false;
    for (int x = x0 + 156; x <= x0 + 164; ++x) border = border || dark(x, y);
    borderRows += border ? 1 : 0;
  }
  EXPECT_GT(inkFirst, 30) << "screenshot in " << folder;
  EXPECT_GT(inkSecond, 30) << "screenshot in " << folder;
  EXPECT_GT(sharedRows, 5) << "screenshot in " << folder;
  EXPECT_GT(borderRows, 10) << "screenshot in " << folder;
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
  // More than a plain request carries: the process sends it in pieces too.
  pw::Clipboard().SetAsText(big);
  EXPECT_EQ(Client("xclip -selection clipboard -o"), big);
  EXPECT_EQ(Bridge().PendingTransfers(), 0u);
}

TEST_F(EditorClipboardX11Test, BlocksOverTheSetLimitAreSentInPiecesAsTheRequestorDeletesThem) {
  Bridge().SetIncrementalLimit(64 * 1024);
  std::string big;
  for (int i = 0; big.size() < (4u << 20); ++i) big += "row " + std::to_string(i) + " of a long text\n";
  pw::Clipboard().SetAsText(big);

  BareRequestor requestor(server_.Display());
  ASSERT_TRUE(requestor.Open());
  ASSERT_EQ(requestor.Request("STRING"), requestor.Named("INCR"));
  EXPECT_EQ(requestor.Announced(), static_cast<long>(big.size()));
  std::string received;
  std::size_t largest = 0;
  ASSERT_TRUE(requestor.ReadPieces(received, largest));
  EXPECT_EQ(received.size(), big.size());
  EXPECT_TRUE(received == big);
  EXPECT_LE(largest, 64u * 1024);
  EXPECT_EQ(Bridge().PendingTransfers(), 0u) << "the empty piece ends the transfer";

  // A block under the limit still goes in one property.
  pw::Clipboard().SetAsText("small");
  EXPECT_EQ(requestor.Request("STRING"), XA_STRING);
  // Another client reads the large block through the whole protocol.
  pw::Clipboard().SetAsText(big);
  EXPECT_TRUE(Client("xclip -selection clipboard -o") == big);
}

TEST_F(EditorClipboardX11Test, ATransferIsGivenUpWhenItsRequestorGoes) {
  Bridge().SetIncrementalLimit(4096);
  pw::Clipboard().SetAsText(std::string(1u << 20, 'x'));
  BareRequestor requestor(server_.Display());
  ASSERT_TRUE(requestor.Open());
  ASSERT_NE(requestor.Request("UTF8_STRING"), static_cast<Atom>(None));
  EXPECT_EQ(Bridge().PendingTransfers(), 1u);
  requestor.Vanish();
  EXPECT_TRUE(pw::testing::PumpUntil([&] { return Bridge().PendingTransfers() == 0; }, 3000));
  // The process goes on answering others.
  pw::Clipboard().SetAsText("still here");
  EXPECT_EQ(Client("xclip -selection clipboard -o"), "still here");
}

TEST_F(EditorClipboardX11Test, ASelectedPictureIsOfferedAsPngAndBitmapFile) {
  SelectedPicture(8, 6);
  editor_->CopyToClipboard();
  const std::string targets = Client("xclip -selection clipboard -o -t TARGETS");
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
  EXPECT_EQ(targets.find("Component"), std::string::npos) << "the object's own form stays in the process";

  const std::string png = Client("xclip -selection clipboard -o -t image/png");
  ASSERT_EQ(png.rfind("\x89PNG", 0), 0u);
  pw::TBitmap decoded;
  ASSERT_TRUE(decoded.LoadFromPNGBytes(png));
  EXPECT_EQ(decoded.Width(), 8);
  EXPECT_EQ(decoded.Height(), 6);
  EXPECT_EQ(decoded.Pixel(3, 3), static_cast<pw::TColor>(0x808080));
  const std::string bmp = Client("xclip -selection clipboard -o -t image/bmp");
  ASSERT_EQ(bmp.rfind("BM", 0), 0u);
  pw::TBitmap fromFile;
  ASSERT_TRUE(pw::DecodeBMP(bmp, fromFile));
  EXPECT_EQ(fromFile.Width(), 8);

  // Text around the picture is no picture: no image targets.
  editor_->SetSelection(0, 2, false);
  editor_->CopyToClipboard();
  EXPECT_EQ(Client("xclip -selection clipboard -o -t TARGETS").find("image/"), std::string::npos);
}

TEST_F(EditorClipboardX11Test, AnEnhancedMetafileFromAnotherClientIsPastedAsAPicture) {
  const std::string emf = pw::testing::EnhancedMetafileBytes().Record(27, {1, 1}).Bytes(2540, 1270);
  Offer(emf, "image/x-emf", pw::CF_ENHMETAFILE);
  Load("ab");
  editor_->SetCPPosition(1);
  editor_->PasteFromClipboard();
  pw::Application().ProcessMessages();
  EXPECT_EQ(Layout(*editor_), "a*b");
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
