// The writer base: the order of hook calls over blocks, tables and selections, the output
// primitives and escapes, and failure of a stream that refuses data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_fixture.h"
#include "platform/core/memory_stream.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/style_text.h"
#include "richtext/model/units.h"

namespace qz::fmt::testing {
namespace {

// Writes down every hook call; characters of one run are joined into one entry "'text".
class RecordingWriter : public TQZCustomTextWriter {
 public:
  using TQZCustomTextWriter::TQZCustomTextWriter;
  std::vector<std::string> calls;

  bool WriteHeader() override { return Log("header"); }
  bool WriteFooter() override { return Log("footer"); }
  // Answering false makes the walk leave out the block's paragraphs and its BlockEnd call.
  bool BlockStart(qz::doc::TQZRTFDataBlock* block) override {
    Log("block" + std::to_string(block->GetKind()));
    return writeOtherBlocks;
  }
  bool BlockEnd(qz::doc::TQZRTFDataBlock*) override { return Log("/block"); }
  bool ParagraphStart(TParagraph* par, std::uint8_t, qz::TQZTextStyle*) override {
    return Log(par->IsCell() ? "Pcell" : "P");
  }
  bool ParagraphEnd(TParagraph*, std::uint8_t, bool notLast) override {
    return Log(notLast ? "/P" : "/Plast");
  }
  bool WriteTable(TParagraph*, qz::TQZTextStyle*, bool open) override { return Log(open ? "T" : "/T"); }
  bool WriteRow(TParagraph*, qz::TQZTextStyle*, bool, bool open) override {
    return Log(open ? "R" : "/R");
  }
  bool WriteCell(TParagraph*, qz::TQZTextStyle*, bool open) override { return Log(open ? "C" : "/C"); }
  bool CharAttrChanged(std::uint32_t index, TParagraph*, int) override {
    return !logAttrs || Log("A" + std::to_string(index));
  }
  bool WriteTextObject(qz::TQZTextObj* obj, TParagraph*, int) override {
    return Log("obj:" + obj->Name);
  }
  bool WriteChar(char16_t ch) override {
    // A run goes on while the newest entry starts with the quote mark, so another logged hook
    // splits it. Characters are cut to char for the log, so expected texts should be ASCII. The
    // base call then puts the bytes into the output.
    if (calls.empty() || calls.back().front() != '\'') calls.emplace_back("'");
    calls.back() += static_cast<char>(ch);
    return TQZCustomTextWriter::WriteChar(ch);
  }

  bool writeOtherBlocks = false;
  bool logAttrs = false;  // attribute changes are written down too

 private:
  bool Log(std::string call) {
    calls.push_back(std::move(call));
    return true;
  }
};

class WriterTest : public FormatTest {
 protected:
  // intro / a table of two rows (a b, c d) / end
  void BuildTableDocument() {
    // The cells hold a and bcd in the first row, e and f in the second. cellB has three characters
    // so that a range can begin and end inside it.
    intro = Top(body, u"intro");
    TParagraph* table = Table(body, {{u"a", u"bcd"}, {u"e", u"f"}});
    cellA = table->FirstChild->FirstChild;
    cellB = cellA->NextSibling;
    cellF = table->LastChild()->LastChild();
    Top(body, u"end");
  }
  // A null range writes the whole block. The calls pile up in the writer, so a comparison needs a
  // fresh one; output keeps the bytes that reached the stream.
  std::vector<std::string> Write(RecordingWriter& writer, const qz::TQZTextRange* range = nullptr) {
    pw::TMemoryStream out;
    EXPECT_TRUE(writer.WriteToStream(out, body, range));
    output = std::string(out.View());
    return writer.calls;
  }

  TParagraph* intro = nullptr;
  TParagraph* cellA = nullptr;
  TParagraph* cellB = nullptr;
  TParagraph* cellF = nullptr;
  std::string output;
};

using Calls = std::vector<std::string>;

TEST_F(WriterTest, AWholeBlockWithATable) {
  BuildTableDocument();
  RecordingWriter writer(&document);
  // Without this flag the last paragraph of a whole block gets no closing call, as the tests that
  // leave it unset show. Cells go through WriteCell alone: no paragraph call comes between C and
  // /C.
  writer.EndEachParagraph = true;
  EXPECT_EQ(Write(writer), (Calls{"header", "P", "'intro", "/P", "T", "R", "C", "'a", "/C", "C",
                                  "'bcd", "/C", "/R", "R", "C", "'e", "/C", "C", "'f", "/C", "/R",
                                  "/T", "P", "'end", "/P", "footer"}));
  EXPECT_EQ(output, "introabcdefend");
}

TEST_F(WriterTest, ASelectionInsideOneCellIsAPlainParagraph) {
  BuildTableDocument();
  cellB->SetAttr(qz::attr::BorderFlags, 15);
  RecordingWriter writer(&document);
  writer.SelectionMode = true;
  // Position 1 up to but not including 2 of bcd is c. Because the range stays inside one cell, no
  // table, row or cell call is made.
  const qz::TQZTextRange range{cellB, 1, cellB, 2};
  EXPECT_EQ(Write(writer, &range), (Calls{"header", "P", "'c", "footer"}));
  EXPECT_EQ(output, "c");
  // Up to the end of the cell's text the paragraph is closed too; the cell is a cell again.
  RecordingWriter toEnd(&document);
  toEnd.SelectionMode = true;
  const qz::TQZTextRange rest{cellB, 1, cellB, 3};
  EXPECT_EQ(Write(toEnd, &rest), (Calls{"header", "P", "'cd", "/P", "footer"}));
  EXPECT_TRUE(cellB->IsCell());
  EXPECT_EQ(cellB->GetAttrDef(qz::attr::BorderFlags, 0), 15);
}

TEST_F(WriterTest, ARangeFromCellToCellIsWrittenAsWholeRows) {
  BuildTableDocument();
  RecordingWriter writer(&document);
  writer.SelectionMode = true;
  // Taken literally the range holds d, e and nothing of f, yet both rows are written in full, from
  // their first cell to their last.
  const qz::TQZTextRange range{cellB, 2, cellF, 0};
  EXPECT_EQ(Write(writer, &range), (Calls{"header", "T", "R", "C", "'a", "/C", "C", "'bcd", "/C",
                                          "/R", "R", "C", "'e", "/C", "C", "'f", "/C", "/R", "/T",
                                          "footer"}));
  // Unless the options ask for the selection without its tables.
  RecordingWriter bare(&document);
  bare.SelectionMode = true;
  bare.OptionSet = 0x800000;
  const qz::TQZTextRange same{cellA, 0, cellB, 1};
  const Calls calls = Write(bare, &same);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("'e")), 0);
  EXPECT_EQ(calls.front(), "header");
  EXPECT_EQ(calls.back(), "footer");
}

TEST_F(WriterTest, ARangeAcrossParagraphsStopsAtItsEnd) {
  TParagraph* first = Top(body, u"abc");
  Top(body, u"def");
  TParagraph* third = Top(body, u"ghi");
  Top(body, u"never");
  RecordingWriter writer(&document);
  writer.EndEachParagraph = true;
  // Gives bc, the whole of def, then gh. The third paragraph is cut before its end and so gets no
  // closing call even with EndEachParagraph set, and the fourth is not reached.
  const qz::TQZTextRange range{first, 1, third, 2};
  EXPECT_EQ(Write(writer, &range), (Calls{"header", "P", "'bc", "/P", "P", "'def", "/P", "P", "'gh",
                                          "footer"}));
}

TEST_F(WriterTest, OtherBlocksAroundTheMainBlock) {
  Top(body, u"b");
  auto* header = document.GetOrAddBlock(qz::doc::qzIsHeader, qz::doc::qzraOnAllPages, "");
  Top(header, u"h");
  RecordingWriter refusing(&document);
  // A block refused before the main text is offered once more after it, hence the second block1.
  // The next writer accepts it at the first offer and is not asked again.
  EXPECT_EQ(Write(refusing), (Calls{"header", "block1", "P", "'b", "block1", "footer"}));
  RecordingWriter writing(&document);
  writing.writeOtherBlocks = true;
  EXPECT_EQ(Write(writing), (Calls{"header", "block1", "P", "'h", "/block", "P", "'b", "footer"}));
  // A selection leaves the other blocks out unless asked.
  RecordingWriter selection(&document);
  selection.writeOtherBlocks = true;
  selection.SelectionMode = true;
  const qz::TQZTextRange range{body->FirstPar, 0, body->FirstPar, 1};
  EXPECT_EQ(Write(selection, &range), (Calls{"header", "P", "'b", "/P", "footer"}));
}

TEST_F(WriterTest, AttributeChangesObjectsAndSoftHyphens) {
  TParagraph* par = Top(body, u"xy");
  par->EnsureCharAttrs();
  par->CharAttr[0] = 1;
  // The high bit marks a soft hyphen and is not part of the attribute index: the log has A2, not
  // the whole word.
  par->CharAttr[1] = 2 | 0x01000000;
  auto* link = new qz::doc::TQZTextObj();
  link->SetName("site");
  link->SetObjType(qz::qzobjHyperlink);
  par->InsertObject(1, link, 1, 2);
  RecordingWriter writer(&document);
  writer.logAttrs = true;
  EXPECT_EQ(Write(writer), (Calls{"header", "P", "A1", "'x", "A2", "obj:site", "'y", "footer"}));
  RecordingWriter noLinks(&document);
  noLinks.SetOptions("-nohyperlinks,");
  // With these settings the link gives no call, though the attribute change at its place stays,
  // and a closing A0 follows the last character.
  noLinks.AttrMode = 8;
  noLinks.logAttrs = true;
  EXPECT_EQ(Write(noLinks), (Calls{"header", "P", "A1", "'x", "A2", "'y", "A0", "footer"}));
}

TEST_F(WriterTest, ABlockWithoutParagraphsWritesHeaderAndFooter) {
  RecordingWriter writer(&document);
  EXPECT_EQ(Write(writer), (Calls{"header", "footer"}));
}

TEST_F(WriterTest, ARefusingStreamMakesTheWriteFail) {
  Top(body, u"short page");
  // The ten bytes stay in the writer's buffer until the end, so with either limit the refusal
  // comes with the final flush, and WriteToStream must still report it.
  for (const std::int32_t limit : {0, 5}) {
    RecordingWriter writer(&document);
    ByteStream out;
    out.limit = limit;
    EXPECT_FALSE(writer.WriteToStream(out, body, nullptr)) << limit;
  }
  // Text longer than the buffer: the walk stops at the first failed flush.
  Top(body, std::u16string(20000, u'x'));
  RecordingWriter writer(&document);
  ByteStream out;
  out.limit = 100;
  EXPECT_FALSE(writer.WriteToStream(out, body, nullptr));
  // A complete run would be 20001 characters long, the quote mark and 20000 letters; a shorter one
  // proves that the walk stopped early.
  for (const std::string& call : writer.calls) EXPECT_LT(call.size(), 20001u);
  RecordingWriter fine(&document);
  ByteStream all;
  EXPECT_TRUE(fine.WriteToStream(all, body, nullptr));
  EXPECT_EQ(all.Bytes().size(), 20010u);
}

// A writer over a memory stream, for the primitives.
class PrimitiveTest : public FormatTest {
 protected:
  // Writing the empty body ties the writer to out, so the primitives can be called afterwards. out
  // is declared after writer but is already built when the constructor's body runs.
  PrimitiveTest() : writer(&document) { writer.WriteToStream(out, body, nullptr); }
  std::string Flushed() {
    // Primitives leave bytes in the buffer until a flush. Clearing out afterwards makes a call
    // answer just what was written since the one before.
    writer.FlushBuffer();
    std::string text(out.View());
    out.Clear();
    return text;
  }
  TQZCustomTextWriter writer;
  pw::TMemoryStream out;
};

TEST_F(PrimitiveTest, Base64BreaksLinesAfterThirtyGroups) {
  struct Case {
    std::size_t bytes;
    std::size_t length;
    std::size_t lineEnds;
  };
  // Thirty groups of four characters make a line of 120, and the line end follows at once even
  // when no data is left: 90 bytes give 120 + 2 = 122. 91 bytes add one padded group, 126, and 180
  // give 2 * 122 = 244.
  const Case cases[] = {{1, 4, 0}, {87, 116, 0}, {90, 122, 1}, {91, 126, 1}, {180, 244, 2}};
  for (const Case& c : cases) {
    pw::TMemoryStream data;
    for (std::size_t i = 0; i < c.bytes; ++i) {
      const auto b = static_cast<std::uint8_t>(i * 7);
      data.Write(&b, 1);
    }
    ASSERT_TRUE(writer.WriteBase64(data));
    const std::string text = Flushed();
    EXPECT_EQ(text.size(), c.length) << c.bytes;
    std::size_t ends = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
      ++ends;
      EXPECT_EQ((at - 120 * (ends - 1) - 2 * (ends - 1)), 120u) << c.bytes;
    }
    EXPECT_EQ(ends, c.lineEnds) << c.bytes;
  }
  pw::TMemoryStream one;
  one.Write("M", 1);
  writer.WriteBase64(one);
  EXPECT_EQ(Flushed(), "TQ==");
  pw::TMemoryStream two;
  two.Write("Ma", 2);
  writer.WriteBase64(two);
  EXPECT_EQ(Flushed(), "TWE=");
}

TEST_F(PrimitiveTest, HtmlEscapes) {
  writer.WriteHTMLChar(160);
  writer.WriteHTMLChar(163);
  writer.WriteHTMLChar('"');
  writer.WriteHTMLChar(9);
  EXPECT_EQ(Flushed(), "&nbsp;\xA3&#34;&#9;");
  writer.WriteHTMLWideChar(160);
  writer.WriteHTMLWideChar(163);
  writer.WriteHTMLWideChar(0x20AC);
  writer.WriteHTMLWideChar(u'\'');
  writer.WriteHTMLWideChar(0xE9);
  EXPECT_EQ(Flushed(), "&nbsp;&pound;&#8364;&#39;\xE9");
  writer.CodePage = 1251;
  // Under 1251 the value 0x80 still stands for the euro, 8364, and 0xE9 needs a number because
  // that byte is another letter in this code page. Under the starting code page it went out as a
  // single byte.
  writer.WriteHTMLWideChar(0x80);
  writer.WriteHTMLWideChar(0xE9);
  EXPECT_EQ(Flushed(), "&#8364;&#233;");
  writer.WriteHTMLText("50%<a&b>");
  EXPECT_EQ(Flushed(), "50&#37;&lt;a&amp;b&gt;");
}

TEST_F(PrimitiveTest, CharactersNumbersAndTags) {
  writer.WriteChar(0xE9);
  writer.WriteChar(0x20AC);
  writer.CodePage = 1251;
  writer.WriteChar(0x416);
  writer.WriteChar(0x4E00);
  // U+20AC becomes byte 0x80 in the starting code page, U+0416 becomes 0xC6 in 1251, and U+4E00
  // has no place there and ends as a question mark.
  EXPECT_EQ(Flushed(), "\xE9\x80\xC6?");
  writer.WriteUTF16Char(0x80);
  writer.WriteUTF16Char(0x81);
  writer.BigEndian = true;
  writer.WriteUTF16Char(0x41);
  // 0x80 is written as 20AC, low byte first, while 0x81 keeps its value. After the switch 0x41
  // comes out as 00 41. The length is given because of the zero bytes.
  EXPECT_EQ(Flushed(), std::string("\xAC\x20\x81\x00\x00\x41", 6));
  writer.WriteStrInt("\\fs", -24);
  writer.WriteFloat(2.5);
  EXPECT_TRUE(writer.DelimiterDue);
  EXPECT_EQ(Flushed(), "\\fs-242.50");
  writer.OpenTags = {"a", "b", "c", "d"};
  // Closes the innermost tags first until two are left, and answers how many were closed. Under
  // Suppress the list still shrinks and is counted, but no text is written.
  EXPECT_EQ(writer.CloseOpenTags(2), 2);
  EXPECT_EQ(Flushed(), "</d></c>");
  writer.Suppress = 1;
  EXPECT_TRUE(writer.WriteString("hidden"));
  EXPECT_EQ(writer.CloseOpenTags(0), 2);
  writer.Suppress = 0;
  EXPECT_EQ(Flushed(), "");
  pw::TMemoryStream data;
  data.Write("\x01\xAB\xFF", 3);
  // The last argument is the offset to start from: 1 gives AB FF as hex text, 2 gives the single
  // raw byte FF.
  writer.WriteStreamData(data, true, 1);
  writer.WriteStreamData(data, false, 2);
  EXPECT_EQ(Flushed(), "abff\xFF");
}

TEST_F(PrimitiveTest, LongTextsKeepTheirOrderAroundTheBuffer) {
  writer.WriteString("head");
  const std::string big(5000, 'b');
  writer.WriteString(std::string(4000, 'a'));
  writer.WriteString(big);  // does not fit: flushed, then written past the buffer
  writer.WriteString("tail");
  EXPECT_EQ(Flushed(), "head" + std::string(4000, 'a') + big + "tail");
}

TEST_F(PrimitiveTest, EmbeddedDataIsFoundByContentIdOrLocation) {
  TQZTextReaderWriterEmbeddedData* first = writer.NewEmbeddedData();
  TQZTextReaderWriterEmbeddedData* second = writer.NewEmbeddedData();
  // Three letters, eight characters that differ between the two entries and a four-digit counter
  // make 15.
  ASSERT_EQ(first->ContentID.size(), 15u);
  EXPECT_EQ(first->ContentID.substr(0, 3), "CID");
  EXPECT_EQ(first->ContentID.substr(11), "0001");
  EXPECT_EQ(second->ContentID.substr(11), "0002");
  EXPECT_NE(first->ContentID.substr(3, 8), second->ContentID.substr(3, 8));
  second->Location = "http://Host/Pic.png";
  EXPECT_EQ(writer.FindEmbeddedData(first->ContentID), first);
  EXPECT_EQ(writer.FindEmbeddedData("http://host/pic.PNG"), second);
  EXPECT_EQ(writer.FindEmbeddedData("nothing"), nullptr);
  first->ContentID = "<" + first->ContentID + ">";
  EXPECT_EQ(writer.FindEmbeddedData(first->ContentID.substr(1, 15)), first);
}

TEST(ValueTextTest, ColoursNumbersAndInches) {
  struct Colour {
    std::uint32_t value;
    const char* text;
  };
  // The low byte is red, so 0x123456 comes out as 56 34 12. One step away from red the name gives
  // way to a number, and the top byte of 0x80000005 is dropped.
  const Colour colours[] = {
      {0x0000FF, "red"},         {0x0000FE, "#fe0000"}, {0x1FFFFFFF, "transparent"},
      {0x00FFFF, "yellow"},      {0x123456, "#563412"}, {0x80000005, "#050000"},
  };
  for (const Colour& c : colours) EXPECT_EQ(qz::QZColorToHTML(c.value), c.text) << std::hex << c.value;
  struct Inch {
    int twips;
    const char* text;
  };
  // 1440 twips are an inch: 2160 gives 1.50, and 1 twip is about 0.0007, which rounds to 0.00.
  const Inch inches[] = {{2160, "1.50in"}, {-720, "-0.50in"}, {1440, "1.00in"}, {0, "0.00in"}, {1, "0.00in"}};
  for (const Inch& i : inches) EXPECT_EQ(qz::QZTwipsToInchText(i.twips), i.text) << i.twips;
  EXPECT_EQ(qz::QZFloatToStrFixed(12.3456), "12.35");
  EXPECT_EQ(qz::QZFloatToStrFixed(-3), "-3.00");
}

// The line format, registered with the document's environment, is chosen by its header and
// by its name, reads a text and writes it back unchanged.
TEST_F(FormatTest, TheRegisteredLineFormatReadsAndWritesBack) {
  const LineReaderClass readerClass;
  const LineWriterClass writerClass;
  qz::doc::TScrivloBasicEnviroment environment(nullptr);
  environment.RegisterReaders({&readerClass});
  environment.RegisterWriters({&writerClass});
  // The environment and the two class objects live only in this test while props belongs to the
  // fixture, so the last line takes the environment out again before they are destroyed.
  props.SetEnviroment(&environment);

  // Covers a paired object, an empty line and a last line without a line end, which have to come
  // back byte for byte.
  const std::string text = "lines:\nfirst <obj name=a>link</obj>\n\nlast";
  ByteStream in(text);
  const auto* chosen = dynamic_cast<const TQZReaderClass*>(document.GetReaderClass(&in, "AUTO", ""));
  ASSERT_NE(chosen, nullptr);
  std::unique_ptr<TQZCustomTextReader> reader = chosen->Create(&document);
  reader->SetOptions("AUTO-nostyles,");
  qz::doc::TQZRTFDataBlock* loaded = reader->Parse(in);
  EXPECT_TRUE(reader->NoStyles);

  const auto* writerChosen = dynamic_cast<const TQZWriterClass*>(document.GetWriterClass("LINES", ""));
  ASSERT_NE(writerChosen, nullptr);
  std::unique_ptr<TQZCustomTextWriter> writer = writerChosen->Create(&document);
  pw::TMemoryStream out;
  ASSERT_TRUE(writer->WriteToStream(out, loaded, nullptr));
  EXPECT_EQ(out.View(), text);
  props.SetEnviroment(nullptr);
}

}  // namespace
}  // namespace qz::fmt::testing
