// Copy, cut and paste of the editor on the process clipboard (headless backend): the formats
// copy offers and their blocks, the scrambled format of an editor limited to its process, the
// order in which paste chooses a format, the blank after a pasted word, paragraph attributes
// of pasted plain text, the paste modes, and the refusals; objects copied as themselves
// (the component format), pictures offered to other programs, metafile pictures and their
// size, and whether a paste is possible.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/clipboard.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/security_modes.h"
#include "richtext/document/text_obj.h"
#include "richtext/document/image_object.h"
#include "richtext/editor/editor_clipboard.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/editor/rich_text.h"
#include "platform/core/memory_stream.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/image_codecs.h"
#include "platform/gfx/picture.h"
#include "richtext/document/embedded_object.h"
#include "tests/platform/gfx/metafile_bytes.h"
#include "richtext/formatting/reader_writer.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/paragraph.h"
#include "tests/richtext/editor/clipboard_blocks.h"
#include "tests/richtext/editor/editor_fixture.h"
#include "tests/richtext/editor/editor_layout.h"

namespace qz::editor::testing {
namespace {

using doc::TQZSecurityMode;

// Packs the modes into the form of SecurityOptions, with one bit at the place of the enumerator's
// value. The result has eight bits, so a mode with a value above 7 would be lost in the cast.
std::uint8_t Modes(std::initializer_list<TQZSecurityMode> modes) {
  std::uint8_t bits = 0;
  for (TQZSecurityMode mode : modes) bits = static_cast<std::uint8_t>(bits | (1u << static_cast<int>(mode)));
  return bits;
}

// Builds the bytes of a CF_UNICODETEXT block: low byte first, then two zero bytes as the closing
// character. "two" gives 8 bytes, 6 for the letters and 2 for the end.
std::string WideBlock(std::u16string_view text) {
  std::string block;
  for (char16_t ch : text) {
    block.push_back(static_cast<char>(ch & 0xFF));
    block.push_back(static_cast<char>(ch >> 8));
  }
  block.append(2, '\0');
  return block;
}

// Puts the blocks on the clipboard in one operation.
void PutOnClipboard(const std::vector<std::pair<std::uint32_t, std::string>>& blocks) {
  pw::TClipboard& clipboard = pw::Clipboard();
  clipboard.Open();
  // Drops what an earlier step left, so that afterwards the clipboard offers just the listed
  // formats.
  clipboard.Empty();
  for (const auto& [format, data] : blocks) clipboard.SetData(format, data);
  clipboard.Close();
}

// Returns the block's raw bytes with their closing zeros, which several tests check.
std::string Block(std::uint32_t format) {
  std::string data;
  pw::Clipboard().GetData(format, data);
  return data;
}

// Fixture for copy, cut and paste. A test loads text, sets ClipboardOptions or SecurityOptions,
// puts blocks on the clipboard or copies them there, and then compares the layout or the blocks.
// The clipboard is one for the whole process, so a copy by a second editor replaces what the first
// put there.
class EditorClipboardTest : public EditorTest {
 protected:
  EditorClipboardTest() : editor(FocusedEditor()) { pw::Clipboard().Clear(); }
  // The clipboard key, the global security modes and the clipboard outlive the editor, so whatever
  // a test set there is taken back before the next one.
  ~EditorClipboardTest() override {
    doc::SetQZClipboardKey({});
    doc::QZGlobalSecurityModes() = {};
    pw::Clipboard().Clear();
  }

  // Sets the caret after Run, when the loaded text has been processed. Options are left as they
  // are, so a test may set them before or after.
  void Load(TQZCustomRtfEdit& target, const char* text, int caret) {
    target.LoadFromString(text, "ANSI", true);
    Run();
    target.SetCPPosition(caret);
  }
  // The native block of a copy of the whole text.
  std::string NativeOf(const char* text) {
    // The copy replaces the clipboard's contents, so this has to be called before a test puts its
    // own blocks there.
    TQZCustomRtfEdit* source = AddEditor(130);
    Load(*source, text, 0);
    source->CopyToClipboard(true);
    return Block(source->ClipboardFormatNative);
  }
  // Looks through the formats this process put on the clipboard and compares format numbers, so an
  // empty block still counts as present.
  bool Has(std::uint32_t format) {
    std::vector<std::uint32_t> own;
    for (const auto& [id, data] : pw::Clipboard().OwnContents()) own.push_back(id);
    return std::find(own.begin(), own.end(), format) != own.end();
  }

  CountingEditor* editor;
};

TEST_F(EditorClipboardTest, CopyOffersNativeAnsiAndUtf16Blocks) {
  Load(*editor, "one two three", 4);
  editor->SetSelection(4, 3, false);
  int afterCopy = 0;
  editor->AfterCopyToClipboard = [&](pw::TObject*, bool cut) {
    ++afterCopy;
    EXPECT_FALSE(cut);
  };
  // Forgets the updates that loading and selecting caused, so the count below belongs to the copy.
  dispatched.clear();
  editor->CopyToClipboard();
  Run();
  EXPECT_EQ(afterCopy, 1);
  EXPECT_GE(Dispatched(QZUPD_SELECTION), 1);
  EXPECT_EQ(Layout(*editor), "one two three") << "copying leaves the text alone";

  EXPECT_TRUE(Has(editor->ClipboardFormatNative));
  EXPECT_TRUE(Has(pw::CF_TEXT));
  EXPECT_TRUE(Has(pw::CF_UNICODETEXT));
  // RTF goes with them; HTML only when the options ask.
  EXPECT_TRUE(Has(editor->ClipboardFormatRTF));
  EXPECT_FALSE(Has(editor->ClipboardFormatHTML));
  EXPECT_FALSE(Has(editor->ClipboardFormatNativeX));

  // The three letters and five zero bytes. The length is given because a plain literal would end
  // at its first zero.
  EXPECT_EQ(Block(pw::CF_TEXT), std::string("two\0\0\0\0\0", 8));
  EXPECT_EQ(Block(pw::CF_UNICODETEXT), WideBlock(u"two"));
  const std::string native = Block(editor->ClipboardFormatNative);
  ASSERT_GE(native.size(), 5u);
  // The native block carries the same five closing zeros as the ANSI one.
  EXPECT_EQ(native.substr(native.size() - 5), std::string(5, '\0'));
  EXPECT_NE(native.find("<!Scrivlo_Format"), std::string::npos) << native;
  EXPECT_NE(native.find("two"), std::string::npos);
  EXPECT_EQ(native.find("three"), std::string::npos) << "only the selection is copied";
  const std::string rtf = Block(editor->ClipboardFormatRTF);
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << rtf;
  EXPECT_NE(rtf.find(" two}}"), std::string::npos) << "a selection that ends inside a paragraph ends no paragraph: " << rtf;
  EXPECT_EQ(rtf.find("three"), std::string::npos) << rtf;
  // The earlier copy left RTF on the clipboard, so its absence below also shows that a new copy
  // clears the old formats.
  editor->ClipboardOptions |= qzcoDontCopyRTF;
  editor->CopyToClipboard();
  Run();
  EXPECT_FALSE(Has(editor->ClipboardFormatRTF)) << "the option leaves RTF off";
}

TEST_F(EditorClipboardTest, CopyOptionsLeaveFormatsOff) {
  struct Case {
    std::uint32_t options;
    bool native, ansi, wide, html;
  };
  // A row switches off one format and expects the others to stay, then all together. HTML is the
  // one format that must be asked for, and it does not depend on the others being offered.
  const Case cases[] = {
      {0, true, true, true, false},
      {qzcoDontCopySCRIVLO, false, true, true, false},
      {qzcoDontCopyANSI, true, false, true, false},
      {qzcoDontCopyUNICODE, true, true, false, false},
      {qzcoDontCopyANSI | qzcoDontCopyUNICODE | qzcoDontCopySCRIVLO | qzcoDontCopyRTF, false, false, false, false},
      {qzcoAlsoCopyHTML, true, true, true, true},
      {qzcoAlsoCopyHTML | qzcoDontCopySCRIVLO | qzcoDontCopyANSI | qzcoDontCopyUNICODE, false, false, false, true},
  };
  Load(*editor, "one two", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // Old text on the clipboard gives the false columns a meaning: a copy that left it there would
    // still show the text formats. This matters most in the row where nothing at all is offered.
    pw::Clipboard().SetAsText("old");
    editor->ClipboardOptions = c.options;
    editor->SetSelection(0, 3, false);
    editor->CopyToClipboard();
    EXPECT_EQ(Has(editor->ClipboardFormatNative), c.native);
    EXPECT_EQ(Has(pw::CF_TEXT), c.ansi);
    EXPECT_EQ(Has(pw::CF_UNICODETEXT), c.wide);
    EXPECT_EQ(Has(editor->ClipboardFormatHTML), c.html);
    if (!c.html) continue;
    const std::string html = Block(editor->ClipboardFormatHTML);
    EXPECT_EQ(html.substr(html.size() - 5), std::string(5, '\0'));
    // The block is HTML from its first byte, with no descriptive header before it.
    EXPECT_EQ(html.rfind("<html>", 0), 0u) << html;
    EXPECT_NE(html.find("one"), std::string::npos) << html;
    EXPECT_EQ(html.find("two"), std::string::npos) << "only the selection is copied";
  }
}

TEST_F(EditorClipboardTest, WholeDocumentIsCopiedWithoutSelectionAndNothingWithoutEither) {
  Load(*editor, "alpha beta", 3);
  pw::Clipboard().SetAsText("kept");
  int afterCopy = 0;
  editor->AfterCopyToClipboard = [&](pw::TObject*, bool) { ++afterCopy; };
  editor->CopyToClipboard(false);
  // With no selection and no request for the whole document, the clipboard is not even emptied.
  EXPECT_EQ(pw::Clipboard().AsText(), "kept");
  EXPECT_EQ(afterCopy, 1) << "a copy that found nothing still reports";
  editor->CopyToClipboard(true);
  // The caret at 3 plays no part; the copy begins at the start of the text.
  EXPECT_EQ(pw::Clipboard().AsText(), "alpha beta");
}

TEST_F(EditorClipboardTest, CopyHandlersAndSecurityRefuse) {
  Load(*editor, "one two", 0);
  editor->SetSelection(4, 3, false);
  // This text must survive the refused copies below; a refusal that still emptied the clipboard
  // would fail.
  pw::Clipboard().SetAsText("kept");
  editor->BeforeCopyText = [](pw::TObject*, bool& doIt) { doIt = false; };
  editor->CopyToClipboard();
  EXPECT_EQ(pw::Clipboard().AsText(), "kept");
  editor->BeforeCopyText = nullptr;

  // The editor's own restrictions hold; the global set adds to them unless the editor holds
  // qzSecDontUseGlobalSettings.
  editor->SecurityOptions = Modes({TQZSecurityMode::qzSecDontAllowCopy});
  editor->CopyToClipboard();
  EXPECT_EQ(pw::Clipboard().AsText(), "kept");
  // Ignoring the global set does not lift the editor's own restriction, so the copy is still
  // refused.
  editor->SecurityOptions = Modes({TQZSecurityMode::qzSecDontUseGlobalSettings, TQZSecurityMode::qzSecDontAllowCopy});
  editor->CopyToClipboard();
  EXPECT_EQ(pw::Clipboard().AsText(), "kept");
  editor->SecurityOptions = 0;
  // Now the editor itself restricts nothing, and the global set alone must refuse.
  doc::QZGlobalSecurityModes() = {TQZSecurityMode::qzSecDontAllowCopy};
  editor->CopyToClipboard();
  EXPECT_EQ(pw::Clipboard().AsText(), "kept");
  editor->SecurityOptions = Modes({TQZSecurityMode::qzSecDontUseGlobalSettings});
  editor->CopyToClipboard();
  EXPECT_EQ(pw::Clipboard().AsText(), "two");
}

TEST_F(EditorClipboardTest, InternalClipboardHoldsOnlyTheScrambledNativeFormat) {
  editor->SecurityOptions =
      Modes({TQZSecurityMode::qzSecDontUseGlobalSettings, TQZSecurityMode::qzSecOnlyInternalClipboard});
  Load(*editor, "secret words here", 0);
  editor->SetSelection(7, 5, false);
  int afterCopy = 0;
  editor->AfterCopyToClipboard = [&](pw::TObject*, bool) { ++afterCopy; };
  editor->CopyToClipboard();
  EXPECT_EQ(afterCopy, 1);
  // One format in all: no plain text, RTF or HTML through which another program could read the
  // words.
  ASSERT_EQ(pw::Clipboard().OwnContents().size(), 1u);
  ASSERT_TRUE(Has(editor->ClipboardFormatNativeX));
  EXPECT_FALSE(pw::Clipboard().HasText());

  const std::string block = Block(editor->ClipboardFormatNativeX);
  ASSERT_GT(block.size(), 5u);
  // The block starts with a 32-bit count, low byte first. The bytes are made unsigned before
  // shifting, because a negative char would spread its sign over the other bits; the top byte is
  // widened first so that shifting by 24 cannot overflow an int.
  const std::uint32_t n = static_cast<std::uint8_t>(block[0]) | static_cast<std::uint8_t>(block[1]) << 8 |
                          static_cast<std::uint8_t>(block[2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(block[3])) << 24;
  // Four bytes of count, n scrambled bytes and one zero byte that is not counted.
  EXPECT_EQ(block.size(), 4 + n + 1);
  EXPECT_EQ(block.back(), '\0');
  EXPECT_EQ(block.find("words"), std::string::npos) << "the text is scrambled";
  std::string plain;
  ASSERT_TRUE(QZUnscrambleBlock(block, plain));
  EXPECT_NE(plain.find("words"), std::string::npos);
  // Four zeros come out of the scrambled part; with the zero after it they make the five that
  // close a native block.
  EXPECT_EQ(plain.substr(plain.size() - 4), std::string(4, '\0'));

  // The same process pastes it back.
  editor->ClearSelection();
  editor->SetCPPosition(0);
  editor->PasteFromClipboard();
  Run();
  // The blank behind the pasted "words" is the one a paste adds before a following word.
  EXPECT_EQ(Layout(*editor), "words secret words here");

  // A process with another key (another instance of the program) gets no readable text.
  doc::SetQZClipboardKey("ANOTHERPROCESSKEYXYZ");
  // The clipboard still holds the block written with the former key; only the key has changed.
  Load(*editor, "x", 0);
  editor->PasteFromClipboard();
  Run();
  EXPECT_EQ(Layout(*editor).find("words"), std::string::npos) << Layout(*editor);
}

TEST_F(EditorClipboardTest, ScrambledBlockShorterThanItsCountIsNotPasted) {
  Load(*editor, "abc", 3);
  std::string block = QZScrambledBlock("<!Scrivlo_Format V=610/><div>zz</div>");
  // The count at the front is left as it was, so it now promises more bytes than follow.
  block.resize(block.size() - 10);
  // Once the scrambled format was handed out, the text formats are not considered.
  PutOnClipboard({{editor->ClipboardFormatNativeX, block}, {pw::CF_TEXT, std::string("plain\0", 6)}});
  editor->PasteFromClipboard();
  Run();
  // The readable "plain" is ignored as well: a damaged scrambled block ends the paste and does not
  // fall back to text.
  EXPECT_EQ(Layout(*editor), "abc");

  std::string data;
  // Five bytes announced, two present.
  EXPECT_FALSE(QZUnscrambleBlock(std::string_view("\x05\0\0\0ab", 6), data));
  // The largest possible count with nothing behind it. Adding the four count bytes to it in 32
  // bits would wrap round to 3 and let the block pass a careless length check.
  EXPECT_FALSE(QZUnscrambleBlock(std::string_view("\xff\xff\xff\xff", 4), data));
  // Two bytes are too few to hold the count itself.
  EXPECT_FALSE(QZUnscrambleBlock("ab", data));
  // A count of zero is valid and gives empty data; the closing zero byte may be missing.
  EXPECT_TRUE(QZUnscrambleBlock(std::string_view("\0\0\0\0", 4), data));
  EXPECT_TRUE(data.empty());
}

TEST_F(EditorClipboardTest, PasteChoosesTheRichestFormatTheOptionsAllow) {
  // Taken before the cases, since producing it uses the clipboard.
  const std::string native = NativeOf("rich");
  struct Case {
    std::uint32_t options;
    const char* expected;
  };
  // The rows switch off the winning format one after another, which shows the order native, RTF,
  // UTF-16, ANSI. With all of them off, nothing is pasted.
  const Case cases[] = {
      {0, "rich|"},
      {qzcoDontPasteQZT, "rtf|"},
      {qzcoDontPasteQZT | qzcoDontPasteRTF, "wide|"},
      {qzcoDontPasteQZT | qzcoDontPasteRTF | qzcoDontPasteUNICODE, "narrow|"},
      {qzcoDontPasteQZT | qzcoDontPasteRTF | qzcoDontPasteUNICODE | qzcoDontPasteANSI, "|"},
      // HTML is wanted when there is some; there is none, so RTF comes next.
      {qzcoDontPasteQZT | qzcoPasteHTMLWhenAvailable, "rtf|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // The four blocks hold different words, so the pasted word tells which format was chosen.
    PutOnClipboard({{editor->ClipboardFormatNative, native},
                    {editor->ClipboardFormatRTF, std::string("{\\rtf1 rtf}\0", 12)},
                    {pw::CF_UNICODETEXT, WideBlock(u"wide")},
                    {pw::CF_TEXT, std::string("narrow\0", 7)}});
    editor->ClipboardOptions = c.options | qzcoDontAutoAppendSpace;
    Load(*editor, "", 0);
    editor->PasteFromClipboard();
    Run();
    // The pasted text sits before the empty paragraph's end.
    std::string layout = Layout(*editor);
    // Layout separates paragraphs with "|". Adding it where there is just one paragraph lets the
    // same expectation serve for formats that leave an empty paragraph behind and for those that
    // do not.
    if (layout.find('|') == std::string::npos) layout += "|";
    EXPECT_EQ(layout, c.expected);
  }
}

// A paste of "plain bold" (the second word bold) and then a centred paragraph.
void ExpectPlainBoldThenCentred(TParagraph* first, qz::TQZRTFProps* props) {
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::u16string(first->Text.data(), static_cast<std::size_t>(first->CharCount)), u"plain bold");
  qz::TQZStoredCharAttrInterface attrs(props);
  // Index 6 is the "b" of "bold", the first character after "plain ".
  attrs.SetCharAttrIndex(first->AttrWordAt(6));
  int on = 0;
  ASSERT_TRUE(attrs.GetCharAttr(qz::attr::CharStyleON, on));
  // CharStyleON holds one bit for a style, so only the bold bit is compared and other styles may
  // be set.
  EXPECT_EQ(on & (1 << qz::afsBold), 1 << qz::afsBold);
  TParagraph* second = first->NextPar();
  ASSERT_NE(second, nullptr);
  // 1 is centred; -1 comes back when the paragraph has no alignment at all.
  EXPECT_EQ(second->GetAttrDef(qz::attr::Alignment, -1), 1);
}

TEST_F(EditorClipboardTest, PastedRichTextKeepsItsFormatting) {
  PutOnClipboard({{editor->ClipboardFormatRTF,
                   "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 plain {\\b bold}\\par\\qc centred\\par}"}});
  editor->ClipboardOptions = qzcoDontAutoAppendSpace;
  Load(*editor, "", 0);
  editor->PasteFromClipboard();
  Run();
  TParagraph* first = editor->GetBody()->FirstPar;
  ExpectPlainBoldThenCentred(first, editor->GetDocument()->Props);
  // A failed ASSERT in the helper leaves the helper but not this test, so the pointers are checked
  // again before they are used.
  ASSERT_TRUE(first != nullptr && first->NextPar() != nullptr);
  TParagraph* second = first->NextPar();
  EXPECT_EQ(std::u16string(second->Text.data(), static_cast<std::size_t>(second->CharCount)), u"centred");
}

TEST_F(EditorClipboardTest, PastedHtmlKeepsItsFormattingAndFetchesNoPicture) {
  // A picture file another program's HTML points at, by path and by URL.
  char folder[] = "/tmp/pagewell-paste-XXXXXX";
  // mkdtemp writes the final name over the X characters, which is why folder is a writable array
  // and not a literal.
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string picture = std::string(folder) + "/pic.png";
  std::string png;
  // A valid picture file: if the paste did read it, it could be decoded and would show up as a
  // raster graphic below.
  ASSERT_TRUE(pw::EncodePNG(pw::TBitmap(4, 4), png));
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the paste.
  std::ofstream(picture, std::ios::binary) << png;
  PutOnClipboard({{editor->ClipboardFormatHTML,
                   "<html><body><!--StartFragment--><p>plain <b>bold</b></p><p align=center>centred"
                   "<img src=\"" + picture + "\"><img src=\"file://" + picture +
                       "\"></p><!--EndFragment--></body></html>" + std::string(5, '\0')}});
  editor->ClipboardOptions = qzcoDontAutoAppendSpace;
  Load(*editor, "", 0);
  editor->PasteFromClipboard();
  Run();
  // Removed only after the paste and Run, so the file was there to be read all that time.
  std::filesystem::remove_all(folder);
  TParagraph* first = editor->GetBody()->FirstPar;
  ExpectPlainBoldThenCentred(first, editor->GetDocument()->Props);
  for (TParagraph* par = first; par != nullptr; par = par->NextPar())
    for (int i = 0; i < par->CharCount; ++i) {
      qz::TQZTextObj* object = par->ObjectAt(i);
      const auto* picture = object != nullptr ? dynamic_cast<const qz::doc::TQZObject*>(object->GetObjRef()) : nullptr;
      // The paste may leave a picture object in the text, as long as it holds no graphic.
      EXPECT_TRUE(picture == nullptr || !picture->HasRasterGraphic()) << "a picture was read during the paste";
    }
}

TEST_F(EditorClipboardTest, TextBlocksEndAtTheirFirstZero) {
  Load(*editor, "", 0);
  editor->ClipboardOptions = qzcoDontAutoAppendSpace;
  // The length of 10 keeps "hidden" in the block behind the zero; the paste has to stop there by
  // itself.
  PutOnClipboard({{pw::CF_TEXT, std::string("cut\0hidden", 10)}});
  editor->PasteFromClipboard();
  Run();
  EXPECT_EQ(Layout(*editor), "cut");
  Load(*editor, "", 0);
  // The units are "o", "k", zero and "z", so the text must end before the "z".
  PutOnClipboard({{pw::CF_UNICODETEXT, std::string("o\0k\0\0\0z\0", 8)}});
  editor->PasteFromClipboard();
  Run();
  EXPECT_EQ(Layout(*editor), "ok");
  // An odd byte at the end of a UTF-16 block is no character.
  Load(*editor, "", 0);
  // Three bytes are one whole unit, "a", and half of another, which is dropped.
  PutOnClipboard({{pw::CF_UNICODETEXT, std::string("a\0b", 3)}});
  editor->PasteFromClipboard();
  Run();
  EXPECT_EQ(Layout(*editor), "a");
}

TEST_F(EditorClipboardTest, APastedWordGetsOneBlankBeforeTheNextWord) {
  struct Case {
    const char* text;
    int caret;
    const char* pasted;
    std::uint32_t options;
    const char* expected;
  };
  // The blank goes in when the pasted text ends in a word character and the next character begins
  // a word. So "hello" before "world" gets one, "hello " has its own, and before ".", before ")",
  // at the paragraph's end or after ":" there is none.
  const Case cases[] = {
      {"world", 0, "hello", 0, "hello world"},
      {"world", 0, "hello ", 0, "hello world"},
      {"a.", 1, "end", 0, "aend."},
      {"abc", 3, "def", 0, "abcdef"},            // at the paragraph's end
      {"(x)", 1, "in", 0, "(in x)"},             // before a word
      {"(x)", 2, "in", 0, "(xin)"},              // before ")"
      {"say x", 4, "it:", 0, "say it:x"},        // the pasted text ends in ":"
      {"world", 0, "hello", qzcoDontAutoAppendSpace, "helloworld"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " + " + c.pasted);
    Load(*editor, c.text, c.caret);
    editor->ClipboardOptions = c.options;
    pw::Clipboard().SetAsText(c.pasted);
    editor->PasteFromClipboard();
    Run();
    EXPECT_EQ(Layout(*editor), c.expected);
  }
}

TEST_F(EditorClipboardTest, PastedPlainTextTakesTheCaretParagraphsAttributes) {
  for (const bool inherit : {true, false}) {
    SCOPED_TRACE(inherit);
    // With the caret behind "first", the pasted "x" joins that paragraph and "y" makes a new one;
    // the new one is where inheriting can be seen.
    Load(*editor, "first", 5);
    editor->SetParAttr(attr::IndentLeft, 720);
    editor->ClipboardOptions = inherit ? 0 : qzcoPastedANSIDoesNotInheritParAttr;
    pw::Clipboard().SetAsText("x\r\ny");
    editor->PasteFromClipboard();
    Run();
    ASSERT_EQ(Layout(*editor), "firstx|y");
    TParagraph* second = editor->GetBody()->FirstPar->NextPar();
    ASSERT_NE(second, nullptr);
    std::int32_t indent = 0;
    // GetAttr's result says whether the paragraph has the attribute, so it must equal inherit; the
    // value is compared only when there is one.
    EXPECT_EQ(second->GetAttr(attr::IndentLeft, indent), inherit);
    if (inherit) {
      EXPECT_EQ(indent, 720);
    }
  }
}

TEST_F(EditorClipboardTest, PasteModesConvertThePastedText) {
  TQZCustomRtfEdit* source = AddEditor(130);
  Load(*source, "a ", 2);
  ASSERT_NE(source->InsertHyperlink("link", "target"), nullptr);
  Run();
  // Layout shows the link's opening and closing objects as "[" and "]", which tells text objects
  // apart from mere text.
  ASSERT_EQ(Layout(*source), "a [link]");
  source->CopyToClipboard(true);

  editor->ClipboardOptions = qzcoDontAutoAppendSpace;
  Load(*editor, "", 0);
  editor->PasteFromClipboard(0);
  Run();
  EXPECT_EQ(Layout(*editor), "a [link]");

  int beforePaste = 0;
  // The handler gets the loaded block before it is in the text, and PasteMode must already be set
  // by then.
  editor->BeforePasteText = [&](pw::TObject*, doc::TQZRTFDataCollection*, TParagraph* par, pw::TStream*,
                                doc::TQZDocumentReader*, bool, doc::TQZRTFDataBlock*& loaded) {
    ++beforePaste;
    EXPECT_NE(loaded, nullptr);
    EXPECT_NE(par, nullptr);
    EXPECT_EQ(editor->PasteMode, 1);
  };
  Load(*editor, "", 0);
  editor->PasteFromClipboard(1);
  Run();
  EXPECT_EQ(Layout(*editor), "a link") << "plain text keeps no text objects";
  EXPECT_EQ(beforePaste, 1);
  EXPECT_EQ(editor->PasteMode, 0) << "the mode lasts for the paste only";
  // The attribute word carries other bits beside the index, so both sides are masked before they
  // are compared.
  const std::uint32_t writing = editor->GetRTFData()->GetWritingAttrIndex() & kQZAttrIndexMask;
  TParagraph* par = editor->GetBody()->FirstPar;
  // Without attribute words there would be nothing to index in the loop, so this is required
  // first.
  ASSERT_TRUE(par->HasCharAttrs());
  for (int i = 0; i < par->CharCount; ++i) EXPECT_EQ(par->CharAttr[static_cast<std::size_t>(i)] & kQZAttrIndexMask, writing) << i;
}

TEST_F(EditorClipboardTest, PasteIsRefusedWhereEditingOrTheOptionsForbidIt) {
  struct Case {
    const char* name;
    std::function<void(CountingEditor&)> setup;
  };
  const Case cases[] = {
      {"security", [](CountingEditor& e) {
         e.SecurityOptions = Modes({TQZSecurityMode::qzSecDontUseGlobalSettings, TQZSecurityMode::qzSecDontAllowPaste});
       }},
      {"dialog", [](CountingEditor& e) { e.DialogActive = true; }},
      {"read-only", [](CountingEditor& e) { e.SetReadonly(true); }},
      {"selection", [](CountingEditor& e) {
         e.ClipboardOptions = qzcoDontPasteWhenTextIsSelected;
         e.SetSelection(0, 2, false);
       }},
      {"outside a table", [](CountingEditor& e) { e.SetEditOptions(e.GetEditOptions() | QZOpt(qzNoEditOutsideTable)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(*editor, "text", 0);
    // Applied after Load, so that the restriction meets the paste and not the loading.
    c.setup(*editor);
    pw::Clipboard().SetAsText("new ");
    editor->PasteFromClipboard();
    Run();
    EXPECT_EQ(Layout(*editor), "text");
    // The five resets run after every case, whichever it was, so no restriction reaches the next
    // one.
    editor->SecurityOptions = 0;
    editor->DialogActive = false;
    editor->SetReadonly(false);
    editor->ClipboardOptions = 0;
    editor->SetEditOptions(editor->GetEditOptions() & ~QZOpt(qzNoEditOutsideTable));
  }
  // Without a restriction the same paste goes in.
  Load(*editor, "text", 0);
  // The clipboard still holds "new " from the last case. That this paste works shows that the
  // restrictions were the cause of the refusals, not the contents.
  editor->PasteFromClipboard();
  Run();
  EXPECT_EQ(Layout(*editor), "new text");
  // The flag marks a running clipboard operation and must be down again afterwards.
  EXPECT_FALSE(editor->ClipboardOperation);
}

TEST_F(EditorClipboardTest, CutCopiesAndDeletesButNotWhatItMayNotCopy) {
  Load(*editor, "one two three", 0);
  int cutAsked = 0;
  editor->BeforeCutText = [&](pw::TObject*, bool&) { ++cutAsked; };
  bool reportedCut = false;
  editor->AfterCopyToClipboard = [&](pw::TObject*, bool cut) { reportedCut = cut; };
  // Four characters from 4 on are "two" with its blank, so one blank is left between the remaining
  // words.
  editor->SetSelection(4, 4, false);
  editor->CutToClipboard();
  Run();
  EXPECT_EQ(Layout(*editor), "one three");
  EXPECT_EQ(pw::Clipboard().AsText(), "two ");
  // BeforeCutText is raised twice for one cut, so a handler must not count on running once.
  EXPECT_EQ(cutAsked, 2) << "the cut and its copy both ask";
  EXPECT_TRUE(reportedCut);
  EXPECT_FALSE(editor->InCutToClipboard);

  // Under a copy restriction the selection stays: deleting it would lose the text.
  editor->SecurityOptions = Modes({TQZSecurityMode::qzSecDontUseGlobalSettings, TQZSecurityMode::qzSecDontAllowCopy});
  editor->SetSelection(0, 4, false);
  editor->CutToClipboard();
  Run();
  EXPECT_EQ(Layout(*editor), "one three");
  // The refused cut leaves both the text and the clipboard as the first cut left them.
  EXPECT_EQ(pw::Clipboard().AsText(), "two ");

  // A handler can stop the cut.
  editor->SecurityOptions = 0;
  editor->BeforeCutText = [](pw::TObject*, bool& doIt) { doIt = false; };
  editor->SetSelection(0, 4, false);
  editor->CutToClipboard();
  // Stopped by the handler, although the security options would allow it now.
  EXPECT_EQ(Layout(*editor), "one three");
}

TEST_F(EditorClipboardTest, CopyAndPasteBetweenEditorsKeepTextObjects) {
  TQZCustomRtfEdit* source = AddEditor(130);
  Load(*source, "see ", 4);
  source->InsertHyperlink("here", "http://example.invalid/");
  Run();
  // The selection takes in the link's objects as well as its text, which is what makes the link
  // arrive whole.
  source->SelectAll();
  source->CopyToClipboard();
  Load(*editor, "now", 0);
  editor->PasteFromClipboard();
  Run();
  // The link's closing object is the last pasted character: no blank follows it.
  EXPECT_EQ(Layout(*editor), "see [here]now");
  EXPECT_TRUE(editor->GetModified());
}

TEST_F(EditorClipboardTest, PicturesKeepTheirSizeUnlessTheyAreWiderThanTheTextArea) {
  struct Case {
    int width, height;            // pixels
    std::int32_t twipsW, twipsH;  // the inserted object's size; 0 x 0 shows the picture's own size
  };
  // The text area of the default page: 12240 - 2 x 1880 = 8480 wide, 15840 - 2 x 1440 = 12960
  // high; 15 twips to the pixel at 96 pixels per inch.
  const Case cases[] = {
      {10, 5, 0, 0},
      {1000, 50, 8480, 424},    // 15000 x 750 twips, shrunk by 8480 / 15000
      {20, 1200, 216, 12960},   // 300 x 18000 twips, shrunk by 12960 / 18000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Load(*editor, "ab", 1);
    PutOnClipboard({{pw::CF_DIB, PackedBitmap(c.width, c.height)}});
    editor->PasteFromClipboard();
    Run();
    // Layout writes the picture as "*"; it stands as one character at index 1.
    ASSERT_EQ(Layout(*editor), "a*b");
    const qz::TQZTextObj* object = editor->GetBody()->FirstPar->ObjectAt(1);
    ASSERT_NE(object, nullptr);
    // The other side shrinks by the same ratio: 750 x 8480 / 15000 = 424 in height, 300 x 12960 /
    // 18000 = 216 in width.
    EXPECT_EQ(object->Width, c.twipsW);
    EXPECT_EQ(object->Height, c.twipsH);
  }
}

TEST_F(EditorClipboardTest, PicturesAreLeftOutWhenTextOrTheOptionsComeFirst) {
  Load(*editor, "ab", 1);
  editor->ClipboardOptions = qzcoDontAutoAppendSpace;
  // Text wins over a picture offered beside it, so one paste does not bring in both.
  PutOnClipboard({{pw::CF_DIB, PackedBitmap(4, 4)}, {pw::CF_TEXT, std::string("t\0", 2)}});
  editor->PasteFromClipboard();
  Run();
  EXPECT_EQ(Layout(*editor), "atb");

  editor->ClipboardOptions = qzcoDontPasteGraphics;
  // The picture is alone now, so what keeps it out is the option and not the presence of text.
  PutOnClipboard({{pw::CF_DIB, PackedBitmap(4, 4)}});
  editor->PasteFromClipboard();
  Run();
  EXPECT_EQ(Layout(*editor), "atb");

  // A handler may drop the picture.
  editor->ClipboardOptions = 0;
  int asked = 0;
  // The handler gets the object by reference; setting it to null drops the picture.
  editor->BeforePasteImage = [&](pw::TObject*, doc::TQZRTFDataCollection*, doc::TQZObject*& object) {
    ++asked;
    object = nullptr;
  };
  // The same bitmap is still on the clipboard from the step before.
  editor->PasteFromClipboard();
  Run();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Layout(*editor), "atb");
}

TEST_F(EditorClipboardTest, PackedBitmapsWhoseHeadersDoNotFitAreRefused) {
  std::string file;
  EXPECT_TRUE(QZPictureBlock(pw::CF_DIB, PackedBitmap(2, 2), file));
  EXPECT_EQ(file.substr(0, 2), "BM");
  // QZPictureBlock puts the 14-byte bitmap file header in front of the packed block, which is
  // otherwise kept in size.
  EXPECT_EQ(file.size(), 14 + PackedBitmap(2, 2).size());
  // Byte 10 starts the offset of the pixels in a bitmap file: 14 bytes of file header and 40 of
  // info header make 54.
  EXPECT_EQ(static_cast<unsigned char>(file[10]), 54) << "pixels right after the two headers";
  // The block's first field is the size of its header, low byte first, so the two changed bytes
  // turn 40 into 0x7F7F = 32639.
  std::string header = PackedBitmap(2, 2);
  header[0] = '\x7f';  // a header longer than the block
  header[1] = '\x7f';
  EXPECT_FALSE(QZPictureBlock(pw::CF_DIB, header, file));
  EXPECT_FALSE(QZPictureBlock(pw::CF_DIB, "short", file));
  // A format that is no picture is refused whatever its data.
  EXPECT_FALSE(QZPictureBlock(pw::CF_TEXT, "text", file));
  // A broken bitmap is no picture and no failure of the paste.
  Load(*editor, "ab", 1);
  std::string broken = PackedBitmap(2, 2);
  // Keeps the 40-byte header and four bytes more, so the header is readable but the pixels run
  // out.
  broken.resize(44);
  PutOnClipboard({{pw::CF_DIB, broken}});
  editor->PasteFromClipboard();
  Run();
  EXPECT_EQ(Layout(*editor), "ab");
}

TEST_F(EditorClipboardTest, TheReaderLearnsThePastesOptions) {
  using fmt::TScrivloReaderWriter;
  struct Case {
    std::uint32_t options;
    bool noVariables, dontNest, ignoreFonts, ignoreFontSize, noImages, inherit;
  };
  // Variables and nested tables are off unless asked for, fonts and sizes are on unless refused.
  // That is why the first row has NoVariables and DontNestTable true with no option set.
  const Case cases[] = {
      {0, true, true, false, false, false, true},
      {qzcoAlsoPasteRTFVariables | qzcoPasteAsNestedTable, false, false, false, false, false, true},
      {qzcoDontPasteFonts | qzcoDontPasteFontSizes, true, true, true, true, false, true},
      {qzcoDontPasteGraphics | qzcoPastedANSIDoesNotInheritParAttr, true, true, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    bool seen = false;
    editor->BeforePasteText = [&](pw::TObject*, doc::TQZRTFDataCollection*, TParagraph*, pw::TStream*,
                                  doc::TQZDocumentReader* reader, bool, doc::TQZRTFDataBlock*&) {
      // The handler is handed the general reader type; the flags belong to the reader for the
      // native format, so a cast is needed. A failed ASSERT leaves only the lambda, which then has
      // not set seen.
      auto* read = dynamic_cast<TScrivloReaderWriter*>(reader);
      ASSERT_NE(read, nullptr);
      seen = true;
      // Linked files are never loaded while the clipboard is read.
      EXPECT_TRUE(read->ClipboardOperation);
      EXPECT_EQ(read->NoVariables, c.noVariables);
      EXPECT_EQ(read->DontNestTable, c.dontNest);
      EXPECT_EQ(read->IgnoreFonts, c.ignoreFonts);
      EXPECT_EQ(read->IgnoreFontSize, c.ignoreFontSize);
      EXPECT_EQ(read->NoImages, c.noImages);
      EXPECT_EQ(read->InheritParAttr, c.inherit);
    };
    Load(*editor, "", 0);
    editor->ClipboardOptions = c.options;
    pw::Clipboard().SetAsText("x");
    editor->PasteFromClipboard();
    Run();
    // If the handler did not run, its checks would be skipped without a failure; seen catches
    // that.
    EXPECT_TRUE(seen);
  }
}

// ---------------------------------------------------------------- objects and pictures

// A picture of the size pasted into the editor's "ab" between the two letters; its text object.
qz::TQZTextObj* PastedPictureBetween(TQZCustomRtfEdit& target, int width, int height) {
  target.LoadFromString("ab", "ANSI", true);
  // A free function cannot use the fixture's Run, so the pending messages are processed directly.
  pw::Application().ProcessMessages();
  target.SetCPPosition(1);
  PutOnClipboard({{pw::CF_DIB, PackedBitmap(width, height)}});
  target.PasteFromClipboard();
  pw::Application().ProcessMessages();
  // Index 1 is the place of the picture between "a" and "b". The text object belongs to the
  // paragraph and is gone when other text is loaded into the editor.
  return target.GetBody()->FirstPar->ObjectAt(1);
}

// Follows the text object to the object it shows and on to its picture; null comes back if there
// is no text object or it shows no TQZObject.
const pw::TPicture* GraphicOf(const qz::TQZTextObj* object) {
  const auto* shown = object != nullptr ? dynamic_cast<const doc::TQZObject*>(object->GetObjRef()) : nullptr;
  return shown != nullptr ? shown->GetGraphic() : nullptr;
}

TEST_F(EditorClipboardTest, ACopiedObjectIsPastedAsItselfInAnotherEditor) {
  TQZCustomRtfEdit* source = AddEditor(130);
  qz::TQZTextObj* original = PastedPictureBetween(*source, 8, 6);
  ASSERT_NE(original, nullptr);
  // Shown larger than the picture's own size: only the object itself keeps that.
  original->Width = 2000;
  original->Height = 1000;
  // Exactly the picture's one character, since the object formats are offered for a selection of a
  // single object.
  source->SetSelection(1, 1, false);
  // With the four text formats off, the paste below has to use the object or picture formats.
  source->ClipboardOptions = qzcoDontCopySCRIVLO | qzcoDontCopyRTF | qzcoDontCopyANSI | qzcoDontCopyUNICODE;
  source->CopyToClipboard();
  EXPECT_TRUE(Has(pw::ClipboardComponentFormat()));
  EXPECT_TRUE(Has(pw::ClipboardPictureFormat()));
  EXPECT_TRUE(Has(pw::CF_DIB));

  Load(*editor, "xy", 1);
  int asked = 0;
  editor->BeforePasteImage = [&](pw::TObject*, doc::TQZRTFDataCollection*, doc::TQZObject*& object) {
    ++asked;
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ClassName(), "TQZOImage");
  };
  editor->PasteFromClipboard();
  Run();
  // The object and the picture formats lie on the clipboard together; asking once shows that they
  // are not both pasted.
  EXPECT_EQ(asked, 1) << "the object, and no picture besides";
  EXPECT_EQ(Layout(*editor), "x*y");
  const qz::TQZTextObj* pasted = editor->GetBody()->FirstPar->ObjectAt(1);
  ASSERT_NE(pasted, nullptr);
  // A bitmap pasted as a picture would have 0 x 0 here, as in the size test above, so 2000 x 1000
  // shows that the object itself came across.
  EXPECT_EQ(pasted->Width, 2000);
  EXPECT_EQ(pasted->Height, 1000);
  const pw::TPicture* graphic = GraphicOf(pasted);
  ASSERT_NE(graphic, nullptr);
  // The picture keeps its own 8 x 6 pixels; the enlarged size belongs to the text object that
  // shows it.
  EXPECT_EQ(graphic->Width(), 8);
  EXPECT_EQ(graphic->Height(), 6);
  EXPECT_TRUE(editor->GetModified());

  // With the default options the native block comes first and keeps the object too.
  source->ClipboardOptions = 0;
  // The selection in the source still stands, so this copies the same picture again.
  source->CopyToClipboard();
  Load(*editor, "xy", 1);
  editor->BeforePasteImage = nullptr;
  editor->ClipboardOptions = qzcoDontAutoAppendSpace;
  editor->PasteFromClipboard();
  Run();
  EXPECT_EQ(Layout(*editor), "x*y");
  EXPECT_NE(GraphicOf(editor->GetBody()->FirstPar->ObjectAt(1)), nullptr);
}

TEST_F(EditorClipboardTest, OnlyASelectionOfOneObjectGoesAsObjectAndPicture) {
  qz::TQZTextObj* picture = PastedPictureBetween(*editor, 5, 4);
  ASSERT_NE(picture, nullptr);
  struct Case {
    int start, length;
    std::uint32_t options;
    bool component, pictures;
  };
  // The position counts the picture as one character, so start 0 and length 2 is "a" with the
  // picture. In the last row the picture formats are left out, but the object itself is still
  // offered.
  const Case cases[] = {
      {1, 1, 0, true, true},
      {0, 2, 0, false, false},                       // text beside the picture
      {0, 1, 0, false, false},                       // text only
      {1, 1, qzcoDontPasteGraphics, true, false},    // copied as "-noimages,": no picture blocks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start * 10 + c.length);
    editor->ClipboardOptions = c.options;
    editor->SetSelection(c.start, c.length, false);
    editor->CopyToClipboard();
    EXPECT_EQ(Has(pw::ClipboardComponentFormat()), c.component);
    EXPECT_EQ(Has(pw::ClipboardPictureFormat()), c.pictures);
    EXPECT_EQ(Has(pw::CF_DIB), c.pictures);
  }
  // The picture block is a PNG file of the picture.
  editor->ClipboardOptions = 0;
  editor->SetSelection(1, 1, false);
  editor->CopyToClipboard();
  pw::TBitmap decoded;
  // Decoding the block back proves more than its presence: the size must be that of the 5 x 4
  // picture.
  ASSERT_TRUE(decoded.LoadFromPNGBytes(Block(pw::ClipboardPictureFormat())));
  EXPECT_EQ(decoded.Width(), 5);
  EXPECT_EQ(decoded.Height(), 4);
  // Copying the whole document offers no single object.
  editor->CopyToClipboard(true);
  EXPECT_FALSE(Has(pw::ClipboardComponentFormat()));
}

TEST_F(EditorClipboardTest, AComponentThatIsNoObjectOfTheEngineIsFreedAndPicturesComeNext) {
  pw::TMemoryStream unknown;
  // A well-formed header for a class the engine does not know, followed by a stream signature and
  // nothing more.
  doc::TQZObject::WriteHeader(unknown, "TNoSuchComponent");
  unknown.WriteBuffer("TPF0", 4);
  const std::string unknownBlock(unknown.View());
  // Text that is no component, an unknown class and an empty block. All three must be passed over
  // without stopping the paste, so that the bitmap beside them is used.
  for (const std::string& component : {std::string("not a component"), unknownBlock, std::string()}) {
    SCOPED_TRACE(component.size());
    Load(*editor, "ab", 1);
    PutOnClipboard({{pw::ClipboardComponentFormat(), component}, {pw::CF_DIB, PackedBitmap(3, 3)}});
    editor->PasteFromClipboard();
    Run();
    EXPECT_EQ(Layout(*editor), "a*b");
    // A width of 3 identifies the bitmap from this clipboard.
    EXPECT_EQ(GraphicOf(editor->GetBody()->FirstPar->ObjectAt(1))->Width(), 3);
  }
  // A handler that drops the object ends the step: no picture either.
  TQZCustomRtfEdit* source = AddEditor(130);
  // The result is not needed; the call serves to get a picture into the source editor.
  PastedPictureBetween(*source, 8, 6);
  source->SetSelection(1, 1, false);
  source->ClipboardOptions = qzcoDontCopySCRIVLO | qzcoDontCopyRTF | qzcoDontCopyANSI | qzcoDontCopyUNICODE;
  source->CopyToClipboard();
  Load(*editor, "ab", 1);
  int asked = 0;
  editor->BeforePasteImage = [&](pw::TObject*, doc::TQZRTFDataCollection*, doc::TQZObject*& object) {
    ++asked;
    object = nullptr;
  };
  editor->PasteFromClipboard();
  Run();
  // The copy offers picture formats besides the object. One question and an unchanged text show
  // that dropping the object does not lead on to them.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Layout(*editor), "ab");
}

TEST_F(EditorClipboardTest, PastedPicturesFitTheTextArea) {
  struct Case {
    std::int64_t widthPx, heightPx, areaWidth, areaHeight;
    std::int32_t width, height;
  };
  // At 96 pixels per inch a pixel is 15 twips, so 565 x 864 pixels are 8475 x 12960 and just fit.
  // In the row too big both ways the ratios are 0.565 and 0.432; the smaller one gives 15000 x
  // 0.432 = 6480.
  const Case cases[] = {
      {96, 48, 8480, 12960, 0, 0},             // 1440 x 720 twips: natural size
      {565, 864, 8475, 12960, 0, 0},           // exactly the area
      {960, 96, 8480, 12960, 8480, 848},       // too wide: 14400 x 1440, ratio 8480 / 14400
      {96, 1440, 8480, 12960, 864, 12960},     // too high: 1440 x 21600, ratio 0.6
      {1000, 2000, 8480, 12960, 6480, 12960},  // both: the smaller ratio (12960 / 30000)
      {0, 50, 8480, 12960, 0, 0},              // an empty picture keeps its own size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widthPx * 10000 + c.heightPx);
    // Starting at -1 makes sure that a 0 in the result was written by the function and not left
    // over.
    std::int32_t width = -1, height = -1;
    QZPastedPictureSize(c.widthPx, c.heightPx, 96, c.areaWidth, c.areaHeight, width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

TEST_F(EditorClipboardTest, MetafilePicturesArePastedAndSizedLikeBitmaps) {
  using pw::testing::EnhancedMetafileBytes;
  using pw::testing::WinMetafileBytes;
  // In the enhanced rows 25400 x 2540 is 10 x 1 inches, or 14400 x 1440 twips, and shrinks by 8480
  // / 14400 to 8480 x 848. The last placeable row reaches the same size with 14400 units at 1440
  // units to the inch.
  struct Case {
    std::uint32_t format;
    std::string block;
    std::int32_t width, height;  // 0 x 0: the picture's own size
  };
  // The default text area is 8480 x 12960 twips; 2540 hundredths of a millimetre make an inch
  // (1440 twips).
  const Case cases[] = {
      {pw::CF_ENHMETAFILE, EnhancedMetafileBytes().Record(27, {1, 1}).Bytes(2540, 1270), 0, 0},
      {pw::CF_ENHMETAFILE, EnhancedMetafileBytes().Record(27, {1, 1}).Bytes(25400, 2540), 8480, 848},
      {pw::CF_ENHMETAFILE, EnhancedMetafileBytes().Record(27, {1, 1}).Bytes(2540, 38100), 864, 12960},
      {pw::CF_METAFILEPICT, WinMetafileBytes().Record(0x214, {1, 1}).Placeable(0, 0, 1440, 720, 1440), 0, 0},
      {pw::CF_METAFILEPICT, WinMetafileBytes().Record(0x214, {1, 1}).Placeable(0, 0, 14400, 1440, 1440), 8480, 848},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width * 100 + static_cast<int>(c.format));
    Load(*editor, "ab", 1);
    editor->ClipboardOptions = 0;
    PutOnClipboard({{c.format, c.block}});
    editor->PasteFromClipboard();
    Run();
    ASSERT_EQ(Layout(*editor), "a*b");
    const qz::TQZTextObj* object = editor->GetBody()->FirstPar->ObjectAt(1);
    const pw::TPicture* graphic = GraphicOf(object);
    ASSERT_NE(graphic, nullptr);
    // The picture must stay a metafile and not be turned into a bitmap on the way in.
    EXPECT_NE(graphic->Metafile(), nullptr);
    EXPECT_EQ(object->Width, c.width);
    EXPECT_EQ(object->Height, c.height);

    // The option keeps pictures out of the paste.
    Load(*editor, "ab", 1);
    // The metafile is still on the clipboard, so only the option differs from the paste before.
    editor->ClipboardOptions = qzcoDontPasteGraphics;
    editor->PasteFromClipboard();
    Run();
    EXPECT_EQ(Layout(*editor), "ab");
  }
  // A selected metafile picture goes to the clipboard in its own form, which pastes again.
  Load(*editor, "ab", 1);
  editor->ClipboardOptions = 0;
  // The wide metafile is used because its fitted width, 8480, can be told from the 0 of a picture
  // at its own size.
  PutOnClipboard({{pw::CF_ENHMETAFILE, cases[1].block}});
  editor->PasteFromClipboard();
  Run();
  editor->SetSelection(1, 1, false);
  editor->CopyToClipboard();
  // A metafile is offered as a metafile and not as a bitmap besides.
  EXPECT_FALSE(Has(pw::CF_DIB));
  const std::string offered = Block(pw::CF_ENHMETAFILE);
  ASSERT_FALSE(offered.empty());
  Load(*editor, "ab", 1);
  // Puts back the metafile alone, without the native and object formats of the copy, so the paste
  // has to read the offered block itself.
  PutOnClipboard({{pw::CF_ENHMETAFILE, offered}});
  editor->PasteFromClipboard();
  Run();
  ASSERT_EQ(Layout(*editor), "a*b");
  EXPECT_EQ(editor->GetBody()->FirstPar->ObjectAt(1)->Width, 8480) << "the same picture, so the same size";

  // A broken metafile is no picture and no failure of the paste.
  Load(*editor, "ab", 1);
  editor->ClipboardOptions = 0;
  // The first 60 bytes are cut off within the file, so the picture cannot be read.
  PutOnClipboard({{pw::CF_ENHMETAFILE, cases[0].block.substr(0, 60)}});
  editor->PasteFromClipboard();
  Run();
  EXPECT_EQ(Layout(*editor), "ab");
}

// A rich-text editor that notes the paste-possible flag of its edit state.
class PasteStateRichText : public TQZRichText {
 public:
  using TQZRichText::TQZRichText;
  using TQZRichText::DoEditStateChanged;
  // Lets the base class do its work first and then notes the flag, so the override changes nothing
  // in the editor's behaviour. The test reads PastePossible after UpdateEditState.
  void DoEditStateChanged(bool selectionMarked, bool clipboardNotEmpty, int stateBits) override {
    TQZRichText::DoEditStateChanged(selectionMarked, clipboardNotEmpty, stateBits);
    PastePossible = clipboardNotEmpty;
  }
  bool PastePossible = false;
};

TEST_F(EditorClipboardTest, TheEditStateSaysWhetherAPasteIsPossible) {
  auto* rich = new PasteStateRichText(form.get());
  rich->SetParent(form.get());
  rich->LoadFromString("ab", "ANSI", true);
  Run();
  // The same bytes go under all the formats below: the answer must depend on which format is
  // offered, not on whether its data can be read.
  const std::string emf = pw::testing::EnhancedMetafileBytes().Record(27, {1, 1}).Bytes(2540, 1270);
  struct Case {
    std::uint32_t format;
    bool possible, withoutGraphics;
  };
  // Pictures count unless qzcoDontPasteGraphics is set; text formats count either way. The
  // component format by itself does not make a paste possible, and neither does a format the
  // editor does not know.
  const Case cases[] = {
      {pw::CF_TEXT, true, true},
      {pw::CF_UNICODETEXT, true, true},
      {rich->ClipboardFormatNative, true, true},
      {rich->ClipboardFormatNativeX, true, true},
      {rich->ClipboardFormatRTF, true, true},
      {rich->ClipboardFormatHTML, true, true},
      {pw::CF_DIB, true, false},
      {pw::CF_ENHMETAFILE, true, false},
      {pw::CF_METAFILEPICT, true, false},
      {pw::ClipboardPictureFormat(), true, false},
      {pw::ClipboardComponentFormat(), false, false},
      {pw::RegisterClipboardFormat("Pagewell test other"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    PutOnClipboard({{c.format, emf}});
    rich->ClipboardOptions = 0;
    rich->UpdateEditState();
    EXPECT_EQ(rich->PastePossible, c.possible);
    // The clipboard is unchanged between the two checks, so the option must be taken into account
    // when the state is updated.
    rich->ClipboardOptions = qzcoDontPasteGraphics;
    rich->UpdateEditState();
    EXPECT_EQ(rich->PastePossible, c.withoutGraphics);
  }
  // An empty clipboard has to lower the flag again.
  pw::Clipboard().Clear();
  rich->ClipboardOptions = 0;
  rich->UpdateEditState();
  EXPECT_FALSE(rich->PastePossible);
}


}  // namespace
}  // namespace qz::editor::testing
