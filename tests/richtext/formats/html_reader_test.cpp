// The HTML reader's loop: encodings, references, white space, raw text, the element stack,
// fragments and BBCode, then HTML from the real world (exported by an office suite, and written
// by hand in the forms browsers accept) read for its text and paragraph structure.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "richtext/formats/format_registry.h"
#include "richtext/formats/html_reader.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_variables.h"
#include "richtext/model/page_setup.h"
#include "tests/richtext/formatting/format_fixture.h"
#include "tests/richtext/formats/fixture_bytes.h"

namespace qz::fmt::testing {
namespace {

using Lines = std::vector<std::u16string>;

// Each test feeds HTML bytes to a new TQZHTMLReader working on the base fixture's document and
// compares the paragraph texts that come out. Read sets the options and the paste value before it
// parses; ReadLines flattens the resulting paragraph tree through Collect, so a parent's text
// stands before its children's. The reader stays in a member after the parse, so a test can still
// ask it for its style sheet, but only until the next Read or ReadLines replaces it. The document
// is shared by the reads of one test.
class HtmlReaderTest : public FormatTest {
 protected:
  qz::doc::TQZRTFDataBlock* Read(const std::string& bytes, const char* options = "", std::uint16_t setting = 0) {
    reader = std::make_unique<TQZHTMLReader>(&document);
    reader->SetOptions(options);
    reader->SetPasteValue(setting);
    ByteStream in(bytes);
    return reader->Parse(in);
  }
  // Every paragraph in document order, children after their parent.
  static void Collect(const TParagraph* par, Lines& lines) {
    // Siblings are walked in the loop and children by recursion, so the call depth follows the
    // nesting of the paragraphs, not their number. A null start adds nothing.
    for (; par != nullptr; par = par->NextSibling) {
      lines.push_back(Text(par));
      Collect(par->FirstChild, lines);
    }
  }
  // The texts without the characters that anchor objects (links, spans, images).
  static Lines WithoutObjects(Lines lines) {
    // A paragraph that holds only objects becomes an empty string here; the callers that compare
    // exports then skip it as empty.
    for (std::u16string& line : lines) std::erase_if(line, [](char16_t c) { return c >= 1 && c <= 3; });
    return lines;
  }
  Lines ReadLines(const std::string& bytes, const char* options = "", std::uint16_t setting = 0) {
    Lines lines;
    Collect(Read(bytes, options, setting)->FirstPar, lines);
    return lines;
  }
  bool Bold(const TParagraph* par, int i) {
    qz::TQZAttrRecord record;
    // The attribute word carries marks such as kQZSoftHyphenMark beside the cache index, so the
    // index has to be masked out before the lookup.
    props.AttrCache().GetCharAttr(par->AttrWordAt(i) & qz::kQZAttrIndexMask, record);
    // Bit 1 of CharStyleON is bold. The Has test comes first, so a character without the attribute
    // counts as not bold.
    return record.Has(qz::attr::CharStyleON) && (record.Get(qz::attr::CharStyleON) & 1) != 0;
  }
  std::unique_ptr<TQZHTMLReader> reader;
};

// An aggregate, so that a case can leave out the trailing fields: without them it reads with no
// options and a paste value of 0.
struct Case {
  std::string html;
  Lines lines;
  const char* options = "";
  std::uint16_t setting = 0;
};

TEST_F(HtmlReaderTest, TextAndWhiteSpace) {
  // Outside "pre" a run of blanks, tabs and line ends becomes one blank and leading blanks go: "
  // a \r\n\t b  c" gives "a b c". Inside "pre" both blanks of "a  b" stay and "\r\n" ends the
  // paragraph. Tables and rows are paragraphs too, with empty texts, which is why one cell gives
  // three lines.
  const std::vector<Case> cases = {
      {"a < b", {u"a < b"}},  // no tag: the "<" stays text
      {"  a \r\n\t b  c", {u"a b c"}},
      {"<p>one<p>two", {u"one", u"two"}},
      {"<p>one</p><p>two</p>", {u"one", u"two"}},
      {"<p>\n  lead</p>", {u"lead"}},
      {"x<br>y", {u"x\ny"}},
      {"<b>a</b> <i>b</i>", {u"a b"}},
      {"<table><tr> junk <td>cell</td></tr></table>", {u"", u"", u"cell"}},  // table, row, cell
      {"</b></p>text</div>", {u"text"}},  // end tags of nothing change nothing
      {"<pre>a  b\r\nc</pre>", {u"", u"a  b", u"c"}},
      {"<div>a<div>b</div>c</div>", {u"a", u"bc"}},  // a div's end starts nothing
      {"<ul><li>one<li>two</ul>", {u"one", u"two"}},
      {"<head><title>t</title><body>text", {u"text"}},  // a head left open ends at the body
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLines(c.html, c.options, c.setting), c.lines) << c.html;
}

TEST_F(HtmlReaderTest, References) {
  // References work without their semicolon ("&copy2024") and in capitals ("&AMP;"). A numeric one
  // without digits loses its "&#" and keeps the rest, so "&#xZ" leaves "xZ", while an unknown name
  // keeps its ampersand.
  const std::vector<Case> cases = {
      {"&amp;&#65;&lt;", {u"&A<"}},
      {"&#x2022;&#X41;", {u"\u2022A"}},   // hexadecimal references are decoded
      {"&#xZ", {u"xZ"}},
      {"&xyz; &", {u"&xyz; &"}},          // unknown references stay as written
      {"&#128512;", {u"\U0001F600"}},     // above U+FFFF: a surrogate pair
      {"a&nbsp;b &copy2024", {u"a\u00A0b \u00A92024"}},
      {"<p title=\"&amp;\">&AMP;</p>", {u"&"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLines(c.html), c.lines) << c.html;

  qz::doc::TQZRTFDataBlock* block = Read("ab&shy;cd");
  const TParagraph* par = block->FirstPar;
  ASSERT_EQ(Text(par), u"abcd");
  // A soft hyphen adds no character; it is a mark on the character that follows. In "ab&shy;cd"
  // that is "c" at index 2, and "b" at index 1 stays unmarked.
  EXPECT_EQ(par->AttrWordAt(2) & kQZSoftHyphenMark, kQZSoftHyphenMark);
  EXPECT_EQ(par->AttrWordAt(1) & kQZSoftHyphenMark, 0u);
}

TEST_F(HtmlReaderTest, EncodingsAndTheCharsetTable) {
  // The same two bytes C3 A9 are two characters in code page 1252 and one in UTF-8, so these cases
  // show which decoding was chosen. In the shift_jis case the second byte of a pair is 41, an
  // ASCII "A", so lead and trail bytes must be taken together or a letter would leak into the
  // text.
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF" "caf\xC3\xA9", {u"caf\u00E9"}},
      {"caf\xC3\xA9", {u"caf\u00C3\u00A9"}},  // code page 1252 takes bytes as they are
      {"<meta content='text/html; charset=utf-8'>caf\xC3\xA9", {u"caf\u00E9"}},
      {"caf\xC3\xA9", {u"caf\u00E9"}, "HTML-utf8"},
      {"\xEF\xBB\xBF" "\xC3<b>x</b>", {u"x"}},  // a broken sequence keeps the tag after it
      {"<meta content='charset=windows-1251'>\xCF\xF0", {u"\u041F\u0440"}},
      {"<meta content='charset=shift_jis'>\x83\x41\x83\x43 a", {u"\u30A2\u30A4 a"}},  // trail bytes in ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLines(c.html, c.options), c.lines) << c.html;

  struct Charset {
    const char* name;
    std::int32_t codePage;
  };
  // The answers are the reader's own choice, not always the number Windows gives the charset:
  // iso-8859-15 maps to 1252, not 28605, and utf-16 gives 0.
  for (const Charset& c : std::vector<Charset>{{"iso-8859-15", 1252}, {"KOI8-R", 20866},
                                                {"shift_jis", 932},   {"x-x-big5", 950},
                                                {"utf-16", 0},        {"l2", 28592}})
    EXPECT_EQ(TQZHTMLReader::CharsetCodePage(c.name), c.codePage) << c.name;
}

TEST_F(HtmlReaderTest, RawScriptAndStyleCapture) {
  // The title's reference is decoded, but the script is kept as written: its "</b><p>" opens and
  // closes nothing, and only the script's own end tag, in either case, ends it.
  Read("<head><title>A &amp; B</title><script>if (a<b) x = \"</b><p>\";</SCRIPT>"
       "<style>p { color: red }</style></head><body>text</body>");
  EXPECT_EQ(document.Variables->GetText("Title"), "A & B");
  EXPECT_EQ(document.Variables->GetText("Script_JavaScript"), "if (a<b) x = \"</b><p>\";");
  // Has to be checked before the ReadLines below, which replaces the reader and with it this style
  // sheet.
  ASSERT_EQ(reader->StyleSheet()->Count(), 1);
  EXPECT_EQ(reader->StyleSheet()->GetRule(0)->Selector, "p");
  // "</scrip>" is not the end tag, so "b" still belongs to the script and only "c" is text.
  EXPECT_EQ(ReadLines("<script>a</scrip>b</script>c"), Lines{u"c"});
}

TEST_F(HtmlReaderTest, FragmentsAndPastes) {
  const std::string clip =
      "Version:0.9\r\n<html><body>before<!--StartFragment--><p>frag</p><!--EndFragment-->after</body></html>";
  // With 512 the fragment comments have no effect: the clip's "before" and "after" stay, while
  // text ahead of "<html>" or after the body's end goes. With waitforfragment the end comment
  // stops the reading, so the clip's "after" is lost. Input without a fragment comment is read
  // whole.
  const std::vector<Case> cases = {
      {clip, {u"before", u"frag", u"after"}, "", 512},
      {"head text<html><head></head><body>body</body>tail", {u"body"}, "", 512},
      {"x<html>y</html>z", {u"y"}, "", 256},
      {clip, {u"before", u"frag"}, "HTML-waitforfragment,"},  // a start tag opens the fragment
      {"lost<!--StartFragment-->kept<!--EndFragment-->lost", {u"kept"}, "HTML-waitforfragment,"},
      {"kept<b>kept</b>", {u"keptkept"}, "HTML-waitforfragment,"},  // no fragment ahead
      {"<html>out<body>in", {u"in"}, "HTML-onlyinbodytag,"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLines(c.html, c.options, c.setting), c.lines) << c.html;
}

TEST_F(HtmlReaderTest, BBCode) {
  // A bracket that forms no known code stays text, and a line end in it turns into a blank:
  // "a[b\nc" gives "a[b c". With usecr each "\r" ends a paragraph and "\r\n" counts once, so
  // "\r\r" leaves an empty paragraph between "b" and "c". A minus before an option's name turns it
  // off.
  const std::vector<Case> cases = {
      {"[b]x[/b]", {u"x"}, "HTML-usebbcodes,"},
      {"[nope]x", {u"[nope]x"}, "HTML-usebbcodes,"},
      {"a[b\nc", {u"a[b c"}, "HTML-usebbcodes,"},
      {"[list][*]one[*]two[/list]", {u"one", u"two"}, "HTML-usebbcodes,"},
      {"[url=http://x]link[/url]", {u"\x02link\x03"}, "HTML-usebbcodes,"},  // a hyperlink pair
      {"[b]x[/b]", {u"[b]x[/b]"}},
      {"a\rb\r\rc\r\nd", {u"a", u"b", u"", u"c", u"d"}, "HTML-usecr,"},
      {"[center]a\rb[/center]", {u"a b"}, "HTML-usebbcodes,-usecr,"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLines(c.html, c.options), c.lines) << c.html;

  const TParagraph* par = Read("[b]x[/b]y", "HTML-usebbcodes,")->FirstPar;
  ASSERT_EQ(Text(par), u"xy");
  EXPECT_TRUE(Bold(par, 0));
  EXPECT_FALSE(Bold(par, 1));
}

TEST_F(HtmlReaderTest, StylesOnParagraphsAndCharacters) {
  const TParagraph* par =
      Read("<p style='margin-left: 1in; text-align: center'>a <span>b</span> <font size=5 style='font-weight:bold'>c</font>d</p>")
          ->FirstPar;
  // The literal is split because a "b" right after \x02 would be read as one more hexadecimal
  // digit. The two anchors take positions 2 and 4, so "c" is at 6 and "d" at 7.
  ASSERT_EQ(Text(par), u"a \x02" u"b\x03 cd");  // the span is a pair of objects
  // Lengths are stored in twips, 1440 to the inch.
  EXPECT_EQ(par->GetAttrDef(qz::attr::IndentLeft, 0), 1440);
  EXPECT_EQ(par->GetAttrDef(qz::attr::Alignment, 0), 1);
  EXPECT_TRUE(Bold(par, 6));
  EXPECT_FALSE(Bold(par, 7));
  // The paragraph's margin stays on the paragraph and does not move the page's.
  EXPECT_EQ(document.PageHeader().GetLeftMargin(), 360);
}

TEST_F(HtmlReaderTest, HeaderTestAndRegistration) {
  EXPECT_TRUE(TQZHTMLReader::IsHTMLHeader("<html><body>"));
  EXPECT_TRUE(TQZHTMLReader::IsHTMLHeader("text <b>bold</b>"));
  EXPECT_FALSE(TQZHTMLReader::IsHTMLHeader("a > b"));
  EXPECT_FALSE(TQZHTMLReader::IsHTMLHeader("{\\rtf1 <b>"));
  EXPECT_FALSE(TQZHTMLReader::IsHTMLHeader("<!Scrivlo_Format V=610/><div>"));
  EXPECT_FALSE(TQZHTMLReader::IsHTMLHeader("<a href=\"x.html\">"));  // odd characters in the tag
  // The reader class must be registered before GetReaderClass can return it.
  QZRegisterTextFormats(qz::doc::QZEnviroment());
  pw::TMemoryStream in;
  const std::string bytes = "<html><body><p>x</p></body></html>";
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Writing leaves the stream at its end; it is rewound so that the bytes can be examined. "AUTO"
  // names no format, so the content has to decide.
  in.Seek(0, pw::TSeekOrigin::soBeginning);
  const auto* cls = document.GetReaderClass(&in, "AUTO", "");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->ClassName(), "TQZHTMLReader");
  EXPECT_TRUE(cls->AcceptsFormatName("htm"));
}

TEST_F(HtmlReaderTest, OfficeExports) {
  const Lines expected = {u"Manual page", u"First paragraph with bold and italic text & an entity: caf\u00E9.",
                          u"One", u"Two", u"Cell A", u"Cell B", u"Last line."};
  Lines html;
  // Empty lines are dropped, so table and row paragraphs need no place in the expected list.
  for (const std::u16string& line : WithoutObjects(ReadLines(FixtureBytes("lo_export.html"))))
    if (!line.empty()) html.push_back(line);
  EXPECT_EQ(html, expected);
  // The XHTML export writes list bullets as text and ends items with a no-break space.
  Lines xhtml;
  for (const std::u16string& line : WithoutObjects(ReadLines(FixtureBytes("lo_export.xhtml"))))
    if (!line.empty()) xhtml.push_back(line);
  Lines expectedXhtml = expected;
  expectedXhtml[2] = u"\u2022.One\u00A0";
  expectedXhtml[3] = u"\u2022.Two\u00A0";
  EXPECT_EQ(xhtml, expectedXhtml);
}

TEST_F(HtmlReaderTest, HandWrittenForms) {
  Lines lines;
  for (const std::u16string& line : WithoutObjects(ReadLines(FixtureBytes("browser_forms.html"))))
    if (!line.empty()) lines.push_back(line);
  EXPECT_EQ(lines, (Lines{u"Title with blanks", u"First bold both italic plain",
                          u"Second & A\u2022 &xyz; a < b, 1 < 2", u"one", u"two in span", u"Block",
                          u"inner after", u"Softhyphen \u00A0end"}));
  EXPECT_EQ(document.Variables->GetText("Title"), "Forms & quirks");
  // Reads the sheet of browser_forms.html, so it has to stand before the next ReadLines.
  EXPECT_EQ(reader->StyleSheet()->Count(), 4);

  // The byte-order mark wins over the meta tag's charset.
  EXPECT_EQ(ReadLines(FixtureBytes("bom_meta.html")), (Lines{u"caf\u00E9 \u20AC \U0001F600"}));
  EXPECT_EQ(ReadLines(FixtureBytes("meta_1251.html")), (Lines{u"\u041F\u0440\u0438\u0432\u0435\u0442"}));
}

// Deep nesting and long runs stay linear: a quadratic step would take minutes here.
TEST_F(HtmlReaderTest, DeepNestingAndLongRuns) {
  std::string nested;
  for (int i = 0; i < 10000; ++i) nested += "<div>x";
  for (int i = 0; i < 10000; ++i) nested += "</div>";
  Lines lines = ReadLines(nested);
  EXPECT_EQ(lines.size(), 10000u);

  // None of the 50000 "</i>" has a start tag. Searching all open "<b>" for each of them would take
  // 2.5 billion steps.
  std::string unclosed;
  for (int i = 0; i < 50000; ++i) unclosed += "<b>";
  for (int i = 0; i < 50000; ++i) unclosed += "</i>";
  EXPECT_EQ(ReadLines(unclosed + "end"), Lines{u"end"});

  std::string run(1 << 20, 'a');
  // Blanks go to indexes 7, 15 and so on up to 1048575, the last one, so the run ends in a blank.
  for (std::size_t i = 7; i < run.size(); i += 8) run[i] = ' ';
  lines = ReadLines("<p>" + run + "</p>");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), run.size() - 1);  // the last blank is dropped at the end

  // A name that never ends is no reference: the ampersand and all 1048576 letters stay as text.
  EXPECT_EQ(ReadLines("&" + std::string(1 << 20, 'q')).at(0).size(), (1u << 20) + 1);
  // The script is never closed, so it runs to the end of the input; one paragraph is still there.
  EXPECT_EQ(ReadLines("<script>" + run).size(), 1u);
}

}  // namespace
}  // namespace qz::fmt::testing
