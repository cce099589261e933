// The native markup: byte-exact output of the writer, what the reader makes of the format and of
// broken input, and write-read-write identity.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/memory_stream.h"
#include "richtext/formats/native_markup_reader.h"
#include "richtext/formats/native_markup_writer.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/formatting/format_fixture.h"

namespace qz::fmt::testing {
namespace {

// These options leave just the format line and the body in the output, so a test can compare a
// whole file byte for byte without spelling out page data, fonts or style tables.
constexpr const char* kBare = "SCRIVLO-nopageinfo,-nodefaultfont,-nostyles,-nonumstyles,";

// Writing and reading go through the same fixture document, so attribute indexes and style
// pointers taken before a write can be compared directly with what the reader produces afterwards.
class NativeMarkupTest : public FormatTest {
 protected:
  // A new writer per call restarts the numbering of character sets, so two writes of one block are
  // comparable. The save flags are assigned after the options, so the value passed here is the one
  // in force when writing starts. The check is an EXPECT because gtest's ASSERT macros cannot be
  // used in a function that returns a value.
  std::string Write(qz::doc::TQZRTFDataBlock* block, const char* options = kBare,
                    std::uint32_t saveFlags = 0) {
    TSCRIVLOWriter writer(&document);
    writer.SetOptions(options);
    writer.OptionSet = saveFlags;
    pw::TMemoryStream out;
    EXPECT_TRUE(writer.WriteToStream(out, block, nullptr));
    return std::string(out.View());
  }
  // Reads through the buffered path, so that both input modes of the base are used.
  qz::doc::TQZRTFDataBlock* Read(const std::string& bytes, const char* options = "SCRIVLO") {
    TSCRIVLOReader reader(&document);
    reader.SetOptions(options);
    ByteStream in(bytes);
    return reader.Parse(in);
  }
  // Stores a set with this one attribute in the document and returns its index. The index goes
  // into the low part of a character's attribute word; flags such as the soft hyphen bit are
  // combined with it by OR.
  std::uint32_t AttrIndex(int id, int value) {
    qz::TQZStoredCharAttrInterface attrs(&document);
    attrs.SetCharAttr(id, value);
    return attrs.GetCharAttrIndex();
  }
  std::vector<std::string> traces;
  // The handler stays installed for the rest of the test and keeps appending, so a test with
  // several inputs has to clear `traces` between them.
  void CatchTraces() {
    document.OnTrace = [this](qz::doc::TQZRTFDataCollection*, int, std::uint32_t,
                              const pw::AnsiString& message) { traces.push_back(message); };
  }
};

TEST_F(NativeMarkupTest, MinimalFileIsExact) {
  Top(body);
  EXPECT_EQ(Write(body), "<!Scrivlo_Format V=610/>\r\n<div></div>\r\n");
}

TEST_F(NativeMarkupTest, TextEscapes) {
  struct Case {
    std::u16string text;
    std::int32_t codePage;
    std::string markup;
  };
  // The code page decides between a raw byte and a reference: U+00E9 is the byte E9 under 1252,
  // but 1251 has no such letter and it becomes &#233;. U+0080 is written as the euro sign, 8364,
  // while U+0081 keeps its own number, 129.
  const std::vector<Case> cases = {
      {u"a<b & \"c\"", 1252, "a&lt;b &amp; &#34;c&#34;"},
      {u"\t'", 1252, "&#9;&#39;"},
      {u"\u20AC", 1252, "&#8364;"},
      {u"\u00E9", 1252, "\xE9"},
      {u"\u00A0\u00A3>", 1252, "&nbsp;&pound;&gt;"},
      {u"\u0080\u00E9", 1251, "&#8364;&#233;"},
      {u"\u0081", 1251, "&#129;"},
  };
  for (const Case& c : cases) {
    body->Clear();
    // Without attribute words the writer emits no set tags, so the escaped text directly follows
    // the opening div.
    Top(body, c.text)->CharAttr.clear();
    // The writer is built here and not through Write() because the code page has to be set on it
    // before writing.
    TSCRIVLOWriter writer(&document);
    writer.SetOptions(kBare);
    writer.CodePage = c.codePage;
    pw::TMemoryStream out;
    ASSERT_TRUE(writer.WriteToStream(out, body, nullptr));
    EXPECT_EQ(std::string(out.View()),
              std::string("<!Scrivlo_Format V=610/>\r\n<div>") + c.markup + "</div>\r\n")
        << c.markup;
  }
}

// The writer's run path writes exactly what one WriteChar per character writes.
TEST_F(NativeMarkupTest, CharacterRunsWriteAsSingleCharactersDo) {
  // Skips the run handling of TSCRIVLOWriter by going straight to the base class's WriteText,
  // which gives the reference output for the comparison.
  class OneByOne : public TSCRIVLOWriter {
   public:
    using TSCRIVLOWriter::TSCRIVLOWriter;
    bool WriteText(std::u16string_view text) override {
      return TQZCustomTextWriter::WriteText(text);
    }
  };
  std::u16string text;
  // Covers control characters, Latin-1 and letters outside both code pages, so a run is
  // interrupted by escapes of several kinds.
  for (char16_t c = 1; c < 0x300; ++c) text += c;
  text += u"€￿";
  // The zero goes in after 40 characters, which shifts the rest by one: from there on, position
  // and character code agree, so position 70 holds U+0046 and position 200 holds U+00C8.
  text.insert(text.begin() + 40, char16_t{0});  // a zero character is left out
  for (const std::int32_t codePage : {1252, 1251}) {
    body->Clear();
    TParagraph* par = Top(body, text);
    par->EnsureCharAttrs();
    // OR keeps the set index in the low bits and adds just the flag.
    par->CharAttr[70] |= 0x01000000;  // a soft hyphen inside the run
    // A change of set in the middle of the text forces the run to be split here, and again at the
    // next character, which still has its former set.
    par->CharAttr[200] = AttrIndex(qz::attr::CharFontSize, 900);
    std::string outputs[2];
    for (int k = 0; k < 2; ++k) {
      std::unique_ptr<TSCRIVLOWriter> writer =
          k == 0 ? std::make_unique<TSCRIVLOWriter>(&document) : std::make_unique<OneByOne>(&document);
      writer->SetOptions(kBare);
      writer->CodePage = codePage;
      pw::TMemoryStream out;
      ASSERT_TRUE(writer->WriteToStream(out, body, nullptr));
      outputs[k] = std::string(out.View());
    }
    EXPECT_EQ(outputs[0], outputs[1]) << codePage;
    // Equal outputs would also result if both writers lost the soft hyphen, so its tag is looked
    // for separately.
    EXPECT_NE(outputs[0].find("<hy/>"), std::string::npos);
  }
}

TEST_F(NativeMarkupTest, ValueEscapes) {
  pw::AnsiString out;
  // Unlike running text, a value sits inside quotes or brackets of a tag. Here both kinds of
  // quote, the percent sign and the control byte become numeric references, and the byte A0
  // becomes &nbsp;.
  AppendEscapedValue("100%\"'&<>\x01\xA0z", out);
  EXPECT_EQ(out, "100&#37;&#34;&#39;&amp;&lt;&gt;&#1;&nbsp;z");
}

// A name holding brackets of its own must not end (or swallow) the bracketed value.
TEST_F(NativeMarkupTest, BracketsInsideNamesKeepTheValueWhole) {
  // The names cover a closing pair that could end the value early, an opening pair that could make
  // the reader look for one more end, a balanced pair and an odd number of brackets.
  for (const char* name : {"a]]b", "[[x", "x[[]]y", "]]]"}) {
    body->Clear();
    TParagraph* par = Top(body, u"");
    par->CharAttr.clear();
    auto* object = new qz::doc::TQZTextObj();
    object->SetObjType(qz::qzobjBookmark);
    object->SetName(name);
    par->InsertObject(0, object, 1, 0);
    // This second paragraph is the sentinel: a reader that ran past the end of the bracketed value
    // would swallow it or attach it wrongly.
    Top(body, u"after")->CharAttr.clear();
    const std::string first = Write(body);
    qz::doc::TQZRTFDataBlock* read = Read(first);
    ASSERT_NE(read->FirstPar, nullptr) << name;
    auto* back = dynamic_cast<qz::doc::TQZTextObj*>(read->FirstPar->ObjectAt(0));
    ASSERT_NE(back, nullptr) << name;
    EXPECT_EQ(back->Name, name);
    ASSERT_NE(read->FirstPar->NextSibling, nullptr) << first;
    EXPECT_EQ(Text(read->FirstPar->NextSibling), u"after");
    document.DeleteBlock(read);
  }
  // Balanced brackets, as object sources have them, are written as they are.
  body->Clear();
  TParagraph* par = Top(body, u"");
  par->CharAttr.clear();
  auto* link = new qz::doc::TQZTextObj();
  link->SetObjType(qz::qzobjBookmark);
  link->SetSource("page");
  par->InsertObject(0, link, 1, 0);
  EXPECT_NE(Write(body).find("Source:[[page]];"), std::string::npos) << Write(body);
}

// Attribute text with blanks (a font name of several words) reads back whole.
TEST_F(NativeMarkupTest, FontNamesWithBlanksReadBackWhole) {
  qz::TQZStoredCharAttrInterface attrs(&document);
  // In memory the font is a number from the document's properties, but the markup carries the
  // quoted name, so the reader has to turn the name back into a number.
  attrs.SetCharAttr(qz::attr::CharFont, props.GetFontNr("Times New Roman"));
  attrs.SetCharAttr(qz::attr::CharFontSize, 1300);
  const std::uint32_t index = attrs.GetCharAttrIndex();
  TParagraph* par = Top(body, u"ab");
  par->EnsureCharAttrs();
  par->CharAttr[0] = par->CharAttr[1] = index;
  const std::string first = Write(body);
  EXPECT_NE(first.find("qzsty=[[CharFont:&#39;Times New Roman&#39;;CharFontSize:1300;]]"),
            std::string::npos)
      << first;
  // The written block is removed before reading, so the result can come from the bytes alone.
  document.DeleteBlock(body);
  qz::doc::TQZRTFDataBlock* read = Read(first);
  ASSERT_NE(read->FirstPar, nullptr);
  // The reader stores an equal set in the same document and therefore gets the same index back;
  // the mask strips flag bits before the comparison.
  EXPECT_EQ(read->FirstPar->AttrWordAt(0) & qz::kQZAttrIndexMask, index);
  EXPECT_EQ(Write(read), first);
}

TEST_F(NativeMarkupTest, CharacterSetsAreDefinedOnceAndSwitchedPerParagraph) {
  // `bold` stands for a set holding nothing but a font size of 1400, which appears below as set 2.
  const std::uint32_t bold = AttrIndex(qz::attr::CharFontSize, 1400);
  TParagraph* a = Top(body, u"ab");
  a->EnsureCharAttrs();
  a->CharAttr[1] = bold;
  TParagraph* b = Top(body, u"c");
  b->CharAttr[0] = bold;
  Top(body, u"d")->CharAttr.clear();
  const std::string out = Write(body);
  // Set 1 is the default one and has no qzsty part. Set 2 is defined at its first use, before the
  // b; the second paragraph selects it again with a c tag but does not repeat the definition. The
  // last paragraph has no attribute words and so no tags.
  EXPECT_EQ(out,
            "<!Scrivlo_Format V=610/>\r\n<div><cs nr=1/><c nr=1/>a<cs nr=2 qzsty=[[CharFontSize:1400;]]/>"
            "<c nr=2/>b</div>\r\n<div><c nr=2/>c</div>\r\n<div>d</div>\r\n")
      << out;
}

TEST_F(NativeMarkupTest, HeaderRowCellsAndCellsAsDiv) {
  TParagraph* table = Table(body, {{u"h"}, {u"x"}});
  table->FirstChild->IncludeState(qz::parstate::HeaderRow);
  table->FirstChild->FirstChild->IncludeState(qz::parstate::HeaderRow);
  const std::string out = Write(body);
  // The header state is set on the row and on its cell, which gives mode=8 on both tags and th in
  // place of td. The second row reuses set 1 without defining it again.
  EXPECT_NE(out.find("<tr mode=8><th mode=8><cs nr=1/><c nr=1/>h</th>\r\n</tr>\r\n<tr><td><c nr=1/>x</td>"), std::string::npos)
      << out;
  // Bit 23 of the save flags turns cells into plain div elements.
  const std::string divs = Write(body, kBare, 1u << 23);
  EXPECT_EQ(divs.find("<td"), std::string::npos);
  EXPECT_NE(divs.find("<div><c nr=1/>x</div>"), std::string::npos) << divs;
}

TEST_F(NativeMarkupTest, ModeBitsMapBothWays) {
  // Bits 0 to 12, the modes 1 to 4096, must survive the way from mode to paragraph state and back,
  // so no two of them may share a state.
  for (int k = 0; k < 13; ++k) {
    const std::int32_t mode = 1 << k;
    EXPECT_EQ(TSCRIVLOWriter::ModeOf(TSCRIVLOWriter::StateOfMode(mode, true), true), mode);
  }
  // The second argument matters for some bits: a page break is mode 64 when it is true and is left
  // out when it is false.
  EXPECT_EQ(TSCRIVLOWriter::ModeOf(std::uint64_t{1} << qz::parstate::PageBreak, true), 64);
  EXPECT_EQ(TSCRIVLOWriter::ModeOf(std::uint64_t{1} << qz::parstate::PageBreak, false), 0);
}

TEST_F(NativeMarkupTest, AutoCreatedPage) {
  qz::doc::TQZRTFDataBlock* block =
      Read("<!Scrivlo_Format V=610/><div>Auto created Intro &amp; more</div>");
  ASSERT_NE(block->FirstPar, nullptr);
  EXPECT_EQ(Text(block->FirstPar), u"Auto created Intro & more");
  EXPECT_EQ(block->FirstPar->ParType, qz::ptDiv);
  EXPECT_EQ(block->FirstPar->NextSibling, nullptr);
  // Markup without c tags leaves the attribute words of the text and of the end mark at zero; the
  // reader does not fill in a default set.
  EXPECT_EQ(block->FirstPar->AttrWordAt(0), 0u);
  EXPECT_EQ(block->FirstPar->EndMarkAttr, 0u);
  EXPECT_EQ(TSCRIVLOWriter::ModeOf(block->FirstPar->State, true), 0);
}

TEST_F(NativeMarkupTest, EntitiesAndReferences) {
  struct Case {
    const char* markup;
    std::u16string text;
  };
  // Names match in either case, and an unknown name stays in the text as written. A missing
  // semicolon is tolerated, as in &lt before the end tag. The numbers 0, -5 and 99999999999 give
  // no character at all.
  const std::vector<Case> cases = {
      {"&amp;&#38;&AMP;", u"&&&"},
      {"&foo;", u"&foo;"},
      {"a&#0;b", u"ab"},
      {"&#8364;&nbsp;&lt", u"\u20AC\u00A0<"},
      {"x&", u"x&"},
      {"&#-5;&#99999999999;", u""},
  };
  for (const Case& c : cases) {
    qz::doc::TQZRTFDataBlock* block = Read(std::string("<div>") + c.markup + "</div>");
    ASSERT_NE(block->FirstPar, nullptr) << c.markup;
    EXPECT_EQ(Text(block->FirstPar), c.text) << c.markup;
  }
}

TEST_F(NativeMarkupTest, ReferencesAtTheVeryEndAreReadOnce) {
  // Input that stops inside or right after a reference must still deliver the character, once, and
  // the paragraph although its end tag never comes.
  for (const auto& [markup, text] : std::vector<std::pair<std::string, std::u16string>>{
           {"<div>&#65", u"A"}, {"<div>&lt", u"<"}, {"<div>&#65;", u"A"}}) {
    qz::doc::TQZRTFDataBlock* block = Read(markup);
    ASSERT_NE(block->FirstPar, nullptr);
    EXPECT_EQ(Text(block->FirstPar), text) << markup;
  }
}

TEST_F(NativeMarkupTest, TextOutsideParagraphsIsDropped) {
  qz::doc::TQZRTFDataBlock* block = Read("<div>a</div>\r\nlost<p>b</p>\r\n");
  ASSERT_NE(block->FirstPar, nullptr);
  EXPECT_EQ(Text(block->FirstPar), u"a");
  ASSERT_NE(block->FirstPar->NextSibling, nullptr);
  EXPECT_EQ(Text(block->FirstPar->NextSibling), u"b");
  EXPECT_EQ(block->FirstPar->NextSibling->ParType, qz::ptP);
}

TEST_F(NativeMarkupTest, TableRepairsAreTraced) {
  CatchTraces();
  // The first cell has neither table nor row, so both are created and one missing row is reported.
  // The surplus end tag gives the second trace. The next cell joins the row already made, which is
  // why the row has two children and no further trace appears.
  qz::doc::TQZRTFDataBlock* block = Read("<td>a</td></td><td>b");
  TParagraph* table = block->FirstPar;
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->IsTable());
  ASSERT_NE(table->FirstChild, nullptr);
  EXPECT_TRUE(table->FirstChild->IsRow());
  EXPECT_EQ(table->FirstChild->ChildCount(), 2);
  const std::vector<std::string> expected = {"SCRIVLO READER: <TR> missing",
                                             "SCRIVLO READER: <TD> missing"};
  EXPECT_EQ(traces, expected);

  traces.clear();
  // Inside a div no table is built around the cell; it becomes a direct child of the div.
  block = Read("<div><td>x</td></div>");
  EXPECT_EQ(traces, expected);  // the cell has no row, so its end tag is reported too
  ASSERT_NE(block->FirstPar->FirstChild, nullptr);
  EXPECT_TRUE(block->FirstPar->FirstChild->IsCell());

  // The cell ends at its end tag even without a row: what follows is its sibling.
  traces.clear();
  block = Read("<div><td>x</td><p>y</p></div>");
  ASSERT_NE(block->FirstPar->FirstChild, nullptr);
  ASSERT_NE(block->FirstPar->FirstChild->NextSibling, nullptr);
  EXPECT_EQ(Text(block->FirstPar->FirstChild->NextSibling), u"y");
  const std::string once = Write(block);
  // The repaired tree has to be stable: writing it, reading that and writing again must change
  // nothing.
  EXPECT_EQ(Write(Read(once)), once);

  traces.clear();
  // Neither cell has an end tag, yet just one trace is expected.
  Read("<table><tr><td>a<td>b</tr></table>");
  EXPECT_EQ(traces, std::vector<std::string>{"SCRIVLO READER: </TD> missing"});
}

TEST_F(NativeMarkupTest, WriteReadWriteIsIdentical) {
  const std::uint32_t big = AttrIndex(qz::attr::CharFontSize, 1800);
  TParagraph* a = Top(body, u"Heading \u20AC <x> & \"q\"");
  a->EnsureCharAttrs();
  // The first seven characters are the word Heading; the blank after it returns to the default
  // set, so the paragraph switches sets in mid-text.
  for (int i = 0; i < 7; ++i) a->CharAttr[static_cast<std::size_t>(i)] = big;
  a->CharAttr[3] |= 0x01000000;  // soft hyphen
  a->EndMarkAttr = big;
  a->SetParType(qz::ptP);
  a->IncludeState(qz::parstate::PageBreak);
  a->IncludeState(qz::parstate::RightToLeft);
  TParagraph* table = Table(body, {{u"h1", u"h2"}, {u"c", u"d"}});
  table->FirstChild->IncludeState(qz::parstate::HeaderRow);
  table->FirstChild->FirstChild->IncludeState(qz::parstate::HeaderRow);
  table->LastChild()->LastChild()->IncludeState(qz::parstate::HorzMerged);
  TParagraph* list = Top(body, u"");
  list->SetParType(qz::ptOl);
  TParagraph* item = list->AppendChild(nullptr);
  item->SetParType(qz::ptLi);
  item->SetPlainText(u"item");

  // Unlike kBare this does not switch the default font off, so that part of the file takes part in
  // the round trip too.
  const char* options = "SCRIVLO-nopageinfo,-nostyles,-nonumstyles,";
  const std::string first = Write(body, options);
  document.DeleteBlock(body);
  qz::doc::TQZRTFDataBlock* read = Read(first);
  const std::string second = Write(read, options);
  EXPECT_EQ(first, second);
  EXPECT_NE(first.find("<hy/>"), std::string::npos);
  // 1088 is 64 for the page break plus 1024 for right to left, both set on the first paragraph.
  EXPECT_NE(first.find("mode=1088"), std::string::npos) << first;
}

TEST_F(NativeMarkupTest, CutAtEveryOffsetNeverFails) {
  // The ampersand here is literal text and is escaped once more when written, so some cuts fall
  // inside a reference.
  TParagraph* a = Top(body, u"text &amp; more");
  a->EnsureCharAttrs();
  a->CharAttr[0] = AttrIndex(qz::attr::CharFontSize, 900);
  Table(body, {{u"a", u"b"}});
  const std::string file = Write(body, "SCRIVLO-nopageinfo,-nostyles,-nonumstyles,");
  // Runs from the empty input up to and including the whole file. There is no expectation on the
  // content: the test passes if Parse returns and its block can be deleted for each length.
  for (std::size_t n = 0; n <= file.size(); ++n) {
    qz::doc::TQZRTFDataBlock* block = Read(file.substr(0, n));
    document.DeleteBlock(block);
  }
}

TEST_F(NativeMarkupTest, HugeSetNumbersAreIgnored) {
  // Set 5000 is accepted, the set numbered two thousand million is not. Selecting the ignored set,
  // or 4999, which was never defined, gives attribute index 0 and leaves the text itself
  // untouched.
  qz::doc::TQZRTFDataBlock* block =
      Read("<cs nr=2000000000 qzsty=[[CharFontSize:1400;]]/><cs nr=5000 qzsty=[[CharFontSize:1400;]]/>"
           "<div><c nr=5000/>a<c nr=4999/>b<c nr=2000000000/>c</div>");
  TParagraph* par = block->FirstPar;
  ASSERT_NE(par, nullptr);
  EXPECT_EQ(Text(par), u"abc");
  EXPECT_NE(par->AttrWordAt(0) & qz::kQZAttrIndexMask, 0u);
  EXPECT_EQ(par->AttrWordAt(1) & qz::kQZAttrIndexMask, 0u);
  EXPECT_EQ(par->AttrWordAt(2) & qz::kQZAttrIndexMask, 0u);
}

TEST_F(NativeMarkupTest, StylesAreWrittenBaseFirstAndReadBack) {
  qz::TQZRTFStyleCollection& styles = props.Styles();
  qz::TQZRTFStyleElement* normal = styles.AddStyle("Normal", qz::kQZAllUsers);
  qz::TQZRTFStyleElement* heading = styles.AddStyle("Head \"1\"", qz::kQZAllUsers);
  qz::SetStyleString(heading->TextStyle(), "CharFontSize:1600;", false, false);
  heading->TextStyle().SetBaseStyle(&normal->TextStyle());
  heading->SetNextStyleName("Normal");
  normal->SetIsDefault(true);
  // The heading comes first in the collection, so its base is written before it.
  styles.Delete(0);
  normal = styles.AddStyle("Normal", qz::kQZAllUsers);
  normal->SetIsDefault(true);
  heading->TextStyle().SetBaseStyle(&normal->TextStyle());
  TParagraph* par = Top(body, u"");
  par->SetBaseStyle(&heading->TextStyle());

  const char* options = "SCRIVLO-nopageinfo,-nodefaultfont,-nonumstyles,";
  const std::string first = Write(body, options);
  // Numbers follow the order of writing: Normal is 1, the heading is 2 with base=1, and the
  // paragraph refers to the heading with base=2. The next style is given by name, not by number.
  EXPECT_EQ(first,
            "<!Scrivlo_Format V=610/>\r\n\r\n<stylesheet><pstyle name=\"Normal\" nr=1 default=1 "
            "qzsty=[[]]/>\r\n<pstyle name=\"Head &#34;1&#34;\" nr=2 base=1 next=\"Normal\" "
            "qzsty=[[CharFontSize:1600;]]/>\r\n</stylesheet><div base=2></div>\r\n")
      << first;
  document.DeleteBlock(body);
  qz::doc::TQZRTFDataBlock* read = Read(first);
  ASSERT_NE(read->FirstPar, nullptr);
  // Reading must find the style already in the collection, not add a second one, hence the
  // comparison of pointers.
  EXPECT_EQ(read->FirstPar->GetBaseElement(), heading);
  EXPECT_EQ(Write(read, options), first);
}

TEST_F(NativeMarkupTest, PairedObjectsRoundTripAndUnclosedBeginsAreEnded) {
  TParagraph* par = Top(body, u"");
  par->CharAttr.clear();
  // Appends an object at the end of the paragraph. CParam is the number that ties an opening
  // object to its closing one and is written as Tag.
  const auto add = [&](const char* name, std::uint32_t mode, std::int32_t cparam, char16_t code) {
    auto* object = new qz::doc::TQZTextObj();
    object->SetObjType(qz::qzobjBookmark);
    object->SetName(name);
    object->Mode = mode;
    object->CParam = cparam;
    par->InsertObject(par->CharCount, object, code, 0);
  };
  const std::uint32_t open = qz::kQZObjModePaired | qz::kQZObjModeOpening;
  const std::uint32_t close = qz::kQZObjModePaired | qz::kQZObjModeClosing;
  add("a", open, 7, 2);
  par->InsertText(par->CharCount, u"in", 0);
  add("a", close, 7, 3);
  add("stray", close, 9, 3);  // its begin was never written: dropped
  add("b", open, 8, 2);       // never closed: ended at the block's end

  const std::string first = Write(body);
  EXPECT_EQ(first.find("Tag=9"), std::string::npos) << first;
  EXPECT_NE(first.find("<begin Tag=7 qzsty=[["), std::string::npos) << first;
  EXPECT_NE(first.find("<end Tag=7 ch=3/>\r\n"), std::string::npos) << first;
  // The end added for an open begin is written in capitals and without a ch value, which tells it
  // from the end of a real closing object.
  EXPECT_NE(first.find("<END Tag=8/>"), std::string::npos) << first;

  document.DeleteBlock(body);
  qz::doc::TQZRTFDataBlock* read = Read(first);
  TParagraph* back = read->FirstPar;
  ASSERT_NE(back, nullptr);
  auto* opening = dynamic_cast<qz::doc::TQZTextObj*>(back->ObjectAt(0));
  // Position 3 follows the opening object at 0 and the two letters at 1 and 2.
  auto* closing = dynamic_cast<qz::doc::TQZTextObj*>(back->ObjectAt(3));
  ASSERT_NE(opening, nullptr);
  ASSERT_NE(closing, nullptr);
  EXPECT_EQ(opening->Name, "a");
  // The two halves are compared with each other and not with 7, so the reader is free to number
  // pairs anew.
  EXPECT_EQ(opening->CParam, closing->CParam);
  EXPECT_NE(closing->Mode & qz::kQZObjModeClosing, 0u);
  // Written again the stray closing object is gone and the open begin is ended again.
  const std::string second = Write(read);
  qz::doc::TQZRTFDataBlock* again = Read(second);
  EXPECT_EQ(Write(again), second);
}

TEST(NativeMarkupHeader, RecognisesTheMagicAnywhere) {
  // Text may precede the magic, but its letters must match in case.
  EXPECT_TRUE(TSCRIVLOReader::IsNativeHeader("xx<!Scrivlo_Format V=610/>"));
  EXPECT_FALSE(TSCRIVLOReader::IsNativeHeader("<!scrivlo_format V=610/>"));
}

}  // namespace
}  // namespace qz::fmt::testing
