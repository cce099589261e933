// The process clipboard: blocks by format, registered names, the text formats standing in for
// each other, and the bridge to other programs (a scripted one here; the X11 selection is
// tested end to end with the editor).
#include "platform/ui/clipboard.h"

#include "platform/gfx/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace pw {
namespace {

// Another program as a bridge sees it.
class ScriptedBridge : public TClipboardBridge {
 public:
  // Claiming makes this process the owner, so Other is cleared; otherwise OtherOwner would go on
  // reporting another program after the claim.
  void Claim() override {
    ++Claims;
    Other = false;
  }
  bool OtherOwner() override { return Other; }
  std::vector<std::uint32_t> OtherFormats() override {
    // The count shows whether the clipboard asked again or used a list it already had.
    ++FormatQueries;
    std::vector<std::uint32_t> formats;
    for (const auto& [format, data] : Offered) formats.push_back(format);
    return formats;
  }
  // A format that was not offered gives false and leaves data untouched.
  bool OtherData(std::uint32_t format, std::string& data) override {
    const auto found = Offered.find(format);
    if (found == Offered.end()) return false;
    data = found->second;
    return true;
  }
  int Claims = 0, FormatQueries = 0;
  bool Other = false;
  std::map<std::uint32_t, std::string> Offered;
};

class ClipboardTest : public ::testing::Test {
 protected:
  // The clipboard is shared by the whole process, so each test starts by emptying what an earlier
  // one may have left.
  ClipboardTest() { Clipboard().Clear(); }
  ~ClipboardTest() override {
    // A test's bridge is a local that is already destroyed when this runs, so it is detached
    // before Clear touches the clipboard.
    Clipboard().SetBridge(nullptr);
    Clipboard().Clear();
  }
  // Searches the list from Formats() rather than calling HasFormat, so a format that another one
  // stands in for must also be listed.
  static bool Has(std::uint32_t format) {
    const std::vector<std::uint32_t> formats = Clipboard().Formats();
    return std::find(formats.begin(), formats.end(), format) != formats.end();
  }
};

TEST_F(ClipboardTest, RegisteredNamesKeepTheirIds) {
  const std::uint32_t a = RegisterClipboardFormat("Pagewell test A");
  const std::uint32_t b = RegisterClipboardFormat("Pagewell test B");
  EXPECT_GE(a, kFirstRegisteredFormat);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterClipboardFormat("Pagewell test A"), a);
  EXPECT_EQ(ClipboardFormatName(b), "Pagewell test B");
  // A predefined format has no registered name, so the result is empty.
  EXPECT_EQ(ClipboardFormatName(CF_TEXT), "");
}

TEST_F(ClipboardTest, EmptyingForgetsEveryFormatAndTextStandsInForWideText) {
  TClipboard& clipboard = Clipboard();
  clipboard.Open();
  clipboard.Empty();
  // The explicit length of 9 keeps the zero and the bytes behind it in the block; reading the text
  // must stop at that zero and drop "junk".
  clipboard.SetData(CF_TEXT, std::string("caf\xe9\0junk", 9));
  clipboard.SetData(CF_DIB, "bits");
  clipboard.Close();
  EXPECT_TRUE(Has(CF_UNICODETEXT));
  std::string wide;
  ASSERT_TRUE(clipboard.GetData(CF_UNICODETEXT, wide));
  // Four characters and a terminator make five UTF-16 units, or 10 bytes, low byte first.
  EXPECT_EQ(wide, std::string("c\0a\0f\0\xe9\0\0\0", 10));
  EXPECT_EQ(clipboard.AsText(), "caf\xe9");

  clipboard.Open();
  clipboard.Empty();
  // The bytes AC 20 form the unit 0x20AC, low byte first; 21 00 and a zero unit follow, six bytes
  // in all.
  clipboard.SetData(CF_UNICODETEXT, std::string("\xac\x20!\0\0\0", 6));  // euro sign, "!"
  clipboard.Close();
  EXPECT_FALSE(Has(CF_DIB));
  EXPECT_EQ(clipboard.AsText(), "\x80!") << "the euro sign of the ANSI code page";

  clipboard.Clear();
  EXPECT_FALSE(clipboard.HasText());
  EXPECT_TRUE(clipboard.Formats().empty());
}

TEST_F(ClipboardTest, ClosingAfterAChangeHandsTheContentsToTheBridge) {
  ScriptedBridge bridge;
  TClipboard& clipboard = Clipboard();
  clipboard.SetBridge(&bridge);
  clipboard.Open();
  // Opens nest: the first Close below only undoes this one, and the second ends the session and
  // claims the clipboard.
  clipboard.Open();
  clipboard.Empty();
  clipboard.SetData(CF_TEXT, std::string("mine\0", 5));
  clipboard.Close();
  EXPECT_EQ(bridge.Claims, 0) << "only the outermost close counts";
  clipboard.Close();
  EXPECT_EQ(bridge.Claims, 1);
  clipboard.Open();
  clipboard.Close();
  EXPECT_EQ(bridge.Claims, 1) << "reading claims nothing";
  clipboard.Close();  // one close too many does nothing
  EXPECT_EQ(clipboard.AsText(), "mine");

  // Another program takes the clipboard: reads go to it and the process's contents are gone.
  bridge.Other = true;
  bridge.Offered[CF_UNICODETEXT] = std::string("o\0k\0\0\0", 6);
  // The clipboard is closed here, so losing ownership drops the process's own blocks at once.
  clipboard.OwnershipLost();
  EXPECT_TRUE(clipboard.OwnContents().empty());
  EXPECT_EQ(clipboard.AsText(), "ok");
  EXPECT_TRUE(Has(CF_TEXT));

  // While open, the other program's formats are asked once.
  bridge.FormatQueries = 0;
  clipboard.Open();
  EXPECT_TRUE(clipboard.HasFormat(CF_UNICODETEXT));
  EXPECT_FALSE(clipboard.HasFormat(CF_DIB));
  EXPECT_TRUE(clipboard.HasFormat(CF_TEXT));
  clipboard.Close();
  EXPECT_EQ(bridge.FormatQueries, 1);
  // The list asked for while open is not reused after Close, so this call queries the bridge a
  // second time.
  EXPECT_TRUE(clipboard.HasFormat(CF_TEXT));
  EXPECT_EQ(bridge.FormatQueries, 2);
}

TEST_F(ClipboardTest, LosingTheClipboardWhileFillingItKeepsWhatIsBeingWritten) {
  ScriptedBridge bridge;
  TClipboard& clipboard = Clipboard();
  clipboard.SetBridge(&bridge);
  clipboard.Open();
  clipboard.Empty();
  clipboard.SetData(CF_TEXT, std::string("new\0", 4));
  bridge.Other = true;
  // Here ownership is lost between Open and Close with new data already set, so unlike in the
  // closed case the blocks survive.
  clipboard.OwnershipLost();
  EXPECT_EQ(clipboard.AsText(), "new") << "an open clipboard being filled reads its own blocks";
  clipboard.Close();
  // Closing still claims the clipboard, and the claim clears Other, so the read below finds the
  // process's own text again.
  EXPECT_EQ(bridge.Claims, 1);
  EXPECT_EQ(clipboard.AsText(), "new");
}

TEST_F(ClipboardTest, TextUpToTheFirstZero) {
  EXPECT_EQ(ClipboardBytesToZero(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(ClipboardBytesToZero("abc"), "abc");
  // The 8 bytes are the units a, b, 0 and c; the scan stops at the zero unit, not at the zero byte
  // inside each letter.
  EXPECT_EQ(ClipboardWideToZero(std::string("a\0b\0\0\0c\0", 8)), u"ab");
  EXPECT_EQ(ClipboardWideToZero(std::string("a\0b", 3)), u"a") << "an odd last byte is no unit";
  EXPECT_EQ(ClipboardWideToZero(""), u"");
}

TEST_F(ClipboardTest, BitmapsBecomePngBlocksAndPackedBitmapsBitmapFiles) {
  TBitmap bitmap(3, 2);
  // A TColor keeps red in its lowest byte, so this pixel is red and the next one green. Placed in
  // opposite corners, they expose flipped rows or swapped channels.
  bitmap.SetPixel(0, 0, 0x0000FF);
  bitmap.SetPixel(2, 1, 0x00FF00);
  std::string png;
  ASSERT_TRUE(ClipboardPngOfBitmap(bitmap, png));
  ASSERT_EQ(png.rfind("\x89PNG", 0), 0u);
  TBitmap decoded;
  ASSERT_TRUE(decoded.LoadFromPNGBytes(png));
  EXPECT_EQ(decoded.Width(), 3);
  EXPECT_EQ(decoded.Height(), 2);
  EXPECT_EQ(decoded.Pixel(0, 0), static_cast<TColor>(0x0000FF));
  EXPECT_EQ(decoded.Pixel(2, 1), static_cast<TColor>(0x00FF00));
  EXPECT_FALSE(ClipboardPngOfBitmap(TBitmap(), png));

  // An 8-bit packed bitmap: the pixels start behind both headers and the 256 colours.
  std::string dib(40, '\0');
  // The fields of a BITMAPINFOHEADER, low byte first: size 40, width and height 1 at offsets 4 and
  // 8, one plane at 12, and 8 bits per pixel at 14.
  dib[0] = 40;
  dib[4] = dib[8] = 1;
  dib[12] = 1;
  dib[14] = 8;
  // 256 colours of 4 bytes each, then one row: its single pixel byte is padded to 4 bytes.
  dib.append(256 * 4 + 4, '\0');
  std::string file;
  ASSERT_TRUE(ClipboardDibToBitmapFile(dib, file));
  EXPECT_EQ(file.size(), 14 + dib.size());
  // Offset 10 of a bitmap file holds where the pixels start: 14 + 40 + 1024 = 1078, which fits in
  // the two low bytes read here.
  EXPECT_EQ(static_cast<unsigned char>(file[10]) | static_cast<unsigned char>(file[11]) << 8, 14 + 40 + 1024);
  // 140 bytes leave room for the header and only 25 of the 256 colours.
  EXPECT_FALSE(ClipboardDibToBitmapFile(dib.substr(0, 40 + 100), file)) << "the colours do not fit";
  // file still held the earlier result, so a failed call must clear its output.
  EXPECT_TRUE(file.empty());
}

}  // namespace
}  // namespace pw
