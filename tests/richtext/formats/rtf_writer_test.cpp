// The RTF writer: its byte-exact output for the cases that decide how other programs and our
// reader understand it (runs, characters, objects, tables, the colour table, headers); that no
// name or text from the document can close a group or start a control word; that what it
// writes reads back to the same document and writes again to the same bytes; and that
// independent readers found in it what was meant (their results kept as fixtures).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/memory_stream.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/image_codecs.h"
#include "richtext/document/blob_contents.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/image_object.h"
#include "richtext/document/print_parameter.h"
#include "richtext/document/text_obj.h"
#include "richtext/formats/rtf_words.h"
#include "richtext/formats/rtf_writer.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/formats/paired_objects.h"
#include "tests/richtext/formats/rtf_read.h"

namespace qz::fmt::testing {
namespace {

// Option bits that leave only the body: no frame, tables, page or variables.
constexpr std::uint32_t kBodyOnly = kRTFFragment | kRTFNoFontTable | kRTFNoColorTable | kRTFNoPageInfo | kRTFNoVariables;

// Tests build paragraphs under body, write them to a string and compare it, or hand the string to
// Read, which leaves its result in block. Read works on the same document, so what it reads stands
// beside the originals; a test that looks for a block that came back has to skip the one it made
// itself.
class RtfWriterTest : public RtfReadTest {
 protected:
  // With no styles at the start, a style sheet in the output holds nothing but what the test
  // added, and style numbers such as \cs1 can be predicted.
  RtfWriterTest() { props.Styles().ClearAll(); }

  std::string Write(const std::string& options = "RTF", std::uint32_t optionSet = 0,
                    qz::doc::TQZRTFDataBlock* what = nullptr) {
    TQZRTFWriter writer(&document);
    writer.SetOptions(options);
    // OptionSet is assigned after SetOptions, so the bits given here replace whatever the option
    // string may have left in that field.
    writer.OptionSet = optionSet;
    pw::TMemoryStream out;
    // A failed write marks the test as failed but does not stop it; the caller still gets the
    // bytes written so far. Without a block of its own the call writes body.
    EXPECT_TRUE(writer.WriteToStream(out, what != nullptr ? what : body, nullptr));
    return std::string(out.View());
  }
  // The body group alone, without the generator destination before it.
  std::string Body(const std::string& options = "RTF-onlybody,", std::uint32_t optionSet = 0) {
    // The caller's bits are added to kBodyOnly, so a test can ask for old-style numbering or
    // binary pictures and still compare just the body.
    const std::string rtf = Write(options, kBodyOnly | optionSet);
    const std::string generator = std::string("{\\*\\generator ") + kRTFGeneratorText + ";}";
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix. The substr below relies on it: with anything else in front, the wrong bytes would
    // be cut away.
    EXPECT_EQ(rtf.rfind(generator, 0), 0u) << rtf;
    return rtf.substr(generator.size());
  }
  // Gives the index under which a set of character attributes is stored, for use as the run of
  // InsertText. The tests pass 0 for text without attributes of its own.
  std::uint32_t Run(const std::function<void(qz::TQZStoredCharAttrInterface&)>& set) {
    qz::TQZStoredCharAttrInterface attrs(&document);
    set(attrs);
    return attrs.GetCharAttrIndex();
  }
};

// ---------------------------------------------------------------- byte-exact output

TEST_F(RtfWriterTest, RunsCharactersAndObjects) {
  // The build function runs inside the loop, after the body was cleared, and not while the list is
  // made. Each case therefore starts from an empty body although all of them share one document.
  struct Case {
    const char* name;
    std::function<void()> build;
    const char* body;
  };
  // Every expected body opens with \pard\plain for the paragraph and then \plain with a size for
  // its first run. RTF counts sizes in half points, so \fs22 is the default of 11 points. The
  // later runs show only what differs from the run before.
  const std::vector<Case> cases = {
      {"plain paragraph: the first run starts with plain and the default size",
       [&] { Top(body, u"one"); }, "{\\pard\\plain\\plain\\fs22 one\\par\r\n}"},
      {"bold then not: only the switch",
       [&] {
         TParagraph* par = Top(body);
         par->InsertText(0, u"b", Run([](qz::TQZStoredCharAttrInterface& a) { a.IncludeStyle(qz::afsBold); }));
         par->InsertText(1, u"n", 0);
       },
       "{\\pard\\plain\\plain\\fs22\\b b\\b0 n\\par\r\n}"},
      {"10.5 points are 21 half points",
       [&] { Top(body)->InsertText(0, u"x", Run([](qz::TQZStoredCharAttrInterface& a) { a.SetFontSize(10.5); })); },
       "{\\pard\\plain\\plain\\fs21 x\\par\r\n}"},
      {"letter spacing and condensing",
       [&] {
         // The values hold a sign in bit 15: 32788 is 32768 + 20 and means condensed by 20 twips.
         // \expndtw takes twips and \expnd quarter points, so 20 twips, one point, come out as 4,
         // and the run without spacing has to set both words back to 0.
         TParagraph* par = Top(body);
         par->InsertText(0, u"w", Run([](qz::TQZStoredCharAttrInterface& a) { a.SetCharAttr(qz::attr::CharSpacing, 20); }));
         par->InsertText(1, u"c", Run([](qz::TQZStoredCharAttrInterface& a) { a.SetCharAttr(qz::attr::CharSpacing, 32788); }));
         par->InsertText(2, u"n", 0);
       },
       "{\\pard\\plain\\plain\\fs22\\expnd4\\expndtw20 w\\expnd-4\\expndtw-20 c\\expnd0\\expndtw0 n\\par\r\n}"},
      {"raised and lowered text go back to the line",
       [&] {
         // The level uses the same sign bit: 6 raises, and 32774 = 32768 + 6 lowers by as much.
         // The plain run after it needs \dn0, otherwise it would stay below the line.
         TParagraph* par = Top(body);
         par->InsertText(0, u"u", Run([](qz::TQZStoredCharAttrInterface& a) { a.SetCharAttr(qz::attr::CharLevel, 6); }));
         par->InsertText(1, u"d", Run([](qz::TQZStoredCharAttrInterface& a) { a.SetCharAttr(qz::attr::CharLevel, 32774); }));
         par->InsertText(2, u"n", 0);
       },
       "{\\pard\\plain\\plain\\fs22\\up6 u\\dn6 d\\dn0 n\\par\r\n}"},
      {"escapes, code page 1252 bytes and unsigned unicode",
       [&] { Top(body, u"a{b}\\c \u00e9\u00b1\u20ac\uc350\t."); },
       "{\\pard\\plain\\plain\\fs22 a\\{b\\}\\\\c \\'E9\\u177 ?\\u8364 ?\\u50000 ?\\tab .\\par\r\n}"},
      {"hyperlink with the l switch, its source quoted and as title",
       [&] {
         TParagraph* par = Top(body);
         doc::TQZTextObj* link = Around(par, qz::qzobjHyperlink, u"go");
         link->CParam = 1108;
         // The source holds one backslash, and both places where it is written show it doubled, as
         // RTF needs for a literal backslash.
         link->SetSource("part\\two");
       },
       "{\\pard\\plain\\plain\\fs22{\\field{\\*\\fldinst{HYPERLINK \\\\l \"part\\\\two\"}}{\\*\\fldtitle{part\\\\two}}"
       "{\\fldrslt{go}}}\\li0\\fi0\\ri0\\sb0\\sa0\\ql\\vertalt\\par\r\n}"},
      {"merge field names with blanks are quoted, braces escaped",
       [&] {
         TParagraph* par = Top(body);
         Around(par, qz::doc::qzobjMergeField, u"x")->Name = "first {name}";
       },
       "{\\pard\\plain\\plain\\fs22{\\field{\\*\\fldinst{MERGEFIELD \"first \\{name\\}\"}}{\\fldrslt{x}}}\\par\r\n}"},
      {"bookmark names are escaped",
       [&] { Around(Top(body), qz::qzobjBookmark, u"m")->Name = "a}b"; },
       "{\\pard\\plain\\plain\\fs22{\\*\\bkmkstart a\\}b}m{\\*\\bkmkend a\\}b}\\li0\\fi0\\ri0\\sb0\\sa0\\ql\\vertalt\\par\r\n}"},
      {"the paragraph's properties again after a merge field that ends inside the last paragraph, not before another",
       [&] {
         // The first paragraph's field is followed by another paragraph, so nothing is repeated
         // after it. The last paragraph's field is followed by the full set, with \li360 and \qc
         // and zeros for the rest, before the text z.
         TParagraph* first = Top(body);
         Around(first, qz::doc::qzobjMergeField, u"x")->Name = "a";
         first->InsertText(first->CharCount, u"y", 0);
         TParagraph* last = Top(body);
         last->SetAttr(qz::attr::IndentLeft, 360);
         last->SetAttr(qz::attr::Alignment, 1);
         Around(last, qz::doc::qzobjMergeField, u"x")->Name = "b";
         last->InsertText(last->CharCount, u"z", 0);
       },
       "{\\pard\\plain\\plain\\fs22{\\field{\\*\\fldinst{MERGEFIELD a}}{\\fldrslt{x}}}y\\par\r\n"
       "\\li360\\qc\\plain\\fs22{\\field{\\*\\fldinst{MERGEFIELD b}}{\\fldrslt{x}}}\\li360\\fi0\\ri0\\sb0\\sa0\\qc\\vertalt z"
       "\\par\r\n}"},
      {"two equal paragraphs: the second repeats nothing",
       [&] {
         // Paragraph properties are written as differences from the paragraph before. The second
         // has the same indent and says nothing of it, while the third has none and must say \li0,
         // or it would take over the 360.
         Top(body, u"a")->SetAttr(qz::attr::IndentLeft, 360);
         Top(body, u"b")->SetAttr(qz::attr::IndentLeft, 360);
         Top(body, u"c");
       },
       "{\\pard\\plain\\li360\\plain\\fs22 a\\par\r\n\\plain\\fs22 b\\par\r\n\\li0\\plain\\fs22 c\\par\r\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the paragraphs go. Colours, fonts and styles registered by earlier cases stay in props,
    // so an expected text must not depend on their being absent.
    body->Clear(true);
    c.build();
    EXPECT_EQ(Body(), c.body);
  }
}

TEST_F(RtfWriterTest, NumberingAsOldStyleGroupsAndContinuations) {
  qz::TQZRTFNumberStyleCollection& numbering = props.NumberStyles();
  // The arguments reappear in the expected output: the texts before and after the number as
  // \pntxtb and \pntxta, the indent of 360 as \pnindent360. The second style passes true where the
  // first has false, which shows as \pnprev in a group and \levelprev1 in a list table.
  const std::int32_t decimal = numbering.FindOrAddNumberStyle(qz::qz_1, u"(", u")", "", 0, 0, false, 360, 0);
  const std::int32_t letters = numbering.FindOrAddNumberStyle(qz::qz_a, u"", u"", "", 0, 0, true, 240, 0);
  const auto numbered = [&](const char16_t* text, std::int32_t style) { Top(body, text)->SetAttr(qz::attr::NumberStyle, style); };
  // A merge field that begins in a paragraph of one numbering and ends in one of another.
  const auto fieldAcross = [&] {
    // Builds a, then a field holding b, the paragraph break and c, then d, then an unnumbered e.
    // The field opens under the decimal numbering and closes under the letters, so the numbering
    // has to change inside the field's result.
    numbered(u"a", decimal);
    numbered(u"c", letters);
    // Both numbered paragraphs must exist before the field is laid over them, and the cleared body
    // makes the second one the next sibling of the first.
    TParagraph* last = body->FirstPar->NextSibling;
    last->SetAttr(qz::attr::IndentLeft, 720);
    Spanning(body->FirstPar, u"b", last, qz::doc::qzobjMergeField)->Name = "f";
    // Appended after Spanning placed the field's end, so d falls outside the field but in the same
    // paragraph as c.
    last->InsertText(last->CharCount, u"d", 0);
    Top(body, u"e");
  };
  struct Case {
    const char* name;
    std::function<void()> build;
    std::uint32_t optionSet;
    const char* body;
  };
  // In the list table \leveltext begins with its length: \'03(\'00) is three characters, an
  // opening bracket, the placeholder for the number and a closing bracket, and \levelnumbers\'02
  // says the placeholder is the second of them. The letters have no text around the number, hence
  // \'01\'00 and \'01.
  const std::vector<Case> cases = {
      {"one group open around the paragraphs of a numbering, closed by the reset after them",
       [&] {
         // Two paragraphs of one numbering share a single brace group. The definition in \pn
         // stands once, at its start, the second paragraph adds only its \pntext, and the plain
         // paragraph closes the group before its \pard.
         numbered(u"a", decimal);
         numbered(u"b", decimal);
         Top(body, u"c");
       },
       kRTFOldNumbering,
       "{\\pard\\plain{{\\*\\pn\\pnlvlbody\\pndec\\pnstart1\\pnhang\\pnindent360{\\pntxtb{(}}{\\pntxta{)}}}{\\pntext (0)\\tab}\\plain\\fs22 a\\par\r\n"
       "{\\pntext\\fs22 (0)\\tab}\\plain\\fs22 b\\par\r\n}\\pard\\plain\\fs22 c\\par\r\n}"},
      {"a change of numbering closes one group and opens the next",
       [&] {
         // The brace that ends the first group stands directly before the one that opens the
         // second, since two numberings cannot share a group. The last brace pair closes the
         // letters' group and then the body.
         numbered(u"a", decimal);
         numbered(u"b", letters);
       },
       kRTFOldNumbering,
       "{\\pard\\plain{{\\*\\pn\\pnlvlbody\\pndec\\pnstart1\\pnhang\\pnindent360{\\pntxtb{(}}{\\pntxta{)}}}{\\pntext (0)\\tab}\\plain\\fs22 a\\par\r\n"
       "}{{\\*\\pn\\pnlvlbody\\pnlcltr\\pnstart1\\pnprev\\pnhang\\pnindent240{\\pntxtb}{\\pntxta}}{\\pntext\\fs22\\tab}\\plain\\fs22 b\\par\r\n}}"},
      {"a continued paragraph names its list and says it continues, without a number; a reset ends it",
       [&] {
         numbered(u"a", decimal);
         numbered(u"b", decimal);
         numbered(u"c", decimal);
         // The flag 0x800 marks the second paragraph as a continuation: \pnlvlcont comes out and
         // no \listtext does. In the old-style case further down the same flag also closes the
         // group and opens another with the same definition.
         body->FirstPar->NextSibling->SetAttr(qz::attr::NumberFLAGS, 0x800);
         // A start value of its own makes the third paragraph begin with \pard, then name its list
         // again and add \pnstart4.
         body->FirstPar->NextSibling->NextSibling->SetAttr(qz::attr::NumberStart, 4);
       },
       0,
       "{\\*\\listtable{\\list\\listtemplateid1\\listsimple{\\listlevel\\leveljc0\\levelfollow0\\levelstartat1\\levelspace0"
       "\\levelindent360\\levelnfc0{\\leveltext\\'03(\\'00);}{\\levelnumbers\\'02;}}\\listid1}}{\\*\\listoverridetable"
       "{\\listoverride\\listid1\\listoverridecount0\\ls1}}{\\pard\\plain\\ls1\\ilvl0{\\listtext (0)\\tab}\\plain\\fs22 a\\par\r\n"
       "\\ls1\\ilvl0\\pnlvlcont\\plain\\fs22 b\\par\r\n"
       "\\pard\\ls1\\ilvl0{\\listtext\\fs22 (0)\\tab}\\pnstart4\\plain\\fs22 c\\par\r\n}"},
      {"a continued paragraph in an old-style group",
       [&] {
         numbered(u"a", decimal);
         numbered(u"b", decimal);
         body->FirstPar->NextSibling->SetAttr(qz::attr::NumberFLAGS, 0x800);
       },
       kRTFOldNumbering,
       "{\\pard\\plain{{\\*\\pn\\pnlvlbody\\pndec\\pnstart1\\pnhang\\pnindent360{\\pntxtb{(}}{\\pntxta{)}}}{\\pntext (0)\\tab}\\plain\\fs22 a\\par\r\n"
       "}{{\\*\\pn\\pnlvlbody\\pndec\\pnstart1\\pnhang\\pnindent360{\\pntxtb{(}}{\\pntxta{)}}}\\pnlvlcont\\plain\\fs22 b\\par\r\n}}"},
      {"the group ends before a table and inside each cell",
       [&] {
         // A numbered paragraph, a table with one numbered cell, and a plain paragraph. The group
         // open before the table must close before \tblstart1, and the one opened in the cell
         // before \cell, because a group that reached over either would tangle with the row's own
         // braces.
         numbered(u"a", decimal);
         TParagraph* table = Table(body, {{u"b", u"x"}});
         table->FirstChild->FirstChild->SetAttr(qz::attr::NumberStyle, decimal);
         // Fixed widths of 900 give edges that can be checked by adding up: \cellx900 for the
         // first cell and \cellx1800 for the second.
         for (TParagraph* cell = table->FirstChild->FirstChild; cell != nullptr; cell = cell->NextSibling)
           cell->SetAttr(qz::attr::COLWIDTH, 900);
         Top(body, u"c");
       },
       kRTFOldNumbering,
       "{\\pard\\plain{{\\*\\pn\\pnlvlbody\\pndec\\pnstart1\\pnhang\\pnindent360{\\pntxtb{(}}{\\pntxta{)}}}{\\pntext (0)\\tab}\\plain\\fs22 a\\par\r\n"
       "}\\tblstart1{\\trowd\\trleft0\\trftsWidth2\\trwWidth5000\\clftsWidth3\\clwWidth900\\clvertalt\\cellx900\\clftsWidth3"
       "\\clwWidth900\\clvertalt\\cellx1800\\pard\\intbl\\itap1"
       "{{\\*\\pn\\pnlvlbody\\pndec\\pnstart1\\pnhang\\pnindent360{\\pntxtb{(}}{\\pntxta{)}}}{\\pntext\\fs22 (0)\\tab}"
       "\\li0\\fi0\\ri0\\sb0\\sa0\\ql\\plain\\fs22 b}\\cell\\pard\\intbl\\itap1\\li0\\fi0\\ri0\\sb0\\sa0\\ql\\plain\\fs22 x\\cell\\row}"
       "\\tblend1\\pard\\plain\\plain\\fs22 c\\par\r\n}"},
      {"a merge field from one numbering into another: the group opened inside its result closes with it, "
       "the one open before it after it",
       fieldAcross,
       kRTFOldNumbering,
       "{\\pard\\plain{{\\*\\pn\\pnlvlbody\\pndec\\pnstart1\\pnhang\\pnindent360{\\pntxtb{(}}{\\pntxta{)}}}{\\pntext (0)\\tab}\\plain\\fs22 a"
       "{\\field{\\*\\fldinst{MERGEFIELD f}}{\\fldrslt{b\\par\r\n"
       "{{\\*\\pn\\pnlvlbody\\pnlcltr\\pnstart1\\pnprev\\pnhang\\pnindent240{\\pntxtb}{\\pntxta}}{\\pntext\\fs22\\tab}\\li720\\plain\\fs22 c}"
       "}}}}{{\\*\\pn\\pnlvlbody\\pnlcltr\\pnstart1\\pnprev\\pnhang\\pnindent240{\\pntxtb}{\\pntxta}}\\li720\\fi0\\ri0\\sb0\\sa0\\ql\\vertalt d\\par\r\n"
       "}\\pard\\plain\\fs22 e\\par\r\n}"},
      {"a merge field from one list into another: the paragraph it ends in says its own list again",
       fieldAcross,
       0,
       "{\\*\\listtable{\\list\\listtemplateid1\\listsimple{\\listlevel\\leveljc0\\levelfollow0\\levelstartat1\\levelspace0"
       "\\levelindent360\\levelnfc0{\\leveltext\\'03(\\'00);}{\\levelnumbers\\'02;}}\\listid1}{\\list\\listtemplateid2\\listsimple"
       "{\\listlevel\\leveljc0\\levelfollow0\\levelstartat1\\levelspace0\\levelindent240\\levelnfc4{\\leveltext\\'01\\'00;}"
       "{\\levelnumbers\\'01;}\\levelprev1}\\listid2}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}"
       "{\\listoverride\\listid2\\listoverridecount0\\ls2}}{\\pard\\plain\\ls1\\ilvl0{\\listtext (0)\\tab}\\plain\\fs22 a"
       "{\\field{\\*\\fldinst{MERGEFIELD f}}{\\fldrslt{b\\par\r\n"
       "\\ls2\\ilvl0{\\listtext\\fs22\\tab}\\li720\\plain\\fs22 c}}}\\ls2\\ilvl0\\li720\\fi0\\ri0\\sb0\\sa0\\ql\\vertalt d\\par\r\n"
       "\\pard\\plain\\fs22 e\\par\r\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear(true);
    c.build();
    const std::string rtf = Body("RTF-onlybody,", c.optionSet);
    EXPECT_EQ(rtf, c.body);
    // The groups balance, and what is read back writes again to the same bytes.
    int depth = 0;
    // Counts real braces only: the character after a backslash is skipped, so the escaped \{ and
    // \} do not count. A closing brace that comes too early fails at once, and a group left open
    // shows as a depth above 0 at the end.
    for (std::size_t i = 0; i < rtf.size(); ++i) {
      if (rtf[i] == '\\') {
        ++i;
      } else if (rtf[i] == '{') {
        ++depth;
      } else if (rtf[i] == '}') {
        EXPECT_GE(--depth, 0) << rtf;
      }
    }
    EXPECT_EQ(depth, 0) << rtf;
    // The body alone cannot be read back with its fonts and colours, so the round trip uses a
    // whole document written with the same option bits. Writing the block that was read must give
    // the same bytes.
    const std::string whole = Write("RTF", c.optionSet);
    Read(whole);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Write("RTF", c.optionSet, block), whole);
  }
}

TEST_F(RtfWriterTest, CharacterStylesAndSpans) {
  // Colours are numbers with red in the low byte, so 0x0000FF is red.
  const int red = props.ColorToIndex(0x0000FF);
  // The braces in the style's name make each expected text check the escaping as well, in the
  // style sheet and in a span's Class entry.
  qz::TQZRTFStyleElement* emphasis = props.Styles().AddStyle("Emphasis {x}", qz::kQZAllUsers);
  emphasis->TextStyle().SetAttr(qz::attr::CharColor, red);
  emphasis->TextStyle().IncludeCharStyles(1 << qz::afsBold);
  const std::uint32_t styled = Run([&](qz::TQZStoredCharAttrInterface& a) { a.SetCharStyleSheet(emphasis->ID()); });
  // Puts one styled character between two plain ones, so that both entering and leaving the style
  // show in the output.
  const auto styledRun = [&] {
    TParagraph* par = Top(body);
    par->InsertText(0, u"a", 0);
    par->InsertText(1, u"b", styled);
    par->InsertText(2, u"c", 0);
  };
  // Lays a span over b, between a and c. With own set the look is stored in the span itself,
  // otherwise the span only names the style.
  const auto span = [&](bool own) {
    TParagraph* par = Top(body, u"a");
    doc::TQZTextObj* open = Around(par, qz::qzobjSPANStyle, u"b");
    doc::TQZTextObj* close = open->GetClosingObj();
    ASSERT_NE(close, nullptr);
    // Both ends take the same pair number, which comes out in \qzfopen7 and \qzfclose7. A fixed
    // number keeps the expected bytes the same from case to case.
    open->SetPairNumber(7);
    close->SetPairNumber(7);
    if (own) {
      // OwnStyle is used straight after this call, so the switch has to come first. Italic is bit
      // 1, which the expected text shows as a mask and a value of 2.
      open->SetUseOwnStyle(true);
      open->OwnStyle->IncludeCharStyles(1 << qz::afsItalic);
    } else {
      open->StyleName = "Emphasis {x}";
    }
    par->InsertText(par->CharCount, u"c", 0);
  };
  struct Case {
    const char* name;
    std::function<void()> build;
    const char* options;
    const char* body;
  };
  // The style sheet comes out for spans with their own look too, although they do not name the
  // style, since the unstyled cases share the same collection. A blank stands between \fs22 and
  // the closing field so that the size word is finished before the brace.
  const std::vector<Case> cases = {
      {"a run in a character style names it, carries its look, and the next run starts plain", styledRun,
       "RTF-onlybody,", "{\\stylesheet\r\n{\\*\\cs1\\fs22\\cf1\\b Emphasis \\{x\\};}}\r\n"
       "{\\pard\\plain\\plain\\fs22 a\\cs1\\cf1\\b b\\plain\\fs22 c\\par\r\n}"},
      {"without character styles the look alone", styledRun, "RTF-onlybody,-nocharstyles,",
       "{\\pard\\plain\\plain\\fs22 a\\cf1\\b b\\plain\\fs22 c\\par\r\n}"},
      {"a span with its own look: the look after its field, plain after its end", [&] { span(true); },
       "RTF-onlybody,",
       "{\\stylesheet\r\n{\\*\\cs1\\fs22\\cf1\\b Emphasis \\{x\\};}}\r\n"
       "{\\pard\\plain\\plain\\fs22 a{\\field{\\qzfopen7\\*\\qzfldinst{VEVIZARIDE Type:5;Mode:3;"
       "Style:[[CharStyleMask:2;CharStyleON:2;]];}}}\\fs22\\i b"
       "\\plain\\fs22 {\\field{\\qzfclose7\\*\\qzfldinst{VEVIZARIDE}}}c\\par\r\n}"},
      {"a span naming a style takes the style's look, and its text never runs into a word", [&] { span(false); },
       "RTF-onlybody,",
       "{\\stylesheet\r\n{\\*\\cs1\\fs22\\cf1\\b Emphasis \\{x\\};}}\r\n"
       "{\\pard\\plain\\plain\\fs22 a{\\field{\\qzfopen7\\*\\qzfldinst{VEVIZARIDE Type:5;Mode:3;"
       "Class:\"Emphasis \\{x\\}\";}}}\\fs22\\b b"
       "\\plain\\fs22 {\\field{\\qzfclose7\\*\\qzfldinst{VEVIZARIDE}}}c\\par\r\n}"},
      {"spans left out", [&] { span(true); }, "RTF-onlybody,-nospanstyles,", "{\\stylesheet\r\n{\\*\\cs1\\fs22\\cf1\\b Emphasis \\{x\\};}}\r\n"
       "{\\pard\\plain\\plain\\fs22 abc\\par\r\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear(true);
    c.build();
    EXPECT_EQ(Body(c.options), c.body);
  }
  // The style sheet lists the character style after the paragraph styles; read back, the run
  // names the same style and the document writes again to the same bytes.
  body->Clear(true);
  styledRun();
  const std::string rtf = Write("RTF");
  EXPECT_NE(rtf.find("{\\stylesheet\r\n{\\*\\cs1\\fs22\\cf1\\b Emphasis \\{x\\};}}"), std::string::npos) << rtf;
  Read(rtf);
  ASSERT_NE(Par(0), nullptr);
  qz::TQZAttrRecord r;
  // Character 1 is the b of the styled run. Its record has to hold the style's identifier and not
  // just the red and bold that the style gives.
  props.AttrCache().GetCharAttr(Par(0)->AttrWordAt(1), r);
  EXPECT_EQ(r.Get(qz::attr::CharStyleSheet), emphasis->ID());
  EXPECT_EQ(Write("RTF", 0, block), rtf);
  // A span's look comes back as the span's, not as the look of its text: the document writes
  // again to the same bytes, with and without spans (the reader numbers pairs anew).
  const auto unnumbered = [](const std::string& rtf) {
    // Both numbers of a pair are replaced by the same mark, so \qzfopen7 and \qzfopen1 both become
    // \qzfopen# and texts that differ only in numbering compare as equal.
    return std::regex_replace(rtf, std::regex("\\\\qzf(open|close)[0-9]+"), "\\qzf$1#");
  };
  // The document is always written and read with its spans first. The options then apply to the
  // second writing, of the original and of what was read, so the form without spans is compared
  // between two documents that both have them.
  for (bool own : {true, false}) {
    for (const char* options : {"RTF", "RTF-nospanstyles,"}) {
      SCOPED_TRACE(std::string(own ? "own look " : "named style ") + options);
      body->Clear(true);
      span(own);
      const std::string spans = Write("RTF");
      Read(spans);
      ASSERT_NE(Par(0), nullptr);
      // Character 0 is the a, so the span's opening object stands at 1 and its text, the b, at 2.
      const auto* opening = dynamic_cast<const doc::TQZTextObj*>(Par(0)->ObjectAt(1));
      ASSERT_NE(opening, nullptr);
      EXPECT_EQ(opening->ObjType, qz::qzobjSPANStyle);
      EXPECT_EQ(opening->StyleName, own ? "" : "Emphasis {x}");
      EXPECT_EQ(opening->OwnStyle != nullptr, own);
      // Had the reader put the span's look on the text as well, writing without spans would still
      // show it, and the comparison below would fail.
      EXPECT_EQ(Par(0)->AttrWordAt(2), Par(0)->AttrWordAt(0)) << "the span's text keeps the look from before it";
      EXPECT_EQ(unnumbered(Write("RTF", 0, block)), unnumbered(spans));
      EXPECT_EQ(unnumbered(Write(options, 0, block)), unnumbered(Write(options))) << spans;
    }
  }
}

TEST_F(RtfWriterTest, TablesCarryStartEndAndNestedProperties) {
  // The cells have no width, so each takes 720 twips for its edge, 720 and then 1440, with
  // \clftsWidth1 for automatic. The table's 5000 fiftieths of a percent are its full width. The
  // empty last cell has its paragraph words but no \plain, because it has no run.
  Table(body, {{u"a", u"b"}, {u"c", u""}});
  std::string rtf = Body();
  EXPECT_EQ(rtf,
            "{\\tblstart1{\\trowd\\trleft0\\trftsWidth2\\trwWidth5000\\clftsWidth1\\clvertalt\\cellx720"
            "\\clftsWidth1\\clvertalt\\cellx1440\\pard\\intbl\\itap1\\li0\\fi0\\ri0\\sb0\\sa0\\ql\\plain\\fs22 a\\cell"
            "\\pard\\intbl\\itap1\\li0\\fi0\\ri0\\sb0\\sa0\\ql\\plain\\fs22 b\\cell\\row}"
            "{\\trowd\\trleft0\\trftsWidth2\\trwWidth5000\\clftsWidth1\\clvertalt\\cellx720\\clftsWidth1\\clvertalt"
            "\\cellx1440\\pard\\intbl\\itap1\\li0\\fi0\\ri0\\sb0\\sa0\\ql\\plain\\fs22 c\\cell\\pard\\intbl\\itap1\\li0\\fi0"
            "\\ri0\\sb0\\sa0\\ql\\cell\\row}\\tblend1}")
      << rtf;

  // A table inside a cell: its row definition after its cells, its cells ended as nested.
  body->Clear(true);
  // The inner table is built by hand under the outer table's only cell: a paragraph of type table,
  // a row below it and one cell below that.
  TParagraph* outer = Table(body, {{u""}});
  TParagraph* cell = outer->FirstChild->FirstChild;
  TParagraph* inner = Child(cell);
  inner->SetParType(qz::ptTable);
  TParagraph* row = Child(inner);
  row->SetParType(qz::ptRow);
  // A cell is an ordinary paragraph that carries the Cell state; without it the child of the row
  // would not count as a cell.
  Child(row, u"in")->IncludeState(qz::parstate::Cell);
  rtf = Body();
  EXPECT_NE(rtf.find("\\tblstart2{\\pard\\intbl\\itap2"), std::string::npos) << rtf;
  // A nested cell ends with \nestcell, and its row definition follows in \nesttableprops, a
  // destination that readers without nested tables can skip because of its \*.
  EXPECT_NE(rtf.find(" in\\nestcell{\\*\\nesttableprops\\trowd\\trleft0"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\cellx720\\nestrow}}\\tblend2"), std::string::npos) << rtf;
  EXPECT_EQ(Write("RTF-onlybody,-ignoretablesetags,", kBodyOnly).find("\\tblstart"), std::string::npos);
}

TEST_F(RtfWriterTest, VerticalMergesUseEachCellsOwnState) {
  TParagraph* table = Table(body, {{u"a", u"b"}, {u"", u"d"}});
  TParagraph* first = table->FirstChild->FirstChild;
  TParagraph* below = table->FirstChild->NextSibling->FirstChild;
  // State 15 makes the first cell begin a vertical merge, written as \clvmgf, and VertMerged makes
  // the cell below continue it, written as \clvmrg. The second cell of each row must show neither
  // word.
  first->IncludeState(15);
  below->IncludeState(qz::parstate::VertMerged);
  const std::string rtf = Body();
  // The first row: its first cell starts the merge, its second none; the second row: the
  // continuation, then a plain cell.
  EXPECT_NE(rtf.find("\\clftsWidth1\\clvmgf\\clvertalt\\cellx720\\clftsWidth1\\clvertalt\\cellx1440\\pard"),
            std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("\\clftsWidth1\\clvmrg\\clvertalt\\cellx720\\clftsWidth1\\clvertalt\\cellx1440\\pard"),
            std::string::npos)
      << rtf;
}

TEST_F(RtfWriterTest, ColourTableStartsWithTheAutomaticColourAndListsOnlyUsedColours) {
  const int red = props.ColorToIndex(0x0000FF);
  const int blue = props.ColorToIndex(0xFF0000);
  // Red has the lower index of the two. If unused colours were listed, red would come first and
  // blue would no longer be \cf1.
  ASSERT_LT(red, blue);
  TParagraph* par = Top(body);
  // Three runs: blue, an explicit colour 0 and no colour. The last two look alike, so the text
  // between \cf0 and the paragraph's end is dn, without a further switch.
  par->InsertText(0, u"b", Run([&](qz::TQZStoredCharAttrInterface& a) { a.SetColorNr(blue); }));
  par->InsertText(1, u"d", Run([&](qz::TQZStoredCharAttrInterface& a) { a.SetColorNr(0); }));
  par->InsertText(2, u"n", 0);
  const std::string rtf = Write("RTF");
  const std::size_t table = rtf.find("{\\colortbl;");
  ASSERT_NE(table, std::string::npos) << rtf;
  // The colour table has no braces inside, so the first closing brace after its start ends it. The
  // length adds 1 to take that brace in.
  const std::string entries = rtf.substr(table, rtf.find('}', table) - table + 1);
  EXPECT_EQ(entries.find("\\red255\\green0\\blue0;"), std::string::npos) << "red is not used: " << entries;
  // Blue and white (the shading's white is always listed).
  EXPECT_EQ(entries, "{\\colortbl;\\red0\\green0\\blue255;\\red255\\green255\\blue255;}");
  // The run that names colour 0 goes back to the automatic colour; the next one, without a
  // colour, stays there.
  EXPECT_NE(rtf.find("\\cf1 b\\cf0 dn\\par"), std::string::npos) << rtf;
}

TEST_F(RtfWriterTest, DocumentFrameAndFragment) {
  Top(body, u"x");
  // Both sizes are in twips and describe an A4 page: 11906 / 1440 is about 8.27 inches.
  document.PageHeader().SetPageWidth(11906);
  document.PageHeader().SetPageHeight(16838);
  std::string rtf = Write("RTF");
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\deff0\\uc1\\ansicpg1252\\deftab", 0), 0u) << rtf;
  EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"), std::string::npos) << rtf;
  // Where headers and footers are printed comes before the page size, in every document.
  EXPECT_NE(rtf.find("\\qzprheadfoot1\\paperw11906\\paperh16838"), std::string::npos) << rtf;
  // The setting comes out as 6 in \qzprheadfoot, where the untouched document above gave 1.
  document.PrintParameters().PrintHeaderFooter = qz::doc::TQZPrintHeaderFooter::qzrNotOnLastPage;
  document.PageHeader().SetLandscape(true);
  document.PageHeader().SetMarginMirror(true);
  rtf = Write("RTF");
  EXPECT_NE(rtf.find("\\landscape\\margmirror\\qzprheadfoot6\\paperw"), std::string::npos) << rtf;
  EXPECT_EQ(Write("RTF-nopageinfo,").find("\\qzprheadfoot"), std::string::npos);
  // A whole document ends with two braces, the body's and the document's own. A fragment has no
  // outer group, so its last brace follows the final paragraph's line break directly.
  EXPECT_EQ(rtf.substr(rtf.size() - 2), "}}");
  const std::string fragment = Write("RTF", kRTFFragment);
  EXPECT_EQ(fragment.find("{\\rtf1"), std::string::npos);
  EXPECT_NE(fragment.find("{\\fonttbl"), std::string::npos);
  EXPECT_EQ(fragment.substr(fragment.size() - 3), "\r\n}");
}

TEST_F(RtfWriterTest, HeaderNamesUseTheWordTheReaderKnows) {
  Top(body, u"body");
  qz::doc::TQZRTFDataBlock* header = document.GetOrAddBlock(qz::doc::qzIsHeader, qz::doc::qzraNotOnFirstPage, "");
  // The name would close its group and start a paragraph if it were copied as it is. It has to
  // come out as top\}\{\\par, inside the destination that precedes the header.
  header->Name = "top}{\\par";
  Top(header, u"head");
  std::string rtf = Write("RTF");
  EXPECT_NE(rtf.find("{\\*\\qzelementname{top\\}\\{\\\\par}}{\\*\\qzheader9{"), std::string::npos) << rtf;
  // The word \qzheader9 is not part of standard RTF, so with standard headers alone requested the
  // block's text must be missing altogether.
  rtf = Write("RTF-onlystandardheadfoot,");
  EXPECT_EQ(rtf.find(" head"), std::string::npos) << "no standard word for this range: " << rtf;

  // Read back: the block comes back with its name and range.
  Read(Write("RTF"));
  ASSERT_NE(block, nullptr);
  const qz::doc::TQZRTFDataBlock* read = nullptr;
  // The original header is still in the document, so it is passed over by address and the block
  // that was read remains.
  for (int i = 0; i < document.BlockCount(); ++i)
    if (document.Block(i)->GetKind() == qz::doc::qzIsHeader && document.Block(i) != header) read = document.Block(i);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Name, "top}{\\par");
  EXPECT_EQ(read->Range, qz::doc::qzraNotOnFirstPage);
}

TEST_F(RtfWriterTest, EachSectionCarriesItsOwnHeadersAndThePageItsBorder) {
  Top(body, u"one");
  qz::TQZRTFSectionProps* second = document.AddSectionProps();
  ASSERT_NE(second, nullptr);
  TParagraph* later = Top(body, u"two");
  // A section begins at a paragraph that has both the NewSection state and the section's
  // identifier. The first paragraph has neither and belongs to the document's own page settings.
  later->IncludeState(qz::parstate::NewSection);
  later->SectionID = second->SectionId;
  qz::doc::TQZRTFDataBlock* first = document.GetOrAddBlock(qz::doc::qzIsHeader, qz::doc::qzraOnAllPages, "");
  Top(first, u"head one");
  qz::doc::TQZRTFDataBlock* own = document.GetOrAddBlock(qz::doc::qzIsFooter, qz::doc::qzraOnAllPages, "");
  // A footer without this identifier would belong to the document and be written before the first
  // text instead of after the break.
  own->UsedForSectionID = second->SectionId;
  Top(own, u"foot two");
  // The flags together come out as the four words \pgbrdrhead, \pgbrdrt, \pgbrdrr and
  // \pgbrdropt32, where the two sides carry a width and a distance each.
  document.PageHeader().PageFrame = 1 | 2 | 8 | 64;
  const std::string rtf = Write("RTF");
  EXPECT_NE(rtf.find("\\footery720\\pgbrdrhead\\brdrw10\\brsp480\\pgbrdrt\\brdrw10\\brsp480\\pgbrdrr\\brdrw10\\brsp480"
                     "\\pgbrdropt32"),
            std::string::npos)
      << rtf;
  // The first section's header before its text, the second section's footer after its break.
  const std::size_t head = rtf.find(" head one");
  const std::size_t one = rtf.find(" one\\par");
  const std::size_t brk = rtf.find("\\sect}");
  const std::size_t foot = rtf.find("{\\footer{");
  const std::size_t two = rtf.find(" two\\par");
  ASSERT_NE(foot, std::string::npos) << rtf;
  EXPECT_LT(head, one) << rtf;
  EXPECT_LT(one, brk) << rtf;
  EXPECT_LT(brk, foot) << rtf;
  EXPECT_LT(foot, two) << rtf;
  EXPECT_NE(rtf.find("\\sectdefaultcl{{\\footer{\\pard\\plain\\plain\\fs22 foot two\\par\r\n}}\r\n"), std::string::npos)
      << rtf;

  // Read back: the footer belongs to the second section, and the text writes again the same.
  Read(rtf);
  ASSERT_NE(block, nullptr);
  const qz::doc::TQZRTFDataBlock* readFooter = nullptr;
  for (int i = 0; i < document.BlockCount(); ++i)
    if (document.Block(i)->GetKind() == qz::doc::qzIsFooter && document.Block(i) != own) readFooter = document.Block(i);
  ASSERT_NE(readFooter, nullptr);
  ASSERT_NE(Par(1), nullptr);
  // The section read back gets an identifier of its own, so the footer is compared with the
  // paragraph it belongs to and not with the number written.
  EXPECT_EQ(readFooter->UsedForSectionID, Par(1)->SectionID);
  EXPECT_NE(readFooter->UsedForSectionID, 0);
}

// A section break writes what the section defines itself, and nothing it takes from the
// document.
TEST_F(RtfWriterTest, SectionBreaksWriteWhatTheSectionDefines) {
  // Each case switches on one kind of setting and lists the words that must stand between \sbknone
  // and \sectdefaultcl. The match covers the whole stretch, so an extra word fails as surely as a
  // missing one.
  struct Case {
    const char* name;
    std::uint8_t defines;
    bool restartHere;        // the paragraph starts page numbers again
    bool footnotes;          // footnote numbers start again in every section
    bool firstPageHeader;
    const char* words;       // between the break's kind and the new section's group
  };
  const std::vector<Case> cases = {
      {"nothing of its own", 0, false, false, false, ""},
      {"page size, landscape", qz::qzsgPageSize, false, false, false, "\\lndscpsxn\\pgwsxn15840\\pghsxn12240"},
      {"margins with header and footer distances", qz::qzsgMargins, false, false, false,
       "\\marglsxn700\\margrsxn800\\margtsxn900\\margbsxn1000\\headery300\\footery400"},
      {"page numbers start again by the section", qz::qzsgResetPageNumber, false, false, false, "\\pgnrestart"},
      {"page numbers start again by the paragraph, footnotes by the document", 0, true, true, false,
       "\\sftnrestart\\pgnrestart"},
      {"outline numbering starts again", qz::qzsgResetOutline, false, false, false, "\\qzresoutl1"},
      {"own headers, none for the first page", qz::qzsgSelectNewHeader, false, false, false, "\\sectionpg"},
      // Last: its header stays in the document.
      {"own headers, one for the first page", qz::qzsgSelectNewHeader, false, false, true, "\\sectionpg\\titlepg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear(true);
    Top(body, u"one");
    qz::TQZRTFSectionProps* section = document.AddSectionProps();
    ASSERT_NE(section, nullptr);
    // Values the section does not define would go to the document's page.
    section->SetSelect(0xFF);
    section->SetPageWidth(12240);
    // Width and height are set for an upright page before landscape is turned on. The words
    // expected are \pgwsxn15840\pghsxn12240, with the sides exchanged.
    section->SetPageHeight(15840);
    section->SetLandscape(true);
    section->SetLeftMargin(700);
    section->SetRightMargin(800);
    section->SetTopMargin(900);
    section->SetBottomMargin(1000);
    section->SetMarginHeader(300);
    section->SetMarginFooter(400);
    // From here the section defines just what the case names. The other values were set above, and
    // any of them showing up in the output would break the match.
    section->SetSelect(c.defines);
    document.FormatOptionsEx = c.footnotes ? 1u << 30 : 0;
    TParagraph* later = Top(body, u"two");
    later->IncludeState(qz::parstate::NewSection);
    // State 2 makes the paragraph start page numbers again. It comes out as the same \pgnrestart
    // that the section's own flag gives, so the break looks alike for both.
    if (c.restartHere) later->IncludeState(2);
    later->SectionID = section->SectionId;
    if (c.firstPageHeader) {
      // Clearing the body does not remove blocks, so this header would still be there for a later
      // case.
      qz::doc::TQZRTFDataBlock* first = document.GetOrAddBlock(qz::doc::qzIsHeader, qz::doc::qzraOnFirstPage, "");
      first->UsedForSectionID = section->SectionId;
      Top(first, u"first");
    }
    const std::string rtf = Write("RTF");
    const std::string words = std::string("\\sect}\\sectd\\ltrsect\\sbknone") + c.words + "\\sectdefaultcl{";
    EXPECT_NE(rtf.find(words), std::string::npos) << rtf;
  }
  document.FormatOptionsEx = 0;
}

// A document of its own to read into: reading into the written document would add its
// blocks and sections beside the originals.
struct FreshDocument {
  // The document needs its props before it can resolve styles or colours, and an engine attached,
  // as the fixture's document has. Nothing is taken from the fixture, so what is read can come
  // only from the RTF.
  FreshDocument() {
    props.Styles().ClearAll();  // as the written document's
    document.SetRTFProps(&props);
    document.AttachEngine(&engine, true);
  }
  // Members are destroyed in reverse order, the engine first. It is detached here, while both it
  // and the document still exist, so the document is not left pointing at a dead engine.
  ~FreshDocument() { document.AttachEngine(&engine, false); }
  qz::doc::TQZRTFDataBlock* Read(const std::string& rtf) {
    pw::TMemoryStream in;
    in.Write(rtf.data(), static_cast<std::int32_t>(rtf.size()));
    // Writing leaves the position at the end of the stream. Without the step back to the beginning
    // the reader would find nothing.
    in.Seek(0, pw::TSeekOrigin::soBeginning);
    TQZRTFReader reader(&document);
    reader.SetOptions("RTF");
    return reader.Parse(in);
  }
  std::string Write(qz::doc::TQZRTFDataBlock* block) {
    TQZRTFWriter writer(&document);
    writer.SetOptions("RTF");
    pw::TMemoryStream out;
    EXPECT_TRUE(writer.WriteToStream(out, block, nullptr));
    return std::string(out.View());
  }
  // Declared before the document and so destroyed after it, because the document was given its
  // address.
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
  qz::doc::testing::RecordingEngine engine;
};

// Sections with what each defines, their page breaks and their own headers and footers read
// back as they were and write again to the same bytes.
TEST_F(RtfWriterTest, SectionsWriteReadWrite) {
  struct Section {
    std::uint8_t defines;
    bool pageBreak, restartHere, firstPageHeader;
    const char16_t* text;
  };
  // The four sections differ so that the reader cannot carry anything over unnoticed: one defines
  // its page and margins, two have headers or footers of their own, with and without a page break,
  // and the last defines nothing.
  const std::vector<Section> sections = {
      {qz::qzsgPageSize | qz::qzsgMargins | qz::qzsgResetPageNumber, true, false, false, u"two"},
      {qz::qzsgSelectNewHeader | qz::qzsgResetOutline, false, true, true, u"three"},
      {qz::qzsgSelectNewHeader, true, false, false, u"four"},
      {0, false, false, false, u"five"},
  };
  document.PageHeader().SetPageWidth(11906);
  document.PageHeader().SetPageHeight(16838);
  Top(body, u"one");
  Top(document.GetOrAddBlock(qz::doc::qzIsHeader, qz::doc::qzraOnAllPages, ""), u"head one");
  for (const Section& s : sections) {
    qz::TQZRTFSectionProps* section = document.AddSectionProps();
    ASSERT_NE(section, nullptr);
    section->SetSelect(s.defines);
    if ((s.defines & qz::qzsgPageSize) != 0) {
      // Landscape comes first here and the sides after it, already exchanged, so they are read
      // back as they were set: 15840 wide and 12240 high.
      section->SetLandscape(true);
      section->SetPageWidth(15840);
      section->SetPageHeight(12240);
    }
    if ((s.defines & qz::qzsgMargins) != 0) {
      section->SetLeftMargin(700);
      section->SetRightMargin(800);
      section->SetTopMargin(900);
      section->SetBottomMargin(1000);
      section->SetMarginHeader(300);
      section->SetMarginFooter(400);
    }
    TParagraph* par = Top(body, s.text);
    par->IncludeState(qz::parstate::NewSection);
    if (s.pageBreak) par->IncludeState(qz::parstate::PageBreak);
    if (s.restartHere) par->IncludeState(2);
    par->SectionID = section->SectionId;
    // A second paragraph in each section, without the NewSection state, checks later that the
    // break does not spread to the text after it.
    Top(body, u"more");
    if (s.firstPageHeader) {
      qz::doc::TQZRTFDataBlock* first = document.GetOrAddBlock(qz::doc::qzIsHeader, qz::doc::qzraOnFirstPage, "");
      first->UsedForSectionID = section->SectionId;
      Top(first, u"first page");
    }
    if ((s.defines & qz::qzsgSelectNewHeader) != 0) {
      // Two of the sections have a footer of the same kind and range, so each needs a new block; a
      // search for an existing one could give both the same.
      qz::doc::TQZRTFDataBlock* footer = document.AddBlock(qz::doc::qzIsFooter, qz::doc::qzraOnAllPages, "");
      footer->UsedForSectionID = section->SectionId;
      Top(footer, u"own footer");
    }
  }
  const std::string rtf = Write("RTF");

  FreshDocument fresh;
  qz::doc::TQZRTFDataBlock* read = fresh.Read(rtf);
  ASSERT_NE(read, nullptr);
  // The walk follows the order in which the body was built: one, and then for each section its
  // first paragraph and more. Every turn of the loop therefore moves on by two siblings.
  TParagraph* par = read->FirstPar;
  ASSERT_NE(par, nullptr);
  EXPECT_FALSE(par->HasState(qz::parstate::NewSection));
  for (const Section& s : sections) {
    SCOPED_TRACE(std::string(s.text, s.text + std::char_traits<char16_t>::length(s.text)));
    par = par->NextSibling;
    ASSERT_NE(par, nullptr);
    EXPECT_EQ(Text(par), s.text);
    EXPECT_TRUE(par->HasState(qz::parstate::NewSection));
    EXPECT_EQ(par->HasState(qz::parstate::PageBreak), s.pageBreak);
    qz::TQZRTFSectionProps* section = fresh.document.GetSectionProps(par->SectionID);
    ASSERT_NE(section, nullptr);
    // A restart set on the paragraph and one set on the section are written with the same word,
    // and the reader puts it on the section. A section whose paragraph restarted the numbers comes
    // back with that flag added.
    const std::uint8_t defines = s.restartHere ? s.defines | qz::qzsgResetPageNumber : s.defines;
    EXPECT_EQ(section->Select(), defines);
    if ((s.defines & qz::qzsgPageSize) != 0) {
      EXPECT_TRUE(section->GetLandscape());
      EXPECT_EQ(section->GetPageWidth(), 15840);
      EXPECT_EQ(section->GetPageHeight(), 12240);
    }
    if ((s.defines & qz::qzsgMargins) != 0) {
      EXPECT_EQ(section->GetLeftMargin(), 700);
      EXPECT_EQ(section->GetBottomMargin(), 1000);
      EXPECT_EQ(section->GetMarginFooter(), 400);
    }
    // Counts the headers and footers tied to this section. Two are expected for the third text,
    // its footer and its first-page header, one for the fourth, and none where the section defines
    // no headers.
    int own = 0;
    for (int b = 0; b < fresh.document.BlockCount(); ++b) {
      qz::doc::TQZRTFDataBlock* block = fresh.document.Block(b);
      if ((block->GetKind() == qz::doc::qzIsHeader || block->GetKind() == qz::doc::qzIsFooter) &&
          block->UsedForSectionID == par->SectionID)
        ++own;
    }
    EXPECT_EQ(own, ((s.defines & qz::qzsgSelectNewHeader) != 0 ? 1 : 0) + (s.firstPageHeader ? 1 : 0));
    par = par->NextSibling;
    ASSERT_NE(par, nullptr);
    EXPECT_FALSE(par->HasState(qz::parstate::NewSection));
  }
  // Although the paragraph's restart moved to the section, the second writing gives the same
  // bytes, since both forms share one word.
  EXPECT_EQ(fresh.Write(read), rtf);
}

TEST_F(RtfWriterTest, ReportBandsCarryTheirTextsAndEndMarks) {
  // The data band is a child of the group band, so the group's end mark must wait until the child
  // was written. The data band has no end mark of its own, and the group's one has empty braces in
  // place of its text.
  TParagraph* group = Top(body, u"g");
  group->SetParType(qz::ptGroup);
  group->SetStringAttr(qz::attr::BANDPAR_STR, u"0 {x}");
  TParagraph* data = Child(group, u"d");
  data->SetParType(qz::ptData);
  data->SetStringAttr(qz::attr::BANDPAR_STR, u"1");
  Top(body, u"after");
  // Each band opens with its text (escaped) and the start word; the group band's end mark
  // follows what it holds.
  EXPECT_EQ(Body(),
            "{{\\*\\qzmergepar{0 \\{x\\}}}\\qzmergestart\\pard\\plain\\plain\\fs22 g\\par\r\n"
            "{\\*\\qzmergepar{1}}\\qzmergestart\\plain\\fs22 d\\par\r\n"
            "{\\*\\qzmergepar{}}\\qzmergeend\\pard\\par\r\n\\plain\\fs22 after\\par\r\n}");
  // Read back: the bands come back with their kinds and texts, and write again the same.
  const std::string whole = Write("RTF");
  Read(whole);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Write("RTF", 0, block), whole);
}

TEST_F(RtfWriterTest, SelectionMarksOnlyWhenAskedAndNeverInACopy) {
  // Two conditions control the marks: the option bit must ask for them, and the option string must
  // not name a clipboard operation, which wins when both are given. The paragraph limit, set as an
  // attribute, is written in all three cases and so shows that only the marks change.
  TParagraph* first = Top(body, u"ab");
  TParagraph* second = Top(body, u"cd");
  first->SetAttr(rtf::kRtfMaxParAttr, 3);
  auto& cursor = document.GetCursor();
  // The selection starts in the first paragraph and ends in the second, so each of the two should
  // carry a mark.
  cursor.SelAnchorPar = first;
  cursor.SelAnchorPos = 1;
  cursor.SelEndPar = second;
  cursor.SelEndPos = 2;
  struct Case {
    const char* options;
    std::uint32_t optionSet;
    const char* body;
  };
  for (const Case& c : {
           Case{"RTF-onlybody,", 0, "{\\pard\\plain\\qzmaxpar3\\plain\\fs22 ab\\par\r\n\\plain\\fs22 cd\\par\r\n}"},
           Case{"RTF-onlybody,", kRTFSelectionMarks,
                "{\\pard\\plain\\qzmaxpar3\\qzparsel1\\plain\\fs22 ab\\par\r\n\\qzparsel2\\plain\\fs22 cd\\par\r\n}"},
           Case{"RTF-onlybody,-clipboardoperation,", kRTFSelectionMarks,
                "{\\pard\\plain\\qzmaxpar3\\plain\\fs22 ab\\par\r\n\\plain\\fs22 cd\\par\r\n}"},
       }) {
    SCOPED_TRACE(c.options + std::to_string(c.optionSet));
    EXPECT_EQ(Body(c.options, c.optionSet), c.body);
  }
  // The cursor points straight at paragraphs of the body. Clearing the pointers keeps it from
  // referring to them once they are gone.
  cursor.SelAnchorPar = cursor.SelEndPar = nullptr;
}

TEST_F(RtfWriterTest, StyleSheetHoldsTheUsedStylesWithTheirLook) {
  const int red = props.ColorToIndex(0x0000FF);
  // No paragraph uses Base directly. It has to be listed all the same, because Heading builds on
  // it and \sbasedon must find a number that is already defined.
  qz::TQZRTFStyleElement* base = props.Styles().AddStyle("Base", qz::kQZAllUsers);
  base->TextStyle().SetAttr(qz::attr::IndentLeft, 720);
  qz::TQZRTFStyleElement* heading = props.Styles().AddStyle("Heading", qz::kQZAllUsers);
  heading->TextStyle().SetBaseStyle(&base->TextStyle());
  heading->TextStyle().SetAttr(qz::attr::CharColor, red);
  heading->TextStyle().IncludeCharStyles(1 << qz::afsBold);
  props.Styles().AddStyle("Unused", qz::kQZAllUsers);
  // Only Heading is named in the text, which leaves two entries expected: Base, reached through
  // it, and Heading itself. The second paragraph has no style.
  Top(body, u"head")->SetStyleByID(heading->ID(), false, false);
  Top(body, u"plain");
  const std::string rtf = Write("RTF");
  const std::size_t sheet = rtf.find("{\\stylesheet");
  ASSERT_NE(sheet, std::string::npos) << rtf;
  // The cut runs from the start of the sheet to the first double brace with a line break, where
  // the last entry and the sheet close together. Searching this part alone keeps a word in the
  // body from satisfying a check on the sheet.
  const std::string entries = rtf.substr(sheet, rtf.find("}}\r\n", sheet) + 2 - sheet);
  EXPECT_EQ(entries.find("Unused"), std::string::npos) << entries;
  EXPECT_NE(entries.find("{\\s1\\li720"), std::string::npos) << "the base style first: " << entries;
  EXPECT_NE(entries.find("\\cf1"), std::string::npos) << entries;
  EXPECT_NE(entries.find("\\sbasedon1 Heading;}"), std::string::npos) << entries;
  // The paragraph names its style; the next one, without, goes back to none.
  EXPECT_NE(rtf.find("\\plain\\s2"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\s0"), std::string::npos) << rtf;
  Read(rtf);
  ASSERT_NE(Par(0), nullptr);
  ASSERT_NE(Par(0)->GetBaseElement(), nullptr);
  EXPECT_EQ(Par(0)->GetBaseElement()->Name(), "Heading");
}

// ---------------------------------------------------------------- escaping

TEST_F(RtfWriterTest, NoNameOrTextLeavesItsGroup) {
  // Names that try to close their destination and start words of their own.
  const std::string hostile = "x}}{\\b1 \\par}\\";
  TParagraph* par = Top(body, u"t");
  Around(par, qz::doc::qzobjMergeField, u"m")->Name = hostile;
  Around(par, qz::qzobjBookmark, u"k")->Name = hostile;
  doc::TQZTextObj* link = Around(par, qz::qzobjHyperlink, u"l");
  link->SetSource(hostile);
  // The same string as a style name covers the style sheet too, besides the two names and the
  // link's source.
  qz::TQZRTFStyleElement* style = props.Styles().AddStyle(hostile, qz::kQZAllUsers);
  par->SetStyleByID(style->ID(), false, false);
  const std::string rtf = Write("RTF");
  // Every brace the names brought is escaped: the groups balance and the reader's text is
  // what the document holds.
  int depth = 0, lowest = 1;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') {
      ++i;
      continue;
    }
    if (rtf[i] == '{') ++depth;
    if (rtf[i] == '}') lowest = std::min(lowest, --depth);
  }
  EXPECT_EQ(depth, 0) << rtf;
  EXPECT_GE(lowest, 0) << rtf;
  Read(rtf);
  ASSERT_NE(Par(0), nullptr);
  EXPECT_EQ(Par(1), nullptr) << "no paragraph break came in through a name";
  // The tree shows a pair's start as <+name> and its end as <-name>, so finding the string whole
  // proves that all its characters came back and that nothing of it slipped into the text.
  EXPECT_NE(Tree(Par(0)).find("t<+" + hostile + ">m<-" + hostile + "><+" + hostile + ">k"), std::string::npos)
      << Tree(Par(0));
}

// ---------------------------------------------------------------- round trip

// A generated document with the attributes and objects the writer knows.
class RtfRoundTripTest : public RtfWriterTest {
 protected:
  // Formats are registered in the environment before props learns of it. Contents that are saved
  // or loaded by format name look them up there.
  RtfRoundTripTest() : environment(nullptr) {
    QZAddTextFormats(environment);
    props.SetEnviroment(&environment);
  }
  // The environment is a member of this class and is destroyed before the base class and its
  // props, so props has to let go of it first.
  ~RtfRoundTripTest() override { props.SetEnviroment(nullptr); }
  qz::doc::TScrivloBasicEnviroment environment;

  // Fills a block with what the round trip has to preserve. The lists are left out unless asked
  // for, so a failure in numbering shows in its own test and not in the general one.
  void Generate(qz::doc::TQZRTFDataBlock* into, bool withLists = false) {
    const int green = props.ColorToIndex(0x008000);
    // The first run is 0, plain text; the others each set one or two attributes.
    const std::uint32_t runs[] = {
        0,
        Run([](qz::TQZStoredCharAttrInterface& a) { a.IncludeStyle(qz::afsBold); }),
        Run([](qz::TQZStoredCharAttrInterface& a) { a.IncludeStyle(qz::afsItalic); a.SetFontSize(14); }),
        Run([&](qz::TQZStoredCharAttrInterface& a) { a.SetColorNr(green); a.IncludeStyle(qz::afsUnderline); }),
        Run([](qz::TQZStoredCharAttrInterface& a) { a.SetFontName("Courier New"); a.IncludeStyle(qz::afsStrikeOut); }),
        Run([](qz::TQZStoredCharAttrInterface& a) { a.SetCharAttr(qz::attr::CharLevel, 6); }),
    };
    for (int p = 0; p < 6; ++p) {
      TParagraph* par = Top(into);
      // The offset by p starts every paragraph with another run: paragraph 2 begins in italic and
      // goes on to green, Courier New, raised, plain and bold. Each change of look is met,
      // including the one back to plain. The texts hold braces, a backslash and characters outside
      // ASCII.
      for (int r = 0; r < 6; ++r)
        par->InsertText(par->CharCount, r == 0 ? u"caf\u00e9 \u20ac " : u"run{}\\ ", runs[(p + r) % 6]);
      par->SetAttr(qz::attr::IndentLeft, 120 * p);
      par->SetAttr(qz::attr::Alignment, p % 4);
      if (p == 2) par->SetAttr(qz::attr::SpaceBefore, 240);
    }
    // A numbered list of two items and a bulleted one, then a plain paragraph.
    qz::TQZRTFNumberStyleCollection& numbering = props.NumberStyles();
    // Both styles are created even when no list is asked for, so the general test also covers
    // numbering that exists but is not used.
    const std::int32_t decimal = numbering.FindOrAddNumberStyle(qz::qz_1, u"", u".", "", 0, 0, false, 360, 0);
    const std::int32_t bullet = numbering.FindOrAddNumberStyle(qz::qz_bullet, u"", u"", "Symbol", 0, 0, false, 240, 0);
    if (withLists) {
      for (const char16_t* item : {u"first item", u"second item"})
        Top(into, item)->SetAttr(qz::attr::NumberStyle, decimal);
      Top(into, u"bulleted")->SetAttr(qz::attr::NumberStyle, bullet);
    }
    // The blank in the address checks that the source is quoted as one argument and not split at
    // the blank.
    Around(Top(into, u"see "), qz::qzobjHyperlink, u"there")->SetSource("http://example.org/a b");
    Around(Top(into), qz::qzobjBookmark, u"marked")->Name = "mark";
    // A picture of its own between two words.
    doc::TQZOImage* image = Picture();
    TParagraph* pictured = Top(into, u"before after");
    auto* object = new doc::TQZTextObj();
    object->SetObjType(qz::qzobjImage);
    // Position 7 lies just behind "before " in the text. The object counts as one character, and
    // the text after it moves up by one.
    pictured->InsertObject(7, object, doc::kOpeningObj, 0);
    object->SetObjRef(image);
    object->Width = 450;
    object->Height = 300;
    TParagraph* table = Table(into, {{u"a", u"b", u"c"}, {u"d", u"e", u"f"}});
    for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling)
      for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling)
        cell->SetAttr(qz::attr::COLWIDTH, 1800);
    // The nested table goes into the second cell of the first row, which keeps its own text b as
    // well. The narrower columns of 800 tell its cells from the outer ones of 1800.
    TParagraph* cell = table->FirstChild->FirstChild->NextSibling;
    TParagraph* nested = Child(cell);
    nested->SetParType(qz::ptTable);
    TParagraph* row = Child(nested);
    row->SetParType(qz::ptRow);
    for (const char16_t* text : {u"n1", u"n2"}) {
      TParagraph* inner = Child(row, text);
      inner->IncludeState(qz::parstate::Cell);
      inner->SetAttr(qz::attr::COLWIDTH, 800);
    }
    Top(into, u"after");
  }
  // A 3 by 2 PNG picture.
  doc::TQZOImage* Picture() {
    pw::TBitmap bitmap(3, 2);
    // Red and green alternate like a chessboard, so neighbouring pixels always differ.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) bitmap.SetPixel(x, y, (x + y) & 1 ? 0x0000FF : 0x00FF00);
    std::string png;
    EXPECT_TRUE(pw::EncodePNG(bitmap, png));
    auto* image = new doc::TQZOImage(&document);
    image->FileExtension = "PNG";
    pw::TMemoryStream in;
    in.WriteBuffer(png.data(), static_cast<std::int32_t>(png.size()));
    // The stream stands at its end after the write and must go back to 0 before the image can load
    // from it.
    in.SetPosition(0);
    EXPECT_TRUE(image->LoadFromStream(in));
    return image;
  }
  // An image object at the position, with the embedded object given (none: a bare one).
  doc::TQZTextObj* ImageAt(TParagraph* par, int position, doc::TQZObject* embedded) {
    auto* object = new doc::TQZTextObj();
    object->SetObjType(qz::qzobjImage);
    par->InsertObject(position, object, doc::kOpeningObj, 0);
    // Without an embedded object the reference is left unset, which is what the tests call a bare
    // object.
    if (embedded != nullptr) object->SetObjRef(embedded);
    object->Width = 450;
    object->Height = 300;
    return object;
  }
  // What must survive: the tree with its text and, per character, the look.
  std::string Shape(const TParagraph* first) {
    // Builds a text, one line for each paragraph, so that two documents can be compared as strings
    // and a failure shows where they part. Values are resolved first: style numbers, colour
    // indexes and font indexes need not match, only what they stand for.
    std::ostringstream out;
    for (const TParagraph* par = first; par != nullptr; par = par->NextPar()) {
      out << int(par->ParType) << (par->IsCell() ? "c" : "") << ":";
      std::int32_t level = 0;
      bool restart = false;
      // The collection takes a paragraph that is not const, hence the cast. A paragraph without
      // numbering gives null and adds nothing to its line.
      const qz::TQZRTFNumberingStyle* number =
          props.NumberStyles().GetParNumberStyle(const_cast<TParagraph*>(par), level, restart);
      if (number != nullptr) out << " list(" << int(number->Style()) << "," << number->Indent() << ")";
      out << " li" << par->GetAttrDef(qz::attr::IndentLeft, 0) << " q" << par->GetAttrDef(qz::attr::Alignment, 0)
          << " sb" << par->GetAttrDef(qz::attr::SpaceBefore, 0) << " [";
      for (int i = 0; i < par->CharCount; ++i) {
        qz::TQZAttrRecord r;
        props.AttrCache().GetCharAttr(par->AttrWordAt(i), r);
        const std::int32_t bits = r.Get(qz::attr::CharStyleON);
        // A missing size counts as 1100 and a missing font as Arial, so a run that says nothing
        // equals one that names the default. The size is in hundredths of a point: 1100 is the 11
        // points written as \fs22.
        const std::int32_t size = r.Has(qz::attr::CharFontSize) ? r.Get(qz::attr::CharFontSize) : 1100;
        // Index 0 means no colour and is not looked up. For the others the colour itself is
        // compared.
        const std::uint32_t colour = r.Get(qz::attr::CharColor) == 0 ? 0 : props.GetPaletteColor(r.Get(qz::attr::CharColor));
        const std::string font = r.Has(qz::attr::CharFont) ? props.GetFontName(r.Get(qz::attr::CharFont)) : "Arial";
        const char16_t ch = par->CharAt(i);
        // Characters outside printable ASCII appear as #, which keeps the output readable and the
        // positions right. Of the style bits only the lowest four are shown.
        out << (ch < 128 && ch >= 32 ? static_cast<char>(ch) : '#') << "(" << (bits & 0x0F) << "," << size << ","
            << colour << "," << font << "," << r.Get(qz::attr::CharLevel) << ")";
      }
      out << "]\n";
    }
    return out.str();
  }
};

// The bytes of a hexadecimal run.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  // Takes two digits at a time: "1f" gives the byte 31. An odd digit at the end is left out by the
  // loop's condition, and a pair that starts with no hexadecimal digit makes std::stoi throw.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// An object that is no picture is written as the engine's own saved form (a bare one as its
// description); a picture only when the document's mode asks for it, beside or instead of
// the picture other readers show.
TEST_F(RtfRoundTripTest, ObjectGroupsFollowTheWriteModes) {
  using Mode = doc::TQZObjectWriteRTFModeGlobal;
  using Own = doc::TQZObjectWriteRTFMode;
  struct Case {
    const char* name;
    bool picture;
    Mode mode;
    Own own;
    std::uint32_t optionSet;
    int groups;        // "{\*\scrivlo" groups
    bool standard;     // "{\pict" written
    bool binary;       // the group's data as "\bin"
  };
  // The bare object has no picture to show, so its own group is written in each mode except the
  // one that saves no images. For a picture the document's mode chooses between the forms, unless
  // the object's own setting asks for both, which wins even over saving none.
  const std::vector<Case> cases = {
      {"bare object, default mode: its own group in hexadecimal", false, Mode::wobRTF, Own::wobAutomatic, 0, 1, false, false},
      {"bare object, binary asked", false, Mode::wobRTF, Own::wobAutomatic, kRTFBinaryPictures, 1, false, true},
      {"bare object, binary asked but the mode forbids it", false, Mode::wobStandardNoBinary, Own::wobAutomatic,
       kRTFBinaryPictures, 1, false, false},
      {"bare object, no images", false, Mode::wobDontSaveImages, Own::wobAutomatic, 0, 0, false, false},
      {"picture, default mode: the standard picture alone", true, Mode::wobRTF, Own::wobAutomatic, 0, 0, true, false},
      {"picture, both", true, Mode::wobStandardAndRTF, Own::wobAutomatic, 0, 1, true, false},
      {"picture, own form only", true, Mode::wobStandard, Own::wobAutomatic, 0, 1, false, false},
      {"picture, no images", true, Mode::wobDontSaveImages, Own::wobAutomatic, 0, 0, false, false},
      {"picture that wants both, whatever the document says", true, Mode::wobDontSaveImages, Own::wobBoth, 0, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear(true);
    document.WriteObjectMode = c.mode;
    TParagraph* par = Top(body, u"ab");
    doc::TQZOImage* image = c.picture ? Picture() : nullptr;
    // Only a picture has a setting of its own; the bare object's cases leave it at automatic.
    if (image != nullptr) image->WriteRTFMode = c.own;
    doc::TQZTextObj* object = ImageAt(par, 1, image);
    object->Name = "n}m";
    // A picture with a source would be written as a reference to it.
    if (!c.picture) object->SetSource("s{");
    const std::string rtf = Body("RTF-onlybody,", c.optionSet);
    int groups = 0;
    // The search goes on one character after each match, so every group is counted. The number
    // tells a missing group from one that was written twice.
    for (std::size_t at = rtf.find("{\\*\\scrivlo"); at != std::string::npos; at = rtf.find("{\\*\\scrivlo", at + 1)) ++groups;
    EXPECT_EQ(groups, c.groups) << rtf;
    EXPECT_EQ(rtf.find("{\\pict") != std::string::npos, c.standard) << rtf;
    if (c.groups == 0) continue;
    // Names and sources are escaped; the data stands in a group of its own.
    const std::string head = std::string("{\\pard\\plain\\plain\\fs22 a{\\*\\scrivlo\\qzomode0\\qzoframe0"
                                         "{\\*\\qzpicname{n\\}m}}") +
                             (c.picture ? "{" : "{\\*\\qzpicsource{s\\{}}{");
    ASSERT_EQ(rtf.rfind(head, 0), 0u) << rtf;
    std::string data;
    if (c.binary) {
      // The text after \bin gives the number of bytes and ends at a blank, and exactly that many
      // bytes follow. They may contain braces or backslashes, so their end is found by counting
      // and never by searching. The 4 is the length of \bin.
      ASSERT_EQ(rtf.compare(head.size(), 4, "\\bin"), 0) << rtf;
      const std::size_t blank = rtf.find(' ', head.size());
      const std::size_t count = std::stoul(rtf.substr(head.size() + 4, blank - head.size() - 4));
      data = rtf.substr(blank + 1, count);
      EXPECT_EQ(rtf.compare(blank + 1 + count, 3, "}}b"), 0) << rtf;
    } else {
      const std::size_t end = rtf.find('}', head.size());
      // The first character that is no lower-case digit must be the closing brace itself, so
      // neither line breaks nor blanks may stand within the data.
      EXPECT_EQ(rtf.find_first_not_of("0123456789abcdef", head.size()), end) << "lower-case hexadecimal digits";
      data = FromHex(std::string_view(rtf).substr(head.size(), end - head.size()));
      // Two braces close the data and the object's group. What follows tells the cases apart:
      // another group when the standard picture is written beside it, or the b of the text.
      EXPECT_EQ(rtf.compare(end, 3, c.standard ? "}}{" : "}}b"), 0) << rtf;
    }
    // The data is the object's saved form with its header: a bare object's says what it was.
    pw::TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
    std::int32_t tag = 0, height = 0, width = 0;
    AnsiString name;
    // The function returns an object that the test has to delete, so a unique_ptr takes it. The
    // height comes before the width in its parameters.
    std::unique_ptr<doc::TQZObject> read(doc::ReadObjectFromStream(&document, stream, tag, height, width, name));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(width, 450);
    EXPECT_EQ(height, 300);
    if (!c.picture) {
      // A bare object has no content to save, so its description travels in Extra and is all that
      // can bring it back.
      EXPECT_EQ(read->Extra, object->GetDescription(false));
    }
  }
  document.WriteObjectMode = Mode::wobRTF;
}

TEST_F(RtfWriterTest, ObjectsPlacedOnThePageOrParagraphSayWhere) {
  struct Case {
    int position;  // 1: to the paragraph, 2: to the page
    const char* words;
  };
  for (const Case& c : {Case{1, "\\ppar\\qzrelx100\\rely-20\\picwrap2"},
                        Case{2, "\\ppag\\qzrelx100\\rely-20\\picwrap2"}}) {
    body->Clear(true);
    TParagraph* par = Top(body, u"ab");
    auto* object = new doc::TQZTextObj();
    object->SetObjType(qz::qzobjImage);
    par->InsertObject(1, object, doc::kOpeningObj, 0);
    // The mode decides the word, \ppar or \ppag; offsets and wrapping are written alike for both.
    // The negative offset checks that its sign survives.
    object->SetPositionMode(c.position);
    object->SetRelX(100);
    object->SetRelY(-20);
    object->SetWrap(2);
    EXPECT_NE(Body().find(std::string("{\\*\\scrivlo") + c.words + "\\qzomode"), std::string::npos) << Body();
  }
}

// Objects come back from their own groups: a bare one from its description, a picture written
// both ways once, not twice.
TEST_F(RtfRoundTripTest, ObjectGroupsReadBackAsTheObjects) {
  document.WriteObjectMode = doc::TQZObjectWriteRTFModeGlobal::wobStandardAndRTF;
  TParagraph* par = Top(body, u"abc");
  // Positions count characters, and the first object has already moved the text when the second
  // goes in: 1 lies between a and b, and 3 between b and c.
  doc::TQZTextObj* bare = ImageAt(par, 1, nullptr);
  // The name has braces, a control word and a backslash at its end, and the parameters closing
  // brackets, so both the RTF and the description inside the object's data must protect them.
  bare->Name = "x}}{\\b1 \\par}\\";
  bare->SetSource("src{");
  bare->SetParams("p]] q");
  bare->IParam = 7;
  ImageAt(par, 3, Picture())->Name = "pic";
  // The same objects are written once with hexadecimal and once with binary data. The results must
  // read back alike, and each must write again in its own form.
  for (std::uint32_t optionSet : {0u, kRTFBinaryPictures}) {
    SCOPED_TRACE(optionSet);
    const std::string first = Write("RTF", optionSet);
    Read(first);
    ASSERT_NE(block, nullptr);
    // The picture was written in two forms but may appear once. A reader that took both would show
    // a second object before the c.
    EXPECT_EQ(Tree(), "a<" + bare->Name + ">b<pic>c") << first;
    const qz::TQZTextObj* back = block->FirstPar->ObjectAt(1);
    ASSERT_NE(back, nullptr);
    const auto* own = dynamic_cast<const doc::TQZTextObj*>(back);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetDescription(false), bare->GetDescription(false));
    // The picture has to come back as an image and not as a bare object that merely has its name.
    EXPECT_NE(dynamic_cast<doc::TQZOImage*>(block->FirstPar->ObjectAt(3)->GetObjRef()), nullptr);
    EXPECT_EQ(Write("RTF", optionSet, block), first);
  }
  document.WriteObjectMode = doc::TQZObjectWriteRTFModeGlobal::wobRTF;
}

// An object's group stores its mode as the description's mode number: the bits come back as
// they were, the place on the page or by the paragraph with them, and an object that names
// itself gets a new name of its own.
TEST_F(RtfRoundTripTest, ObjectModesComeBackAsTheyWere) {
  document.WriteObjectMode = doc::TQZObjectWriteRTFModeGlobal::wobStandard;
  // The number in the file is not the mode as held in memory. The bits 0x400 and 0x20000 add up to
  // 132096, yet with the place on the page they are written as 66064, so the table checks the
  // conversion as well as the way back.
  struct Case {
    const char* name;
    int position;  // 0: in line, 1: by the paragraph, 2: on the page
    std::uint32_t bits;
    const char* number;  // what "\qzomode" says
  };
  const std::vector<Case> cases = {
      {"in line, nothing set", 0, 0, "\\qzomode0\\"},
      {"on the page, at the right, behind the text", 2, 0x400 | 0x20000, "\\qzomode66064\\"},
      {"by the paragraph, centred, locked, not sized by the text box", 1, 0x800 | 0x2000 | 0x80000,
       "\\qzomode140296\\"},
      {"named automatically", 0, doc::kQZObjModeAutoName, "\\qzomode2048\\"},
  };
  // Converting a number with all bits set gives every mode bit that the stored form can carry. The
  // comparison uses it as a mask, so bits that exist only in memory cannot make it fail.
  const std::uint32_t stored = doc::QZStoredToMode(~0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear(true);
    TParagraph* par = Top(body, u"ab");
    doc::TQZOImage* image = Picture();
    image->ObjName = "pic";
    doc::TQZTextObj* object = ImageAt(par, 1, image);
    object->SetPositionMode(c.position);
    if (c.position != 0) {
      object->SetRelX(100);
      object->SetRelY(200);
      object->SetWrap(2);
    }
    // The bits are added after the position was set and must not replace it, since the position is
    // part of the same mode.
    object->Mode |= c.bits;
    const std::string first = Write("RTF");
    EXPECT_NE(first.find(c.number), std::string::npos) << first;
    Read(first);
    ASSERT_NE(block, nullptr);
    const qz::TQZTextObj* back = block->FirstPar->ObjectAt(1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Mode & stored, object->Mode & stored) << std::hex << back->Mode;
    auto* embedded = dynamic_cast<doc::TQZOImage*>(back->GetObjRef());
    ASSERT_NE(embedded, nullptr);
    // An object named automatically does not keep pic; its new name starts with _AUTO_. The bytes
    // would differ by that name, so the loop goes on without comparing them.
    if ((c.bits & doc::kQZObjModeAutoName) != 0) {
      EXPECT_EQ(embedded->ObjName.rfind("_AUTO_", 0), 0u) << embedded->ObjName;
      continue;
    }
    EXPECT_EQ(embedded->ObjName, image->ObjName);
    EXPECT_EQ(Write("RTF", 0, block), first);
  }
  document.WriteObjectMode = doc::TQZObjectWriteRTFModeGlobal::wobRTF;
}

TEST_F(RtfRoundTripTest, WriteReadWriteIsStableAndTheDocumentComesBack) {
  Generate(body);
  const std::string first = Write("RTF");
  EXPECT_NE(first.find("{\\pict"), std::string::npos) << "the picture is embedded: " << first;
  Read(first);
  ASSERT_NE(block, nullptr);
  // The shape is compared before the bytes: equal bytes alone would also come from a reader and a
  // writer that lose the same thing, while the shape is measured against the original paragraphs.
  EXPECT_EQ(Shape(block->FirstPar), Shape(body->FirstPar)) << first;
  const std::string second = Write("RTF", 0, block);
  EXPECT_EQ(second, first);
}

// Lists come back as lists of the same kind and indent, in the paragraphs that had them, and
// write again to the same bytes.
TEST_F(RtfRoundTripTest, ListsComeBackAsLists) {
  Generate(body, true);
  const std::string rtf = Write("RTF");
  EXPECT_NE(rtf.find("{\\*\\listtable{\\list\\listtemplateid1\\listsimple{\\listlevel"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}"), std::string::npos);
  EXPECT_NE(rtf.find("\\ls1\\ilvl0{\\listtext"), std::string::npos) << rtf;
  // The bullet's character belongs to the Symbol font, so the text shown for older readers must
  // name that font, or they would print an ordinary letter.
  EXPECT_NE(rtf.find("\\ls2\\ilvl0{\\listtext\\f2"), std::string::npos) << "the bullet's font: " << rtf;
  Read(rtf);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Shape(block->FirstPar), Shape(body->FirstPar)) << rtf;
  EXPECT_EQ(Write("RTF", 0, block), rtf);
}

// A field, link or bookmark that starts in one numbered paragraph and ends in a paragraph of
// another list: the numbering in force before it is in force again after it, as the reader
// has it when the field's group closes, so the paragraphs after it keep their own lists, and
// the paragraph it ends in keeps its own properties. Numbering written as old-style groups
// comes back the same way.
TEST_F(RtfRoundTripTest, NumberingAroundFieldsThatSpanParagraphs) {
  qz::TQZRTFNumberStyleCollection& numbering = props.NumberStyles();
  const std::int32_t decimal = numbering.FindOrAddNumberStyle(qz::qz_1, u"", u".", "", 0, 0, false, 360, 0);
  const std::int32_t bullet = numbering.FindOrAddNumberStyle(qz::qz_bullet, u"", u"", "Symbol", 0, 0, false, 240, 0);
  struct Case {
    const char* name;
    std::uint8_t type;
    bool lastParagraph;  // the field ends in the document's last paragraph
    bool endsParagraph;  // nothing follows the field's end in its paragraph
  };
  const Case cases[] = {
      {"link", qz::qzobjHyperlink, false, false},
      {"bookmark", qz::qzobjBookmark, false, false},
      {"merge field", qz::doc::qzobjMergeField, false, false},
      {"merge field ending its paragraph", qz::doc::qzobjMergeField, false, true},
      {"merge field ending in the last paragraph", qz::doc::qzobjMergeField, true, false},
  };
  // Each case runs with list tables and again with old-style groups, because a numbering group and
  // a field's group can cut across each other only in the second form.
  for (const std::uint32_t optionSet : {0u, kRTFOldNumbering}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (optionSet != 0 ? ", old-style numbering" : ""));
      body->Clear(true);
      // The alignment follows from the indent: 360 gives 1, 720 gives 2, 1080 gives 3 and 0 gives
      // 0. Paragraphs with different indents thus differ in two properties, and one that took over
      // its neighbour's would show in the shape. A style of 0 leaves the paragraph unnumbered.
      const auto numbered = [&](const char16_t* text, std::int32_t style, std::int32_t indent) {
        TParagraph* par = Top(body, text);
        if (style != 0) par->SetAttr(qz::attr::NumberStyle, style);
        par->SetAttr(qz::attr::IndentLeft, indent);
        par->SetAttr(qz::attr::Alignment, indent / 360 % 4);
        return par;
      };
      TParagraph* start = numbered(u"a", decimal, 360);
      numbered(u"inside", 0, 1080);
      TParagraph* end = numbered(u"c", bullet, 720);
      // The field starts behind a, holds b, the whole unnumbered paragraph and c, and ends in the
      // bulleted one. The decimal list is in force where it opens and the bullets where it closes.
      doc::TQZTextObj* open = Spanning(start, u"b", end, c.type);
      open->Name = "f";
      if (c.type == qz::qzobjHyperlink) open->SetSource("http://example.org/");
      if (!c.endsParagraph) end->InsertText(end->CharCount, u"d", 0);
      // These three show whether the numbering after the field is right: one more in the bulleted
      // list, one without a number, and one back in the decimal list.
      if (!c.lastParagraph) {
        numbered(u"e", bullet, 720);
        numbered(u"f", 0, 0);
        numbered(u"g", decimal, 360);
      }
      const std::string rtf = Write("RTF", optionSet);
      // Every group a numbering opened closes at its own level: a field's result closes only
      // with the field ("}}}"), never by a brace meant for a numbering group.
      std::vector<bool> groups;  // open groups: whether each is a field's result
      // Works like a stack: each opening brace pushes an entry and each closing one takes the
      // latest off, with escaped characters skipped. Counting alone would miss a brace that closes
      // the wrong group.
      for (std::size_t i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') {
          ++i;
        } else if (rtf[i] == '{') {
          // The text {\fldrslt{ is ten characters long and its last brace is the one at i, so it
          // starts at i - 9. The check on i keeps that from going below zero near the start.
          groups.push_back(i >= 9 && rtf.compare(i - 9, 10, "{\\fldrslt{") == 0);
        } else if (rtf[i] == '}') {
          ASSERT_FALSE(groups.empty()) << rtf;
          if (groups.back()) {
            // The three braces close the inner group, \fldrslt and the field, with nothing between
            // them.
            EXPECT_EQ(rtf.compare(i, 3, "}}}"), 0) << "a result closed at " << i << ": " << rtf;
          }
          groups.pop_back();
        }
      }
      const std::size_t depth = groups.size();
      EXPECT_EQ(depth, 0u) << rtf;
      Read(rtf);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(Shape(block->FirstPar), Shape(body->FirstPar)) << rtf;
      EXPECT_EQ(Write("RTF", optionSet, block), rtf);
    }
  }
}

// A merge field reads back with the name and the switches it was written with, whatever its
// name holds, and writes again to the same bytes.
TEST_F(RtfRoundTripTest, MergeFieldsComeBackWithTheirNamesAndSwitches) {
  struct Case {
    const char* name;
    const char* source;
    const char* instruction;  // as written, between "{\*\fldinst{" and "}}"
  };
  // A name is quoted when it is empty or holds a blank, a tab or a quotation mark. Inside quotes a
  // backslash is doubled for the field and again for RTF, so one becomes four, while an unquoted
  // one is doubled once. Braces need only the RTF escape, and a tab is written as \'09.
  const Case cases[] = {
      {"f", "", "MERGEFIELD f"},
      {"f", "\\* MERGEFORMAT", "MERGEFIELD f \\\\* MERGEFORMAT"},
      {"first name", "\\b \"x y\" \\f z", "MERGEFIELD \"first name\" \\\\b \"x y\" \\\\f z"},
      {"say \"hi\"", "", "MERGEFIELD \"say \\\\\"hi\\\\\"\""},
      {"back\\slash", "\\* Upper", "MERGEFIELD back\\\\slash \\\\* Upper"},
      {"back\\ slash", "", "MERGEFIELD \"back\\\\\\\\ slash\""},
      {"a}b{c", "\\* Caps", "MERGEFIELD a\\}b\\{c \\\\* Caps"},
      {"tab\there", "", "MERGEFIELD \"tab\\'09here\""},
      {"", "\\* Upper", "MERGEFIELD \"\" \\\\* Upper"},
      // A table of contents: the hyperlink switch first, then the field's own.
      {"__TOC__", "", "TOC \\\\h"},
      {"__TOC__", "\\o \"1-3\"", "TOC \\\\h \\\\o \"1-3\""},
      {"__TOC__", "\\o \"2-4\" \\n \\z", "TOC \\\\h \\\\o \"2-4\" \\\\n \\\\z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instruction);
    body->Clear(true);
    TParagraph* par = Top(body, u"x ");
    doc::TQZTextObj* field = Around(par, qz::doc::qzobjMergeField, u"value");
    field->Name = c.name;
    field->SetSource(c.source);
    // The last character at this point is the field's end, so the name must be set before more
    // text is appended. Without it the two trees would differ in the name of the end.
    par->ObjectAt(par->CharCount - 1)->Name = c.name;  // the reader names the end as the start
    par->InsertText(par->CharCount, u" y", 0);
    const std::string rtf = Write("RTF");
    const std::string instruction = std::string("{\\field{\\*\\fldinst{") + c.instruction + "}}{\\fldrslt{value}}}";
    EXPECT_NE(rtf.find(instruction), std::string::npos) << rtf;
    Read(rtf);
    ASSERT_NE(block, nullptr);
    doc::TQZTextObj* read = nullptr;
    // Stops at the first object in the paragraph, which is the field's start, since the text
    // before it holds none.
    for (int i = 0; i < block->FirstPar->CharCount && read == nullptr; ++i)
      read = dynamic_cast<doc::TQZTextObj*>(block->FirstPar->ObjectAt(i));
    ASSERT_NE(read, nullptr) << rtf;
    EXPECT_EQ(read->Name, c.name);
    // The source must come back without the hyperlink switch that the writer puts in front for a
    // table of contents, or each round would add another.
    EXPECT_EQ(read->StoredSource(), c.source);
    EXPECT_EQ(Tree(block->FirstPar), Tree(body->FirstPar));
    EXPECT_EQ(Write("RTF", 0, block), rtf);
  }
}

TEST_F(RtfRoundTripTest, BlockContentsSaveLoadAndAssign) {
  Generate(body);
  doc::TQZRTFDataContents& contents = body->Contents();
  const std::string rtf = contents.GetAsString("");
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << "an empty format is RTF";
  EXPECT_EQ(contents.GetAsString("RTF"), rtf);
  EXPECT_EQ(contents.GetAsString("SCRIVLO").rfind("<!Scrivlo_Format", 0), 0u);

  qz::doc::TQZRTFDataBlock* other = document.GetOrAddBlock(qz::doc::qzIsFooter, qz::doc::qzraOnAllPages, "");
  // The old text has to be gone after the load; the shape compared below would show it as an extra
  // paragraph.
  Top(other, u"old text");
  ASSERT_TRUE(other->Contents().SetAsString(rtf));
  EXPECT_EQ(Shape(other->FirstPar), Shape(body->FirstPar));
  // Taken before the third block is made, so the later count may be higher by that one block and
  // no more. Blocks left behind by a load would add to it.
  const int blocks = document.BlockCount();

  // Assign from another block takes its format name and text; from a blob its bytes.
  qz::doc::TQZRTFDataBlock* third = document.GetOrAddBlock(qz::doc::qzIsHeader, qz::doc::qzraOnAllPages, "");
  // Assigning from a block goes through the SCRIVLO format, which FormatName shows afterwards,
  // whereas the blob below brings its own format name along with its bytes.
  third->Contents().Assign(other);
  EXPECT_EQ(Shape(third->FirstPar), Shape(body->FirstPar));
  EXPECT_EQ(third->Contents().FormatName, "SCRIVLO");
  qz::doc::TQZRTFBlobContents blob;
  blob.FormatName = "RTF";
  blob.SetAsString("{\\rtf1\\ansi {\\b blob}\\par}");
  third->Contents().Assign(blob);
  EXPECT_EQ(third->Contents().FormatName, "RTF");
  EXPECT_EQ(Text(third->FirstPar), u"blob");
  // The \par at the end closes the only paragraph and must not leave an empty one behind it.
  EXPECT_EQ(third->FirstPar->NextSibling, nullptr);
  EXPECT_EQ(document.BlockCount(), blocks + 1) << "the blocks the reads made went again";

  // Writing one block leaves the document's other blocks out.
  EXPECT_EQ(third->Contents().GetAsString("RTF").find("caf"), std::string::npos);
  // The cast chooses the overload for blocks, since a plain null pointer could mean several.
  // Assigning no block empties the contents.
  third->Contents().Assign(static_cast<qz::doc::TQZRTFDataBlock*>(nullptr));
  EXPECT_EQ(Text(third->FirstPar), u"");
}

// ---------------------------------------------------------------- independent readers

// What scripts/check_rtf_readers found when other programs read the writer's output of the
// sample below, kept in tests/richtext/formats/data/rtf_writer_sample.*. The sample must not
// change without the script being run again; PAGEWELL_WRITE_RTF_SAMPLE names a file to write
// it to, for the script.
TEST_F(RtfWriterTest, IndependentReadersFoundWhatWasWritten) {
  document.PageHeader().SetPageWidth(11906);
  document.PageHeader().SetPageHeight(16838);
  const int green = props.ColorToIndex(0x008000);
  TParagraph* par = Top(body);
  // Text is always added at the end, so the calls below read in the order of the finished
  // sentence.
  const auto add = [&](std::u16string_view text, std::uint32_t run) { par->InsertText(par->CharCount, text, run); };
  add(u"Plain ", 0);
  add(u"bold", Run([](qz::TQZStoredCharAttrInterface& a) { a.IncludeStyle(qz::afsBold); }));
  add(u" ", 0);
  add(u"italic", Run([](qz::TQZStoredCharAttrInterface& a) { a.IncludeStyle(qz::afsItalic); }));
  add(u" ", 0);
  add(u"green", Run([&](qz::TQZStoredCharAttrInterface& a) { a.SetColorNr(green); }));
  add(u" ", 0);
  add(u"Courier", Run([](qz::TQZStoredCharAttrInterface& a) { a.SetFontName("Courier New"); }));
  add(u" caf\u00e9", 0);
  TParagraph* table = Table(body, {{u"A1 cell", u"B1 cell"}, {u"A2", u"B2"}});
  // 2880 twips are two inches; fixed widths keep the columns from depending on each reader's own
  // layout.
  for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling)
    for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling)
      cell->SetAttr(qz::attr::COLWIDTH, 2880);
  Top(body, u"End");
  const std::string rtf = Write("RTF");
  // Opened as binary so that the line breaks are stored as written; a translation would make the
  // kept sample differ from the writer's bytes. Without the variable nothing is written.
  if (const char* target = std::getenv("PAGEWELL_WRITE_RTF_SAMPLE")) std::ofstream(target, std::ios::binary) << rtf;

  const std::string folder = std::string(PAGEWELL_SOURCE_DIR) + "/tests/richtext/formats/data/";
  // A file that cannot be opened gives an empty string, so a missing sample fails the comparison
  // instead of passing unnoticed.
  const auto slurp = [&](const std::string& name) {
    std::ifstream in(folder + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // This comes first in importance: the text and the report describe the kept sample, and they say
  // something about the writer only while its output is still the same.
  EXPECT_EQ(slurp("rtf_writer_sample.rtf"), rtf) << "run scripts/check_rtf_readers again";
  const std::string asText = slurp("rtf_writer_sample.txt");
  for (const char* words : {"Plain bold italic green Courier caf", "A1 cell", "B2", "End"})
    EXPECT_NE(asText.find(words), std::string::npos) << words << " in " << asText;
  const std::string report = slurp("rtf_writer_sample.report");
  // The findings are matched as parts of the report. The page width can be checked by hand: 11906
  // / 1440 = 8.2681 inches.
  for (const char* finding :
       {"bold: bold", "italic: italic", "font Courier New: Courier", "colour #008000: green",
        "cells per row: 2 2", "page: 8.2681in x 11.6929in", "unrtf bold: bold", "unrtf italic: italic",
        "unrtf text: Plain bold italic green Courier"})
    EXPECT_NE(report.find(finding), std::string::npos) << finding << " in " << report;
}

}  // namespace
}  // namespace qz::fmt::testing
