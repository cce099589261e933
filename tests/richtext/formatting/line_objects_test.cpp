/*
 * Lays out paragraphs that carry inline objects and checks the line records, page lines and images
 * that come out. Tests put text in with Par, add objects with Insert, run body->Reformat(-1, -1)
 * and read the result through Page and Line. During the run the layout asks ObjectEngine for text
 * metrics and object sizes, so the expected numbers follow from 100-wide characters in a 4000 x
 * 2000 area. Hyphenation, bookmarks, trace messages and repeated passes are checked through
 * handlers and lookups on the document and its body. Object properties have to be set before the
 * reformat that should see them.
 */
#include "richtext/formatting/line_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/document/text_obj.h"
#include "richtext/formatting/engine_base.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "tests/richtext/formatting/layout_fixture.h"

namespace qz::fmt::testing {
namespace {

// Characters are 100 wide and 200 high (160 above the baseline); objects take the size the
// engine answers: pictures their own, other objects 250 x 50.
class ObjectEngine : public TQZRTFEngineBasis {
 public:
  ObjectEngine() : TQZRTFEngineBasis(nullptr) {}
  void InitializePar(qz::TQZRTFDataBlock*, TParagraph* par, int) override {
    par->CharMetrics.assign(static_cast<std::size_t>(par->CharCount), TQZCharMetric{200, 100, 160, 0});
    par->EndMarkHeight = 200;
    par->EndMarkAscent = 160;
    par->ExcludeState(parstate::Changed);
  }
  // Notes the page it is asked for, then answers by object type: a picture returns itself with its
  // own size, while other objects return a text and a null object.
  void GetTextObjectText(std::uint8_t, TParagraph* par, int index, int page, const TQZTextObjPaintParams*,
                         int& width, int& height, qz::TQZTextObj*& object, pw::TCanvas*, int, bool&,
                         pw::WideString& text) override {
    auto* obj = static_cast<doc::TQZTextObj*>(par->ObjectAt(index));
    Pages.push_back(page);
    object = nullptr;
    if (obj->ObjType == qzobjImage) {
      width = obj->Width;  // twips are pixels here
      height = obj->Height;
      object = obj;
    } else {
      width = 250;
      height = 50;
      text = u"field";
    }
  }
  std::vector<int> Pages;
};

class LineObjectsTest : public LaidOutTest {
 protected:
  LineObjectsTest() : LaidOutTest(engine) {}
  // Inserts the object as one character, so text from position on moves up by one. The size is set
  // after the insertion; MarkChanged comes last so that the next reformat measures the paragraph
  // with it.
  doc::TQZTextObj* Insert(TParagraph* par, int position, std::uint8_t type, int width, int height) {
    auto* obj = new doc::TQZTextObj();
    obj->SetObjType(type);
    par->InsertObject(position, obj, 1, 0);
    obj->Width = width;
    obj->Height = height;
    par->MarkChanged();
    return obj;
  }
  // A missing line is a non-fatal failure here: the test goes on with an unfilled record, so later
  // expectations may fail as well.
  TQZVirtPageLineInfo Line(int page, int n) {
    TQZVirtPageLineInfo line;
    EXPECT_TRUE(Page(page)->GetLineInfo(n, line));
    return line;
  }

  ObjectEngine engine;
};

// The low picture stands on the baseline: 160 less its height of 100 puts its top at 60. The 8000
// x 1000 one is halved to the 4000 of the line, and the 3970 high one is halved to 1985, which is
// 2000 less 15.
TEST_F(LineObjectsTest, PicturesTakeTheirSizeInTheLineAndStandOnTheBaseline) {
  struct Case {
    const char* name;
    int position;                   // in "abcd"
    int width, height;              // the picture's own size
    int lineHeight, baseline;       // of the line record
    int imageWidth, imageHeight, imageTop;  // on the page, from the line's top
  } cases[] = {
      {"lower than the text", 2, 300, 100, 200, 160, 300, 100, 60},
      {"taller than the text", 2, 300, 600, 600, 480, 300, 600, 0},  // the baseline at 4/5 of the line
      {"wider than the line", 0, 8000, 1000, 500, 400, 4000, 500, 0},  // fitted, proportions kept
      {"taller than the area", 0, 1000, 3970, 1985, 1588, 500, 1985, 0},  // one screen pixel (15) short of it
  };
  for (const Case& c : cases) {
    body->Clear(true);
    TParagraph* par = Par(u"abcd");
    Insert(par, c.position, qzobjImage, c.width, c.height);
    body->Reformat(-1, -1);
    ASSERT_EQ(Page(0)->GetImageCount(), 1) << c.name;
    const TQZVirtPageLineInfo line = Line(0, 0);
    EXPECT_EQ(line.Height, c.lineHeight) << c.name;
    EXPECT_EQ(line.Extra[0], c.baseline) << c.name;
    const TQZVirtPageImage* image = Page(0)->GetImage(0);
    EXPECT_EQ(image->Width, c.imageWidth) << c.name;
    EXPECT_EQ(image->Height, c.imageHeight) << c.name;
    EXPECT_EQ(image->Y - line.Y, c.imageTop) << c.name;
    // The characters in front of the picture are 100 wide, so its position in the text gives its
    // offset directly.
    EXPECT_EQ(image->X, line.X + 100 * c.position) << c.name;
  }
}

TEST_F(LineObjectsTest, APictureThatDoesNotFitTheRestOfTheLineWrapsWithoutShrinking) {
  TParagraph* par = Par(std::u16string(30, u'a') + u" b");
  // Thirty letters and the blank take 3100 of 4000. The picture needs 2000, more than the 900 left
  // but less than a full line, so it moves down with its width intact.
  Insert(par, 31, qzobjImage, 2000, 300);
  body->Reformat(-1, -1);
  ASSERT_EQ(par->Lines.size(), 2u);
  EXPECT_EQ(par->Lines[1].Start, 31);
  EXPECT_EQ(par->CharMetrics[31].Width, 2000);
  const TQZVirtPageImage* image = Page(0)->GetImage(0);
  EXPECT_EQ(image->Y, Line(0, 1).Y);
}

// The object's own width of 100 plays no part, and its height of 0 is raised to something visible.
TEST_F(LineObjectsTest, AHorizontalLineTakesTheWholeLine) {
  TParagraph* par = Par(u"");
  Insert(par, 0, qzobjHorizontalLine, 100, 0);
  body->Reformat(-1, -1);
  EXPECT_EQ(par->CharMetrics[0].Width, 4000 - 2 * 15);  // less two screen pixels
  EXPECT_GE(par->CharMetrics[0].Height, 3);
}

TEST_F(LineObjectsTest, FieldsAreSizedForThePageTheyLandOn) {
  for (int i = 0; i < 12; ++i) Par(u"line");  // ten lines a page
  TParagraph* par = Par(u"ab");
  Insert(par, 1, doc::qzobjTextObject, 0, 0);
  body->Reformat(-1, -1);
  ASSERT_FALSE(engine.Pages.empty());
  // Ten of the twelve lines fill page 0, so the field's paragraph lands on page 1. Only the last
  // question counts, since the layout may ask more than once.
  EXPECT_EQ(engine.Pages.back(), 1);
  EXPECT_EQ(par->CharMetrics[1].Width, 250);
}

TEST_F(LineObjectsTest, LinesCarryTheTextObjectStateTheyStartIn) {
  TParagraph* par = Par(std::u16string(60, u'a'));
  auto* open = Insert(par, 10, qzobjHyperlink, 0, 0);
  open->Mode |= kQZObjModePaired | kQZObjModeOpening;
  auto* close = Insert(par, 61, qzobjHyperlink, 0, 0);
  close->Mode |= kQZObjModePaired | kQZObjModeClosing;
  body->Reformat(-1, -1);
  ASSERT_GE(Page(0)->LineCount(), 2);
  EXPECT_EQ(Line(0, 0).Flags & kLineInHyperlink, 0);
  EXPECT_EQ(Line(0, 1).Flags & kLineInHyperlink, kLineInHyperlink);
}

TEST_F(LineObjectsTest, APictureTooTallForAnEmptyPageIsShrunkOrFailsTheReformat) {
  std::vector<std::pair<int, std::string>> traces;
  document.OnTrace = [&](doc::TQZRTFDataCollection*, int state, std::uint32_t, const AnsiString& message) {
    // Lower states, such as the 4 reported for a pass, are left out so that only the shrink and
    // failure messages are counted.
    if (state >= 11) traces.emplace_back(state, message);
  };
  // One and a half times its height: shrunk to two thirds of the area.
  TParagraph* par = Par(u"a");
  // The picture alone would fit the 2000 high area, but at 150 percent its line would need 2850.
  // Two thirds of the area is 1333, which times one and a half stays within 2000.
  Insert(par, 1, qzobjImage, 1000, 1900);
  par->SetAttr(attr::LineHeight, 150);
  body->Reformat(-1, -1);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0], (std::pair<int, std::string>{11, "Image was shrinked on page 1"}));
  EXPECT_LE(par->CharMetrics[1].Height, 2000 * 2 / 3);
  EXPECT_LE(Line(0, 0).Height, 2000);

  // An exact line height taller than the area leaves no room that shrinking could win.
  traces.clear();
  body->Clear(true);
  par = Par(u"a");
  Insert(par, 1, qzobjImage, 1000, 1900);
  par->SetAttr(attr::SpaceBetween, -2100);
  // Caught by hand because the message is compared too, which EXPECT_THROW does not do.
  try {
    body->Reformat(-1, -1);
    FAIL() << "no exception";
  } catch (const EQZReformatError& e) {
    EXPECT_EQ(std::string(e.Message()), "Internal error in reformat routine.\rPlease save your text!");
  }
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0], (std::pair<int, std::string>{12, "Internal Reformat Error #1"}));
}

// Proposals are offsets into the word, which starts at 31. In the first case offset 5 gives 3100 +
// 500 + 115 = 3715, while offset 8 gives 4015 and is too wide, so the line has 31 + 5 = 36
// characters. Offsets 0 and 20 are the word's own ends and split nothing.
TEST_F(LineObjectsTest, TheHyphenationHandlerSplitsTheWordAfterTheBreak) {
  document.FormatOptions |= qzUseHyphenation;
  struct Case {
    const char* name;
    std::vector<int> proposals;
    int count;
    int firstLength;
    bool hyphenated;
  } cases[] = {
      // "aaa...a" (30) + " " + 20 letters: "bbbbb" and a hyphen (115) still end before 4000.
      {"the last proposal that fits", {2, 5, 8, 12}, 4, 36, true},
      {"none fits", {12, 15}, 2, 31, false},
      {"proposals outside the word are ignored", {-3, 0, 20, 99}, 4, 31, false},
      {"a count beyond the buffer is cut to it", {4}, 1000, 35, true},
  };
  for (const Case& c : cases) {
    body->Clear(true);
    TParagraph* par = Par(std::u16string(30, u'a') + u" " + std::u16string(20, u'b'));
    int asked = -1, length = -1;
    // The handler captures locals of this loop round by reference, so it must be replaced before
    // any reformat outside the round.
    document.OnHyphenate = [&](doc::TQZRTFDataBlock*, TParagraph*, int start, int len,
                               int (&proposals)[doc::kQZMaxHyphenProposals], int& count) {
      asked = start;
      length = len;
      for (std::size_t k = 0; k < c.proposals.size(); ++k) proposals[k] = c.proposals[k];
      // Reported apart from the number of entries written, so that a case can claim more proposals
      // than the buffer holds.
      count = c.count;
    };
    body->Reformat(-1, -1);
    EXPECT_EQ(asked, 31) << c.name;
    EXPECT_EQ(length, 20) << c.name;
    ASSERT_EQ(par->Lines.size(), 2u) << c.name;
    EXPECT_EQ(par->Lines[0].Length, c.firstLength) << c.name;
    EXPECT_EQ((Line(0, 0).Flags & kLineHyphenated) != 0, c.hyphenated) << c.name;
    EXPECT_EQ(par->HasState(kParHyphenated), c.hyphenated) << c.name;
  }
  // Paragraphs that forbid hyphenation are not asked.
  body->Clear(true);
  TParagraph* par = Par(std::u16string(30, u'a') + u" " + std::u16string(20, u'b'));
  par->IncludeState(kParNoHyphenation);
  bool asked = false;
  document.OnHyphenate = [&](doc::TQZRTFDataBlock*, TParagraph*, int, int, int (&)[doc::kQZMaxHyphenProposals],
                             int&) { asked = true; };
  body->Reformat(-1, -1);
  EXPECT_FALSE(asked);
}

TEST_F(LineObjectsTest, BookmarksRecordThePageTheyAreLaidOutOn) {
  for (int i = 0; i < 12; ++i) Par(u"line");  // ten lines a page
  TParagraph* par = Par(u"ab");
  auto* mark = Insert(par, 1, qzobjBookmark, 0, 0);
  mark->SetName("Chapter two");
  mark->Mode |= kQZObjModePaired | kQZObjModeOpening;
  body->Reformat(-1, -1);
  // The lookup takes an underscore for the blank in the name, and a switch after the name does not
  // disturb it.
  EXPECT_EQ(body->GetReferencePage("Chapter_two"), 1);  // the safe name, 0-based page
  EXPECT_EQ(body->GetReferencePage("Chapter_two \\h"), 1);
  // Laid out again after an edit: the page it lands on now, and nothing of the old run.
  delete body->FirstPar->Unlink();
  delete body->FirstPar->Unlink();
  delete body->FirstPar->Unlink();
  body->Reformat(-1, -1);
  EXPECT_EQ(body->GetReferencePage("Chapter_two"), 0);
  mark->SetName("Renamed");
  par->MarkChanged();
  body->Reformat(-1, -1);
  // The old name has to be forgotten once the paragraph is laid out under the new one.
  EXPECT_EQ(body->GetReferencePage("Chapter_two"), -1);
  EXPECT_EQ(body->GetReferencePage("Renamed"), 0);
}

TEST_F(LineObjectsTest, AJustifiedLineEndingInASoftHyphenLeavesRoomForHalfTheFontSize) {
  document.FormatOptions |= qzUseHyphenation;
  TQZAttrRecord record;
  record.Set(attr::CharFontSize, 1200);
  const std::uint32_t word = props.AttrCache().AddCharAttr(record);
  TParagraph* par = Top(body);
  par->SetTextWithAttr(std::u16string(10, u'a') + u" " + std::u16string(10, u'a') + u" " + std::u16string(23, u'a'), word);
  // Allows a break in front of character 30, inside the last word. Without it the 23 letters could
  // not start on the first line, which has 22 characters before them.
  par->CharAttr[30] |= kSoftHyphenBefore;
  par->SetAttr(attr::Alignment, 3);
  par->MarkChanged();
  body->Reformat(-1, -1);
  ASSERT_EQ(par->Lines.size(), 2u);
  EXPECT_EQ(par->Lines[0].Length, 30);
  // 28 letters and two blanks; the hyphen of 12 pt is 120 wide: (4000 - 2800 - 120) / 2.
  EXPECT_EQ(par->CharMetrics[11].XStep, 540);
  EXPECT_EQ(par->CharMetrics[22].XStep, 540);
}

using ReformatPassTest = LineObjectsTest;

TEST_F(ReformatPassTest, ALastPageHeaderRunsASecondPassWhenThePageCountChanged) {
  int passes = 0;
  document.OnTrace = [&](doc::TQZRTFDataCollection*, int state, std::uint32_t, const AnsiString& message) {
    if (state == 4 && message == "Reformat Body") ++passes;
  };
  for (int i = 0; i < 12; ++i) Par(u"line");
  body->Reformat(-1, -1);
  EXPECT_EQ(passes, 1);  // no header depends on the last page

  struct Case {
    doc::TQZPagePropertyRange range;
    int passes;
  } cases[] = {
      {doc::qzraOnLastPage, 2},
      {doc::qzraNotOnFirstAndLastPages, 2},
      {doc::qzraNotOnLastPage, 2},
      {doc::qzraOnFirstPage, 1},
  };
  for (const Case& c : cases) {
    doc::TQZRTFDataBlock* header = document.AddBlock(doc::qzIsHeader, c.range, "");
    // Without this the second and later cases would start from the two pages of the previous
    // round, and no second pass would be due.
    body->Pages().Clear();  // the count before the run differs from the two pages it makes
    passes = 0;
    body->Reformat(-1, -1);
    EXPECT_EQ(passes, c.passes) << int(c.range);
    passes = 0;
    body->Reformat(-1, -1);  // the same two pages again
    EXPECT_EQ(passes, 1) << int(c.range);
    // Removed so that the next range is tested with its own header alone.
    document.DeleteBlock(header);
  }
}

}  // namespace
}  // namespace qz::fmt::testing
