// The reader base: scanners in memory and through the buffer, un-reading across a refill,
// double-byte characters, whitespace collapsing, text objects, destinations and groups.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "format_fixture.h"
#include "platform/core/memory_stream.h"
#include "richtext/document/text_obj.h"

namespace qz::fmt::testing {
namespace {

// One input in both modes: in place from memory, and through the buffer.
class ReaderTest : public FormatTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Both streams are filled, and the parameter picks the one the reader gets. The unqualified
  // Parse would run LineReader's own and use up the text; the base one leaves the first byte for
  // the test to read. The streams are members because the reader goes on reading after this
  // returns.
  LineReader& Open(const std::string& bytes) {
    memory_ = std::make_unique<pw::TMemoryStream>();
    memory_->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    plain_ = std::make_unique<ByteStream>(bytes);
    reader_ = std::make_unique<LineReader>(&document);
    reader_->TQZCustomTextReader::Parse(Buffered() ? static_cast<pw::TStream&>(*plain_) : *memory_);
    reader_->SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
    return *reader_;
  }
  bool Buffered() const { return GetParam(); }
  std::string Rest() {
    std::string rest;
    for (int c = reader_->ReadByte(); c >= 0; c = reader_->ReadByte()) rest += static_cast<char>(c);
    return rest;
  }
  // Reads a line-format text and answers the first paragraph.
  TParagraph* Load(const std::string& bytes, std::int32_t codePage = 1252) {
    memory_ = std::make_unique<pw::TMemoryStream>();
    memory_->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    plain_ = std::make_unique<ByteStream>(bytes);
    reader_ = std::make_unique<LineReader>(&document);
    reader_->CodePage = codePage;
    return reader_->Parse(Buffered() ? static_cast<pw::TStream&>(*plain_) : *memory_)->FirstPar;
  }

  std::unique_ptr<pw::TMemoryStream> memory_;
  std::unique_ptr<ByteStream> plain_;
  std::unique_ptr<LineReader> reader_;
};

// Bool() supplies false and true, so the TEST_P cases run twice with the same expectations, once
// from memory and once through the buffer.
INSTANTIATE_TEST_SUITE_P(InMemoryAndBuffered, ReaderTest, ::testing::Bool());

TEST_P(ReaderTest, IntegersLeaveWhatEndsThem) {
  struct Case {
    const char* text;
    std::int32_t value;
    const char* rest;
  };
  const Case cases[] = {
      {"-12x", -12, "x"},
      {"1234567890", 123456789, ""},  // the tenth digit is read and ignored
      {"--5;", 5, ";"},
      {"5-3", 5, "-3"},
      {"-7", -7, ""},
      {"x", 0, "x"},
      {"", 0, ""},
  };
  // A minus before the first digit turns the sign, so --5 is 5 again, while a minus after a digit
  // ends the number, as in 5-3. Without a digit the value is 0 and the byte that stopped the scan
  // stays in the input.
  for (const Case& c : cases) {
    LineReader& reader = Open(c.text);
    EXPECT_EQ(reader.ReadInteger(), c.value) << c.text;
    EXPECT_EQ(Rest(), c.rest) << c.text;
  }
}

TEST_P(ReaderTest, ScannersGiveBackWhatTheyReadWhenTheyFail) {
  {
    LineReader& reader = Open("name;rest");
    AnsiString text;
    EXPECT_TRUE(reader.ReadUntil(';', text));
    EXPECT_EQ(text, "name");
    EXPECT_EQ(Rest(), "rest");
  }
  // Three ways to miss the delimiter: a line end before it, the end of the input and a zero byte.
  // The last needs the explicit length 4, or the literal would stop at its zero.
  const std::string failures[] = {"abc\r;", "abc", std::string("ab\0;", 4)};
  for (const std::string& failing : failures) {
    LineReader& reader = Open(failing);
    // The preset value shows that a failed ReadUntil empties its result instead of leaving the old
    // text; position 0 shows that the bytes read on the way were given back.
    AnsiString text = "old";
    EXPECT_FALSE(reader.ReadUntil(';', text)) << failing;
    EXPECT_EQ(text, "");
    EXPECT_EQ(reader.GetInputPosition(), 0) << failing;
  }
  {
    LineReader& reader = Open("{\\rtf1");
    // Looking with 4 examines five bytes, {\rtf, which hold the wanted text in the other case.
    // With 3 the look ends at {\rt, too early for rtf1. Nothing is consumed, as the full remainder
    // shows.
    EXPECT_TRUE(reader.LookAheadText("\\RTF", 4));
    EXPECT_FALSE(reader.LookAheadText("rtf1", 3));  // only n + 1 bytes are looked at
    EXPECT_TRUE(reader.LookAheadText("rtf1", 10));  // past the end: what there is
    EXPECT_EQ(Rest(), "{\\rtf1");
  }
  struct Hex {
    const char* text;
    bool ok;
    int value;
    const char* rest;
  };
  const Hex hexes[] = {
      {"7Fz", true, 0x7F, "z"}, {"a0", true, 0xA0, ""}, {"g1", false, 0, "g1"},
      {"1g", false, 0, "1g"},   {"1", false, 0, "1"},   {"", false, 0, ""},
  };
  for (const Hex& h : hexes) {
    LineReader& reader = Open(h.text);
    int value = 0;
    EXPECT_EQ(reader.ReadHexByte(value), h.ok) << h.text;
    if (h.ok) {
      EXPECT_EQ(value, h.value) << h.text;
    }
    EXPECT_EQ(Rest(), h.rest) << h.text;
  }
  {
    // The first pair is 34 12, and low byte first gives 0x1234; the second is 12 34, and high byte
    // first gives the same. The last call finds a single byte and answers -1, which no 16-bit
    // value can be.
    LineReader& reader = Open("\x34\x12\x12\x34\x01");
    EXPECT_EQ(reader.ReadWordLE(), 0x1234);
    EXPECT_EQ(reader.ReadWordBE(), 0x1234);
    EXPECT_EQ(reader.ReadWordLE(), -1);  // one byte left
  }
}

TEST_P(ReaderTest, CopyBytesCopiesOrSkipsWhatThereIs) {
  LineReader& reader = Open("abcdefgh");
  pw::TMemoryStream target;
  // The third argument chooses skipping: abc is copied, de is passed over, and the request for 100
  // bytes copies the three left, fgh.
  reader.CopyBytes(target, 3, false);
  reader.CopyBytes(target, 2, true);
  reader.CopyBytes(target, 100, false);
  EXPECT_EQ(target.View(), "abcfgh");
  EXPECT_EQ(reader.ReadByte(), -1);
}

TEST_F(FormatTest, UngetAcrossABufferRefillReadsTheSameBytesAgain) {
  std::string bytes(TQZCustomTextReader::kBufferSize + 10, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  ByteStream stream(bytes);
  LineReader reader(&document);
  reader.TQZCustomTextReader::Parse(stream);
  // Reads one byte past the first fill, so the reader stands at size + 1 after two stream reads.
  // Taking back 3 bytes leads to size - 2, which lies in the earlier fill and must still be
  // available.
  for (int i = 0; i <= TQZCustomTextReader::kBufferSize; ++i) ASSERT_GE(reader.ReadByte(), 0);
  EXPECT_EQ(stream.reads, 2);
  EXPECT_EQ(reader.GetInputPosition(), TQZCustomTextReader::kBufferSize + 1);
  reader.UngetBytes(3);
  EXPECT_EQ(reader.GetInputPosition(), TQZCustomTextReader::kBufferSize - 2);
  for (std::size_t i = TQZCustomTextReader::kBufferSize - 2; i < bytes.size(); ++i)
    ASSERT_EQ(reader.ReadByte(), static_cast<unsigned char>(bytes[i])) << i;
  EXPECT_EQ(reader.ReadByte(), -1);
  // The stream stands where the reader stopped once it is synchronised.
  reader.UngetBytes(4);
  // Buffering has already taken the stream to its end, ahead of the four bytes given back. This
  // call moves the stream back to where the reader stands.
  reader.SyncStreamPosition();
  EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(bytes.size()) - 4);
}

TEST_F(FormatTest, TheReaderStartsAtItsStartPosition) {
  ByteStream stream("skipHello");
  LineReader reader(&document);
  reader.StartPosition = 4;
  TParagraph* par = reader.Parse(stream)->FirstPar;
  EXPECT_EQ(Text(par), u"Hello");
  EXPECT_EQ(stream.Position(), 9);
}

TEST_P(ReaderTest, DoubleByteCharactersSplitAcrossBuffers) {
  struct Case {
    std::int32_t codePage;
    std::string pair;
    char16_t character;
  };
  // The same two bytes mean different characters in 936 and 949, so the code page has to reach the
  // decoder. In 950 the second byte 0x40 is an ASCII value and must still be taken as half of the
  // pair.
  const Case cases[] = {
      {932, "\x82\xA0", u'\x3042'},
      {936, "\xB0\xA1", u'\x554A'},
      {949, "\xB0\xA1", u'\xAC00'},
      {950, "\xA4\x40", u'\x4E00'},
  };
  for (const Case& c : cases) {
    // The pair straddles the end of the first 8 KB.
    const std::string bytes = std::string(TQZCustomTextReader::kBufferSize - 1, 'a') + c.pair + "A";
    TParagraph* par = Load(bytes, c.codePage);
    // The pair counts once: size - 1 letters, one joined character and the closing A make size +
    // 1. The A also shows that no lead byte is left pending.
    ASSERT_EQ(par->CharCount, TQZCustomTextReader::kBufferSize + 1) << c.codePage;
    EXPECT_EQ(par->Text[TQZCustomTextReader::kBufferSize - 1], c.character) << c.codePage;
    EXPECT_EQ(par->Text[TQZCustomTextReader::kBufferSize], u'A') << c.codePage;
  }
}

TEST_P(ReaderTest, AStreamEndingInsideACharacterOrTagEndsCleanly) {
  TParagraph* par = Load("ab\x82", 932);
  EXPECT_EQ(Text(par), u"ab");
  par = Load("ab<obj name=\"x", 1252);
  EXPECT_EQ(Text(par), u"ab\x02");
  EXPECT_EQ(par->ObjectAt(2)->Name, "x");
  par = Load("ab<", 1252);
  EXPECT_EQ(Text(par), u"ab<");
}

TEST_F(FormatTest, PairModeAndSingleByteCodePages) {
  LineReader reader(&document);
  pw::TMemoryStream empty;
  reader.TQZCustomTextReader::Parse(empty);
  reader.SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
  TParagraph* par = reader.NewParagraph(10);
  // 0x82 waits as a lead byte, 0x20 is written at once, then 0xA0 completes the pair, so the space
  // comes out ahead of the character that began before it.
  reader.PairMode = true;
  // Below 33 a byte stands for itself and leaves a pending lead byte pending.
  for (const std::uint8_t b : {0x82, 0x20, 0xA0}) reader.AddAnsiChar(b, 932);
  reader.PairMode = false;
  reader.AddAnsiChar(0x41, 932);
  reader.AddAnsiChar(0xC0, 1251);
  reader.AddAnsiChar(0x80, 1252);
  reader.AddAnsiCharCode(300, 1252);  // no byte: ignored
  // The literal is split before A because A is a hex digit and would be taken into the \x3042
  // escape. Byte 0x80 keeps its value here.
  EXPECT_EQ(Text(par), u" \x3042" u"A\x0410\x0080");
}

TEST_F(FormatTest, CollapsedWhitespaceHeldCharactersAndSoftHyphens) {
  LineReader reader(&document);
  pw::TMemoryStream empty;
  reader.TQZCustomTextReader::Parse(empty);
  reader.AddChar(u'x');  // no destination yet: dropped
  reader.SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
  TParagraph* first = reader.NewParagraph(10);
  reader.CollapseWhitespace = true;
  // The four whitespace characters after a become one space, written when b arrives. The two after
  // b are still waiting when the next paragraph starts, and are dropped.
  for (const char16_t ch : std::u16string(u"a \t\r\nb  ")) reader.AddChar(ch);
  TParagraph* second = reader.NewParagraph(10);
  EXPECT_EQ(Text(first), u"a b");  // the space before the paragraph end is not written
  reader.CollapseWhitespace = false;
  // The held bracket is written just ahead of the next character. The soft hyphen flag goes to
  // that next character, so it is found at index 1 and not on the bracket.
  reader.HoldChar(u'[');
  reader.SoftHyphen = true;
  reader.AddChar(u'c');
  reader.AddChar(0);  // writes nothing
  EXPECT_EQ(Text(second), u"[c");
  EXPECT_NE(second->AttrWordAt(1) & 0x01000000u, 0u);
  EXPECT_EQ(second->AttrWordAt(0) & 0x01000000u, 0u);
  EXPECT_EQ(reader.FirstPar(), first);
  EXPECT_EQ(first->NextSibling, second);
}

TEST_F(FormatTest, TextObjectsArePairedCharacters) {
  LineReader reader(&document);
  pw::TMemoryStream empty;
  reader.TQZCustomTextReader::Parse(empty);
  EXPECT_EQ(reader.AddTextObj(qz::qzobjHyperlink, "l", true, false, ""), nullptr);  // no paragraph
  reader.SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
  TParagraph* par = reader.NewParagraph(10);
  reader.CollapseWhitespace = true;
  reader.AddChar(u'a');
  reader.AddChar(u' ');
  // The waiting space is written before the object's own character, or the object would stand at
  // index 1. An opening object is character 2, a closing one 3 and a single one 1.
  auto* opening = reader.AddTextObj(qz::qzobjHyperlink, "link", true, false, "http://x/");
  reader.AddChar(u'b');
  auto* closing = reader.AddTextObj(qz::qzobjHyperlink, "link", true, true, "");
  auto* field = reader.AddTextObj(qz::doc::qzobjMergeField, "\"Name\"", false, false, "");
  EXPECT_EQ(Text(par), u"a \x02" u"b\x03\x01");
  EXPECT_EQ(opening->Mode, 9u);
  EXPECT_EQ(closing->Mode, 17u);
  EXPECT_EQ(field->Mode, 0u);
  EXPECT_EQ(field->Name, "Name");
  EXPECT_EQ(opening->StoredSource(), "http://x/");
  EXPECT_EQ(par->ObjectAt(2), opening);
  EXPECT_EQ(par->ObjectAt(4), closing);
  EXPECT_EQ(par->ObjectAt(5), field);
}

TEST_F(FormatTest, ChildLevelsAndDestinations) {
  auto* header = document.GetOrAddBlock(qz::doc::qzIsHeader, qz::doc::qzraOnAllPages, "");
  Top(header, u"old header");
  LineReader reader(&document);
  pw::TMemoryStream empty;
  // The base Parse makes a separate block for the incoming text. Selecting the body destination
  // writes there, which is why the groups test reads its paragraphs from this result.
  qz::doc::TQZRTFDataBlock* loaded = reader.TQZCustomTextReader::Parse(empty);
  EXPECT_EQ(loaded->GetKind(), qz::doc::qzIsLoadedBody);
  EXPECT_EQ(loaded->Range, qz::doc::qzraIgnored);

  EXPECT_TRUE(reader.SelectDestination(qz::doc::qzIsHeader, qz::doc::qzraOnAllPages, ""));
  EXPECT_EQ(reader.Destination(), header);
  EXPECT_EQ(header->FirstPar, nullptr);  // emptied for the new text
  // A refused selection leaves no destination. If the header stayed selected, the footer's text
  // would be added to it; instead NewParagraph answers null.
  reader.SkipNonBody = true;
  EXPECT_FALSE(reader.SelectDestination(qz::doc::qzIsFooter, qz::doc::qzraOnAllPages, ""));
  EXPECT_EQ(reader.NewParagraph(5), nullptr);

  EXPECT_TRUE(reader.SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, ""));
  TParagraph* parent = reader.NewParagraph(5);
  TParagraph* child = reader.NewChildParagraph(5);
  EXPECT_EQ(child->Parent, parent);
  EXPECT_EQ(reader.Depth(), 1);
  EXPECT_TRUE(reader.CloseChildLevel());
  EXPECT_EQ(reader.CurrentPar(), parent);
  EXPECT_EQ(reader.Depth(), 0);
  EXPECT_FALSE(reader.CloseChildLevel());
  reader.PendingPageBreak = true;
  TParagraph* next = reader.NewParagraph(5);
  EXPECT_TRUE(next->HasState(qz::parstate::PageBreak));
  EXPECT_FALSE(reader.PendingPageBreak);
  EXPECT_EQ(parent->NextSibling, next);
}

TEST_F(FormatTest, ElementBlocksByRangeName) {
  LineReader reader(&document);
  pw::TMemoryStream empty;
  reader.TQZCustomTextReader::Parse(empty);
  auto tag = TQZCustomHTMLTag::CreateNamed("header", qztagOpening);
  tag->AddParam("range", "\"QZRAONFIRSTPAGE\"");
  tag->AddParam("name", "Cover%20page");
  tag->AddParam("readonly", "1");
  EXPECT_TRUE(reader.SelectElementBlock(*tag, qz::doc::qzIsHeader, "", false));
  qz::doc::TQZRTFDataBlock* block = reader.Destination();
  EXPECT_EQ(block->Range, qz::doc::qzraOnFirstPage);
  EXPECT_EQ(block->Name, "Cover page");
  EXPECT_TRUE(block->Readonly);

  auto unknown = TQZCustomHTMLTag::CreateNamed("footer", qztagOpening);
  unknown->AddParam("range", "sometimes");
  EXPECT_FALSE(reader.SelectElementBlock(*unknown, qz::doc::qzIsFooter, "", false));
  // A name with the last argument true overrides the tag's range, so the tag that was just refused
  // now yields a named block.
  EXPECT_TRUE(reader.SelectElementBlock(*unknown, qz::doc::qzIsFooter, "Named", true));
  EXPECT_EQ(reader.Destination()->Range, qz::doc::qzraNamed);
  EXPECT_EQ(reader.Destination()->Name, "Named");
}

TEST_F(FormatTest, GroupsTakeWhatFollowsThemUpToTheirEnd) {
  LineReader reader(&document);
  pw::TMemoryStream empty;
  qz::doc::TQZRTFDataBlock* block = reader.TQZCustomTextReader::Parse(empty);
  reader.SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
  auto add = [&](std::u16string_view text) {
    TParagraph* par = reader.NewParagraph(5);
    for (const char16_t ch : text) reader.AddChar(ch);
    return par;
  };
  add(u"before");
  TParagraph* group = add(u"g");
  // State 23 opens the group and 24 marks its end. Until BuildGroups runs, the five paragraphs are
  // siblings; then inside moves below g, and the end marker is neither a child nor left at the top
  // level.
  group->SetParType(qz::ptGroup);
  group->IncludeState(23);
  add(u"inside");
  TParagraph* end = add(u"");
  end->IncludeState(24);
  add(u"after");
  reader.BuildGroups();
  std::vector<std::u16string> top;
  for (TParagraph* p = block->FirstPar; p != nullptr; p = p->NextSibling) top.push_back(Text(p));
  EXPECT_EQ(top, (std::vector<std::u16string>{u"before", u"g", u"after"}));
  ASSERT_NE(group->FirstChild, nullptr);
  EXPECT_EQ(Text(group->FirstChild), u"inside");
  EXPECT_EQ(group->FirstChild->NextSibling, nullptr);

  LineReader again(&document);
  again.TQZCustomTextReader::Parse(empty);
  again.SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
  TParagraph* bad = again.NewParagraph(5);
  bad->SetParType(qz::ptGroup);
  bad->IncludeState(23);
  // A group paragraph that already has a child is not filled with the paragraphs behind it;
  // BuildGroups throws instead.
  again.NewChildParagraph(5);
  EXPECT_THROW(again.BuildGroups(), EQZReaderError);
}

TEST_F(FormatTest, ReaderOptions) {
  LineReader reader(&document);
  // Options are found in the middle of the text and without regard to case. The last one counts
  // although no comma follows it.
  reader.SetOptions("AUTO-WaitForFragment,-ignoreunkownfonts-nostyles");
  EXPECT_TRUE(reader.WaitForFragment);
  EXPECT_FALSE(reader.IgnoreUnknownFonts);  // needs its comma
  EXPECT_TRUE(reader.NoStyles);
  reader.SetPasteValue(7);
  reader.SetLoadRestrictions(0x3000);
  EXPECT_TRUE(reader.PasteValueGiven());
  EXPECT_EQ(reader.LoadRestrictions(), 0x3000u);
}

}  // namespace
}  // namespace qz::fmt::testing
