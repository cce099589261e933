#include "richtext/formatting/page_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "richtext/document/label_def.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/formatting/layout_fixture.h"

namespace qz::fmt::testing {
namespace {

// Measures every character 100 pixels wide and 200 high (40 below the baseline), an "i" 50
// wide; the end mark is 200 high. Layout tests thus do not depend on fonts.
class FixedEngine : public qz::TQZRTFEngineBasis {
 public:
  void InitializePar(qz::TQZRTFDataBlock*, TParagraph* par, int) override {
    ++measured;
    par->CharMetrics.assign(static_cast<std::size_t>(par->CharCount), TQZCharMetric{});
    for (int i = 0; i < par->CharCount; ++i) {
      TQZCharMetric& m = par->CharMetrics[static_cast<std::size_t>(i)];
      m.Height = static_cast<std::uint16_t>(height);
      m.Ascent = static_cast<std::uint16_t>(height - height / 5);
      m.Width = par->Text[static_cast<std::size_t>(i)] == u'i' ? 50 : 100;
    }
    par->EndMarkHeight = static_cast<std::uint16_t>(endMark);
    par->EndMarkAscent = static_cast<std::uint16_t>(std::max(0, endMark - 40));
    par->ExcludeState(parstate::Changed);
  }
  void SizeObject(int, TParagraph*, TQZTextObj*, int&, int&, int, int, int) override {}
  int measured = 0;
  int height = 200;
  int endMark = 200;
};

// A page 4000 pixels wide text area (margins 1000 each side of 6000), 2000 high.
class PageLayoutTest : public LaidOutTest {
 protected:
  PageLayoutTest() : LaidOutTest(engine) {}
  void Geometry(int side, int topBottom) {
    TQZRTFSectionProps* header = document.GetSectionProps(0);
    header->SetPageWidth(6000);
    header->SetPageHeight(4000);
    header->SetLeftMargin(side);
    header->SetRightMargin(side);
    header->SetTopMargin(topBottom);
    header->SetBottomMargin(topBottom);
  }
  // Every line record of every page, as text.
  std::vector<std::string> Dump() {
    std::vector<std::string> out;
    for (int p = 0; p < body->Pages().Count(); ++p) {
      TQZVirtPage* page = Page(p);
      TQZVirtPageLineInfo line;
      for (int i = 0; i < page->LineCount(); ++i) {
        page->GetLineInfo(i, line);
        const TQZLineRecord& rec = line.Par->Lines[line.LineNumber];
        out.push_back(std::to_string(p) + ":" + std::to_string(rec.Start) + "+" +
                      std::to_string(rec.Length) + " y" + std::to_string(line.Y) + " h" +
                      std::to_string(line.Height) + " b" + std::to_string(line.Extra[0]) + " f" +
                      std::to_string(line.Flags));
      }
    }
    return out;
  }
  FixedEngine engine;
};

std::vector<std::pair<int, int>> Pairs(const TParagraph* par) {
  std::vector<std::pair<int, int>> out;
  for (const TQZLineRecord& rec : par->Lines) out.emplace_back(rec.Start, rec.Length);
  return out;
}

TEST_F(PageLayoutTest, BreakCandidates) {
  struct Case {
    const char16_t* text;
    std::vector<std::pair<int, int>> lines;
  } cases[] = {
      // 40 characters of 100 fit; a space may run past the limit.
      {u"aaaaaaaaaaaaaaaaaaa aaaaaaaaaaaaaaaaaaaaaaaa", {{0, 20}, {20, 24}}},
      {u"                                                  ", {{0, 50}}},
      // After a hyphen or plus between letters, not between two signs.
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-bbbbbbbbbb", {{0, 36}, {36, 10}}},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa+-bbbbbbbbbb", {{0, 36}, {36, 10}}},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa+bbbbbbbbbb", {{0, 36}, {36, 10}}},
      // A word without candidate is cut at the last character that fits.
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", {{0, 40}, {40, 5}}},
      // Soft line break ends the line after it.
      {u"ab\ncd", {{0, 3}, {3, 2}}},
  };
  for (const Case& c : cases) {
    body->Clear(true);
    TParagraph* par = Par(c.text);
    body->Reformat(-1, -1);
    EXPECT_EQ(Pairs(par), c.lines) << std::string(c.text, c.text + 3);
  }
}

TEST_F(PageLayoutTest, SoftHyphensBreakOnlyWithHyphenation) {
  TParagraph* par = Par(u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbb");
  par->EnsureCharAttrs();
  par->CharAttr[35] |= kSoftHyphenBefore;
  body->Reformat(-1, -1);
  EXPECT_EQ(Pairs(par), (std::vector<std::pair<int, int>>{{0, 40}, {40, 5}}));
  document.FormatOptions |= qzUseHyphenation;
  body->Reformat(-1, -1);
  EXPECT_EQ(Pairs(par), (std::vector<std::pair<int, int>>{{0, 35}, {35, 10}}));
  TQZVirtPageLineInfo line;
  Page(0)->GetLineInfo(0, line);
  EXPECT_NE(line.Flags & kLineHyphenated, 0);
}

TEST_F(PageLayoutTest, AlignmentWritesTheXSteps) {
  // Two lines: "aaa bbb ccc ..." 40 wide; first line is "aaaaaaaaa " x4 = 40 chars.
  const std::u16string text = u"aaaaaaaaa aaaaaaaa aaaaaaaaaaaaaaaaaaaa aaaa";
  struct Case {
    int align;
    int firstStep;     // x step of the line's first character
    int secondLineStep;
  } cases[] = {
      {0, 0, 0},
      // The first line is 40 characters with a trailing space: 100 free.
      {2, 100, 3600},
      {1, 50, 1800},
  };
  for (const Case& c : cases) {
    body->Clear(true);
    TParagraph* par = Par(text);
    par->SetAttr(attr::Alignment, c.align);
    body->Reformat(-1, -1);
    ASSERT_EQ(par->Lines.size(), 2u);
    EXPECT_EQ(par->CharMetrics[0].XStep, c.firstStep) << c.align;
    EXPECT_EQ(par->CharMetrics[40].XStep, c.secondLineStep) << c.align;
  }
  // Justify: the first line "aaaaaaaaa aaaaaaaa " has 17 letters and 1 inner space... spread.
  body->Clear(true);
  TParagraph* par = Par(u"aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aa");
  par->SetAttr(attr::Alignment, 3);
  body->Reformat(-1, -1);
  ASSERT_EQ(par->Lines.size(), 2u);
  // Line one: 8 words of 4 letters (3200) and 7 inner spaces share 800: 114 each, 2 get 115.
  EXPECT_EQ(par->CharMetrics[5].XStep, 115);
  EXPECT_EQ(par->CharMetrics[10].XStep, 115);
  EXPECT_EQ(par->CharMetrics[15].XStep, 114);
  // The last line is not stretched.
  EXPECT_EQ(par->CharMetrics[40].XStep, 0);
  EXPECT_EQ(par->CharMetrics[41].XStep, 100);
}

TEST_F(PageLayoutTest, ALoneCentredCharacterStandsMidwayBetweenTheIndents) {
  // The text area is 4000 wide; every character 100.
  struct Case {
    const char16_t* text;
    int indentLeft, indentFirst;
    int step;  // of the first character
  } cases[] = {
      {u"a", 0, 1000, 1950},      // the first line's indent does not move it
      {u"ab", 0, 1000, 2400},     // two characters centre after it
      {u"a", 1000, 0, 2450},
      {u"a", 1000, -1000, 2450},  // nor does a hanging indent
  };
  for (const Case& c : cases) {
    body->Clear(true);
    TParagraph* par = Par(c.text);
    par->SetAttr(attr::Alignment, 1);
    par->SetAttr(attr::IndentLeft, c.indentLeft);
    par->SetAttr(attr::IndentFirst, c.indentFirst);
    body->Reformat(-1, -1);
    EXPECT_EQ(par->CharMetrics[0].XStep, c.step) << c.indentLeft << " " << c.indentFirst;
  }
}

TEST_F(PageLayoutTest, EmptyParagraphsTakeTheirEndMarkHeight) {
  TParagraph* empty = Par(u"");
  Par(u"a");
  body->Reformat(-1, -1);
  ASSERT_EQ(empty->Lines.size(), 1u);
  EXPECT_EQ(Page(0)->LineCount(), 2);
  EXPECT_EQ(empty->Lines[0].Height, 200);
  // An end mark of no height: the line is kept in the paragraph but takes no room on the page,
  // unless empty elements are to be kept.
  engine.endMark = 0;
  empty->MarkChanged();
  body->Reformat(-1, -1);
  ASSERT_EQ(empty->Lines.size(), 1u);
  EXPECT_EQ(Page(0)->LineCount(), 1);
  document.FormatOptions |= qzfHideEmptyParElements;
  empty->MarkChanged();
  body->Reformat(-1, -1);
  ASSERT_EQ(Page(0)->LineCount(), 2);
  TQZVirtPageLineInfo line;
  Page(0)->GetLineInfo(0, line);
  EXPECT_NE(line.Flags & kLineZeroHeightFirst, 0);
}

TEST_F(PageLayoutTest, LineSpacing) {
  struct Case {
    int lineHeight, spacing;
    int height, baseline;
  } cases[] = {
      {0, 0, 200, 160},
      {0, -300, 300, 160 + 50},  // exact: the text is centred in the height
      {0, 300, 300, 160 + 50},   // minimum: half the growth goes above the text
      {0, 100, 200, 160},        // taller lines are left alone
      {150, 0, 300, 160 + 50},
  };
  for (const Case& c : cases) {
    body->Clear(true);
    TParagraph* par = Par(u"abc");
    if (c.lineHeight) par->SetAttr(attr::LineHeight, c.lineHeight);
    if (c.spacing) par->SetAttr(attr::SpaceBetween, c.spacing);
    body->Reformat(-1, -1);
    TQZVirtPageLineInfo line;
    ASSERT_TRUE(Page(0)->GetLineInfo(0, line));
    EXPECT_EQ(line.Height, c.height) << c.spacing;
    EXPECT_EQ(line.Extra[0], c.baseline) << c.lineHeight << " " << c.spacing;
  }
}

TEST_F(PageLayoutTest, TabsReachTheirStopsByKind) {
  struct Case {
    int kind;
    int tabWidth;
  } cases[] = {
      {tkLeft, 2000},             // stop at 2000, tab starts at 0
      {tkRight, 2000 - 300},      // "abc" ends at the stop

      {tkCenter, 2000 - 150},
      {tkDecimal, 2000 - 200},    // "ab" before the point
  };
  for (const Case& c : cases) {
    body->Clear(true);
    TParagraph* par = Par(c.kind == tkDecimal ? u"\tab.c" : u"\tabc");
    par->AddTab(2000, c.kind, 0, 0);
    body->Reformat(-1, -1);
    EXPECT_EQ(par->CharMetrics[0].Width, c.tabWidth) << c.kind;
  }
  // Default stops every 720 without explicit ones.
  body->Clear(true);
  TParagraph* par = Par(u"ab\tc");
  body->Reformat(-1, -1);
  EXPECT_EQ(par->CharMetrics[2].Width, 720 - 200);
  // A section with default stops of its own uses them; the paragraphs before it keep the
  // document's.
  TParagraph* second = Par(u"ab\tc");
  qz::TQZRTFSectionProps* section = second->NewSectionHere();
  section->SetSelect(qzsgTabstop);
  section->SetDefaultTabstop(1000);
  body->Reformat(-1, -1);
  EXPECT_EQ(par->CharMetrics[2].Width, 720 - 200);
  EXPECT_EQ(second->CharMetrics[2].Width, 1000 - 200);
  // A hanging indent: the first tab goes to the left indent unless an explicit stop comes
  // first, or the next stop beyond the indent is not a left stop.
  struct Hanging {
    int stop, kind;
    int width;
  } hanging[] = {
      {0, tkLeft, 1000 - 100},
      {600, tkLeft, 600 - 100},
      {1500, tkLeft, 1000 - 100},
      {1500, tkRight, 1500 - 400 - 100},
  };
  for (const Hanging& h : hanging) {
    body->Clear(true);
    par = Par(u"1\tText");
    par->SetAttr(attr::IndentLeft, 1000);
    par->SetAttr(attr::IndentFirst, -1000);
    if (h.stop > 0) par->AddTab(h.stop, h.kind, 0, 0);
    body->Reformat(-1, -1);
    EXPECT_EQ(par->CharMetrics[1].Width, h.width) << h.stop << " " << h.kind;
  }
}

TEST_F(PageLayoutTest, ExplicitStopsCountFromInsideTheLeftPaddingTheDefaultGridFromTheEdge) {
  struct Case {
    const char16_t* text;
    int stop, kind;  // no explicit stop when stop is 0
    int indentFirst;
    int tab;         // index of the tab
    int width;
  } cases[] = {
      {u"\tabc", 2000, tkLeft, 0, 0, 2300},              // the stop plus the padding
      {u"\tabc", 2000, tkRight, 0, 0, 2300 - 300},       // "abc" ends there
      {u"a\tb", 100, tkLeft, 0, 1, 400 - 100},           // a stop left of x, but not once padded
      {u"ab\tc", 0, tkLeft, 0, 2, 720 - 200},            // the grid does not move
      {u"1\tText", 600, tkLeft, -1000, 1, 900 - 100},    // hanging indent: the padded stop comes first
      {u"1\tText", 800, tkLeft, -1000, 1, 1000 - 100},   // padded past the indent: the indent
  };
  for (const Case& c : cases) {
    body->Clear(true);
    TParagraph* par = Par(c.text);
    if (c.stop > 0) par->AddTab(c.stop, c.kind, 0, 0);
    if (c.indentFirst != 0) {
      par->SetAttr(attr::IndentLeft, 1000);
      par->SetAttr(attr::IndentFirst, c.indentFirst);
    }
    par->PaddingLeft = 300;
    body->Reformat(-1, -1);
    EXPECT_EQ(par->CharMetrics[static_cast<std::size_t>(c.tab)].Width, c.width) << c.stop << " " << c.kind;
  }
}

TEST_F(PageLayoutTest, ParagraphsFillPagesAndForcedBreaksStartNewOnes) {
  // Ten lines of 200 fit a 2000-high area.
  std::vector<TParagraph*> pars;
  for (int i = 0; i < 25; ++i) pars.push_back(Par(u"line"));
  pars[3]->SetPageBreak(true);
  body->Reformat(-1, -1);
  ASSERT_EQ(body->Pages().Count(), 4);
  EXPECT_EQ(Page(0)->LineCount(), 3);
  EXPECT_EQ(Page(1)->LineCount(), 10);
  EXPECT_EQ(Page(1)->FirstPar, pars[3]);
  EXPECT_NE(Page(1)->FormatFlags & 1, 0);
  TQZVirtPageLineInfo line;
  Page(0)->GetLineInfo(2, line);
  EXPECT_NE(line.Flags & kLineLastBeforeBreak, 0);
  Page(1)->GetLineInfo(9, line);
  EXPECT_EQ(line.Y, Page(1)->Area(0).Y + 1800);
  // A page break on the very first paragraph makes no empty page.
  pars[0]->SetPageBreak(true);
  body->Reformat(-1, -1);
  EXPECT_EQ(Page(0)->LineCount(), 3);
}

TEST_F(PageLayoutTest, OnALabelSheetBreaksAndFullLabelsMoveToTheNextLabel) {
  // The default sheet: 3 x 6 labels of 3326 x 2069 pixels.
  document.LabelDef().LabelMode = 1;
  Par(u"first");
  TParagraph* second = Par(u"second");
  second->SetPageBreak(true);
  for (int i = 0; i < 12; ++i) Par(u"more");
  body->Reformat(-1, -1);
  ASSERT_EQ(body->Pages().Count(), 1);
  TQZVirtPage* page = Page(0);
  TQZVirtPageLineInfo line;
  page->GetLineInfo(1, line);
  EXPECT_EQ(line.Par, second);
  EXPECT_EQ(line.X, page->Area(1).X);
  EXPECT_EQ(line.Y, page->Area(1).Y);
  // Ten lines of 200 fill the second label; the rest goes to the third.
  page->GetLineInfo(11, line);
  EXPECT_EQ(line.X, page->Area(2).X);
  EXPECT_EQ(line.Y, page->Area(2).Y);
}

TEST_F(PageLayoutTest, SpaceBeforeIsDroppedAtTheTopOfAPage) {
  TParagraph* a = Par(u"a");
  TParagraph* b = Par(u"b");
  a->SetAttr(attr::SpaceBefore, 500);
  b->SetAttr(attr::SpaceBefore, 500);
  body->Reformat(-1, -1);
  TQZVirtPageLineInfo line;
  Page(0)->GetLineInfo(0, line);
  EXPECT_EQ(line.Height, 200);
  Page(0)->GetLineInfo(1, line);
  EXPECT_EQ(line.Height, 700);
  // The baseline is kept within four fifths of the record.
  EXPECT_EQ(line.Extra[0], 700 * 4 / 5);
}

TEST_F(PageLayoutTest, PartialReformatGivesTheLinesOfAFullOne) {
  std::vector<TParagraph*> pars;
  for (int i = 0; i < 60; ++i) pars.push_back(Par(i % 3 ? u"aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa" : u"x"));
  body->Reformat(-1, -1);
  const int pages = body->Pages().Count();
  ASSERT_GT(pages, 5);
  // Edit a paragraph on page 4 so that it keeps its line count, then reformat from there.
  const int target = 45;
  pars[target]->SetTextWithAttr(u"bbbb aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa", 0);
  pars[target]->MarkChanged();
  int page = pars[target]->Lines[0].FormatterB;
  body->Reformat(page, page);
  const std::vector<std::string> partial = Dump();
  engine.measured = 0;
  body->Reformat(-1, -1);
  EXPECT_EQ(Dump(), partial);
  EXPECT_EQ(engine.measured, 0);
}

TEST_F(PageLayoutTest, APartialRunThatChangesThePageCountBecomesAFullOne) {
  std::vector<TParagraph*> pars;
  for (int i = 0; i < 40; ++i) pars.push_back(Par(u"aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa"));
  body->Reformat(-1, -1);
  ASSERT_EQ(body->Pages().Count(), 8);
  // Page 5 grows by a whole page of text.
  const int page = pars[26]->Lines[0].FormatterB;
  std::u16string longer;
  for (int i = 0; i < 25; ++i) longer += u"aaaa aaaa ";
  pars[26]->SetTextWithAttr(longer, 0);
  pars[26]->MarkChanged();
  body->Reformat(page, page);
  const std::vector<std::string> partial = Dump();
  body->Reformat(-1, -1);
  EXPECT_EQ(Dump(), partial);
  EXPECT_GT(body->Pages().Count(), 8);
}

TEST_F(PageLayoutTest, AHeaderIsMeasuredOnItsOwnRecordAndCutAtItsEnd) {
  doc::TQZRTFDataBlock* header = document.AddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
  TParagraph* a = Top(header, u"aaaa");
  a->MarkChanged();
  TParagraph* b = Top(header, u"bbbb");
  b->MarkChanged();
  // Two lines of 200.
  EXPECT_EQ(GetSpecialTextHeight(*header, 1440, 1440, false, 6000, 4000, 1000, 1000, 1000, 1000), 400);
  // A header taller than its page keeps what fits and stops.
  for (int i = 0; i < 30; ++i) Top(header, u"c")->MarkChanged();
  const int height = GetSpecialTextHeight(*header, 1440, 1440, false, 6000, 4000, 1000, 1000, 1000, 1000);
  EXPECT_EQ(height, 2000);
  EXPECT_EQ(dynamic_cast<TQZVirtPage&>(header->OwnPage()).LineCount(), 10);
  // Reformatting a header leaves the body's record count alone.
  EXPECT_EQ(body->Pages().Count(), 0);
}

TEST_F(PageLayoutTest, ALockedDocumentOrOneWithoutEngineIsNotLaidOut) {
  TParagraph* par = Par(u"text");
  document.ReformatLock = 1;
  body->Reformat(-1, -1);
  EXPECT_TRUE(par->Lines.empty());
  EXPECT_EQ(body->Pages().Count(), 0);
  document.ReformatLock = 0;
  document.ActiveEngine = nullptr;
  body->Reformat(-1, -1);
  EXPECT_TRUE(par->Lines.empty());
  document.ActiveEngine = &engine;
  std::vector<std::string> traces;
  document.OnTrace = [&](doc::TQZRTFDataCollection*, int state, std::uint32_t, const AnsiString& message) {
    traces.push_back(std::to_string(state) + " " + message);
  };
  body->Reformat(-1, -1);
  EXPECT_EQ(par->Lines.size(), 1u);
  EXPECT_EQ(traces, std::vector<std::string>{"4 Reformat Body"});
}

TEST_F(PageLayoutTest, ContentIsCentredVerticallyOnRequest) {
  document.FormatOptions |= qzfCenterOnPageVert;
  Par(u"a");
  Par(u"b");
  body->Reformat(-1, -1);
  TQZVirtPageLineInfo line;
  Page(0)->GetLineInfo(0, line);
  // 400 of text in a 2000-high area starting at 1000.
  EXPECT_EQ(line.Y, 1000 + 800);
}

TEST_F(PageLayoutTest, NumberingCountersAndTheHangingIndent) {
  document.FormatOptionsEx |= qzfNumberingControlledByStyles;
  const auto style = [&](const char* name, int level) {
    TQZTextStyle* s = props.Styles().AddTextStyle(name, kQZAllUsers);
    s->SetAttr(attr::NumberMode, 1);
    if (level > 0) s->SetAttr(attr::NumberLevel, level);
    s->SetAttr(attr::NumberINDENT, 500);
    return s;
  };
  TQZTextStyle* list = style("List", 0);
  TQZTextStyle* h1 = style("H1", 1);
  TQZTextStyle* h2 = style("H2", 2);
  struct Item {
    TQZTextStyle* style;
    int start;
    int number;
  } items[] = {
      {list, 0, 1}, {list, 0, 2}, {nullptr, 0, 0}, {list, 0, 3}, {list, 7, 7}, {list, 0, 8},
      {h1, 0, 1},   {h2, 0, 1},   {h2, 0, 2},      {h1, 0, 2},   {h2, 0, 1},
  };
  std::vector<TParagraph*> pars;
  for (const Item& item : items) {
    TParagraph* par = Par(u"aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa");
    if (item.style != nullptr) par->SetBaseStyle(item.style);
    if (item.start > 0) par->SetAttr(attr::NumberStart, item.start);
    pars.push_back(par);
  }
  body->Reformat(-1, -1);
  for (std::size_t i = 0; i < pars.size(); ++i) EXPECT_EQ(pars[i]->NumberValue, items[i].number) << i;
  // The number hangs in the indent: the first line starts at the edge, the next at 500, in the
  // first character's step alone (no text offset beside it).
  TQZVirtPageLineInfo line;
  Page(0)->GetLineInfo(0, line);
  EXPECT_EQ(line.Reserved, 0);
  EXPECT_EQ(pars[0]->CharMetrics[0].XStep, 0);
  Page(0)->GetLineInfo(1, line);
  EXPECT_EQ(line.Reserved, 0);
  EXPECT_EQ(pars[0]->CharMetrics[40].XStep, 500);
  EXPECT_EQ(pars[0]->Lines[0].Length, 40);   // 4000 wide from the edge
  EXPECT_EQ(pars[0]->Lines[1].Length, 4);
}

TEST_F(PageLayoutTest, SimpleNumberingFlagsDecideWhatInterruptsAList) {
  document.FormatOptionsEx |= qzfNumberingControlledByStyles;
  const auto style = [&](const char* name, int level) {
    TQZTextStyle* s = props.Styles().AddTextStyle(name, kQZAllUsers);
    s->SetAttr(attr::NumberMode, 1);
    if (level > 0) s->SetAttr(attr::NumberLevel, level);
    return s;
  };
  TQZTextStyle* list = style("List", 0);
  TQZTextStyle* h1 = style("H1", 1);
  // A list, a heading, the list again, a plain paragraph, the list again.
  const std::vector<TQZTextStyle*> styles = {list, list, h1, list, nullptr, list};
  std::vector<TParagraph*> pars;
  for (TQZTextStyle* s : styles) {
    pars.push_back(Par(u"aaaa"));
    if (s != nullptr) pars.back()->SetBaseStyle(s);
  }
  struct Case {
    std::uint32_t flags;
    std::vector<int> numbers;
  } cases[] = {
      {0, {1, 2, 1, 1, 0, 2}},                                  // the heading interrupts the list
      {qzfSimpleNumberingPriorityOverOutlines, {1, 2, 1, 3, 0, 4}},  // it does not
      {qzfAutoRestartSimpleNumbering, {1, 2, 1, 1, 0, 2}},      // inside an outline nothing restarts
      {qzfSimpleNumberingPriorityOverOutlines | qzfAutoRestartSimpleNumbering, {1, 2, 1, 3, 0, 4}},
  };
  for (const Case& c : cases) {
    document.FormatOptionsEx = qzfNumberingControlledByStyles | c.flags;
    for (TParagraph* par : pars) par->NumberValue = 0;
    body->Reformat(-1, -1);
    std::vector<int> numbers;
    for (TParagraph* par : pars) numbers.push_back(par->NumberValue);
    EXPECT_EQ(numbers, c.numbers) << c.flags;
  }
  // Without any heading, the plain paragraph ends the list when lists restart on their own.
  pars[2]->SetBaseStyle(list);
  document.FormatOptionsEx = qzfNumberingControlledByStyles | qzfAutoRestartSimpleNumbering;
  body->Reformat(-1, -1);
  EXPECT_EQ(pars[5]->NumberValue, 1);
  document.FormatOptionsEx = qzfNumberingControlledByStyles;
  body->Reformat(-1, -1);
  EXPECT_EQ(pars[5]->NumberValue, 5);
}

TEST_F(PageLayoutTest, NoWrapAndTheCharactersPerLineLimit) {
  // 60 characters of 100 pixels in a text area 4000 wide.
  const std::u16string text = u"aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa";
  TParagraph* par = Par(text);
  par->SetAttr(attr::NoWrap, 1);
  body->Reformat(-1, -1);
  EXPECT_EQ(par->Lines.size(), 2u) << "without its option no-wrap is not honoured";
  document.FormatOptionsEx |= qzAllow_QZAT_NoWrap;
  body->Reformat(-1, -1);
  EXPECT_EQ(Pairs(par), (std::vector<std::pair<int, int>>{{0, 59}}));
  document.FormatOptionsEx &= ~qzAllow_QZAT_NoWrap;

  // At most 7 characters a line: the character that would be the eighth starts a new line,
  // broken at the last blank as any full line is; the quick re-wrap breaks the same way.
  body->Clear(true);
  par = Par(u"aaaa aaaa aaaa");
  par->SetAttr(attr::paresK, 7);
  body->Reformat(-1, -1);
  const std::vector<std::pair<int, int>> seven = {{0, 5}, {5, 5}, {10, 4}};
  EXPECT_EQ(Pairs(par), seven);
  par->WordWrap(true, 4000, 1);
  EXPECT_EQ(Pairs(par), seven);
  // The document's value stands where the paragraph has none.
  body->Clear(true);
  par = Par(u"aaaa aaaa aaaa");
  document.DefaultParesK = 7;
  body->Reformat(-1, -1);
  EXPECT_EQ(Pairs(par), seven);
  document.DefaultParesK = 0;
}

TEST_F(PageLayoutTest, LimitsAreReportedNotLooped) {
  // A line taller than the text area never fits.
  engine.height = 3000;
  Par(u"text");
  LayoutLimits().PageLimit = 20;
  try {
    body->Reformat(-1, -1);
    FAIL() << "no failure";
  } catch (const EQZReformatError& e) {
    EXPECT_STREQ(e.what(), "Page too small [20]");
  }
  engine.height = 200;
  LayoutLimits() = TQZLayoutLimits{};
  LayoutLimits().StepLimit = 105;
  for (int i = 0; i < 10; ++i) Par(u"more");
  try {
    body->Reformat(-1, -1);
    FAIL() << "no failure";
  } catch (const EQZReformatError& e) {
    EXPECT_STREQ(e.what(), "Problem in Text");
  }
}

}  // namespace
}  // namespace qz::fmt::testing
