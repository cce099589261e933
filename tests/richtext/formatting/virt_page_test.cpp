/*
 * Checks the layout record of one page: its text areas, lines, images, hover rectangles and header
 * or footer placements. The tests fill a page by hand and then ask it for geometry, hits, wrap
 * positions and paint events. Setup comes first, since it turns twips into pixels at the given
 * resolution, works out the areas and forgets earlier lines. Lines and images are then added and
 * known by their index, in the order of adding, which also settles which of two overlapping
 * entries is found. Index searches answer -1 and pointer searches null when nothing fits.
 */
#include "richtext/formatting/virt_page.h"

#include <gtest/gtest.h>

#include "richtext/document/label_def.h"
#include "richtext/document/text_obj.h"
#include "tests/richtext/formatting/formatting_fixture.h"

namespace qz::fmt::testing {
namespace {

class VirtPageTest : public FormattingTest {
 protected:
  // At 1440 pixels per inch a pixel is a twip, so the numbers in the tests can be read as either.
  // The margins leave 12240 - 2880 = 9360 for the text width.
  VirtPageTest() : page(body) {
    // Letter paper with one-inch margins; page number 0 asks no measure handler.
    page.Setup(0, 1440, 1440, 12240, 15840, 1440, 1440, 1440, 1440);
  }
  TQZVirtPage page;
};

TEST_F(VirtPageTest, LineArrayGrowsByAHundredAndCountsOnlyLinesInUse) {
  for (int i = 0; i < 100; ++i) EXPECT_EQ(page.AddLine(Line(nullptr, 0, i, 1, 1)), i);
  EXPECT_EQ(page.LineCapacity(), 100);
  EXPECT_EQ(page.AddLine(Line(nullptr, 0, 100, 1, 1)), 100);
  EXPECT_EQ(page.LineCapacity(), 200);

  TQZVirtPageLineInfo line;
  EXPECT_TRUE(page.GetLineInfo(100, line));
  EXPECT_EQ(line.Y, 100);
  // Slot 101 exists, as the array now has 200, but is not in use; the limit is the line count and
  // not the capacity.
  EXPECT_FALSE(page.GetLineInfo(101, line));
  EXPECT_FALSE(page.GetLineInfo(-1, line));

  page.SetLineCount(10);
  EXPECT_EQ(page.LineCount(), 10);
  page.SetLineCount(500);  // beyond the array: ignored
  EXPECT_EQ(page.LineCount(), 10);
  // Setting up the page again forgets the lines.
  page.Setup(0, 1440, 1440, 12240, 15840, 1440, 1440, 1440, 1440);
  EXPECT_EQ(page.LineCount(), 0);
}

TEST_F(VirtPageTest, SingleAreaGeometryConvertsTwipsAtThePageResolution) {
  // The two resolutions differ so that a mix-up shows: 12240 twips at 600 are 5100 pixels and
  // 15840 at 300 are 3300. The top margin of 720 becomes 300 by the horizontal value, where the
  // vertical one would give 150.
  page.Setup(0, 600, 300, 12240, 15840, 1440, 720, 2880, 1440);
  EXPECT_EQ(page.WidthPX, 5100);
  EXPECT_EQ(page.HeightPX, 3300);
  EXPECT_EQ(page.LeftPX, 600);
  EXPECT_EQ(page.RightPX, 1200);
  EXPECT_EQ(page.TopPX, 300);  // margins go with the horizontal resolution
  ASSERT_EQ(page.AreaCount(), 1);
  EXPECT_EQ(page.Area(0).X, 600);
  EXPECT_EQ(page.Area(0).Y, 300);
  EXPECT_EQ(page.Area(0).Width, 5100 - 600 - 1200);
  EXPECT_EQ(page.Area(0).AvailHeight, 3300 - 300 - 600);
  EXPECT_EQ(page.AreaHeight, page.Area(0).AvailHeight);
  EXPECT_EQ(page.OwnerValue, INT32_MAX);
}

TEST_F(VirtPageTest, LabelCellsLeaveOutTheSkippedPositionsOnTheFirstSheetOnly) {
  // The default sheet: 3 x 6 labels on 21 x 29.7 cm, 0.4 cm padding.
  doc::TQZLabelDef& labels = document.LabelDef();
  labels.LabelMode = 1;
  // Three skipped positions are exactly the first row of the three-column sheet: 18 - 3 = 15 cells
  // remain on page 1, and page 2 has the full 18.
  labels.SkipCount = 3;

  page.Setup(1, 1440, 1440, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(page.PageWidthTW, 11906);
  ASSERT_EQ(page.AreaCount(), 15);
  // The first cell is the fourth position: row 1, column 0.
  EXPECT_EQ(page.Area(0).X, 510);
  // One row below the 1077 of the top row: the label height 2069 and its padding of 227 on both
  // sides, 1077 + 2069 + 454 = 3600.
  EXPECT_EQ(page.Area(0).Y, 3600);
  EXPECT_EQ(page.Area(0).Width, 3326);
  EXPECT_EQ(page.Area(0).ImageHeightLimit, 2069);
  EXPECT_EQ(page.Area(0).AvailHeight, 2069);
  EXPECT_EQ(page.Area(0).AreaLimit, 15987);  // (29.7 - 1.5) cm in twips

  page.Setup(2, 1440, 1440, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(page.AreaCount(), 18);
  EXPECT_EQ(page.Area(0).Y, 1077);
  EXPECT_EQ(page.Area(1).X, 510 + 3326 + 2 * 227);

  // A caption line above each row takes a fifth of an inch off every label.
  labels.Caption = u"Row";
  // The areas are worked out in Setup, so a changed caption counts only after another call. 1440 /
  // 5 = 288 moves the label down and shortens it.
  page.Setup(2, 1440, 1440, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(page.Area(0).Y, 1077 + 288);
  EXPECT_EQ(page.Area(0).ImageHeightLimit, 2069 - 288);
}

TEST_F(VirtPageTest, LabelSheetWithoutRoomForALabelFallsBackToOneArea) {
  doc::TQZLabelDef& labels = document.LabelDef();
  // The default sheet with a padding of 10 cm.
  labels.SetDefinition("Wide=030600000000003F0000003F0000C03F0000C03F00000000000000000000A8419A99ED4100002041");
  labels.LabelMode = 1;
  page.Setup(1, 1440, 1440, 0, 0, 0, 0, 0, 0);
  // Padding of 10 cm on both sides is more than a label place, under 7 cm wide, can hold. The
  // single area starts at the sheet's margins without padding: 283 = 510 - 227 and 850 = 1077 -
  // 227.
  ASSERT_EQ(page.AreaCount(), 1);
  EXPECT_EQ(page.Area(0).X, 283);
  EXPECT_EQ(page.Area(0).Y, 850);
}

TEST_F(VirtPageTest, LineSearchesPassOverFramesSkippedLinesAndTables) {
  TParagraph* a = Top(body, u"first");
  TParagraph* b = Top(body, u"second");
  TParagraph* table = Table(1, 1);
  TParagraph* cell = table->FirstChild->FirstChild;
  page.AddLine(Line(table, 0, 50, 2000, 900, kLineFrame));          // 0
  page.AddLine(Line(a, 100, 100, 1000, 200, 0, 1));                  // 1: a continues
  page.AddLine(Line(b, 100, 300, 1000, 200, 0, 0));                  // 2
  page.AddLine(Line(b, 100, 500, 1000, 200, 0, 1));                  // 3
  page.AddLine(Line(cell, 100, 800, 1000, 100, kLineFrame | kLineCountsAsText));  // 4
  page.AddLine(Line(b, 100, 950, 1000, 100, kLineSkipped, 2));       // 5

  EXPECT_EQ(page.GetFirstTextLine(), 1);
  EXPECT_EQ(page.GetLastTextLine(), 4);
  EXPECT_EQ(page.FindParLine(a, 1), 1);
  EXPECT_EQ(page.FindParLine(b, 1), 3);
  EXPECT_EQ(page.FindParLine(cell, 3), 4);  // an empty cell's line stands for all of it
  EXPECT_EQ(page.FindParLine(a, 0), -1);
  int y = 0;
  EXPECT_EQ(page.FindParStartAbove(400, y, false), b);
  EXPECT_EQ(y, 300);
  EXPECT_EQ(page.FindParStartAbove(250, y, false), nullptr);
  EXPECT_EQ(y, -1);
  EXPECT_TRUE(page.HoldsLine(b, 1));
  EXPECT_FALSE(page.HoldsLine(a, 0));

  struct Case {
    int x, y;
    bool yOnly;
    int expected;
  };
  const Case cases[] = {
      {500, 150, false, 1},  {500, 300, false, 2},   // edges belong to the line
      {2000, 350, false, -1}, {2000, 350, true, 2},  // x matters only without yOnly
      {500, 850, false, 4},  {500, 850, true, -1},   // a counted frame line only remembered
      {500, 740, true, 3},   {500, 990, false, -1},  // near a line; a skipped line
  };
  for (const Case& c : cases)
    EXPECT_EQ(page.FindLineAt(c.x, c.y, c.yOnly), c.expected) << c.x << "," << c.y << "," << c.yOnly;
  // BelowAllLines is an outcome of the latest FindLineAt, so it has to be read right after the
  // search it belongs to.
  page.FindLineAt(0, 2000, false);
  EXPECT_TRUE(page.BelowAllLines);
  page.FindLineAt(0, 120, false);
  EXPECT_FALSE(page.BelowAllLines);
}

TEST_F(VirtPageTest, ClipLineHeightsCutsOnlyLinesReachingTheLimit) {
  page.AddLine(Line(nullptr, 0, 100, 10, 0));
  page.AddLine(Line(nullptr, 0, 100, 10, 50));
  page.AddLine(Line(nullptr, 0, 300, 10, 100));
  EXPECT_FALSE(page.ClipLineHeights(1000));
  // The line from 300 to 400 is cut to 320 - 300 = 20. With the limit at 200 the difference would
  // be negative, and the height becomes 0.
  EXPECT_TRUE(page.ClipLineHeights(320));
  TQZVirtPageLineInfo line;
  page.GetLineInfo(0, line);
  EXPECT_EQ(line.Height, 0);
  page.GetLineInfo(1, line);
  EXPECT_EQ(line.Height, 50);
  page.GetLineInfo(2, line);
  EXPECT_EQ(line.Height, 20);
  EXPECT_TRUE(page.ClipLineHeights(200));
  page.GetLineInfo(2, line);
  EXPECT_EQ(line.Height, 0);  // a line below the limit keeps no height
}

TEST_F(VirtPageTest, TableGripsOnTheFrameLinesOfTwoByTwoCells) {
  TParagraph* table = Table(2, 2);
  TParagraph* row0 = table->FirstChild;
  TParagraph* row1 = row0->NextSibling;
  page.AddLine(Line(table, 100, 100, 1000, 600, kLineFrame));
  page.AddLine(Line(row0->FirstChild, 100, 100, 500, 300, kLineFrame));
  page.AddLine(Line(row0->FirstChild->NextSibling, 600, 100, 500, 300, kLineFrame));
  page.AddLine(Line(row1->FirstChild, 100, 400, 500, 300, kLineFrame));
  page.AddLine(Line(row1->FirstChild->NextSibling, 600, 400, 500, 300, kLineFrame));

  struct Case {
    int x, y, modes;
    int line, code;
  };
  // At 1440 pixels per inch the tolerance is 72 pixels; the row-bottom test looks 41 below.
  const Case cases[] = {
      {60, 200, 0, 0, kGripCellLeft},      {1130, 200, 0, 0, kGripCellRight},
      {500, 200, 0, -1, 0},                 {90, 200, 1, 1, kGripCellLeft},
      {1110, 200, 1, 2, kGripCellRight},    {600, 200, 4, 1, kGripCellBetween},
      {600, 200, 1, -1, 0},                 {300, 359, 8, 1, kGripRowBottom},
      {300, 659, 8, 3, kGripRowBottom | kGripLastRow},
      {300, 100, 8, 1, kGripTableTop},  // the top edge of the first row
      {300, 400, 8, -1, 0},             // the top edge of a later row is no grip
  };
  // With modes 0 the outer table frame answers, with 1 the outer cell edges, with 4 the border
  // between cells, with 8 the rows. x 60 is 40 left of the table and within the 72; for the rows,
  // 359 + 41 = 400 hits the bottom of the first and 659 + 41 = 700 that of the last.
  for (const Case& c : cases) {
    int code = -1;
    EXPECT_EQ(page.FindTableGrip(c.x, c.y, c.modes, code), c.line) << c.x << "," << c.y;
    EXPECT_EQ(code, c.code) << c.x << "," << c.y;
  }
  // Without row heights to change there is no row grip.
  document.FormatOptions |= (1u << 5) | (1u << 6);
  int code = 0;
  EXPECT_EQ(page.FindTableGrip(300, 359, 8, code), -1);
}

TEST_F(VirtPageTest, PositionedImagesAreKeptOnThePageUnlessTheDocumentSaysNot) {
  doc::TQZTextObj wide, low, kept;
  for (doc::TQZTextObj* obj : {&wide, &low, &kept}) obj->SetPositionMode(2);
  wide.SetRelX(1000);
  wide.Width = 20000;
  wide.Height = 100;
  low.SetRelY(15000);
  low.Width = 100;
  low.Height = 2000;
  int index = -1;
  page.PageIndex = 4;
  TQZVirtPageImage* image = page.AddPositionedImage(&wide, 0, 7, index);
  EXPECT_EQ(index, 0);
  // Keeping the right edge on the paper would need 12240 - 20000, a negative position, so the
  // image stops at 0 and sticks out on the right, as ImagesRight tells.
  EXPECT_EQ(image->X, 0);
  EXPECT_EQ(image->AnchorValue, 7);
  EXPECT_EQ(wide.PageNr(), 4);
  image = page.AddPositionedImage(&low, 0, 0, index);
  EXPECT_EQ(image->Y, 15840 - 2000);
  EXPECT_EQ(page.ImagesBottom, 15840);
  EXPECT_EQ(page.ImagesRight, 20000);

  // With this bit set the image is not moved: 11000 + 3000 passes the width of 12240 and stays,
  // and y is the object's 15000 plus the offset 100.
  document.FormatOptions |= 1u << 31;
  kept.SetRelX(11000);
  kept.SetRelY(15000);
  kept.Width = 3000;
  kept.Height = 2000;
  image = page.AddPositionedImage(&kept, 100, 0, index);
  EXPECT_EQ(image->X, 11000);
  EXPECT_EQ(image->Y, 15100);
  EXPECT_EQ(page.FindImage(&kept), image);
  EXPECT_TRUE(page.SetImagePosition(&kept, 5, 6));
  EXPECT_EQ(image->Flags & kImagePlaced, kImagePlaced);
}

TEST_F(VirtPageTest, WrapModeFollowsTheObjectsWrapValueOrTheFreeSpace) {
  struct Case {
    int position, wrap, x, width;
    std::uint32_t mode;
    std::uint8_t flags;
  };
  // Text width 9360: a twelfth of it (780) on a side lets text flow there.
  const Case cases[] = {
      {2, 0, 5000, 1000, 0, kImageTextRight},   // centred, narrow: the right side
      {2, 0, 9000, 1500, 0, kImageTextLeft},    // near the right margin
      {2, 0, 1500, 9200, 0, kImageNoTextBeside},
      {1, 1, 0, 10, 0, kImageTextLeft},          {1, 2, 0, 10, 0, kImageTextRight},
      {1, 3, 0, 10, 0, 0},                       {1, 4, 0, 10, 0, kImageTextBoth},
      {1, 6, 0, 10, 0, kImageNoTextBeside},      {0, 4, 0, 10, 0, 0},
      {0, 0, 0, 10, doc::kQZObjModeNotTextBox, kImageBehindText},
  };
  for (const Case& c : cases) {
    doc::TQZTextObj obj;
    obj.SetPositionMode(c.position);
    obj.SetWrap(c.wrap);
    obj.Mode |= c.mode;
    TQZVirtPageImage image;
    image.X = c.x;
    image.Width = c.width;
    page.SetWrapMode(&obj, image);
    EXPECT_EQ(image.Flags, c.flags) << c.position << "/" << c.wrap << "/" << c.x;
  }
}

TEST_F(VirtPageTest, WrapSearchesMoveTheLineBesideOrBelowImages) {
  struct Case {
    std::uint8_t flags;
    int imageX, imageY;
    int x, minWidth;
    int left, leftX, leftNext;  // FindWrapLeft result, x and nextY
    int right, rightX;          // FindWrapRight result and x
  };
  // Images 1000 x 500; the line from y 100, 200 high, right limit 5000; gap 57.
  const Case cases[] = {
      {kImageTextRight, 0, 0, 0, 500, 3, 1057, -1, 1, 0},
      {kImageNoTextBeside, 0, 0, 0, 500, 2, 0, 501, 0, 0},
      {kImageTextLeft, 3000, 0, 0, 500, 3, 0, -1, 3, 2943},
      {kImageTextLeft, 300, 0, 0, 500, 2, 0, 501, 3, 243},
      {kImageTextRight, 4000, 0, 0, 500, 2, 0, 501, 3, 3943},
      {kImageTextBoth, 0, 600, 0, 500, 0, 0, -1, 0, 0},  // below the line
  };
  // The first image ends at 1000, and with the gap the line starts at 1057. Where the room is not
  // enough, as 300 - 57 = 243 against the wanted 500, nextY answers 501, just under the image. A
  // line ending at 300 does not touch the image at 600.
  for (const Case& c : cases) {
    TQZVirtPage local(body);
    local.Setup(0, 1440, 1440, 12240, 15840, 1440, 1440, 1440, 1440);
    int index = 0;
    local.AddImage(nullptr, c.flags, c.imageX, c.imageY, 1000, 500, index);
    int x = c.x, nextY = 0;
    EXPECT_EQ(local.FindWrapLeft(x, 5000, 100, c.minWidth, 200, nextY), c.left) << int(c.flags) << "@" << c.imageX;
    EXPECT_EQ(x, c.leftX) << int(c.flags) << "@" << c.imageX;
    EXPECT_EQ(nextY, c.leftNext) << int(c.flags) << "@" << c.imageX;
    // The left search may have moved x, so the start value is put back for the right one.
    x = c.x;
    EXPECT_EQ(local.FindWrapRight(x, 5000, 100, 200), c.right) << int(c.flags) << "@" << c.imageX;
    EXPECT_EQ(x, c.rightX) << int(c.flags) << "@" << c.imageX;
  }
}

TEST_F(VirtPageTest, ImageHitsFindImagesBehindTheTextLastAndSkipSelectedOnes) {
  doc::TQZTextObj front, behind, selected;
  behind.Mode |= doc::kQZObjModeNotTextBox;
  int index = 0;
  page.AddImage(&behind, kImageBehindText, 0, 0, 100, 100, index);
  page.AddImage(&front, 0, 50, 50, 100, 100, index);
  page.AddImage(&selected, 0, 60, 60, 10, 10, index);
  // The selected flag is set after the image was added and still takes effect: the search goes by
  // the object's present state.
  selected.Mode |= doc::kQZObjModeSelected;
  EXPECT_EQ(page.FindImageAt(65, 65, 0)->TextObj, &front);
  EXPECT_EQ(page.FindImageAt(20, 20, 0)->TextObj, &behind);
  EXPECT_EQ(page.FindImageAt(20, 20, 1), nullptr);
  // Bit 1 leaves out images behind the text and bit 2 those in front of it, so 3 leaves nothing to
  // find.
  EXPECT_EQ(page.FindImageAt(65, 65, 2)->TextObj, &behind);
  EXPECT_EQ(page.FindImageAt(152, 152, 0)->TextObj, &front);  // two pixels of slack
  EXPECT_EQ(page.FindImageAt(65, 65, 3), nullptr);
  page.CutImages(1);
  EXPECT_EQ(page.GetImageCount(), 1);
  EXPECT_EQ(page.GetImage(1), nullptr);
}

TEST_F(VirtPageTest, HoverRectanglesBelongToTheirEngine) {
  // Made-up addresses serve as identities; the page may compare them but cannot follow them.
  auto* mine = reinterpret_cast<qz::TQZRTFEngineBasis*>(0x1000);
  auto* other = reinterpret_cast<qz::TQZRTFEngineBasis*>(0x2000);
  TQZPageHoverRects* a = page.AddHoverRect({mine, 1, 0, 0, 100, 100});
  TQZPageHoverRects* b = page.AddHoverRect({mine, 2, 50, 50, 150, 150});
  page.AddHoverRect({other, 1, 0, 0, 500, 500});
  // The point lies in both rectangles of this engine and the later one wins. With id 1 the first
  // is found at its corner, though the second holds that point too.
  EXPECT_EQ(page.FindHoverRect(60, 60, true, 0, mine), b);
  EXPECT_EQ(page.FindHoverRect(100, 100, false, 1, mine), a);
  EXPECT_EQ(page.FindHoverRect(400, 400, true, 0, mine), nullptr);
  TQZPageHoverRects* hover = nullptr;
  TQZVirtPageImage* image = nullptr;
  EXPECT_TRUE(page.HitTestObjects(mine, 10, 10, 0, hover, image));
  EXPECT_EQ(hover, a);
  EXPECT_FALSE(page.HitTestObjects(mine, 10, 10, 2, hover, image));
  page.RemoveHoverRects(mine, false);
  EXPECT_EQ(page.HoverRectCount(), 1);
  page.RemoveHoverRects(nullptr, true);
  EXPECT_EQ(page.HoverRectCount(), 0);
}

TEST_F(VirtPageTest, SpecialTextsAreFoundByPointBlockAndKind) {
  doc::TQZRTFDataBlock* header = document.AddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
  doc::TQZRTFDataBlock* footer = document.AddBlock(doc::qzIsFooter, doc::qzraOnAllPages, "");
  page.AddSpecialText({.Block = header, .XOffset = 10, .Width = 1000, .Height = 300, .Y = 50});
  page.AddSpecialText({.Block = footer, .Width = 1000, .Height = 300, .Y = 200});
  int x = 20, y = 250;
  // x and y come back relative to the placement: 250 - 200 = 50 here, and 1010 - 10 = 1000 for the
  // header below. They must be set again before another search.
  EXPECT_EQ(page.FindSpecialTextAt(x, y), footer);  // the later placement lies on top
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 50);
  x = 1010, y = 60;
  EXPECT_EQ(page.FindSpecialTextAt(x, y), header);
  EXPECT_EQ(x, 1000);
  EXPECT_TRUE(page.GetSpecialTextPos(header, x, y));
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 50);
  EXPECT_FALSE(page.GetSpecialTextPos(nullptr, x, y));
  EXPECT_EQ(page.FindSpecialTextByKind(doc::qzIsFooter, x, y), footer);
  EXPECT_EQ(y, 200);
  // Removes the header, and the footer moves to index 0. The second call names an index that does
  // not exist and does nothing.
  page.DeleteSpecialText(0);
  page.DeleteSpecialText(5);
  EXPECT_EQ(page.SpecialTextCount(), 1);
  TQZSpecialTextInfo info;
  EXPECT_TRUE(page.GetSpecialTextInfo(0, info));
  EXPECT_EQ(info.Block, footer);
  EXPECT_FALSE(page.GetSpecialTextInfo(1, info));
}

TEST_F(VirtPageTest, LinePaintEventsGroupLinesByParagraphAndGiveFinalCalls) {
  TParagraph* a = Top(body, u"a");
  TParagraph* b = Top(body, u"b");
  page.AddLine(Line(a, 10, 0, 100, 20));
  page.AddLine(Line(a, 10, 20, 100, 20, 0, 1));
  page.AddLine(Line(b, 10, 40, 100, 20));
  page.AddLine(Line(b, 10, 60, 100, 20, kLineFrame | kLineCountsAsText));
  struct Call {
    TParagraph* first;
    TParagraph* current;
    int firstTop, lineTop;
    bool end;
  };
  std::vector<Call> calls;
  const TQZVirtPagePaintEvent event = [&](pw::TObject*, qz::TQZRTFEngineBasis*, TQZVirtPagePaintParam& param,
                                          bool end) {
    calls.push_back({param.FirstPar, param.CurrentPar, param.FirstTop, param.LineTop, end});
    // Asks for one more call for the paragraph. Three text lines and two final calls make five;
    // the frame line has none, although it counts as text.
    param.WantsFinalCall = true;
  };
  page.DoLinePaintEvents(nullptr, nullptr, false, 1000, 5, 0, nullptr, false, event);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[1].first, a);
  EXPECT_EQ(calls[1].firstTop, 1000);
  EXPECT_EQ(calls[1].lineTop, 1020);
  EXPECT_EQ(calls[2].first, b);
  EXPECT_TRUE(calls[3].end);
  EXPECT_EQ(calls[3].first, b);  // final calls from the newest parameter back
  EXPECT_EQ(calls[4].first, a);
  calls.clear();
  page.DoLinePaintEvents(nullptr, nullptr, true, 0, 0, 0, nullptr, false, event);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].current, b);
}

TEST_F(VirtPageTest, FirstParagraphPositionSkipsBandsWhenAsked) {
  TParagraph* band = Top(body, u"band");
  band->SetParType(ptHeader);
  TParagraph* text = Top(body, u"text");
  page.AddLine(Line(band, 0, 0, 100, 20));
  page.AddLine(Line(text, 0, 20, 100, 20));
  int position = -1;
  EXPECT_EQ(page.GetFirstParagraphPos(position, false), band);
  EXPECT_EQ(page.GetFirstParagraphPos(position, true), text);
  EXPECT_EQ(position, 0);
  TParagraph* par = nullptr;
  int lineNumber = -1;
  // This search does not pass over bands, unlike the one above that was called with true.
  EXPECT_TRUE(page.GetFirstTextPos(par, lineNumber));
  EXPECT_EQ(par, band);
}

}  // namespace
}  // namespace qz::fmt::testing
