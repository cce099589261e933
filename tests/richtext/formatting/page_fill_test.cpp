/*
 * Checks how the block layout distributes paragraphs over pages: keep rules, sections and page
 * numbers, hidden paragraphs, report bands, positioned images and failing runs. A test builds its
 * text with Add and Fillers in whole lines, sets options on the document, calls Reformat and
 * compares the pages, often through the compact string that Layout makes of them. Ten 200-high
 * lines fill a page, so expected breaks can be counted. Tests that loop over cases clear the body
 * first and set the options they vary again, because the document lives on from case to case.
 * Where Layout is used, the names are cleared as well.
 */
#include "richtext/formatting/page_fill.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "richtext/document/text_obj.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/formatting/layout_fixture.h"

namespace qz::fmt::testing {
namespace {

// Characters are the 100 x 200 boxes of the layout fixture: each layout below can be worked out
// by hand.
class PageFillTest : public FormattingTest {
 protected:
  PageFillTest() {
    InstallBlockLayout();
    document.ActiveEngine = &engine;
    PageSetup(6000, 4000, 1000);
  }
  // The layout's hooks and limits are set through free functions, not on the document, so they
  // would outlast the fixture and reach the next test. The limits matter because one test lowers
  // the page limit.
  ~PageFillTest() override {
    doc::SetBlockReformat(nullptr);
    SetSpecialTextMeasure(nullptr);
    doc::SetPageRecordSource(nullptr);
    LayoutLimits() = TQZLayoutLimits{};
  }

  // A paragraph of `lines` full lines (40 characters without a break candidate each).
  TParagraph* Add(const std::string& name, int lines, TParagraph* parent = nullptr) {
    // With no blank in the text a line ends only where it is full. Zero lines gives an empty
    // paragraph, which normally still takes one line on the page.
    const std::u16string text(static_cast<std::size_t>(40 * lines), u'a');
    TParagraph* par = parent != nullptr ? Child(parent, text) : Top(body, text);
    par->MarkChanged();
    names[par] = name;
    return par;
  }
  void Fillers(int count) {
    // Fillers share one name, so Layout shows neighbouring ones as a single run such as F8.
    for (int i = 0; i < count; ++i) Add("F", 1);
  }
  TQZVirtPage* Page(int n) { return dynamic_cast<TQZVirtPage*>(body->Pages().GetItem(n)); }

  // The page lines as runs of paragraph names with their line counts, pages apart by " | ":
  // "F8 T2 | T2 X1".
  std::string Layout() {
    // Every piece is added with a leading blank, which the return drops; an empty result is
    // returned as it is, because substr(1) would throw on it.
    std::string out;
    for (int p = 0; p < body->Pages().Count(); ++p) {
      TQZVirtPage* page = Page(p);
      if (p > 0) out += " |";
      // Starting afresh on every page makes a paragraph that continues there appear again with the
      // lines of that page only.
      std::string last;
      int count = 0;
      const auto flush = [&] {
        if (count > 0) out += " " + last + std::to_string(count);
      };
      TQZVirtPageLineInfo line;
      for (int i = 0; i < page->LineCount(); ++i) {
        page->GetLineInfo(i, line);
        // Paragraphs that did not come through Add, such as tables, show as a question mark.
        // Counting first keeps the lookup from adding an empty name.
        const std::string name = names.count(line.Par) != 0 ? names[line.Par] : "?";
        if (name != last) {
          flush();
          last = name;
          count = 0;
        }
        ++count;
      }
      flush();
    }
    return out.empty() ? out : out.substr(1);
  }

  BoxEngine engine;
  std::map<const TParagraph*, std::string> names;
};

// A kept paragraph moves only if that ends it on the very next page as first placed: 8 + 11 = 19
// lines end on the second page, so it moves and then breaks, while 8 + 15 = 23 reach a third page
// and it stays. In these options a widow is a first line left at the bottom, and an orphan a last
// line carried to the top. X shows where the following text continues after a move.
TEST_F(PageFillTest, KeepTogetherWidowsAndOrphansMoveTextOnce) {
  struct Case {
    const char* name;
    std::uint32_t options;
    int fillers;
    int lines;
    bool keep;
    const char* layout;
  } cases[] = {
      {"plain", 0, 8, 4, false, "F8 T2 | T2 X1"},
      {"kept together", 0, 8, 4, true, "F8 | T4 X1"},
      {"keep ignored", qzfIgnoreKeep, 8, 4, true, "F8 T2 | T2 X1"},
      {"kept, fits", 0, 2, 4, true, "F2 T4 X1"},
      {"kept, at the top of a page: not moved", 0, 0, 11, true, "T10 | T1 X1"},
      {"kept, longer than a page: moved once, then broken", 0, 8, 11, true, "F8 | T10 | T1 X1"},
      {"kept, ends two pages on: not moved", 0, 8, 15, true, "F8 T2 | T10 | T3 X1"},
      {"kept over three pages: not moved", 0, 8, 25, true, "F8 T2 | T10 | T10 | T3 X1"},
      {"first line alone", 0, 9, 5, false, "F9 T1 | T4 X1"},
      {"first line alone, widows avoided", qzfAvoidWidows, 9, 5, false, "F9 | T5 X1"},
      {"two first lines, widows avoided", qzfAvoidWidows, 8, 5, false, "F8 T2 | T3 X1"},
      {"last line alone", 0, 6, 5, false, "F6 T4 | T1 X1"},
      {"last line alone, orphans avoided", qzfAvoidOrphans, 6, 5, false, "F6 T3 | T2 X1"},
      {"two lines, orphans avoided", qzfAvoidOrphans, 9, 2, false, "F9 | T2 X1"},
      {"both rules, keep wins", qzfAvoidWidows | qzfAvoidOrphans, 6, 5, true, "F6 | T5 X1"},
  };
  for (const Case& c : cases) {
    body->Clear(true);
    names.clear();
    document.FormatOptions = c.options;
    Fillers(c.fillers);
    TParagraph* t = Add("T", c.lines);
    if (c.keep) t->SetAttr(attr::ParKeep, 1);
    Add("X", 1);
    body->Reformat(-1, -1);
    EXPECT_EQ(Layout(), c.layout) << c.name;
  }
}

// S1 F6 L1 leave two lines on page 1 and the kept paragraph needs five, so it moves to page 2.
// Counting it a second time there would make its number 3 instead of 2, and page 2 must come out
// as the second page of the section.
TEST_F(PageFillTest, AMovedParagraphKeepsItsNumberAndThePageNumbers) {
  document.FormatOptionsEx |= qzfNumberingControlledByStyles;
  TQZTextStyle* list = props.Styles().AddTextStyle("List", kQZAllUsers);
  list->SetAttr(attr::NumberMode, 1);
  Add("A", 1);
  TParagraph* section = Add("S", 1);
  // Bit 0x80 makes the displayed page numbers start at 1 with this section.
  section->NewSectionHere()->SetSelect(0x80);
  section->SetPageBreak(true);
  Fillers(6);
  TParagraph* first = Add("L", 1);
  first->SetBaseStyle(list);
  TParagraph* kept = Add("L", 4);
  kept->SetBaseStyle(list);
  kept->SetAttr(attr::ParKeep, 1);
  body->Reformat(-1, -1);
  EXPECT_EQ(Layout(), "A1 | S1 F6 L1 | L5");  // the number's indent costs a line
  EXPECT_EQ(first->NumberValue, 1);
  EXPECT_EQ(kept->NumberValue, 2);
  EXPECT_EQ(Page(1)->DisplayedNumber, 1);
  EXPECT_EQ(Page(2)->DisplayedNumber, 2);
  EXPECT_EQ(Page(2)->SectionPageNumber, 2);
}

TEST_F(PageFillTest, AMovedParagraphTakesItsImagesAlong) {
  Fillers(8);
  TParagraph* t = Add("T", 4);
  t->SetAttr(attr::ParKeep, 1);
  auto* obj = new doc::TQZTextObj();
  obj->SetObjType(qzobjImage);
  t->InsertObject(0, obj, 1, 0);
  obj->Width = obj->Height = 100;
  obj->SetPositionMode(1);
  body->Reformat(-1, -1);
  ASSERT_EQ(body->Pages().Count(), 2);
  // The image must not stay behind on the page where the paragraph was first due. On the new page
  // it starts at the top of the text area, together with its paragraph.
  EXPECT_EQ(Page(0)->GetImageCount(), 0);
  ASSERT_EQ(Page(1)->GetImageCount(), 1);
  EXPECT_EQ(Page(1)->GetImage(0)->Y, Page(1)->Area(0).Y);
}

// Two H lines and the body must stay together. Seven fillers and a chain of five lines exceed ten,
// so the chain moves; a chain of 14 lines can fit no page and is left in place. The second pass
// keeps 480 free: four fillers and the chain are 1800 high, over 1520, and move, whereas two
// fillers and the chain are 1400 and stay.
TEST_F(PageFillTest, KeepWithNextChainsOnBothPasses) {
  struct Case {
    const char* name;
    bool secondPass;
    std::uint32_t options;
    int fillers;
    int bodyLines;
    const char* layout;
  } cases[] = {
      {"first pass: moved", false, 0, 7, 3, "F7 | H2 B3 X1"},
      {"first pass: fits", false, 0, 3, 3, "F3 H2 B3 X1"},
      {"first pass: chain taller than a page stays", false, 0, 7, 12, "F7 H2 B1 | B10 | B1 X1"},
      {"first pass: ignored", false, qzfIgnoreKeepN, 7, 3, "F7 H2 B1 | B2 X1"},
      {"second pass: moved", true, 0, 7, 3, "F7 | H2 B3 X1"},
      {"second pass: a third of an inch short", true, 0, 4, 3, "F4 | H2 B3 X1"},
      {"second pass: fits", true, 0, 2, 3, "F2 H2 B3 X1"},
      {"second pass: chain taller than a page stays", true, 0, 7, 12, "F7 H2 B1 | B10 | B1 X1"},
      {"second pass: ignored", true, qzfIgnoreKeepN, 7, 3, "F7 H2 B1 | B2 X1"},
  };
  for (const Case& c : cases) {
    body->Clear(true);
    names.clear();
    document.FormatOptions = c.options;
    // Set in both directions, so the case does not depend on what the document starts with.
    document.FormatOptionsEx2 = c.secondPass ? doc::qzfNewKeepNSupport : 0;
    Fillers(c.fillers);
    Add("H", 1)->SetAttr(attr::ParKeepN, 1);
    Add("H", 1)->SetAttr(attr::ParKeepN, 1);
    Add("B", c.bodyLines);
    Add("X", 1);
    int passes = 0;
    document.OnTrace = [&](doc::TQZRTFDataCollection*, int state, std::uint32_t, const AnsiString&) {
      // State 4 is reported once per pass, so this counts passes whatever the message says.
      passes += state == 4 ? 1 : 0;
    };
    body->Reformat(-1, -1);
    EXPECT_EQ(Layout(), c.layout) << c.name;
    // The second pass runs only when a chain was met.
    EXPECT_EQ(passes, c.secondPass && (c.options & qzfIgnoreKeepN) == 0 ? 2 : 1) << c.name;
  }
}

// With seven fillers only 600 is left, less than the 800 the group needs, so it moves. With five
// fillers 1000 is left, so the heading stays and the body breaks after its third line: only the
// first two lines are protected.
TEST_F(PageFillTest, HeadingsKeepTheStartOfTheirNextParagraph) {
  struct Case {
    std::uint32_t options;
    int fillers;
    const char* layout;
  } cases[] = {
      // Heading, empty paragraph and the first two body lines: 800 high.
      {qzfKeepOutlineWithNext, 7, "F7 | O1 E1 B5 X1"},
      {qzfKeepOutlineWithNext, 5, "F5 O1 E1 B3 | B2 X1"},
      {0, 7, "F7 O1 E1 B1 | B4 X1"},
  };
  for (const Case& c : cases) {
    body->Clear(true);
    names.clear();
    document.FormatOptions = c.options;
    document.FormatOptionsEx2 = 0;
    Fillers(c.fillers);
    Add("O", 1)->SetAttr(attr::ParIsOutline, 1);
    // The empty paragraph stands between heading and text to show that it does not satisfy the
    // heading; the rule looks on to the body lines.
    Add("E", 0);
    Add("B", 5);
    Add("X", 1);
    body->Reformat(-1, -1);
    EXPECT_EQ(Layout(), c.layout) << c.fillers << " " << c.options;
  }
}

// A fills part of page 0, S takes pages 1 and 2, and U takes page 3. The count within a section
// restarts at each section in all cases. The displayed number stays 0 until something starts it,
// and then runs on through U unless the option restarts it there.
TEST_F(PageFillTest, SectionsRestartPageNumbersAndOutlineCounters) {
  struct Case {
    std::uint8_t firstSelect;
    std::uint16_t options;
    std::vector<int> displayed;  // per page
    std::vector<int> inSection;
  } cases[] = {
      {0x80, 0, {0, 1, 2, 3}, {0, 1, 2, 1}},
      {0, 0, {0, 0, 0, 0}, {0, 1, 2, 1}},
      {0, qzfSectionsRestartPageNumbers, {0, 1, 2, 1}, {0, 1, 2, 1}},
  };
  for (const Case& c : cases) {
    body->Clear(true);
    document.FormatOptionsEx2 = c.options;
    Add("A", 3);
    TParagraph* first = Add("S", 15);
    first->NewSectionHere()->SetSelect(c.firstSelect);
    first->SetPageBreak(true);
    TParagraph* second = Add("U", 2);
    second->NewSectionHere();
    second->SetPageBreak(true);
    body->Reformat(-1, -1);
    ASSERT_EQ(body->Pages().Count(), 4);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(Page(p)->DisplayedNumber, c.displayed[static_cast<std::size_t>(p)]) << p;
      EXPECT_EQ(Page(p)->SectionPageNumber, c.inSection[static_cast<std::size_t>(p)]) << p;
    }
    EXPECT_EQ(Page(1)->SectionId, first->SectionID);
    EXPECT_EQ(Page(2)->SectionId, first->SectionID);
    EXPECT_EQ(Page(3)->SectionId, second->SectionID);
    // The 0-based page on which the last section, U, begins.
    EXPECT_EQ(document.CurrentSectionFirstPage, 3);
  }
}

// The first run ends with the 8000-wide section in force. The second must not begin with that
// width, so page 0 has to be 6000 wide again both times.
TEST_F(PageFillTest, EveryRunSetsTheFirstPageUpForTheFirstSection) {
  document.FormatOptionsEx2 = 0;
  Add("A", 1);
  TParagraph* wide = Add("W", 1);
  qz::TQZRTFSectionProps* section = wide->NewSectionHere();
  section->SetSelect(0x01);
  section->SetPageWidth(8000);
  wide->SetPageBreak(true);
  for (int run = 0; run < 2; ++run) {
    body->Reformat(-1, -1);
    ASSERT_EQ(body->Pages().Count(), 2);
    EXPECT_EQ(Page(0)->PageWidthTW, 6000) << run;
    EXPECT_EQ(Page(1)->PageWidthTW, 8000) << run;
    EXPECT_EQ(Page(0)->SectionId, 0);
    EXPECT_EQ(Page(1)->SectionId, wide->SectionID);
  }
}

// A run that starts in the middle has to pick up both page counters from the pages before it.
// Starting from zero would show as wrong numbers from page 4 on.
TEST_F(PageFillTest, APartialRunCarriesThePageNumbersOn) {
  document.FormatOptionsEx2 = 0;
  Add("A", 3);
  TParagraph* section = Add("S", 1);
  section->NewSectionHere()->SetSelect(0x80);
  section->SetPageBreak(true);
  std::vector<TParagraph*> pars;
  // The paragraphs cycle through one, two and three lines, 79 in all, which is enough for the page
  // count asserted below.
  for (int i = 0; i < 40; ++i) pars.push_back(Add("P", 1 + i % 3));
  body->Reformat(-1, -1);
  const int pages = body->Pages().Count();
  ASSERT_GT(pages, 6);
  std::vector<int> displayed, inSection;
  for (int p = 0; p < pages; ++p) {
    displayed.push_back(Page(p)->DisplayedNumber);
    inSection.push_back(Page(p)->SectionPageNumber);
  }
  // Makes sure the recorded numbers are really counting before they serve as the reference for the
  // second run.
  EXPECT_EQ(displayed[2], 2);
  // Reformat from page 4 on: the pages keep their numbers.
  pars[30]->MarkChanged();
  body->Reformat(4, 4);
  ASSERT_EQ(body->Pages().Count(), pages);
  for (int p = 0; p < pages; ++p) {
    EXPECT_EQ(Page(p)->DisplayedNumber, displayed[static_cast<std::size_t>(p)]) << p;
    EXPECT_EQ(Page(p)->SectionPageNumber, inSection[static_cast<std::size_t>(p)]) << p;
  }
}

// Bit 0x40 on the third item's section restarts the list, giving 1 instead of 3. The twelve Y
// lines cannot fit below that item on page 1, so the text reaches page 2, whose NumberingStart is
// the same with and without the reset.
TEST_F(PageFillTest, ASectionMayResetOutlineNumbersAndAParagraphStartsANumberingRun) {
  document.FormatOptionsEx |= qzfNumberingControlledByStyles;
  TQZTextStyle* list = props.Styles().AddTextStyle("List", kQZAllUsers);
  list->SetAttr(attr::NumberMode, 1);
  for (const bool reset : {false, true}) {
    body->Clear(true);
    std::vector<TParagraph*> items;
    for (int i = 0; i < 3; ++i) {
      items.push_back(Add("L", 1));
      items.back()->SetBaseStyle(list);
    }
    items[2]->NewSectionHere()->SetSelect(reset ? 0x40 : 0);
    items[2]->SetPageBreak(true);
    items[2]->IncludeState(kParRestartNumbering);
    Add("Y", 12);
    body->Reformat(-1, -1);
    EXPECT_EQ(items[2]->NumberValue, reset ? 1 : 3);
    ASSERT_EQ(body->Pages().Count(), 3);
    EXPECT_EQ(Page(2)->NumberingStart, 1);
  }
}

TEST_F(PageFillTest, HiddenAndEmptyParagraphs) {
  // A hidden paragraph: one line of no height, the next paragraph in its place.
  TParagraph* hidden = Add("H", 2);
  // Hiding by this flag keeps a line record for the text: all 80 characters go into one record of
  // zero height, where they would normally fill two lines.
  hidden->SetFlags(1u << 8);
  TParagraph* next = Add("N", 1);
  // A paragraph skipped by its state bit has no lines at all.
  TParagraph* skipped = Add("S", 1);
  // Unlike the flag above, the state bit drops the paragraph from both the line records and the
  // page.
  skipped->IncludeState(parstate::Hidden);
  body->Reformat(-1, -1);
  ASSERT_EQ(hidden->Lines.size(), 1u);
  EXPECT_EQ(hidden->Lines[0].Length, 80);
  TQZVirtPageLineInfo line;
  ASSERT_TRUE(Page(0)->GetLineInfo(0, line));
  EXPECT_EQ(line.Par, hidden);
  EXPECT_EQ(line.Height, 0);
  EXPECT_NE(line.Flags & kLineZeroHeightFirst, 0);
  ASSERT_TRUE(Page(0)->GetLineInfo(1, line));
  EXPECT_EQ(line.Par, next);
  EXPECT_EQ(line.Y, Page(0)->Area(0).Y);
  EXPECT_TRUE(skipped->Lines.empty());
  EXPECT_EQ(Page(0)->LineCount(), 2);

  // Empty paragraphs holding others: their own line takes room unless empty elements are
  // hidden, or the paragraph starts a numbering run above a nested table.
  struct Case {
    bool aboveTable;
    std::uint32_t options, optionsEx;
    int containerLines;  // page lines of the container
  } cases[] = {
      {false, 0, 0, 1},
      {false, qzfHideEmptyParElements, 0, 0},
      {true, 0, 0, 0},
      {true, 0, qzfDontHideParAboveNestedTable, 1},
  };
  for (const Case& c : cases) {
    body->Clear(true);
    names.clear();
    document.FormatOptions = c.options;
    document.FormatOptionsEx = c.optionsEx;
    TParagraph* container = Add("C", 0);
    if (c.aboveTable) {
      // In the last two cases this state together with the table child decides whether the
      // container's own line is shown.
      container->IncludeState(kParRestartNumbering);
      TParagraph* table = Child(container);
      table->SetParType(ptTable);
      TParagraph* row = Child(table);
      row->SetParType(ptRow);
      Add("K", 1, row)->IncludeState(parstate::Cell);
    } else {
      Add("K", 1, container);
    }
    body->Reformat(-1, -1);
    // Below the table's frame line, the cell's frame and its text, wrapped into two lines in a
    // cell narrower than the area.
    const std::string content = c.aboveTable ? "?1 K3" : "K1";
    EXPECT_EQ(Layout(), (c.containerLines > 0 ? "C1 " : "") + content) << c.aboveTable << c.options;
  }
}

// The area starts at 1000. Two opening markers of 300 and a text line of 200 put the closing line
// at 1800. The group alone gets a closing line; the data band has none.
TEST_F(PageFillTest, ReportBandsGetMarkerLines) {
  TParagraph* group = Add("G", 0);
  group->SetParType(kBandGroup);
  TParagraph* data = Add("D", 0, group);
  data->SetParType(kBandData);
  Add("T", 1, data);
  body->Reformat(-1, -1);
  struct Expected {
    const char* name;
    int y, height, flags;
  } expected[] = {
      {"G", 1000, 300, kLineBandMarker},
      {"D", 1300, 300, kLineBandMarker},
      {"T", 1600, 200, -1},
      {"G", 1800, 300, kLineBandClose},
  };
  ASSERT_EQ(Page(0)->LineCount(), 4);
  for (int i = 0; i < 4; ++i) {
    TQZVirtPageLineInfo line;
    Page(0)->GetLineInfo(i, line);
    const Expected& e = expected[i];
    EXPECT_EQ(names[line.Par], e.name) << i;
    EXPECT_EQ(line.Y, e.y) << i;
    EXPECT_EQ(line.Height, e.height) << i;
    if (e.flags >= 0) {
      EXPECT_EQ(line.Flags, e.flags) << i;
      // Markers span the whole page from its left edge, not just the text area.
      EXPECT_EQ(line.X, 0);
      EXPECT_EQ(line.Width, Page(0)->WidthPX);
    }
  }
  ASSERT_EQ(group->Lines.size(), 1u);
  EXPECT_EQ(group->Lines[0].FormatterA, 1);
  // A marker that does not fit below the text starts a new page.
  body->Clear(true);
  names.clear();
  // Nine lines take 1800, and the 200 left would hold a text line but not a marker of 300.
  Fillers(9);
  TParagraph* band = Add("D", 0);
  band->SetParType(kBandData);
  Add("T", 1, band);
  body->Reformat(-1, -1);
  EXPECT_EQ(Layout(), "F9 | D1 T1");
}

// The image covers the left 1000 of the first 400 of the area. Beside it 3000 remain, yet only 29
// characters fit, because some distance is kept. In every case the lengths add up to 101: 100
// letters and the image's own character. Below a page-positioned image the text starts one unit
// past its bottom edge, below a paragraph's image exactly on it.
TEST_F(PageFillTest, TextKeepsClearOfPositionedObjects) {
  struct Case {
    const char* name;
    int positionMode;
    int wrap;
    int x, y;  // twips: page corner, or from the paragraph for mode 1
    std::vector<int> lengths;
    int firstTop;
  } cases[] = {
      // Text beside the image on both sides: the first two lines start right of it.
      {"page, text beside", 2, 4, 1000, 1000, {29, 29, 40, 3}, 1000},
      // No text beside: every line goes below the image.
      {"page, nothing beside", 2, 6, 1000, 1000, {40, 40, 21}, 1401},
      // A paragraph's image without text beside pushes the text below itself.
      {"paragraph, nothing beside", 1, 6, 1000, 0, {40, 40, 21}, 1400},
  };
  for (const Case& c : cases) {
    body->Clear(true);
    TParagraph* par = Add("T", 0);
    // Replaces the empty text directly, because Add makes full lines only and 100 characters are
    // two and a half.
    par->SetTextWithAttr(std::u16string(100, u'a'), 0);
    auto* obj = new doc::TQZTextObj();
    obj->SetObjType(qzobjImage);
    par->InsertObject(100, obj, 1, 0);
    obj->Width = 1000;
    obj->Height = 400;
    obj->SetRelX(c.x);
    obj->SetRelY(c.y);
    obj->SetPositionMode(c.positionMode);
    obj->SetWrap(c.wrap);
    par->MarkChanged();
    body->Reformat(-1, -1);
    std::vector<int> lengths;
    for (const TQZLineRecord& rec : par->Lines) lengths.push_back(rec.Length);
    EXPECT_EQ(lengths, c.lengths) << c.name;
    TQZVirtPageLineInfo line;
    ASSERT_TRUE(Page(0)->GetLineInfo(0, line));
    EXPECT_EQ(line.Y, c.firstTop) << c.name;
    EXPECT_EQ(Page(0)->GetImageCount(), 1) << c.name;
  }
}

TEST_F(PageFillTest, ParagraphImagesPlacedByTheTextArea) {
  struct Case {
    std::uint32_t mode;
    int leftMargin;
    int x;
  } cases[] = {
      // Outside: 0.2 cm (113) off the text area, in the wider margin.
      {0x1000, 1000, 5000 + 113},        // margins equal: right of the text
      {0x1000, 2000, 2000 - 500 - 113},  // the left margin is wider
      {0x800, 1000, 1000 + (4000 - 500) / 2},  // centred
      {0x400, 1000, 5000 - 500},               // right-aligned
  };
  for (const Case& c : cases) {
    body->Clear(true);
    document.GetSectionProps(0)->SetLeftMargin(c.leftMargin);
    TParagraph* par = Add("T", 1);
    auto* obj = new doc::TQZTextObj();
    obj->SetObjType(qzobjImage);
    par->InsertObject(0, obj, 1, 0);
    obj->Width = 500;
    obj->Height = 500;
    // The placement bit is added to the mode bits the object already has.
    obj->SetObjMode(obj->Mode | c.mode);
    obj->SetPositionMode(1);
    par->MarkChanged();
    body->Reformat(-1, -1);
    // The computed position is written back into the object: centred, for instance, is 1000 + 1750
    // = 2750. That write must not leave the paragraph marked as changed.
    EXPECT_EQ(obj->RelX(), c.x) << c.mode;
    EXPECT_FALSE(par->HasState(parstate::Changed));
    ASSERT_EQ(Page(0)->GetImageCount(), 1);
    EXPECT_EQ(Page(0)->GetImage(0)->X, c.x);
  }
}

// The space belongs to the line's height and is no gap above it: 500 + 200 = 700 for A and 300 +
// 200 = 500 for B. A tests the very first page, B a page opened by a break.
TEST_F(PageFillTest, SpaceBeforeAtTheTopOfAPageIsDroppedUnlessAsked) {
  for (const bool keep : {false, true}) {
    body->Clear(true);
    document.FormatOptionsEx = keep ? qzDontIgnoreSpacebeforeOnTopOfPage : 0;
    Add("A", 1)->SetAttr(attr::SpaceBefore, 500);
    TParagraph* broken = Add("B", 1);
    broken->SetAttr(attr::SpaceBefore, 300);
    broken->SetPageBreak(true);
    body->Reformat(-1, -1);
    TQZVirtPageLineInfo line;
    ASSERT_TRUE(Page(0)->GetLineInfo(0, line));
    EXPECT_EQ(line.Height, keep ? 700 : 200);
    ASSERT_TRUE(Page(1)->GetLineInfo(0, line));
    EXPECT_EQ(line.Height, keep ? 500 : 200);
  }
}

// A block whose layout hook skips one paragraph and nests another.
class HookedBlock : public doc::TQZRTFDataBlock {
 public:
  using doc::TQZRTFDataBlock::TQZRTFDataBlock;
  // Answers 2 to skip the paragraph, 1 to nest it and 0 to lay it out normally. A nested paragraph
  // is asked about again one level deeper, so 1 is given at level 0 only.
  int LayoutHook(int page, int id, int level, int top, int) override {
    asked.push_back({id, level, page, top});
    if (id == skip) return 2;
    return id == nest && level == 0 ? 1 : 0;
  }
  struct Ask {
    int id, level, page, top;
    bool operator==(const Ask&) const = default;
  };
  std::vector<Ask> asked;
  int skip = 0, nest = 0;
};

TEST_F(PageFillTest, TheBlockHookSkipsOrNestsParagraphs) {
  auto* block = new HookedBlock(&document);
  const auto add = [&](const std::string& name) {
    TParagraph* par = Top(block, u"text");
    par->MarkChanged();
    names[par] = name;
    return par;
  };
  TParagraph* a = add("A");
  TParagraph* b = add("B");
  TParagraph* c = add("C");
  // The hook compares paragraph IDs, so these must be set before the reformat.
  block->skip = b->ID;
  block->nest = c->ID;
  block->Reformat(-1, -1);
  EXPECT_TRUE(b->Lines.empty());
  ASSERT_EQ(c->Lines.size(), 1u);
  auto* page = dynamic_cast<TQZVirtPage*>(block->Pages().GetItem(0));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->LineCount(), 2);
  using Ask = HookedBlock::Ask;
  // Tops are measured from the start of the text area. A is 200 high and the skipped B takes no
  // room, so B and C are both asked about at 200; C appears twice, once for each level.
  EXPECT_EQ(block->asked, (std::vector<Ask>{{a->ID, 0, 0, 0}, {b->ID, 0, 0, 200}, {c->ID, 0, 0, 200},
                                            {c->ID, 1, 0, 200}}));
}

// No page can take a 3000 high line, so the run keeps failing to place it; a limit of 3 ends that
// early. The failure mark has to disappear with the next run that succeeds.
TEST_F(PageFillTest, APageTooSmallFailsAndMarksTheDocument) {
  LayoutLimits().PageLimit = 3;
  Add("T", 1)->SetAttr(attr::SpaceBetween, -3000);  // 3000 high lines in a 2000 high area
  EXPECT_THROW(body->Reformat(-1, -1), EQZReformatError);
  EXPECT_TRUE(document.ReformatFailed);
  body->Clear(true);
  Add("T", 1);
  body->Reformat(-1, -1);
  EXPECT_FALSE(document.ReformatFailed);
}

// Whatever the keep options, every line is placed once, in order, inside its area, and the run
// ends.
TEST_F(PageFillTest, KeepRulesNeverLoseOrRepeatLines) {
  const std::uint32_t optionSets[] = {
      0,
      qzfAvoidWidows | qzfAvoidOrphans,
      qzfAvoidWidows | qzfAvoidOrphans | qzfKeepOutlineWithNext,
      qzfIgnoreKeep | qzfIgnoreKeepN | qzfKeepOutlineWithNext,
  };
  for (const std::uint32_t options : optionSets) {
    for (const bool secondPass : {false, true}) {
      body->Clear(true);
      document.FormatOptions = options;
      document.FormatOptionsEx2 = secondPass ? doc::qzfNewKeepNSupport : 0;
      std::vector<TParagraph*> pars;
      for (int i = 0; i < 40; ++i) {
        // Since 7 and 13 share no factor, all lengths from 1 to 13 lines occur, including some
        // longer than a page. The conditions below overlap, so paragraphs with one, several or
        // none of the keep rules stand next to each other.
        TParagraph* par = Add("P", 1 + (i * 7) % 13);
        if (i % 3 == 0) par->SetAttr(attr::ParKeep, 1);
        if (i % 4 != 3) par->SetAttr(attr::ParKeepN, 1);
        if (i % 5 == 0) par->SetAttr(attr::ParIsOutline, 1);
        pars.push_back(par);
      }
      body->Reformat(-1, -1);
      std::map<const TParagraph*, int> placed;
      // Kept across pages, so a paragraph continued on the next page is not taken for a new one.
      const TParagraph* last = nullptr;
      for (int p = 0; p < body->Pages().Count(); ++p) {
        TQZVirtPage* page = Page(p);
        int bottom = page->Area(0).Y;
        TQZVirtPageLineInfo line;
        for (int i = 0; i < page->LineCount(); ++i) {
          page->GetLineInfo(i, line);
          ++placed[line.Par];
          // Lines may leave gaps but must not overlap, and the check below holds them within the
          // area's height.
          EXPECT_GE(line.Y, bottom);
          bottom = line.Bottom();
          EXPECT_LE(bottom, page->Area(0).Y + page->Area(0).AvailHeight);
          if (line.Par != last) {
            // Paragraphs come in document order.
            if (last != nullptr) {
              // Comparing with the direct sibling also catches a paragraph left out between two
              // others.
              EXPECT_EQ(last->NextSibling, line.Par);
            }
            last = line.Par;
          }
        }
      }
      // Equal counts mean that no line was lost in a move and none was left behind on the old page
      // as well.
      for (TParagraph* par : pars) EXPECT_EQ(placed[par], par->LineCount()) << options << secondPass;
    }
  }
}

}  // namespace
}  // namespace qz::fmt::testing
