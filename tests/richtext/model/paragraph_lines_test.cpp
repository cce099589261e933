// Word wrap on fixed synthetic measurements, the line queries, hit testing by x and the
// right-to-left character classes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/font_stack.h"
#include "tests/richtext/model/paragraph_fakes.h"

namespace qz::testing {
namespace {

// The tests write character metrics by hand and then call WordWrap, so each expected break follows
// from the numbers in the test and not from a real font. The third argument of WordWrap picks the
// mode: 1 wraps to the width passed in, while 0 and 2 are quick wraps that take the width from the
// line records already there. A result of 0 means the lines were built, 1 that the wrap gave up.
class ParagraphLinesTest : public ParagraphTreeTest {
 protected:
  // At 1440 units per inch, tab stops and indents count in the same units as the character widths,
  // so a stop at 2000 reached from x = 1200 makes a tab 800 wide.
  ParagraphLinesTest() { props.XResolution = 1440; }

  // A paragraph whose characters all measure `width` wide and 12 high.
  TParagraph* Measured(std::u16string_view text, int width) {
    TParagraph* par = Top(text);
    // Has to come before the loop, which writes CharMetrics by index and does not grow it.
    par->ResetMetrics();
    for (int k = 0; k < par->CharCount; ++k) {
      par->CharMetrics[static_cast<std::size_t>(k)].Width = static_cast<std::uint16_t>(width);
      par->CharMetrics[static_cast<std::size_t>(k)].Height = 12;
      // An ascent of 9 under a height of 12 leaves 3 below the baseline.
      par->CharMetrics[static_cast<std::size_t>(k)].Ascent = 9;
    }
    return par;
  }
  // Reduces the line records to start and length, so a whole wrap compares in one expectation;
  // heights and descents are checked separately where they matter.
  static std::vector<std::pair<int, int>> LinesOf(const TParagraph* par) {
    std::vector<std::pair<int, int>> lines;
    for (const TQZLineRecord& line : par->Lines) lines.emplace_back(line.Start, line.Length);
    return lines;
  }
  using Lines = std::vector<std::pair<int, int>>;
};

// In "aa bb cc" the first five characters fill the 50 exactly and the space after them hangs over
// the edge, giving a line of 6. In "abcdef" three characters fit into 35, but when d overflows the
// line ends before c, so c and d move on together and each line holds two. A character wider than
// the line still gets a line of its own, which keeps the wrap moving forward.
TEST_F(ParagraphLinesTest, FullWrapBreaksAsTheRulesSay) {
  struct Case {
    const char16_t* text;
    int width;
    int lineWidth;
    Lines expected;
  } cases[] = {
      {u"abcd", 50, 30, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},  // every character too wide
      {u"aa bb cc", 10, 50, {{0, 6}, {6, 2}}},              // break after the last space
      {u"abcdef", 10, 35, {{0, 2}, {2, 2}, {4, 2}}},        // no space: two characters go on
      {u"abcde", 10, 50, {{0, 5}}},                         // exactly filling fits
      {u"ab\ncd", 10, 100, {{0, 3}, {3, 2}}},               // soft break counted in its line
      {u"ab\n", 10, 100, {{0, 3}, {3, 0}}},                 // trailing break opens an empty line
      {u"", 10, 100, {{0, 0}}},
  };
  for (const Case& c : cases) {
    TParagraph* par = Measured(c.text, c.width);
    // Set by hand so that the last check of the loop proves the wrap itself clears the flag.
    par->IncludeState(parstate::MustWrap);
    EXPECT_EQ(par->WordWrap(true, c.lineWidth, 1), 0);
    EXPECT_EQ(LinesOf(par), c.expected) << Utf8(par);
    EXPECT_FALSE(par->HasState(parstate::MustWrap));
  }
}

TEST_F(ParagraphLinesTest, SpacesNeverBreakAndTheLineRecordsHeights) {
  TParagraph* par = Measured(u"ab      cd", 10);
  par->CharMetrics[8].Height = 20;
  par->CharMetrics[8].Ascent = 15;
  ASSERT_EQ(par->WordWrap(true, 40, 1), 0);
  EXPECT_EQ(LinesOf(par), (Lines{{0, 8}, {8, 2}}));
  EXPECT_EQ(par->Lines[0].Height, 12);
  EXPECT_EQ(par->Lines[1].Height, 20);
  EXPECT_EQ(par->Lines[1].Descent, 5);
}

// The width of 1000 plays no part here; the limit of 3 does. A fourth character ends the line
// before the third, as in an overflow without a space: c and d move on, then e and f. The last
// line has no fourth character and keeps all of "efg".
TEST_F(ParagraphLinesTest, ForcedBreakLimitsCharactersPerLine) {
  TParagraph* par = Measured(u"abcdefg", 10);
  par->SetAttr(attr::paresK, 3);
  ASSERT_EQ(par->WordWrap(true, 1000, 1), 0);
  EXPECT_EQ(LinesOf(par), (Lines{{0, 2}, {2, 2}, {4, 3}}));
}

// The text is 30 wide in a line of 100, so 70 is free: none of it goes before the text for
// alignment 0, half for 1 and all of it for 2. The offset is stored in the XStep of the line's
// first character, which is how XPosInLine picks it up.
TEST_F(ParagraphLinesTest, AlignmentSetsTheFirstXStep) {
  struct Case { int alignment; int offset; } cases[] = {{0, 0}, {1, 35}, {2, 70}};
  for (const Case& c : cases) {
    TParagraph* par = Measured(u"abc", 10);
    par->SetAttr(attr::Alignment, c.alignment);
    ASSERT_EQ(par->WordWrap(true, 100, 1), 0);
    EXPECT_EQ(par->CharMetrics[0].XStep, c.offset) << c.alignment;
    EXPECT_EQ(par->XPosInLine(0, 1), c.offset + 10);
    EXPECT_EQ(par->XPosInLine(0, 3), c.offset + 30);  // at the line's length: its right edge
  }
}

TEST_F(ParagraphLinesTest, JustifiedLinesSpreadTheFreeSpaceOverTheirSpaces) {
  TParagraph* par = Measured(u"a b c ddddd", 10);
  par->SetAttr(attr::Alignment, 3);
  ASSERT_EQ(par->WordWrap(true, 57, 1), 0);
  ASSERT_EQ(LinesOf(par), (Lines{{0, 6}, {6, 5}}));
  // Spaces are half their height wide (6): a_b_c_ is 10+6+10+6+10 = 42 without the trailing
  // blank, 48 with it; 57 - 48 = 9 spread over the two inner spaces, the first one more.
  EXPECT_EQ(par->CharMetrics[1].Width, 6 + 5);
  EXPECT_EQ(par->CharMetrics[3].Width, 6 + 4);
  // The left edge of c: a is 10, its widened space 11, b 10 and the second space 10, which makes
  // 41.
  EXPECT_EQ(par->XPosInLine(0, 4), 10 + 11 + 10 + 10);
  EXPECT_EQ(par->CharMetrics[7].XStep, 10);  // the last line stays as it is
}

// Each line holds one space, so all the free width lands on it and the two options can be told
// apart by a single number. The line closed by the soft break and the last line of the paragraph
// are switched independently.
TEST_F(ParagraphLinesTest, JustifyingLinesEndedByBreaksIsOptional) {
  struct Case {
    std::uint32_t options;
    int softLineSpace;  // the space of the line ended by the soft break
    int lastLineSpace;
  } cases[] = {
      {0, 6, 6},
      {qzJustifySoftLinebreaks, 6 + 74, 6},
      {qzJustifyHardLinebreaks, 6, 6 + 74},
      {qzJustifySoftLinebreaks | qzJustifyHardLinebreaks, 6 + 74, 6 + 74},
  };
  for (const Case& c : cases) {
    document.FormatOptions = c.options;
    TParagraph* par = Measured(u"a b\nc d", 10);
    par->CharMetrics[3].Width = 0;
    par->SetAttr(attr::Alignment, 3);
    ASSERT_EQ(par->WordWrap(true, 100, 1), 0);
    ASSERT_EQ(LinesOf(par), (Lines{{0, 4}, {4, 3}}));
    EXPECT_EQ(par->CharMetrics[1].Width, c.softLineSpace) << c.options;
    EXPECT_EQ(par->CharMetrics[5].Width, c.lastLineSpace) << c.options;
  }
  document.FormatOptions = 0;
}

// The tab starts at x = 1200, after the a. Normally it runs to the next stop, 2000 - 1200 = 800.
// With a negative first-line indent the first stop is the target, and as 1000 is already passed
// the tab keeps its measured 1200. The option brings back the search for the next stop.
TEST_F(ParagraphLinesTest, TabsLeftOfTheIndentGoToTheFirstStopWithAHangingIndent) {
  struct Case {
    bool indentFirst;
    std::uint32_t options;
    int tabWidth;
  } cases[] = {
      {false, 0, 800},                        // next stop after x = 1200 is 2000
      {true, 0, 1200},                        // first stop 1000 lies left of x: width kept
      {true, qzfDontTabToIndentFirst, 800},
  };
  for (const Case& c : cases) {
    document.FormatOptions = c.options;
    TParagraph* par = Measured(u"a\tb", 1200);
    par->AddTab(1000, tkLeft, 0, 0);
    par->AddTab(2000, tkLeft, 0, 0);
    par->SetAttr(attr::IndentLeft, 720);
    if (c.indentFirst) par->SetAttr(attr::IndentFirst, -720);
    // Wide enough that no line breaks, so the tab's width is the only thing that varies.
    ASSERT_EQ(par->WordWrap(true, 100000, 1), 0);
    EXPECT_EQ(par->CharMetrics[1].Width, c.tabWidth) << c.indentFirst << " " << c.options;
  }
  document.FormatOptions = 0;
}

TEST_F(ParagraphLinesTest, WrapSizesObjectsAndFitsThemIntoTheLineWhenQuick) {
  // The fixture sets just the horizontal resolution; the object's height needs the vertical one as
  // well.
  props.YResolution = 1440;
  TParagraph* par = Top();
  auto* image = new FakeTextObj(qzobjImage);
  image->Width = 400;
  image->Height = 200;
  par->AppendObject(image, 0);
  par->ResetMetrics();
  // A wrong value on purpose, so the 200 expected below can only come from the wrap.
  par->CharMetrics[0].Ascent = 3;
  ASSERT_EQ(par->WordWrap(true, 1000, 1), 0);
  EXPECT_EQ(par->CharMetrics[0].Width, 400);
  EXPECT_EQ(par->CharMetrics[0].Height, 200);
  EXPECT_EQ(par->CharMetrics[0].Ascent, 200);  // an image stands on the baseline
  // The quick wrap is passed a width of 0 and reads this one instead. The image shrinks from 400
  // to 100, and its height keeps the proportion: 200 * 100 / 400 = 50.
  par->Lines[0].AvailWidth = 100;
  ASSERT_EQ(par->WordWrap(true, 0, 2), 0);
  EXPECT_EQ(par->CharMetrics[0].Width, 100);
  EXPECT_EQ(par->CharMetrics[0].Height, 50);
}

// The edit turns "one two " into "one xxtwo ", so the first line grows from 8 to 10 characters and
// the later lines shift. The quick wrap must end with the same lines as a new paragraph with the
// same text wrapped from nothing.
TEST_F(ParagraphLinesTest, QuickWrapAfterAnEditMatchesAFullWrap) {
  TParagraph* par = Measured(u"one two three four five six seven", 10);
  ASSERT_EQ(par->WordWrap(true, 100, 1), 0);
  const Lines before = LinesOf(par);
  par->InsertText(4, u"xx", 0);
  // The insertion changes the character count, so the metrics are rebuilt and filled again before
  // wrapping.
  par->ResetMetrics();
  for (auto& metric : par->CharMetrics) {
    metric.Width = 10;
    metric.Height = 12;
  }
  ASSERT_EQ(par->WordWrap(false, 0, 0), 0);
  const Lines quick = LinesOf(par);
  // Guards the comparison below: lines left over from the first wrap would fail here.
  EXPECT_NE(quick, before);
  TParagraph* fresh = Measured(par->GetPlainText(), 10);
  ASSERT_EQ(fresh->WordWrap(true, 100, 1), 0);
  EXPECT_EQ(quick, LinesOf(fresh));
}

TEST_F(ParagraphLinesTest, QuickWrapGivesUpWhereItCannotDecide) {
  TParagraph* tall = Measured(u"abc def", 10);
  ASSERT_EQ(tall->WordWrap(true, 100, 1), 0);
  // Higher than the 12 recorded for the line, so keeping the line's height would be wrong and mode
  // 0 returns 1.
  tall->CharMetrics[2].Height = 30;
  EXPECT_EQ(tall->WordWrap(false, 0, 0), 1);
  EXPECT_EQ(tall->WordWrap(false, 0, 2), 0);  // option 2 tolerates the taller character

  TParagraph* shrinks = Measured(u"aaaa bbbb", 10);
  ASSERT_EQ(shrinks->WordWrap(true, 60, 1), 0);
  ASSERT_EQ(shrinks->LineCount(), 2);
  // The quick wrap takes its width from here. The nine characters need 90 and now fit into one
  // line of 200 where there were two. Giving up also empties the line list, so a caller that gets
  // 1 has to run a full wrap before it uses the lines.
  for (TQZLineRecord& line : shrinks->Lines) line.AvailWidth = 200;
  EXPECT_EQ(shrinks->WordWrap(false, 0, 0), 1);  // fewer lines than before
  EXPECT_EQ(shrinks->LineCount(), 0);

  TParagraph* justified = Measured(u"abc", 10);
  justified->SetAttr(attr::Alignment, 3);
  ASSERT_EQ(justified->WordWrap(true, 100, 1), 0);
  // A justified paragraph is refused by the quick wrap unless the first argument forces it.
  EXPECT_EQ(justified->WordWrap(false, 0, 0), 1);
  EXPECT_EQ(justified->WordWrap(true, 0, 0), 0);  // forced

  // Built without Measured, so its characters have no metrics, and even a full wrap returns 1.
  TParagraph* unmeasured = Top(u"abc");
  EXPECT_EQ(unmeasured->WordWrap(true, 100, 1), 1);
}

TEST_F(ParagraphLinesTest, LineQueries) {
  TParagraph* par = Measured(u"aa bb\ncc", 10);
  ASSERT_EQ(par->WordWrap(true, 30, 1), 0);
  ASSERT_EQ(LinesOf(par), (Lines{{0, 3}, {3, 3}, {6, 2}}));
  EXPECT_EQ(par->LineStart(1), 3);
  EXPECT_EQ(par->LineEnd(1), 5);
  EXPECT_EQ(par->LineEnd(9), 7);
  EXPECT_EQ(par->LineLength(5), 0);
  EXPECT_EQ(par->LineOfPos(3, false), 1);
  EXPECT_EQ(par->LineOfPos(3, true), 0);  // the end of line 0
  EXPECT_EQ(par->LineOfPos(8, false), 2);
  EXPECT_EQ(par->ColumnInLine(4), 1);
  EXPECT_EQ(par->ColumnInLine(8), 2);
  EXPECT_EQ(par->PosInLine(4, -1), 3);
  EXPECT_EQ(par->PosInLine(4, 9), 6);
  EXPECT_EQ(par->PosInLine(7, 1), 7);
  // Once a wrap is pending the records no longer count, and the queries answer 0 although the
  // lines are still stored.
  par->IncludeState(parstate::MustWrap);
  EXPECT_EQ(par->LineStart(1), 0);
  EXPECT_EQ(par->LineEnd(1), 0);

  TParagraph* trailing = Measured(u"ab\n", 10);
  ASSERT_EQ(trailing->WordWrap(true, 100, 1), 0);
  // Position 2 is the break itself, which belongs to the line it ends; the empty line after it
  // starts at 3.
  EXPECT_EQ(trailing->LineOfPos(2, false), 0);
  EXPECT_EQ(trailing->LineStart(1), 3);
}

// The measurer keeps one metric per character, without the terminator's slot.
TEST_F(ParagraphLinesTest, CharAtXWorksWithOneMetricPerCharacter) {
  TParagraph* par = Measured(u"abcde", 30);
  ASSERT_EQ(par->WordWrap(true, 1000, 1), 0);
  // Cuts the list to exactly CharCount entries, so a lookup that read one slot past the last
  // character would run off its end.
  par->CharMetrics.resize(static_cast<std::size_t>(par->CharCount));
  bool hit = false;
  EXPECT_EQ(par->CharAtX(0, 45, hit), 1);
  EXPECT_TRUE(hit);
  EXPECT_EQ(par->CharAtX(0, 130, hit), 4);
}

// Characters are 30 wide, so c spans 60 to 90. At 85 the point is 5 short of the right edge and
// the caret moves on to 3 without a hit, while 130, 20 short of the edge at 150, still hits e.
// Points past the text give position 5, the end.
TEST_F(ParagraphLinesTest, CharAtXFindsTheCharacterUnderX) {
  TParagraph* par = Measured(u"abcde", 30);
  ASSERT_EQ(par->WordWrap(true, 1000, 1), 0);
  struct Case { int x; int position; bool hit; } cases[] = {
      {0, 0, true}, {45, 1, true}, {61, 2, true},   // inside spans, and a little left of an edge
      {85, 3, false},                               // right tolerance: the caret goes after 2
      {130, 4, true}, {149, 5, false}, {400, 5, false},
  };
  for (const Case& c : cases) {
    bool hit = false;
    EXPECT_EQ(par->CharAtX(0, c.x, hit), c.position) << c.x;
    EXPECT_EQ(hit, c.hit) << c.x;
  }
  par->SetAttr(attr::Alignment, 2);
  ASSERT_EQ(par->WordWrap(true, 1000, 1), 0);
  bool hit = false;
  // Right aligned, the text begins at 1000 - 150 = 850; a point left of it counts as a hit on the
  // first character.
  EXPECT_EQ(par->CharAtX(0, 500, hit), 0);
  EXPECT_TRUE(hit);
  par->IncludeState(parstate::MustWrap);
  EXPECT_EQ(par->CharAtX(0, 900, hit), 0);
  EXPECT_FALSE(hit);
}

TEST_F(ParagraphLinesTest, RightToLeftPositionsComeFromTheCache) {
  TParagraph* par = Measured(u"\u05D0\u05D1\u05D2", 10);
  ASSERT_EQ(par->WordWrap(true, 100, 1), 0);
  par->IncludeState(parstate::RightToLeft);
  // Caches the right edges 30, 20 and 10. From there a character extends to the left, which is why
  // GetCharX reports a width of -10.
  for (int k = 0; k < 3; ++k) par->SetCharX(k, 30 - 10 * k, true);
  int x = 0, width = 0, height = 0;
  ASSERT_TRUE(par->GetCharX(1, x, width, height));
  EXPECT_EQ(x, 20);
  EXPECT_EQ(width, -10);
  EXPECT_EQ(height, 12);
  EXPECT_FALSE(par->GetCharX(3, x, width, height));
  EXPECT_EQ(par->XPosInLine(0, 2), 10);
  bool hit = false;
  EXPECT_EQ(par->CharAtX(0, 15, hit), 1);  // 1 spans 10 < x <= 20
  EXPECT_TRUE(hit);
  // To the right of the first character: position 0, but no hit.
  EXPECT_EQ(par->CharAtX(0, 35, hit), 0);
  EXPECT_FALSE(hit);
  // Resetting the metrics empties the cache too, so positions have to be set again after it.
  par->ResetMetrics();
  EXPECT_TRUE(par->CharX.empty());
}

TEST_F(ParagraphLinesTest, RightToLeftClassesFollowTheNeighbours) {
  TParagraph* par = Top(u"ab (\u05D0) 1.\u0627x");
  struct Case { int index; bool rtl; } cases[] = {
      {0, false}, {2, false},  // a blank looks forward to "(", which is not Hebrew
      {3, true},               // "(" looks forward to Hebrew
      {4, true}, {5, false},   // ")" is no neighbour-decided character
      {7, false},              // a digit is never right-to-left here
      {8, false},              // "." looks backward to the digit
      {9, true}, {10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(par->IsRightToLeftAt(c.index, false), c.rtl) << c.index;
  // The text has 11 characters, so index 99 has nothing to classify.
  EXPECT_TRUE(par->IsRightToLeftAt(99, true));
  // In a right-to-left paragraph even the Latin a counts as right-to-left, while the digit still
  // does not. The mixing option makes letters go by their own class again.
  par->IncludeState(parstate::RightToLeft);
  EXPECT_TRUE(par->IsRightToLeftAt(0, false));
  EXPECT_FALSE(par->IsRightToLeftAt(7, true));
  document.FormatOptionsEx |= qzfMixRTLText;
  EXPECT_FALSE(par->IsRightToLeftAt(0, false));
}

// Both calls move the paragraph and the position together. From the last character of "ab" the
// next one is the c at 0, past the empty paragraph, and the way back lands on index 1. When there
// is nothing further the call returns false and leaves the paragraph as it was.
TEST_F(ParagraphLinesTest, CharPositionsStepOverEmptyParagraphs) {
  TParagraph* a = Top(u"ab");
  Top();
  TParagraph* c = Top(u"c");
  TParagraph* par = a;
  int position = 1;
  ASSERT_TRUE(a->NextCharPos(par, position));
  EXPECT_EQ(par, c);
  EXPECT_EQ(position, 0);
  EXPECT_FALSE(c->NextCharPos(par, position));
  EXPECT_EQ(par, c);
  ASSERT_TRUE(c->PrevCharPos(par, position));
  EXPECT_EQ(par, a);
  EXPECT_EQ(position, 1);
  position = 0;
  EXPECT_FALSE(a->PrevCharPos(par, position));
}

TEST_F(ParagraphLinesTest, RecordsAndHeights) {
  TParagraph* par = Top(u"x");
  par->EndMarkHeight = 14;
  // The x has not been measured, so the height of the end mark is the result.
  EXPECT_EQ(par->MaxCharHeight(), 14);
  par->NeedLine(3);
  EXPECT_EQ(par->LineCount(), 4);
  par->NeedLine(1);
  EXPECT_EQ(par->LineCount(), 4);
  par->SetLineCount(2);
  EXPECT_EQ(par->LastLineIndex(), 1);
  EXPECT_TRUE(par->IsLineBeyond(2));
  TParagraph* two = Measured(u"ab", 10);
  two->CharMetrics[1].Height = 17;
  EXPECT_EQ(two->MaxCharHeight(), 17);
}

}  // namespace
}  // namespace qz::testing

namespace qz::testing {
namespace {

// Line heights are written straight into the records and no wrap runs, so the sums depend on these
// values alone. Both resolutions are 1440, which keeps spacing and padding in the units of the
// heights.
class ParagraphHeightsTest : public ParagraphTreeTest {
 protected:
  ParagraphHeightsTest() {
    props.XResolution = 1440;
    props.YResolution = 1440;
  }
};

// With spacing the 24 of the lines gains 5 + 6 = 11 outside and 2 + 3 = 5 of padding, the bottom
// value replacing the general one on its side.
TEST_F(ParagraphHeightsTest, ContentHeightAddsLinesSpacingAndPadding) {
  TParagraph* par = Top(u"ab");
  par->Lines.resize(2);
  par->Lines[0].Height = 10;
  par->Lines[1].Height = 14;
  par->SetAttr(attr::SpaceBefore, 5);
  par->SetAttr(attr::SpaceAfter, 6);
  par->SetAttr(attr::PaddingAll, 2);
  par->SetAttr(attr::PaddingBottom, 3);
  EXPECT_EQ(par->ContentHeight(false), 24);
  EXPECT_EQ(par->ContentHeight(true), 24 + 11 + 5);

  TParagraph* table = Table(2, 2);
  body.FirstPar->InsertAfter(table);
  int h = 10;
  for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling)
    for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling) {
      cell->Lines.resize(1);
      cell->Lines[0].Height = static_cast<std::uint16_t>(h);
      h += 10;
    }
  // A paragraph nested in the first cell adds to that cell's own line: 10 + 100 = 110 beats the 20
  // beside it. The second row has 30 and 40, so it counts 40.
  TParagraph* inCell = Child(table->FirstCell(), u"x");
  inCell->Lines.resize(1);
  inCell->Lines[0].Height = 100;
  EXPECT_EQ(table->ContentHeight(false), 110 + 40);  // the tallest cell of each row
}

TEST_F(ParagraphHeightsTest, BorderGroupIndentsAreTheNarrowestOfTheGroup) {
  TParagraph* a = Top(u"a");
  TParagraph* b = Top(u"b");
  TParagraph* c = Top(u"c");
  TParagraph* d = Top(u"d");
  for (TParagraph* p : {a, b, c, d}) {
    p->SetAttr(attr::BorderFlags, 1);
    p->SetAttr(attr::IndentLeft, 400);
    p->SetAttr(attr::IndentRight, 300);
  }
  a->SetAttr(attr::IndentRight, 100);
  // The 1024 marks the last paragraph of the group, which keeps d and its smaller right indent of
  // 50 out of the result.
  c->SetAttr(attr::BorderFlags, 1 | 1024);
  c->SetAttr(attr::IndentFirst, -150);
  d->SetAttr(attr::IndentRight, 50);  // after the group's last paragraph
  std::int32_t left = 0, right = 0;
  // Asked from the middle, so the group is searched in both directions. The left edge comes from
  // c, whose first line reaches out to 400 - 150 = 250, the right one from a.
  ASSERT_TRUE(b->GetBorderGroupIndents(left, right));
  EXPECT_EQ(left, 250);
  EXPECT_EQ(right, 100);
  TParagraph* plain = Top(u"e");
  // Without borders there is no group: the call returns false and sets the indent to 0, replacing
  // the 250 from before.
  EXPECT_FALSE(plain->GetBorderGroupIndents(left, right));
  EXPECT_EQ(left, 0);
}

// A block whose pages list the given (paragraph, line) pairs.
class PagedBlock : public TreeBlock {
 public:
  using TreeBlock::TreeBlock;
  int GetPageCount() const override { return static_cast<int>(Pages.size()); }
  // Points into the vector, so a page pointer does not survive a resize of Pages.
  TQZVirtPage* GetVirtPage(int index) override { return &Pages[static_cast<std::size_t>(index)]; }
  std::vector<TQZVirtPage> Pages;
};

TEST_F(ParagraphLinesTest, PageOfLineSearchesAroundTheHintAndFromTheEndForFooters) {
  PagedBlock paged(&props, &document);
  // Created for the paged block, because the page search goes through the block a paragraph
  // belongs to.
  auto* par = new TParagraph(&paged);
  paged.FirstPar = par;
  paged.Pages.resize(5);
  paged.Pages[1].Lines.push_back({par, 0});
  paged.Pages[3].Lines.push_back({par, 0});
  paged.Pages[4].Lines.push_back({par, 2});
  par->PageHint = 3;  // forwards from page 2 first
  EXPECT_EQ(par->PageOfLine(0), 3);
  par->PageHint = 9;  // past the end: backwards from the last page
  EXPECT_EQ(par->PageOfLine(0), 3);
  par->PageHint = 1;
  EXPECT_EQ(par->PageOfLine(0), 1);
  // A line that no page lists gets the hint back as its answer.
  EXPECT_EQ(par->PageOfLine(7), 1);  // listed nowhere
  EXPECT_EQ(par->PageOfLine(2), 4);

  TParagraph* table = Table(1, 1);
  paged.FirstPar->InsertAfter(table);
  TParagraph* cell = table->FirstCell();
  paged.Pages[0].Lines.push_back({cell, 0});
  paged.Pages[2].Lines.push_back({cell, 0});
  cell->PageHint = 2;
  EXPECT_EQ(cell->PageOfLine(0), 2);
  // A header row can repeat on several pages, so the hint of 2 is ignored and the first page that
  // lists the cell wins.
  table->FirstChild->IncludeState(parstate::HeaderRow);
  EXPECT_EQ(cell->PageOfLine(0), 0);
  table->FirstChild->ExcludeState(parstate::HeaderRow);
  table->FirstChild->IncludeState(parstate::FooterRow);
  cell->PageHint = 0;
  // A footer row is searched from the last page backwards, so page 2 is found although the hint is
  // 0 and page 0 lists the cell too.
  EXPECT_EQ(cell->PageOfLine(0), 2);
  // Its block reports no pages, which leaves the hint as the answer.
  TParagraph* loose = New(u"x");
  loose->PageHint = 6;
  body.FirstPar = loose;
  EXPECT_EQ(loose->PageOfLine(0), 6);
}

TEST_F(ParagraphLinesTest, InitCharAttrStackTakesDefaultsStyleAndRowFallback) {
  document.DefaultCharAttr.Set(attr::CharColor, 5);
  TParagraph* table = Table(1, 2);
  body.FirstPar = table;
  TParagraph* cell = table->FirstCell();
  TQZCharAttrStack stack(&document);
  cell->InitCharAttrStack(stack, 0);
  // The document's defaults alone do not make the stack active; attributes found on a paragraph or
  // its table do.
  EXPECT_FALSE(stack.IsActive());
  EXPECT_EQ(stack.Current.Get(attr::CharColor), 5);
  table->SetAttr(attr::CharFontSize, 1200);
  cell->InitCharAttrStack(stack, 0);
  EXPECT_TRUE(stack.IsActive());
  EXPECT_EQ(stack.Current.Get(attr::CharFontSize), 1200);
  // The cell's own attributes win and the row and table are not asked.
  cell->SetAttr(attr::CharFontSize, 900);
  // The same stack is used again: each call starts over, so the 1200 taken from the table is gone
  // and the default colour is back in place.
  cell->InitCharAttrStack(stack, 0);
  EXPECT_EQ(stack.Current.Get(attr::CharFontSize), 900);
  EXPECT_EQ(stack.Current.Get(attr::CharColor), 5);
}

// The object with wrap mode 6 ends at 30 + 100 = 130 and adds that to the 20 of the line. The
// floating one is left out until the option asks for it. The inline image's 900 would reach the
// sum through its line, whose height is fixed at 20 here.
TEST_F(ParagraphHeightsTest, PositionedObjectsAddToTheContentHeight) {
  TParagraph* par = Top(u"ab");
  par->Lines.resize(1);
  par->Lines[0].Height = 20;
  auto* wrapped = new FakeTextObj(qzobjImage);
  wrapped->Mode = kQZObjModePositioned;
  wrapped->WrapMode = 6;
  wrapped->Height = 100;
  wrapped->VOffset = 30;  // below the object character's own height (0)
  par->AppendObject(wrapped, 0);
  auto* floating = new FakeTextObj(qzobjImage);
  floating->Mode = kQZObjModePositioned;
  floating->Height = 300;
  floating->VOffset = 10;
  par->AppendObject(floating, 0);
  auto* inline_ = new FakeTextObj(qzobjImage);
  inline_->Height = 900;
  par->AppendObject(inline_, 0);
  EXPECT_EQ(par->ContentHeight(false), 20 + 130);
  document.FormatOptionsEx = qzfKeepNUsesParImages;
  // The floating object's bottom edge, 10 + 300; it is not added to the 150 from above.
  EXPECT_EQ(par->ContentHeight(false), 310);
  document.FormatOptionsEx = 0;
}

}  // namespace
}  // namespace qz::testing
