// The HTML reader's tags: lists, character formatting, links, spans and fields, rules, tables
// with their spans and nesting, images, style sheets and the page and section elements; then
// documents an office suite exported with all of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/memory_stream.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/formats/format_registry.h"
#include "richtext/formats/html_reader.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/style_collection.h"
#include "tests/richtext/formatting/format_fixture.h"
#include "tests/richtext/formats/fixture_bytes.h"

namespace qz::fmt::testing {
namespace {

using qz::doc::TQZTextObj;

// Small HTML strings, and documents exported by an office suite, are read into the fixture's
// document, and the paragraph tree, attributes and objects that result are checked. Read makes a
// new reader each time and returns the first paragraph; Find, All, Children and FirstTable walk
// from there, and Object and Chars look at single characters. The document outlives the reads of
// one test, so styles, page settings and trace messages from an earlier read can still be there
// for a later one. Tests of pictures and linked sheets write temporary folders and point BasePath
// at them.
constexpr const char* kDataUriPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAYAAAAECAIAAAAiZtkUAAAAEUlEQVR4nGM4ISeHhhjIFQIArqkYYZdivB4AAAAASUVORK5CYII=";

class HtmlTagsTest : public FormatTest {
 protected:
  HtmlTagsTest() {
    QZRegisterTextFormats(qz::doc::QZEnviroment());  // with the picture classes
    // Messages add up over the reads of a test, so a test that checks a single read clears the
    // list before it.
    document.OnTrace = [this](auto*, int, std::uint32_t, const AnsiString& message) { traces.push_back(message); };
  }
  const TParagraph* Read(const std::string& bytes, const char* options = "") {
    // A new reader for each call keeps the options of one case from reaching the next. They have
    // to be set before Parse.
    reader = std::make_unique<TQZHTMLReader>(&document);
    reader->SetOptions(options);
    ByteStream in(bytes);
    return reader->Parse(in)->FirstPar;
  }
  // The paragraphs in document order, children after their parent.
  static void Collect(const TParagraph* par, std::vector<const TParagraph*>& all) {
    // A parent comes before its children and these before its next sibling, which is the order
    // Find searches in.
    for (; par != nullptr; par = par->NextSibling) {
      all.push_back(par);
      Collect(par->FirstChild, all);
    }
  }
  std::vector<const TParagraph*> All(const TParagraph* first) {
    std::vector<const TParagraph*> all;
    Collect(first, all);
    return all;
  }
  // The first paragraph (in document order) whose text is the given one, objects left out.
  const TParagraph* Find(const TParagraph* first, const std::u16string& text) {
    // Characters 1 to 3 anchor objects and are skipped, while a tab or line break counts as text.
    // The whole text must match, the first match wins, and without one the result is null, so
    // callers assert before they use it.
    for (const TParagraph* par : All(first)) {
      std::u16string plain;
      for (char16_t c : Text(par))
        if (c > 3) plain += c;
      if (plain == text) return par;
    }
    return nullptr;
  }
  static TQZTextObj* Object(const TParagraph* par, int position) {
    // Null both where the character is no object and where the object is of another class. The
    // position counts the anchors as characters.
    return dynamic_cast<TQZTextObj*>(par->ObjectAt(position));
  }
  TQZAttrRecord Chars(const TParagraph* par, int i) {
    TQZAttrRecord record;
    // The mask removes the marks kept in the same word, leaving the index into the attribute
    // cache.
    props.AttrCache().GetCharAttr(par->AttrWordAt(i) & kQZAttrIndexMask, record);
    return record;
  }
  std::int32_t FontSize(const TParagraph* par, int i) {
    const TQZAttrRecord record = Chars(par, i);
    // Sizes are in hundredths of a point, so 12 points is 1200. A character without a size of its
    // own gives 0, which the tests use for "unchanged".
    return record.Has(attr::CharFontSize) ? record.Get(attr::CharFontSize) : 0;
  }
  static std::vector<const TParagraph*> Children(const TParagraph* par) {
    std::vector<const TParagraph*> children;
    // Direct children only: the rows of a table, or the cells of a row.
    for (const TParagraph* child = par->FirstChild; child != nullptr; child = child->NextSibling) children.push_back(child);
    return children;
  }
  static const TParagraph* FirstTable(const TParagraph* par) {
    // Looks along the top level only. A nested table has to be reached through the cell that holds
    // it.
    for (; par != nullptr; par = par->NextSibling)
      if (par->IsTable()) return par;
    return nullptr;
  }

  std::unique_ptr<TQZHTMLReader> reader;
  std::vector<AnsiString> traces;
};

// ---------------------------------------------------------------- lists

TEST_F(HtmlTagsTest, NestedListsIndentAndNumber) {
  struct Case {
    const char* html;
    std::int32_t indent;
    std::int32_t level;  // 0: none
  };
  // Each open list adds 360 twips of indent, but only "ol" adds a number level: "ul, ul, ol" gives
  // 3 * 360 = 1080 at level 1, and "ol, ul, ol" gives 1080 at level 2.
  const std::vector<Case> cases = {
      {"<ul><li>x</ul>", 360, 0},
      {"<ol><li>x</ol>", 360, 1},
      {"<ul><ul><ol><li>x</ol></ul></ul>", 1080, 1},
      {"<ol><ul><ol><li>x</ol></ul></ol>", 1080, 2},
      {"<ol><li>a<ol><li>x</ol></ol>", 720, 2},
      {"<ul></ul><ul></ul><ol><li>x</ol>", 360, 1},  // closed lists count no more
      {"<ul><li><p style=\"color:red\">x</p></ul>", 360, 0},  // the item's "p" is its text
  };
  for (const Case& c : cases) {
    const TParagraph* item = Find(Read(c.html), u"x");
    ASSERT_NE(item, nullptr) << c.html;
    // Also holds for the item with a "p" in it: the "p" must not start a paragraph of its own, or
    // "x" would be found in something other than a list item.
    EXPECT_EQ(item->ParType, ptLi) << c.html;
    EXPECT_EQ(item->GetAttrDef(attr::IndentLeft, 0), c.indent) << c.html;
    // The first line hangs back by the 360 twips of one list step, which leaves room for the
    // bullet or number.
    EXPECT_EQ(item->GetAttrDef(attr::IndentFirst, 0), -360) << c.html;
    EXPECT_EQ(item->GetAttrDef(attr::NumberLevel, 0), c.level) << c.html;
    EXPECT_GT(item->GetAttrDef(attr::NumberStyle, 0), 0) << c.html;
  }

  // Each list kind has its numbering style: bullets in the default bullet font, numbers of the
  // "type" followed by ")".
  TQZRTFNumberStyleCollection& numbering = props.NumberStyles();
  // Kept in a local because the bullet check below passes a view of one character at its address.
  const char16_t bullet = QZGlobals().DefaultBulletChar;
  struct Kind {
    const char* html;
    TQZNumberStyle style;
  };
  // The type's case matters: "I" and "i" give different styles. An unknown type such as "9" gives
  // the same numbering as none.
  for (const Kind& k : std::vector<Kind>{{"<ol type=I><li>x</ol>", qz_lg_i},
                                         {"<ol type=a><li>x</ol>", qz_a},
                                         {"<ol type=A><li>x</ol>", qz_lg_a},
                                         {"<ol type=i><li>x</ol>", qz_i},
                                         {"<ol type=9><li>x</ol>", qz_1},
                                         {"<ol><li>x</ol>", qz_1}}) {
    const TParagraph* item = Find(Read(k.html), u"x");
    ASSERT_NE(item, nullptr);
    // The lookup returns the existing style when all its arguments match what the reader made. If
    // the reader had used other settings, it would add a new style here and the two ids would
    // differ.
    EXPECT_EQ(item->GetAttrDef(attr::NumberStyle, 0),
              numbering.FindOrAddNumberStyle(k.style, u"", u")", "", 0, 0, false, 360, 0))
        << k.html;
  }
  const TParagraph* item = Find(Read("<ul><li>x</ul>"), u"x");
  // For a bullet the character goes before an empty suffix and the font is named, where the
  // numbers have an empty prefix, ")" and no font.
  EXPECT_EQ(item->GetAttrDef(attr::NumberStyle, 0),
            numbering.FindOrAddNumberStyle(qz_bullet, std::u16string_view(&bullet, 1), u"",
                                           QZGlobals().DefaultBulletFont, 0, 0, false, 360, 0));
}

// ---------------------------------------------------------------- characters

TEST_F(HtmlTagsTest, FontSizesAndNesting) {
  struct Case {
    const char* size;
    std::int32_t points;  // 0: unchanged
  };
  // Only 1 to 7 pick from the size list, and a sign does not make the value relative: "+1" gives 8
  // points like "1". A number with "pt" is taken in points. Anything else sets no size, so the
  // text keeps what it had.
  const std::vector<Case> cases = {
      {"1", 8}, {"2", 10}, {"3", 12}, {"4", 14}, {"5", 18}, {"6", 24}, {"7", 36},
      {"+1", 8}, {"14pt", 14}, {"5pt", 5}, {"0", 0}, {"8", 0}, {"-2", 0}, {"xpt", 0}, {"big", 0},
  };
  for (const Case& c : cases) {
    const TParagraph* par = Read(std::string("<font size=\"") + c.size + "\">x</font>");
    ASSERT_EQ(Text(par), u"x");
    EXPECT_EQ(FontSize(par, 0), c.points * 100) << c.size;
  }

  // Each end tag gives back what its start tag found; an extra one resets.
  const TParagraph* par = Read("<font size=7>a<font size=1 color=red face=Courier>b</font>c</font>d</font><b>e");
  // Traced by index: "a" has size 7 (3600); "b" has size 1 (800) and the colour; the first end tag
  // brings 3600 back at "c" and drops the colour; the second leaves "d" without a size. The third
  // has no start tag left, and "e" stays without a size too.
  ASSERT_EQ(Text(par), u"abcde");
  EXPECT_EQ(FontSize(par, 0), 3600);
  EXPECT_EQ(FontSize(par, 1), 800);
  EXPECT_TRUE(Chars(par, 1).Has(attr::CharColor));
  EXPECT_EQ(FontSize(par, 2), 3600);
  EXPECT_FALSE(Chars(par, 2).Has(attr::CharColor));
  EXPECT_EQ(FontSize(par, 3), 0);
  EXPECT_EQ(FontSize(par, 4), 0);
}

// ---------------------------------------------------------------- objects

TEST_F(HtmlTagsTest, LinksBookmarksSpansAndFieldsArePairs) {
  const TParagraph* par = Read(
      "<p><a href=\"a%20b&amp;c.html\" title=\"&quot;T&lt;\">x</a> <a name=\"m&amp;n\" title=t>y</a>"
      " <span class=c style=\"color:red\">s</span><span id=i>t</span>"
      "<mergefield name=\"&quot;f&quot;\" command=\"c&amp;d\">v</mergefield></p>");
  // Every pair encloses one letter, so the opening anchors are at 0, 4, 8, 11 and 14 and each
  // closing one is two further on. The loop below relies on this.
  ASSERT_EQ(Text(par), u"\x02x\x03 \x02y\x03 \x02s\x03\x02t\x03\x02v\x03");
  struct Pair {
    int at;
    std::uint8_t type;
    const char* name;
    const char* source;
  };
  // What goes where depends on the tag. A link keeps its title as the name and its address, with
  // "%20" and "&amp;" decoded, as the source; a bookmark keeps its name and puts the title in the
  // source. The merge field's name loses its quotation marks, while the link's title keeps the one
  // it has.
  for (const Pair& p : std::vector<Pair>{{0, qzobjHyperlink, "\"T<", "a b&c.html"},
                                         {4, qzobjBookmark, "m&n", "t"},
                                         {8, qzobjSPANStyle, "", "color:red"},
                                         {11, qzobjSPANStyle, "", ""},
                                         {14, qz::doc::qzobjMergeField, "f", "c&d"}}) {
    TQZTextObj* open = Object(par, p.at);
    ASSERT_NE(open, nullptr) << p.at;
    EXPECT_EQ(open->ObjType, p.type) << p.at;
    EXPECT_EQ(open->Name, p.name) << p.at;
    EXPECT_EQ(open->StoredSource(), p.source) << p.at;
    EXPECT_TRUE(open->IsOpeningTag()) << p.at;
    // Opening and closing object have to refer to the same pair, as the text between them is only
    // marked by its two ends.
    EXPECT_EQ(open->GetClosingObj(), Object(par, p.at + 2)) << p.at;
    EXPECT_NE(open->PairNumber, 0) << p.at;
  }
  // The closing object repeats the name of its opening one.
  EXPECT_EQ(Object(par, 2)->Name, "\"T<");
  EXPECT_EQ(Object(par, 8)->StyleName, "c");
  // The "style" attribute becomes attributes on the object itself, apart from the class, which is
  // only a style name. An "id" without a class gives a name made of the tag and the id, "span#i".
  ASSERT_NE(Object(par, 8)->OwnStyle, nullptr);
  EXPECT_TRUE(Object(par, 8)->OwnStyle->HasAttr(attr::CharColor));
  EXPECT_EQ(Object(par, 11)->StyleName, "span#i");

  // Spans can be left out, all or the empty ones.
  EXPECT_EQ(Text(Read("<span class=c>a</span><span>b</span>", "HTML-ignorespan,")), u"ab");
  // Empty means without attributes: the span with a class keeps its pair, and the bare one around
  // "b" leaves only its text.
  EXPECT_EQ(Text(Read("<span class=c>a</span><span>b</span>", "HTML-ignoreemptyspan,")), u"\x02" u"a\x03" u"b");
  EXPECT_EQ(Text(Read("<span class=c>a</span>b", "HTML-nospanobjects,")), u"ab");
}

TEST_F(HtmlTagsTest, EmptyElements) {
  const TParagraph* par = Read(
      "a<br>b<pagenr><pagecount><pageref name=p text=q/><textobj name=n source=s iparam=3>style</textobj>"
      "<tab clear left=720 right=1440 decimal=2880>c");
  // The break is a character of the same paragraph. The four fields are single anchors at 3 to 6,
  // without a closing partner, and the tab stands at 7.
  ASSERT_EQ(Text(par), u"a\nb\x01\x01\x01\x01\tc");
  EXPECT_EQ(Object(par, 3)->Name, "PAGE");
  EXPECT_EQ(Object(par, 4)->Name, "NUMPAGES");
  EXPECT_EQ(Object(par, 5)->ObjType, qz::doc::qzobjReference);
  EXPECT_EQ(Object(par, 5)->StoredSource(), "q");
  TQZTextObj* textObject = Object(par, 6);
  EXPECT_EQ(textObject->ObjType, qz::doc::qzobjTextObject);
  EXPECT_EQ(textObject->Name, "n");
  EXPECT_EQ(textObject->IParam, 3);
  EXPECT_EQ(textObject->Params(), "style");  // its text is not the document's
  // One stop each for "left", "right" and "decimal"; the same tag also put the tab character into
  // the text.
  EXPECT_EQ(par->TabCount(), 3);

  // Rules: width in pixels or of the text area, height from "size" or pixels.
  struct Rule {
    const char* html;
    // 0 stands for a value the tag did not give.
    std::int32_t width, height;
  };
  // The reader's pages have 360-twip margins: 12240 - 720 = 11520 twips between them.
  for (const Rule& r : std::vector<Rule>{{"<hr width=50%>", 5760, 0},
                                         {"<hr width=96 size=2>", 1440, 40},
                                         {"<hr height=3>", 0, 45}}) {
    // Half of the 11520 twips between the margins is 5760. A pixel is 15 twips, so a width of 96
    // gives 1440 and a height of 3 gives 45, but "size" counts 20 for each unit, so 2 gives 40.
    const TParagraph* first = Read(std::string("text") + r.html);
    // The rule does not join the text before it; it starts the next paragraph.
    const TParagraph* rule = first->NextSibling;
    ASSERT_NE(rule, nullptr) << r.html;
    ASSERT_EQ(Text(rule), u"\x01") << r.html;
    EXPECT_EQ(Object(rule, 0)->ObjType, qzobjHorizontalLine);
    EXPECT_EQ(Object(rule, 0)->Width, r.width) << r.html;
    EXPECT_EQ(Object(rule, 0)->Height, r.height) << r.html;
  }
}

// A text box's text goes to a block of its own; "code" is a child paragraph of its kind.
TEST_F(HtmlTagsTest, TextBoxesAndCode) {
  const TParagraph* first = Read("before<textbox name=box range=qzraNamed>in the box</textbox>after<code>c</code>");
  qz::doc::TQZRTFDataBlock* box = document.FindBlockByName("box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetKind(), qz::doc::qzIsOwnerSelected);
  ASSERT_NE(box->FirstPar, nullptr);
  EXPECT_EQ(Text(box->FirstPar), u"in the box");
  // The box's text must be in its own block only, and the text around the box closes up into one
  // paragraph, "beforeafter".
  EXPECT_EQ(Find(first, u"in the box"), nullptr);
  EXPECT_EQ(Text(first), u"beforeafter");
  // The code hangs below the open paragraph as its child, so a walk along the siblings alone would
  // miss it.
  ASSERT_NE(first->FirstChild, nullptr);
  EXPECT_EQ(first->FirstChild->ParType, ptCode);
  EXPECT_EQ(Text(first->FirstChild), u"c");
}

// ---------------------------------------------------------------- tables

TEST_F(HtmlTagsTest, ColumnAndRowSpansMakeMergedCells) {
  const TParagraph* table = FirstTable(Read(
      "<table><tr><td colspan=3>wide</td></tr>"
      "<tr><td rowspan=2>tall</td><td>b</td><td>c</td></tr>"
      "<tr><td>d</td><td>e</td></tr></table>after"));
  ASSERT_NE(table, nullptr);
  const std::vector<const TParagraph*> rows = Children(table);
  ASSERT_EQ(rows.size(), 3u);
  struct Cell {
    std::u16string text;
    bool horz, vert;
  };
  // Spans are filled with empty cells marked as merged, so each row has three. The "colspan=3"
  // gives "wide" and two cells merged across. The "rowspan=2" puts a cell merged downwards at the
  // front of the third row, which moves "d" to the second column.
  const std::vector<std::vector<Cell>> expected = {
      {{u"wide", false, false}, {u"", true, false}, {u"", true, false}},
      {{u"tall", false, false}, {u"b", false, false}, {u"c", false, false}},
      {{u"", false, true}, {u"d", false, false}, {u"e", false, false}},
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_TRUE(rows[r]->IsRow());
    const std::vector<const TParagraph*> cells = Children(rows[r]);
    // Must stop the test on a mismatch, as the loop below indexes the expected cells by the row's
    // real length.
    ASSERT_EQ(cells.size(), expected[r].size()) << r;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      EXPECT_TRUE(cells[c]->IsCell()) << r << c;
      EXPECT_EQ(Text(cells[c]), expected[r][c].text) << r << c;
      EXPECT_EQ(cells[c]->HasState(parstate::HorzMerged), expected[r][c].horz) << r << c;
      EXPECT_EQ(cells[c]->HasState(parstate::VertMerged), expected[r][c].vert) << r << c;
    }
  }
  EXPECT_EQ(Text(table->NextSibling), u"after");
  // Spans that fit together are no repair, so nothing may be reported.
  EXPECT_TRUE(traces.empty());
}

TEST_F(HtmlTagsTest, SpansPastTheCountedColumnsAreIgnored) {
  // A huge span ends at the 100th column; row spans of cells beyond it are not counted.
  std::string html = "<table><tr><td colspan=2000000000>a</td></tr><tr>";
  // The second row has 150 cells that each ask to reach into the third, 50 more than are counted.
  for (int i = 0; i < 150; ++i) html += "<td rowspan=2>x</td>";
  html += "</tr><tr><td>last</td></tr></table>";
  const TParagraph* table = FirstTable(Read(html));
  ASSERT_NE(table, nullptr);
  const std::vector<const TParagraph*> rows = Children(table);
  ASSERT_EQ(rows.size(), 3u);
  // The cell itself and 99 merged ones, whatever larger number the tag asks for.
  EXPECT_EQ(Children(rows[0]).size(), 100u);
  EXPECT_EQ(Children(rows[1]).size(), 150u);
  const std::vector<const TParagraph*> last = Children(rows[2]);
  // 100 cells continue the counted row spans and the row's own cell follows at index 100; the
  // spans of the other 50 cells leave nothing here.
  ASSERT_EQ(last.size(), 101u);
  EXPECT_TRUE(last[99]->HasState(parstate::VertMerged));
  EXPECT_EQ(Text(last[100]), u"last");
}

TEST_F(HtmlTagsTest, NestedTablesAndRepairs) {
  // After a nested table the cell's text goes on below it; the empty paragraph before "</td>"
  // goes.
  const TParagraph* outer = FirstTable(Read(
      "<table><tr><td>a<table><tr><td>x</td></tr></table>b</td>"
      "<td><table><tr><td>y</td></tr></table></td></tr></table>"));
  ASSERT_NE(outer, nullptr);
  const std::vector<const TParagraph*> cells = Children(outer->FirstChild);
  ASSERT_EQ(cells.size(), 2u);
  const std::vector<const TParagraph*> first = Children(cells[0]);
  // "a" is the cell's own text, so its children are only the nested table and the paragraph "b"
  // below it.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(Text(cells[0]), u"a");
  EXPECT_TRUE(first[0]->IsTable());
  EXPECT_EQ(Text(first[0]->FirstChild->FirstChild), u"x");
  EXPECT_EQ(Text(first[1]), u"b");
  const std::vector<const TParagraph*> second = Children(cells[1]);
  // Here the table is the last thing in the cell, and no empty paragraph may be left after it.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(second[0]->IsTable());

  struct Repair {
    const char* html;
    const char* trace;  // "" for none
  };
  for (const Repair& r : std::vector<Repair>{
           {"<table><td>x</td></table>", "</tr> is missing"},  // an implicit row, never closed
           {"<table><tr><td>x</table>", ""},  // the open elements close in order
       }) {
    // Messages of the case before, or of the nested tables above, would otherwise be taken for
    // this one's.
    traces.clear();
    const TParagraph* table = FirstTable(Read(r.html));
    ASSERT_NE(table, nullptr) << r.html;
    ASSERT_NE(table->FirstChild, nullptr) << r.html;
    EXPECT_TRUE(table->FirstChild->IsRow()) << r.html;
    EXPECT_EQ(Text(table->FirstChild->FirstChild), u"x") << r.html;
    if (*r.trace == 0)
      EXPECT_TRUE(traces.empty()) << r.html << (traces.empty() ? "" : traces[0]);
    else
      EXPECT_NE(std::find(traces.begin(), traces.end(), r.trace), traces.end()) << r.html;
  }

  // A rule in a cell stays in the cell.
  const TParagraph* ruled = FirstTable(Read("<table><tr><td>a<hr>b</td></tr></table>"));
  ASSERT_NE(ruled, nullptr);
  ASSERT_EQ(Children(ruled->FirstChild).size(), 1u);
  // "a" is the cell's own text; the rule and "b" share a child paragraph below it. The literal is
  // split because "b" would otherwise be read as part of the hexadecimal escape.
  EXPECT_EQ(Text(ruled->FirstChild->FirstChild->FirstChild), u"\x01" u"b");

  // A table with no rows is an ordinary paragraph.
  const TParagraph* par = Read("<table></table>text");
  EXPECT_EQ(par->ParType, ptDiv);
  EXPECT_EQ(FirstTable(par), nullptr);
}

TEST_F(HtmlTagsTest, TableWidthsBordersAndSpacing) {
  const TParagraph* table = FirstTable(Read(
      "<table border=1 width=50% cellspacing=2 cellpadding=3 align=center bgcolor=red>"
      "<tr><td width=96>a</td><td width=\"25%\">b</td></tr><tr><td>c</td><td>d</td></tr></table>"));
  ASSERT_NE(table, nullptr);
  // Percentages are kept in hundredths, so 50% is 5000.
  EXPECT_EQ(table->GetAttrDef(attr::BoxWidth_PC, 0), 5000);
  EXPECT_EQ(table->GetAttrDef(attr::HTMLSyntax, 0) & 8, 8);
  // The pixel values become twips at 15 each: the border's 1 gives 15, the spacing's 2 gives 30
  // and the padding's 3 gives 45.
  EXPECT_EQ(table->GetAttrDef(attr::BorderWidth, 0), 15);
  EXPECT_EQ(table->GetAttrDef(attr::paresE, 0), 30);
  EXPECT_EQ(table->GetAttrDef(attr::paresD, 0), 45);
  EXPECT_EQ(table->GetAttrDef(attr::PaddingAll, 0), 45);
  EXPECT_EQ(table->GetAttrDef(attr::Box_Align, 0), 8);
  // The tag's "align" places the table itself; as a paragraph alignment it would centre the text
  // in the cells as well.
  EXPECT_FALSE(table->HasAttr(attr::Alignment));
  EXPECT_EQ(table->GetAttrDef(attr::ShadingValue, 0), 100);
  const TParagraph* row1 = table->FirstChild;
  const TParagraph* row2 = row1->NextSibling;
  // The border is set on the table tag alone, yet the cells of both rows have to carry it.
  for (const TParagraph* row : {row1, row2})
    for (const TParagraph* cell : Children(row)) {
      EXPECT_EQ(cell->GetAttrDef(attr::BorderFlags, 0), 15);
      EXPECT_EQ(cell->GetAttrDef(attr::VertAlignment, -1), 1);
    }
  EXPECT_EQ(row1->FirstChild->GetAttrDef(attr::COLWIDTH, 0), 1440);
  EXPECT_EQ(row1->FirstChild->NextSibling->GetAttrDef(attr::COLWIDTH_PC, 0), 2500);
  // The second row gives no widths, so its cells take those of the first: 96 pixels, 1440 twips.
  EXPECT_EQ(row2->FirstChild->GetAttrDef(attr::COLWIDTH, 0), 1440);  // from the cell above

  // A style width replaces the attribute's and clears its syntax bit.
  table = FirstTable(Read("<table width=50% style=\"width: 80%\"><tr><td>a</td></tr></table>"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetAttrDef(attr::BoxWidth_PC, 0), 8000);
  EXPECT_EQ(table->GetAttrDef(attr::HTMLSyntax, 0) & 8, 0);
  table = FirstTable(Read("<table width=50% style=\"width: 2in\"><tr><td>a</td></tr></table>"));
  EXPECT_EQ(table->GetAttrDef(attr::BoxWidth, 0), 2880);
  // Only one kind of width may remain. An absolute one from the style has to remove the percentage
  // the attribute had set.
  EXPECT_FALSE(table->HasAttr(attr::BoxWidth_PC));
}

// ---------------------------------------------------------------- images

TEST_F(HtmlTagsTest, DataUriImagesTakeTheirNaturalSize) {
  const TParagraph* par = Read(std::string("<img alt=red src=\"") + kDataUriPng + "\">");
  ASSERT_EQ(Text(par), u"\x01");
  TQZTextObj* image = Object(par, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->ObjType, qzobjImage);
  EXPECT_EQ(image->Name, "red");
  // The data is in the picture object, so the long URI is not kept as a source.
  EXPECT_EQ(image->StoredSource(), "");
  // The cast succeeds only if the data was decoded into a picture, which needs the classes
  // registered in the constructor.
  const auto* picture = dynamic_cast<const qz::doc::TQZObject*>(image->GetObjRef());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(image->Width, picture->GetNaturalWidth());
  EXPECT_EQ(image->Height, picture->GetNaturalHeight());
  EXPECT_GT(image->Width, image->Height);  // 6 by 4 pixels
  // The bit is set here, where the tag gives no size, and is clear in the cases below that give a
  // usable width.
  EXPECT_NE(image->Mode & 2097152u, 0u);

  struct Size {
    std::string html;
    std::int32_t width, height;
    std::uint32_t mode;  // bits beyond those of a plain image
  };
  const std::string src = std::string(" src=\"") + kDataUriPng + "\"";
  // The first case leaves 12240 - 2 * 1440 = 9360 twips between the margins, half of which is
  // 4680; its height of 48 pixels is 720. A width of 0% is not used and gives 180, as does an
  // image without a source. The natural heights are taken from the first picture while the list is
  // built, before the loop reads again.
  for (const Size& s : std::vector<Size>{
           // 50% of a 12240-twip page with 1-inch margins
           {"<page style=\"margin-left:1in;margin-right:1in\"><img width=50% height=48" + src + ">", 4680, 720, 0},
           {"<img width=0% align=right" + src + ">", 180, picture->GetNaturalHeight(), 64 | 1024 | 2097152},
           {"<img style=\"width:1in\" align=center" + src + ">", 1440, picture->GetNaturalHeight(), 64 | 2048},
           {"<img>", 180, 180, 2097152},
       }) {
    const TParagraph* line = Read(s.html);
    // The image is the last character of the line in each case.
    TQZTextObj* sized = Object(line, line->CharCount - 1);
    ASSERT_NE(sized, nullptr) << s.html;
    EXPECT_EQ(sized->Width, s.width) << s.html;
    EXPECT_EQ(sized->Height, s.height) << s.html;
    // Only these four bits are compared; the others may differ from case to case.
    EXPECT_EQ(sized->Mode & (64u | 1024u | 2048u | 2097152u), s.mode) << s.html;
  }
  EXPECT_EQ(Text(Read(std::string("<img") + src + ">", "HTML-noimages,")), u"");
}

// Pictures come from inside the document's folder, from data URIs or through a handler; a paste
// fetches nothing its text names.
TEST_F(HtmlTagsTest, ImagesLoadOnlyFromInsideTheDocumentsFolder) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "pagewell_html_images";
  // Does not fail when an earlier run left the folder behind, and the files below are simply
  // written again.
  std::filesystem::create_directories(root / "doc");
  const std::string png = FixtureBytes("lo_structures.png");
  // A missing fixture reads as an empty string. Stopping here keeps that from looking like a
  // picture the reader refused.
  ASSERT_FALSE(png.empty());
  // Each stream is a temporary that closes at the end of the statement, so the files are complete
  // before the reader opens them.
  for (const auto& file : {root / "doc" / "in.png", root / "out.png"}) std::ofstream(file, std::ios::binary) << png;
  document.BasePath = (root / "doc").string() + "/";

  struct Case {
    std::string source;
    const char* options;
    bool loaded;
  };
  // "out.png" really exists next to the folder, so the cases that name it fail because of where it
  // is, not because nothing is there. The same "in.png" that loads in a normal read must not load
  // in a paste.
  for (const Case& c : std::vector<Case>{
           {"in.png", "", true},
           {"../out.png", "", false},
           {(root / "out.png").string(), "", false},
           {"file://" + (root / "out.png").string(), "", false},
           {"in.png", "HTML-clipboardoperation,", false},
           {"http://127.0.0.1:9/in.png", "", false},
       }) {
    const TParagraph* par = Read("<img src=\"" + c.source + "\">", c.options);
    TQZTextObj* image = Object(par, 0);
    ASSERT_NE(image, nullptr) << c.source;
    // The image object is made either way; only its picture is missing when the source was not
    // loaded.
    EXPECT_EQ(image->GetObjRef() != nullptr, c.loaded) << c.source << c.options;
    EXPECT_EQ(image->StoredSource(), c.source) << c.source;  // the name stays for a later save
  }

  // A handler may give what the folder does not.
  int asked = 0;
  // Counts its calls, so the checks below can tell "not asked" from "asked and refused".
  document.OnRequestHTTPImage = [&](auto*, auto*, const AnsiString&, const AnsiString& url, auto*, bool& ok) {
    ++asked;
    ok = url == "handled.png";
  };
  Read("<img src=handled.png>");
  EXPECT_EQ(asked, 1);
  Read("<img src=handled.png>", "HTML-clipboardoperation,");
  // Still 1: in a paste the handler is not even called.
  EXPECT_EQ(asked, 1);
  std::filesystem::remove_all(root);
}

// ---------------------------------------------------------------- style sheets and pages

TEST_F(HtmlTagsTest, StyleSheetsMakeNamedStylesAndTheBodyDefault) {
  const TParagraph* first = Read(
      "<html><head><style>body { font-size: 12pt } h1.intro { color: blue } ..note { margin-left: 1in }"
      " table { margin-left: 2in }</style></head>"
      "<body><h1 class=intro>Title</h1><p class=note>Note</p><p>Plain</p></body></html>");
  double points = 0;
  // The rule for "body" goes to the document's default attributes and not to the paragraphs one by
  // one.
  ASSERT_TRUE(document.DefaultAttr->GetFontSize(points));
  EXPECT_EQ(points, 12);
  TQZRTFStyleCollection& styles = props.Styles();
  // A rule with a class becomes a style named by its selector, and the doubled dot of "..note" is
  // reduced to one. The rule for "table" makes no named style.
  TQZRTFStyleElement* intro = styles.FindByName("h1.intro");
  TQZRTFStyleElement* note = styles.FindByName(".note");
  ASSERT_NE(intro, nullptr);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(styles.FindByName("table"), nullptr);
  EXPECT_EQ(note->TextStyle().GetAttrDef(attr::IndentLeft, 0), 1440);
  // The paragraph refers to the style by its id and does not copy the rule's values under a name
  // of its own.
  EXPECT_EQ(Find(first, u"Title")->GetStyleID(), intro->ID());
  EXPECT_EQ(Find(first, u"Note")->GetStyleID(), note->ID());
  // A tag no style names takes the document's default for it.
  EXPECT_EQ(Find(first, u"Plain")->GetAttrDef(attr::SpaceAfter, 0), 150);

  // Inserting into a document leaves its defaults alone.
  TParagraph caret(body);
  // Built by hand because the caret must be set between making the reader and parsing, which Read
  // has no place for.
  reader = std::make_unique<TQZHTMLReader>(&document);
  reader->CaretPar = &caret;
  ByteStream in("<style>body { font-size: 20pt }</style>x");
  reader->Parse(in);
  ASSERT_TRUE(document.DefaultAttr->GetFontSize(points));
  // Still the 12 points of the first read, not the 20 of the inserted text.
  EXPECT_EQ(points, 12);
}

TEST_F(HtmlTagsTest, LinkedStyleSheetsLoadOnlyFromInsideTheDocumentsFolder) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "pagewell_html_sheets";
  std::filesystem::create_directories(root / "doc");
  std::ofstream(root / "doc" / "in.css") << ".inside { margin-left: 1in }";
  std::ofstream(root / "out.css") << ".outside { margin-left: 1in }";
  document.BasePath = (root / "doc").string() + "/";
  // Both links are valid, "rel" being matched in either case, and both files exist; only the
  // second one's place outside the folder keeps it from loading.
  Read("<link rel=stylesheet href=in.css><link rel=StyleSheet href=\"../out.css\">x");
  EXPECT_NE(props.Styles().FindByName(".inside"), nullptr);
  EXPECT_EQ(props.Styles().FindByName(".outside"), nullptr);
  // The styles belong to the document and outlive the reader. Without this, ".inside" from the
  // first read would still be found after the second.
  props.Styles().ClearAll();
  Read("<link rel=stylesheet href=in.css>x", "HTML-clipboardoperation,");
  EXPECT_EQ(props.Styles().FindByName(".inside"), nullptr);
  std::filesystem::remove_all(root);
}

TEST_F(HtmlTagsTest, PageAndSectionElements) {
  const TParagraph* first = Read(
      "<page style=\"page-rotate: yes; margin-top: 0.5in\">one"
      "<section style=\"margin-left: 1in; width: 8in\"/>two");
  const TTextHeader& header = document.PageHeader();
  EXPECT_TRUE(header.GetLandscape());
  // Half an inch, 720 twips, set by the page element on the document's own header.
  EXPECT_EQ(header.GetTopMargin(), 720);
  const TParagraph* two = Find(first, u"two");
  ASSERT_NE(two, nullptr);
  EXPECT_TRUE(two->HasState(parstate::NewSection));
  EXPECT_TRUE(two->HasPageBreak());
  // The section's settings are kept apart from the paragraph, which only carries their id.
  TQZRTFSectionProps* section = document.GetSectionProps(two->SectionID);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->SectionId, two->SectionID);
  EXPECT_EQ(section->GetLeftMargin(), 1440);
  EXPECT_EQ(section->Select() & 3, 3);
  EXPECT_EQ(header.GetLeftMargin(), 360);  // the document's own page keeps its margin
}

// ---------------------------------------------------------------- office exports

TEST_F(HtmlTagsTest, OfficeExportsWithListsTablesImagesAndLinks) {
  // The HTML export names its picture by a relative path, which is looked up from here.
  document.BasePath = PAGEWELL_SOURCE_DIR "/tests/richtext/formats/data/";
  for (const char* name : {"lo_structures.html", "lo_structures.xhtml"}) {
    // Adds the document's name to each failure, as both go through the same checks.
    SCOPED_TRACE(name);
    const TParagraph* first = Read(FixtureBytes(name));
    const bool xhtml = std::string(name).ends_with("xhtml");

    if (!xhtml) {  // the XHTML export writes its lists as paragraphs
      const TParagraph* outer = Find(first, u"Outer one");
      const TParagraph* inner = Find(first, u"Inner one");
      ASSERT_NE(outer, nullptr);
      ASSERT_NE(inner, nullptr);
      EXPECT_EQ(outer->GetAttrDef(attr::IndentLeft, 0), 360);
      // One list step more than the outer item, 2 * 360.
      EXPECT_EQ(inner->GetAttrDef(attr::IndentLeft, 0), 720);
      EXPECT_GT(inner->GetAttrDef(attr::NumberStyle, 0), 0);
    }

    const TParagraph* wide = Find(first, u"Wide");
    ASSERT_NE(wide, nullptr);
    const TParagraph* table = wide->ParentTable();
    ASSERT_NE(table, nullptr);
    // "Wide" must belong to the outer table itself, not to one nested in a cell.
    EXPECT_EQ(table->Parent, nullptr);
    const std::vector<const TParagraph*> rows = Children(table);
    ASSERT_EQ(rows.size(), 3u);
    std::vector<const TParagraph*> cells = Children(rows[0]);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_TRUE(cells[1]->HasState(parstate::HorzMerged));
    EXPECT_TRUE(cells[2]->HasState(parstate::HorzMerged));
    // From here on the list holds the third row; the checks of the nested table below depend on
    // that.
    cells = Children(rows[2]);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_TRUE(cells[0]->HasState(parstate::VertMerged));
    const TParagraph* x = Find(first, u"x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->ParentTable()->Parent, cells[2]);  // the nested table
    EXPECT_EQ(Find(first, u"after inner")->Parent, cells[2]);

    // Find leaves out the anchors of the link and the mark, so the sentence matches as one piece.
    const TParagraph* see = Find(first, u"See the site and a mark.");
    ASSERT_NE(see, nullptr);
    bool link = false, bookmark = false;
    for (int i = 0; i < see->CharCount; ++i) {
      const TQZTextObj* object = Object(see, i);
      // Ordinary characters give null and are passed over, and of each pair only the opening half
      // is looked at.
      if (object == nullptr || !object->IsOpeningTag()) continue;
      if (object->ObjType == qzobjHyperlink) {
        link = true;
        EXPECT_EQ(object->StoredSource(), "https://example.com/a b?x=1&y=2");
      }
      // In the XHTML the mark may also arrive as an object styled by its tag and id, "a#mark", so
      // that form is accepted there. Only the HTML export has to have one.
      bookmark |= object->ObjType == qzobjBookmark || (xhtml && object->StyleName == "a#mark");
    }
    EXPECT_TRUE(link);
    EXPECT_TRUE(bookmark || xhtml);

    // The picture: beside the HTML file, or inside the XHTML as a data URI.
    const TParagraph* picture = nullptr;
    // Once a picture is found the inner loop's condition stops it for all later paragraphs, so the
    // first one is kept.
    for (const TParagraph* par : All(first))
      for (int i = 0; i < par->CharCount && picture == nullptr; ++i)
        if (const TQZTextObj* object = Object(par, i); object != nullptr && object->ObjType == qzobjImage)
          picture = par;
    ASSERT_NE(picture, nullptr);
    // With several images in the paragraph the last one decides, as each overwrites the result.
    bool loaded = false;
    for (int i = 0; i < picture->CharCount; ++i)
      if (const TQZTextObj* object = Object(picture, i); object != nullptr && object->ObjType == qzobjImage)
        loaded = object->GetObjRef() != nullptr && object->Width > 0;
    EXPECT_TRUE(loaded);

    if (!xhtml) {
      const TParagraph* formatted = Find(first, u"Picture:  bold big italic.");  // the image between
      ASSERT_NE(formatted, nullptr);
      const std::u16string text = Text(formatted);
      // Searched in the full text with its anchors, because the attributes are looked up by that
      // position. The text Find compares is shorter by one for each object.
      const int bold = static_cast<int>(text.find(u"bold"));
      const int big = static_cast<int>(text.find(u"big"));
      EXPECT_NE(Chars(formatted, bold).Get(attr::CharStyleON) & 1, 0);
      // 18 points, in hundredths.
      EXPECT_EQ(FontSize(formatted, big), 1800);
      EXPECT_NE(Chars(formatted, big).Get(attr::CharStyleON) & 2, 0);
    }
  }
}

}  // namespace
}  // namespace qz::fmt::testing
