// RTF written by another word processor (tests/richtext/formats/data), loaded the way the
// editor loads a file: through the document's load with the format chosen by the header. Each
// fact below is what the document those files were made from says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "richtext/document/environment.h"
#include "richtext/document/text_obj.h"
#include "richtext/formats/format_registry.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_variables.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/formats/fixture_bytes.h"
#include "tests/richtext/formats/rtf_read.h"

namespace qz::fmt::testing {
namespace {

namespace attr = qz::attr;

class RtfFixtureTest : public RtfFormatsTest {
 protected:
  void Load(const char* name) {
    const std::string bytes = FixtureBytes(name);
    ASSERT_FALSE(bytes.empty()) << name;
    ByteStream in(bytes);
    ASSERT_TRUE(document.Load(in, false, "AUTO"));
    block = document.FindBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "", 0);
    ASSERT_NE(block, nullptr);
  }
  // The value the paragraph shows: its own or its style's.
  int ParValue(int n, int id) {
    std::int32_t value = -1;
    TParagraph* par = Par(n);
    return par != nullptr && par->GetAttrInherited(id, value) ? value : -1;
  }
  int Colour(std::uint32_t rgb) { return props.ColorToIndex(rgb); }
};

TEST_F(RtfFixtureTest, TextCharactersAndParagraphs) {
  Load("formatting.rtf");
  EXPECT_EQ(BodyText(),
            u"Heading One|Centered paragraph.|Right aligned.|Indented and justified text that runs on.|"
            u"Bold italic underlined struck x2 H2O|Red blue on yellow|Mono ten Big|Spaced one and a half.|"
            u"Caf\u00E9 \u20AC 5 \u2013 \u0436 \u4E2D");

  // The heading: bold 24 point Liberation Serif, kept with the next paragraph.
  EXPECT_EQ(ShownCharValue(Par(0), 0, attr::CharStyleON) & (1 << qz::afsBold), 1 << qz::afsBold);
  EXPECT_EQ(ShownCharValue(Par(0), 0, attr::CharFontSize), 2400);
  EXPECT_EQ(ShownCharValue(Par(0), 0, attr::CharFont), props.GetFontNr("Liberation Serif"));
  EXPECT_EQ(ParValue(0, attr::SpaceBefore), 240);
  EXPECT_EQ(ParValue(0, attr::SpaceAfter), 120);
  EXPECT_EQ(ParValue(0, attr::ParKeepN), 1);
  EXPECT_EQ(ParValue(0, attr::Alignment), -1);

  // Alignment, indents and spacing.
  EXPECT_EQ(ParValue(1, attr::Alignment), 1);
  EXPECT_EQ(ParValue(1, attr::LineHeight), 115);
  EXPECT_EQ(ParValue(1, attr::SpaceAfter), 140);
  EXPECT_EQ(ParValue(2, attr::Alignment), 2);
  EXPECT_EQ(ParValue(3, attr::Alignment), 3);
  EXPECT_EQ(ParValue(3, attr::IndentLeft), 1440);
  EXPECT_EQ(ParValue(3, attr::IndentRight), 720);
  EXPECT_EQ(ParValue(3, attr::IndentFirst), -360);
  EXPECT_EQ(ParValue(7, attr::LineHeight), 150);
  EXPECT_EQ(ParValue(7, attr::SpaceBefore), 240);
  EXPECT_EQ(ParValue(7, attr::SpaceAfter), 120);

  // Character formatting run by run: "Bold italic underlined struck x2 H2O".
  TParagraph* runs = Par(4);
  const auto on = [&](int position) { return CharValue(runs, position, attr::CharStyleON); };
  EXPECT_EQ(on(0), 1 << qz::afsBold);
  EXPECT_EQ(on(4), -1);  // the blank between runs
  EXPECT_EQ(on(5), 1 << qz::afsItalic);
  EXPECT_EQ(on(12), 1 << qz::afsUnderline);
  EXPECT_EQ(on(23), 1 << qz::afsStrikeOut);
  EXPECT_EQ(CharValue(runs, 31, attr::CharLevel), 8);            // x², up 4 points
  EXPECT_EQ(CharValue(runs, 34, attr::CharLevel), 32768 + 2);    // H₂O, down 1 point
  EXPECT_EQ(CharValue(runs, 35, attr::CharLevel), -1);

  // Colours, fonts and sizes.
  EXPECT_EQ(CharValue(Par(5), 0, attr::CharColor), Colour(0x0000FF));
  EXPECT_EQ(CharValue(Par(5), 4, attr::CharColor), Colour(0xFF0000));
  EXPECT_EQ(CharValue(Par(6), 0, attr::CharFont), props.GetFontNr("Liberation Mono"));
  EXPECT_EQ(CharValue(Par(6), 0, attr::CharFontSize), 1000);
  EXPECT_EQ(CharValue(Par(6), 9, attr::CharFontSize), 1800);
  EXPECT_EQ(ShownCharValue(Par(6), 9, attr::CharFont), props.GetFontNr("Liberation Serif"));

  qz::TTextHeader& header = document.PageHeader();
  EXPECT_EQ(header.GetPageWidth(), 11906);
  EXPECT_EQ(header.GetPageHeight(), 16838);
  EXPECT_EQ(header.GetLeftMargin(), 1134);
  EXPECT_EQ(header.GetRightMargin(), 567);
  EXPECT_EQ(header.GetTopMargin(), 567);
  EXPECT_EQ(header.GetBottomMargin(), 567);
  EXPECT_EQ(header.GetDefaultTabstop(), 709);
}

TEST_F(RtfFixtureTest, TabsBordersSpacingAndPage) {
  Load("layout.rtf");
  EXPECT_EQ(BodyText(),
            u"Name\tCentre\tRight\t12.50|Boxed and shaded.|Double bottom rule.|"
            u"Exact line height on a new page.|Wide small caps narrow||After the table.");
  // The table of two rows of two cells, as wide as the text between the margins.
  EXPECT_EQ(RtfReadTest::Tree(Par(5)->FirstChild), "R[C(a1)|C(b1)]|R[C(a2)|C(b2)]");
  EXPECT_TRUE(Par(5)->IsTable());
  EXPECT_EQ(Par(5)->GetAttrDef(attr::BoxWidth, -1), 12600);
  EXPECT_EQ(Par(5)->FirstChild->FirstChild->GetAttrDef(attr::COLWIDTH, -1), 6300);

  TParagraph* tabs = Par(0);
  ASSERT_EQ(tabs->TabCount(), 4);
  struct Tab {
    int position, kind, fill;
  };
  for (const Tab& tab : {Tab{1440, qz::tkLeft, 0}, Tab{4320, qz::tkCenter, 0}, Tab{7200, qz::tkRight, 1},
                         Tab{8640, qz::tkDecimal, 0}}) {
    const int index = tabs->FindTab(tab.position);
    ASSERT_GE(index, 0) << tab.position;
    int position = 0, colour = 0, fill = 0, kind = 0;
    tabs->GetTab(index, position, colour, fill, kind);
    EXPECT_EQ(kind, tab.kind) << tab.position;
    EXPECT_EQ(fill, tab.fill) << tab.position;
  }

  // A box of half a point, 0.05 inch from the text, on a grey ground.
  EXPECT_EQ(ParValue(1, attr::BorderFlags), 512);
  EXPECT_EQ(ParValue(1, attr::BorderWidth), 10);
  // Black after the table's first entry is the palette's own black, not the automatic colour.
  EXPECT_EQ(ParValue(1, attr::BorderColor), props.BlackIndex());
  EXPECT_EQ(props.GetPaletteColor(ParValue(1, attr::BorderColor)), 0u);
  EXPECT_EQ(ParValue(1, attr::PaddingAll), 72);
  EXPECT_EQ(ParValue(1, attr::BGColor), Colour(0xC0C0C0));
  // A red double rule below, the other sides explicitly without border.
  EXPECT_EQ(ParValue(2, attr::BorderFlags), 8);
  EXPECT_EQ(ParValue(2, attr::BorderTypeB), 4);
  EXPECT_EQ(ParValue(2, attr::BorderWidthB), 10);
  EXPECT_EQ(ParValue(2, attr::BorderColorB), Colour(0x0000FF));
  EXPECT_EQ(ParValue(2, attr::BorderTypeT), -1);
  // Exact line height of 0.3 inch, after a page break.
  EXPECT_EQ(ParValue(3, attr::SpaceBetween), -432);
  EXPECT_EQ(ParValue(3, attr::LineHeight), -1);
  EXPECT_TRUE(Par(3)->HasState(qz::parstate::PageBreak));
  EXPECT_FALSE(Par(4)->HasState(qz::parstate::PageBreak));
  // Letter spacing and capitals.
  EXPECT_EQ(CharValue(Par(4), 0, attr::CharSpacing), 29);
  EXPECT_EQ(CharValue(Par(4), 0, attr::CharStyleON), 1 << qz::afsSmallCaps);
  EXPECT_EQ(CharValue(Par(4), 16, attr::CharSpacing), 32768 + 14);
  EXPECT_EQ(CharValue(Par(4), 16, attr::CharStyleON), 1 << qz::afsUppercaseStyle);

  qz::TTextHeader& header = document.PageHeader();
  EXPECT_TRUE(header.GetLandscape());
  EXPECT_EQ(header.GetPageWidth(), 15840);
  EXPECT_EQ(header.GetPageHeight(), 12240);
  EXPECT_EQ(header.GetLeftMargin(), 1440);
  EXPECT_EQ(header.GetRightMargin(), 1800);
  EXPECT_EQ(header.GetTopMargin(), 720);
  EXPECT_EQ(header.GetBottomMargin(), 1080);
}

TEST_F(RtfFixtureTest, TheRtfReaderFollowsTheTextReaderInTheRegistry) {
  std::vector<std::string> readers;
  for (const auto* cls : environment.Readers()) readers.push_back(cls->ClassName());
  ASSERT_GE(readers.size(), 2u);
  EXPECT_EQ(readers[0], "TQZTextReader");
  EXPECT_EQ(readers[1], "TQZRTFReader");
  const auto* rtf = environment.Readers()[1];
  EXPECT_TRUE(rtf->AcceptsFormatName("rtf"));
  EXPECT_TRUE(rtf->AcceptsFormatName("DOC"));
  EXPECT_TRUE(rtf->RecognizesHeader("{\\rtf1\\ansi"));
  EXPECT_FALSE(rtf->RecognizesHeader("{\\RTF1"));

  // By name, the same bytes are RTF; without the header, AUTO takes them as plain text.
  ByteStream named("{\\rtf1 \\b x}");
  ASSERT_TRUE(document.Load(named, false, "RTF"));
  block = document.FindBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "", 0);
  EXPECT_EQ(BodyText(), u"x");
  // A document without any text loads as an empty one.
  ByteStream empty("{\\rtf1}");
  ASSERT_TRUE(document.Load(empty, false, "AUTO"));
  block = document.FindBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "", 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(BodyText(), u"");
  ByteStream plain(" {\\rtf1 x}");
  ASSERT_TRUE(document.Load(plain, false, "AUTO"));
  block = document.FindBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "", 0);
  EXPECT_EQ(BodyText(), u" {\\rtf1 x}");
}

// structure.rtf: the facts of structure.facts, which says what the source document holds.
TEST_F(RtfFixtureTest, StructureLoadsWithItsTablesFieldsNotesAndBlocks) {
  Load("structure.rtf");
  EXPECT_EQ(Tree(),
            "Intro with <+HYPERLINK>a link<-HYPERLINK> and <+mark1>marked words<-mark1>.|Noted#<> here.|"
            "First item|Sub item|Second item|Bullet|"
            "T[R[C(wide)|C(tall)]|R[C(a2)|C({T[R[C(x)|C(y)]]})|C()]]|Picture <> end.");
  const auto object = [this](int par, int n) -> qz::doc::TQZTextObj* {
    TParagraph* p = Par(par);
    for (int i = 0; p != nullptr && i < p->CharCount; ++i)
      if (qz::TQZTextObj* found = p->ObjectAt(i))
        if (n-- == 0) return dynamic_cast<qz::doc::TQZTextObj*>(found);
    return nullptr;
  };
  // The hyperlink and the bookmark around their words.
  ASSERT_NE(object(0, 0), nullptr);
  EXPECT_EQ(object(0, 0)->StoredSource(), "https://example.com/docs");
  EXPECT_EQ(object(0, 1)->PairNumber, object(0, 0)->PairNumber);
  EXPECT_EQ(object(0, 2)->ObjType, qz::qzobjBookmark);
  // The footnote after its mark, with its text.
  ASSERT_NE(object(1, 0), nullptr);
  EXPECT_EQ(object(1, 0)->ObjType, qz::doc::qzobjFootnote);
  EXPECT_EQ(object(1, 0)->StyleName, "#");
  EXPECT_NE(object(1, 0)->StoredSource().find("The note text."), AnsiString::npos);

  // The grid: 1, 2 and 1 inches; the first row's wide cell spans two columns, its tall cell
  // runs down into the second row; the nested table of two 0.75-inch columns.
  TParagraph* table = Par(6);
  ASSERT_TRUE(table->IsTable());
  EXPECT_EQ(table->GetAttrDef(attr::BoxWidth, -1), 5760);
  TParagraph* first = table->FirstChild;
  TParagraph* second = first->NextSibling;
  EXPECT_EQ(first->FirstChild->GetAttrDef(attr::COLWIDTH, -1), 4320);
  EXPECT_EQ(first->FirstChild->NextSibling->GetAttrDef(attr::COLWIDTH, -1), 1440);
  int widths[3] = {};
  int n = 0;
  for (TParagraph* cell = second->FirstChild; cell != nullptr && n < 3; cell = cell->NextSibling)
    widths[n++] = cell->GetAttrDef(attr::COLWIDTH, -1);
  EXPECT_EQ(widths[0], 1440);
  EXPECT_EQ(widths[1], 2880);
  EXPECT_EQ(widths[2], 1440);
  EXPECT_TRUE(second->LastChild()->HasState(qz::parstate::VertMerged));
  TParagraph* inner = second->FirstChild->NextSibling->FirstChild;
  ASSERT_TRUE(inner != nullptr && inner->IsTable());
  EXPECT_EQ(inner->GetAttrDef(attr::BoxWidth, -1), 2160);
  EXPECT_EQ(inner->FirstChild->FirstChild->GetAttrDef(attr::COLWIDTH, -1), 1080);

  // The numbered list, its second level, and the bullet list.
  const std::int32_t numbered = Par(2)->GetAttrDef(attr::NumberStyle, 0);
  EXPECT_NE(numbered, 0);
  EXPECT_EQ(Par(2)->GetAttrDef(attr::NumberLevel, -1), 1);
  EXPECT_EQ(Par(3)->GetAttrDef(attr::NumberStyle, 0), numbered);
  EXPECT_EQ(Par(3)->GetAttrDef(attr::NumberLevel, -1), 2);
  EXPECT_EQ(Par(4)->GetAttrDef(attr::NumberLevel, -1), 1);
  EXPECT_NE(Par(5)->GetAttrDef(attr::NumberStyle, 0), 0);
  EXPECT_NE(Par(5)->GetAttrDef(attr::NumberStyle, 0), numbered);

  // The picture of 4 x 3 pixels shown half an inch wide.
  ASSERT_NE(object(7, 0), nullptr);
  EXPECT_EQ(object(7, 0)->ObjType, qz::qzobjImage);
  EXPECT_NE(object(7, 0)->GetObjRef(), nullptr);
  EXPECT_EQ(object(7, 0)->Width, 720);
  EXPECT_EQ(object(7, 0)->Height, 540);

  // The running head and the footer with its page number.
  qz::doc::TQZRTFDataBlock* header = document.FindBlock(qz::doc::qzIsHeader, qz::doc::qzraOnAllPages, "", 0);
  qz::doc::TQZRTFDataBlock* footer = document.FindBlock(qz::doc::qzIsFooter, qz::doc::qzraOnAllPages, "", 0);
  ASSERT_NE(header, nullptr);
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(Tree(header->FirstPar), "Running head");
  EXPECT_EQ(Tree(footer->FirstPar), "Page <PAGE>");

  // The document's title, subject and author.
  EXPECT_EQ(document.Variables->GetText("Title"), "Structure sample");
  EXPECT_EQ(document.Variables->GetText("Subject"), "Tables and lists");
  EXPECT_EQ(document.Variables->GetText("Author"), "Fixture Maker");
}

}  // namespace
}  // namespace qz::fmt::testing
