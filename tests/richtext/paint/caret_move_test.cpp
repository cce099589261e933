// The editor's move codes on a laid-out page, scrolling by the caret's zones, the scroll
// setters, the resize guide's hold time on the test clock, and window points mapped to pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {
namespace {

// Paragraphs on letter pages at 96 dpi (the screen's), 10 pixels per character and 20 per line;
// page lines are placed one below the other from the top margin.
class CaretMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pages are laid by hand: the engine's paged layout stays out.
    doc::SetBlockReformat(nullptr);
    doc::SetPageRecordSource(nullptr);
    document_.SetRTFProps(&props_);
    body_ = document_.GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
    engine_.SetDocument(&document_, nullptr);
    engine_.SetActiveBlock(body_);
    Cursor().SetRTFDataBlock(body_);
    engine_.ScreenResolution = 96;
    engine_.LayoutResX = engine_.LayoutResY = 96;
    engine_.WindowWidth = 800;
    engine_.WindowHeight = 600;
  }
  doc::TQZRTFDataCursor& Cursor() { return document_.GetCursor(); }

  TParagraph* Par(std::u16string_view text, std::vector<int> lines = {}) { return Lay(Add(text), lines); }
  TParagraph* Add(std::u16string_view text, TParagraph* parent = nullptr) {
    auto* par = new TParagraph(body_);
    if (!text.empty()) par->SetTextWithAttr(text, 0);
    if (parent != nullptr)
      parent->AppendChild(par);
    else if (TParagraph* last = body_->GetLastPar())
      last->InsertAfter(par);
    else
      body_->FirstPar = par;
    return par;
  }
  static TParagraph* Lay(TParagraph* par, std::vector<int> lines = {}) {
    if (lines.empty()) lines = {par->CharCount};
    par->ExcludeState(parstate::MustWrap);
    par->Lines.clear();
    // Metrics for the whole text array, as the measuring leaves them.
    par->CharMetrics.assign(std::max(par->Text.size(), static_cast<std::size_t>(par->CharCount)), TQZCharMetric{});
    int start = 0;
    for (int length : lines) {
      TQZLineRecord line;
      line.Start = start;
      line.Length = length;
      line.Height = 20;
      par->Lines.push_back(line);
      for (int i = start; i < start + length; ++i) {
        TQZCharMetric& m = par->CharMetrics[static_cast<std::size_t>(i)];
        m.Width = 10;
        m.Height = 20;
        m.XStep = static_cast<std::uint16_t>(i == start ? 0 : 10);
      }
      start += length;
    }
    return par;
  }
  // A table whose cells hold the texts, row by row.
  TParagraph* Table(const std::vector<std::vector<std::u16string>>& rows) {
    TParagraph* table = Add(u"");
    table->SetParType(ptTable);
    for (const auto& cells : rows) {
      TParagraph* row = Add(u"", table);
      row->SetParType(ptRow);
      for (const std::u16string& text : cells) {
        TParagraph* cell = Lay(Add(text, row));
        cell->IncludeState(parstate::Cell);
      }
    }
    return table;
  }
  static doc::TQZTextObj* Field(TParagraph* par, int position, bool opening, doc::TQZTextObj* partner = nullptr) {
    auto* object = new doc::TQZTextObj();
    object->SetObjType(doc::qzobjMergeField);
    object->Mode |= kQZObjModePaired | (opening ? kQZObjModeOpening : kQZObjModeClosing);
    par->InsertObject(position, object, opening ? 2 : 3, 0);
    if (partner != nullptr)
      object->SetPairNumber(partner->PairNumber);
    else
      object->NewPairNumber();
    return object;
  }
  // A header whose paragraph "head" has one line at (96, lineY) on the header's own page, placed
  // on the first body page at y `placedAt` in an area of the given height.
  TParagraph* PlaceHeader(int lineY, int placedAt, int areaHeight) {
    doc::TQZRTFDataBlock* header = document_.GetOrAddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
    auto* head = new TParagraph(header);
    head->SetTextWithAttr(u"head", 0);
    header->FirstPar = Lay(head);
    auto own = std::make_unique<fmt::TQZVirtPage>(header);
    own->XRes = own->YRes = 96;
    fmt::TQZVirtPageLineInfo line;
    line.Par = head;
    line.X = 96;
    line.Y = lineY;
    line.Width = 500;
    line.Height = 20;
    own->AddLine(line);
    header->SetOwnPage(std::move(own));
    fmt::TQZSpecialTextInfo info;
    info.Block = header;
    info.Y = placedAt;
    info.Width = areaHeight > 0 ? 800 : 0;
    info.Height = areaHeight;
    dynamic_cast<fmt::TQZVirtPage*>(body_->GetVirtPage(0))->AddSpecialText(info);
    return head;
  }
  // Every line of the paragraphs (in document order) onto pages of `perPage` lines.
  void Paginate(int perPage = 1000) {
    std::unique_ptr<fmt::TQZVirtPage> page;
    int y = 96, count = 0;
    auto flush = [&] {
      if (page) body_->Pages().Add(std::move(page));
    };
    for (TParagraph* p = body_->FirstPar; p != nullptr; p = p->NextPar()) {
      for (int n = 0; n < p->LineCount(); ++n) {
        if (!page || count == perPage) {
          flush();
          page = std::make_unique<fmt::TQZVirtPage>(body_);
          page->XRes = page->YRes = 96;
          page->PageWidthTW = 12240;
          page->PageHeightTW = 15840;
          page->LeftTW = page->TopTW = page->RightTW = page->BottomTW = 1440;
          page->LeftPX = page->TopPX = 96;
          y = 96;
          count = 0;
        }
        fmt::TQZVirtPageLineInfo line;
        line.Par = p;
        line.LineNumber = static_cast<std::uint16_t>(n);
        line.X = 96;
        line.Y = y;
        line.Width = 500;
        line.Height = 20;
        page->AddLine(line);
        y += 20;
        ++count;
      }
    }
    flush();
    engine_.ArrangePages();
  }

  TQZRTFProps props_;
  doc::TQZRTFDataCollection document_;
  doc::TQZRTFDataBlock* body_ = nullptr;
  TQZRTFEnginePaint engine_{nullptr};
};

TEST_F(CaretMoveTest, EndStopsBeforeASingleTrailingBlankOfAWrappedLine) {
  TParagraph* one = Par(u"ab cdef", {3, 4});
  TParagraph* two = Par(u"ab  cdef", {4, 4});
  TParagraph* last = Par(u"abc d", {});
  Paginate();
  struct Case {
    TParagraph* par;
    int from, expected;
  } cases[] = {
      {one, 0, 2},   // "ab |cdef": before the one blank
      {two, 0, 4},   // two blanks: after both
      {one, 4, 7},   // the last line: the paragraph's end
      {last, 0, 5},
  };
  for (const Case& c : cases) {
    Cursor().PlaceCaret(c.par, c.from);
    Cursor().CaretAtLineEnd = false;
    EXPECT_TRUE(engine_.MoveCursor(1, false));
    EXPECT_EQ(Cursor().ActivePar, c.par);
    EXPECT_EQ(Cursor().CaretPos, c.expected) << c.from;
    EXPECT_TRUE(Cursor().CaretAtLineEnd);
  }
  // Home from a caret shown at the end of the first line goes to that line's start.
  Cursor().PlaceCaret(one, 3);
  Cursor().CaretAtLineEnd = true;
  engine_.MoveCursor(0, false);
  EXPECT_EQ(Cursor().CaretPos, 0);
  EXPECT_FALSE(Cursor().CaretAtLineEnd);
  Cursor().PlaceCaret(one, 5);
  engine_.MoveCursor(0, false);
  EXPECT_EQ(Cursor().CaretPos, 3);
}

TEST_F(CaretMoveTest, WordMovesOverDelimitersPunctuationAndFields) {
  TParagraph* first = Par(u"first");
  TParagraph* words = Par(u"one, two  three");
  TParagraph* field = Add(u"ab cd");
  doc::TQZTextObj* opening = Field(field, 3, true);
  Field(field, 6, false, opening);  // "ab <cd> " with the field around cd
  field->InsertText(field->CharCount, u" z", 0);
  Lay(field);
  Paginate();
  struct Case {
    std::uint8_t code;
    TParagraph* par;
    int from;
    TParagraph* expectedPar;
    int expected;
  } cases[] = {
      {11, words, 0, words, 3},       // to the comma
      {11, words, 3, words, 5},       // over the comma and its blank
      {11, words, 5, words, 10},      // over the word and both blanks
      {10, words, 10, words, 5},
      {10, words, 5, words, 3},       // back over the blank stops before the comma
      {10, words, 0, first, 5},       // the paragraph start: into the previous paragraph
      {11, field, 3, field, 7},       // onto the opening object: behind the whole field
      {14, field, 8, field, 4},       // previous field: after its opening object
      {15, field, 0, field, 6},       // next field: at its closing object
  };
  for (const Case& c : cases) {
    Cursor().PlaceCaret(c.par, c.from);
    engine_.MoveCursor(c.code, false);
    EXPECT_EQ(Cursor().ActivePar, c.expectedPar) << int(c.code) << " from " << c.from;
    EXPECT_EQ(Cursor().CaretPos, c.expected) << int(c.code) << " from " << c.from;
  }
}

TEST_F(CaretMoveTest, RightFromAnEditFieldsEndJumpsToTheNextEditFieldWhenOnlyTheyMayChange) {
  TParagraph* par = Add(u"");
  doc::TQZTextObj* a = Field(par, 0, true);
  par->InsertText(1, u"a", 0);
  Field(par, 2, false, a);
  par->InsertText(3, u" ", 0);
  doc::TQZTextObj* b = Field(par, 4, true);
  par->InsertText(5, u"b", 0);
  Field(par, 6, false, b);
  a->Mode |= doc::kQZObjModeFormField;
  b->Mode |= doc::kQZObjModeFormField;
  par->ObjectAt(2)->Mode |= doc::kQZObjModeFormField;
  par->ObjectAt(6)->Mode |= doc::kQZObjModeFormField;
  Lay(par);
  Paginate();
  engine_.ProtectedProp = fmt::QZRule(fmt::ppAllExceptForEditFields);
  Cursor().PlaceCaret(par, 2);  // at the first field's closing object
  EXPECT_TRUE(engine_.MoveCursor(7, false));
  EXPECT_EQ(Cursor().CaretPos, 4);  // the next edit field's opening object
  Cursor().PlaceCaret(par, 6);      // no edit field follows: the caret stays
  EXPECT_FALSE(engine_.MoveCursor(7, false));
  EXPECT_EQ(Cursor().CaretPos, 6);
}

TEST_F(CaretMoveTest, CellAndTableCodesKeepTheCaretInsideTheNewCell) {
  TParagraph* before = Par(u"before");
  TParagraph* table = Table({{u"long text", u"b"}, {u"x", u"yy"}});
  TParagraph* after = Par(u"after");
  TParagraph* second = Table({{u"s1", u"s2"}});
  Paginate();
  auto cell = [](TParagraph* t, int r, int c) { return t->ChildAt(r)->ChildAt(c); };
  struct Case {
    std::uint8_t code;
    TParagraph* from;
    int pos;
    TParagraph* expected;
    int expectedPos;
  } cases[] = {
      {17, cell(table, 0, 0), 8, cell(table, 1, 0), 1},  // cell below is shorter: clamped
      {16, cell(table, 1, 1), 1, cell(table, 0, 1), 1},
      {19, cell(table, 0, 0), 0, cell(table, 0, 1), 0},
      {18, cell(table, 0, 1), 1, cell(table, 0, 0), 1},
      {17, cell(table, 1, 1), 2, cell(second, 0, 1), 2},  // no cell below: the next table
      {21, before, 3, cell(table, 0, 0), 3},
      {20, after, 4, cell(table, 1, 0), 1},               // the last row of the table above
      {20, cell(second, 0, 1), 0, cell(table, 1, 1), 0},
  };
  for (const Case& c : cases) {
    Cursor().PlaceCaret(c.from, c.pos);
    EXPECT_TRUE(engine_.MoveCursor(c.code, false)) << int(c.code);
    EXPECT_EQ(Cursor().ActivePar, c.expected) << int(c.code);
    EXPECT_EQ(Cursor().CaretPos, c.expectedPos) << int(c.code);
    EXPECT_LE(Cursor().CaretPos, Cursor().ActivePar->CharCount);
  }
  Cursor().PlaceCaret(before, 0);
  EXPECT_FALSE(engine_.MoveCursor(20, false));  // no table above
  EXPECT_EQ(Cursor().ActivePar, before);
}

TEST_F(CaretMoveTest, UnknownCodesOnlySwitchTheSelectionMode) {
  TParagraph* par = Par(u"hello");
  Paginate();
  Cursor().PlaceCaret(par, 2);
  EXPECT_FALSE(engine_.MoveCursor(22, true));
  EXPECT_TRUE(Cursor().SelectMode);
  EXPECT_EQ(Cursor().CaretPos, 2);
  engine_.MoveCursor(7, true);  // a move now extends the selection
  EXPECT_EQ(Cursor().CaretPos, 3);
  EXPECT_TRUE(Cursor().HasSelection(true));
  engine_.MoveCursor(13, false);  // to the selection's start
  EXPECT_EQ(Cursor().CaretPos, 2);
}

TEST_F(CaretMoveTest, PageDownScrollsOrMovesTheCaret) {
  std::vector<TParagraph*> pars;
  for (int i = 0; i < 120; ++i) pars.push_back(Par(u"line"));
  Paginate(40);
  ASSERT_EQ(engine_.DesktopPageCount(), 3);
  engine_.CalcPagePositions();
  ASSERT_GT(engine_.DesktopHeight, 2000);
  Cursor().PlaceCaret(pars[0], 0);
  // Without the option only the view moves.
  EXPECT_FALSE(engine_.MoveCursor(3, false));
  EXPECT_EQ(engine_.VertScrollPos, 480);
  EXPECT_EQ(Cursor().ActivePar, pars[0]);
  engine_.SetVertScrollPos(0);
  // With it the caret goes to the text 4/5 of a window lower.
  engine_.MoveCPOnPageUpDown = true;
  int x = 0, y = 0, h = 0, w = 0;
  ASSERT_TRUE(engine_.GetCaretPos(x, y, 0, nullptr, h, w));
  EXPECT_TRUE(engine_.MoveCursor(3, false));
  EXPECT_EQ(Cursor().ActivePar, pars[24]);  // 480 pixels = 24 lines further down
  EXPECT_EQ(engine_.PageMoveOffset, 0);
  // At the bottom of the desktop the caret lands at the end of the text.
  engine_.SetVertScrollPos(engine_.DesktopHeight);
  Cursor().PlaceCaret(pars[119], 0);
  engine_.CaretY = engine_.WindowHeight - 10;
  engine_.MoveCursor(3, false);
  EXPECT_EQ(Cursor().ActivePar, pars[119]);
  EXPECT_EQ(Cursor().CaretPos, 4);
}

TEST_F(CaretMoveTest, DownOnTheLastLineScrollsInTheNormalLayout) {
  TParagraph* par = Par(u"only");
  Paginate();
  engine_.LayoutMode = qzlayNormal;
  engine_.CalcPagePositions();
  engine_.DesktopHeight = 5000;
  Cursor().PlaceCaret(par, 1);
  EXPECT_FALSE(engine_.MoveCursor(9, false));
  EXPECT_EQ(engine_.VertScrollPos, 100);
  engine_.LayoutMode = qzlayPageGap;
  engine_.MoveCursor(9, false);
  EXPECT_EQ(engine_.VertScrollPos, 100);
}

TEST_F(CaretMoveTest, UpAndDownHopBetweenHeaderAndFooterBlocks) {
  doc::TQZRTFDataBlock* header = document_.GetOrAddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
  doc::TQZRTFDataBlock* footer = document_.GetOrAddBlock(doc::qzIsFooter, doc::qzraOnAllPages, "");
  auto make = [](doc::TQZRTFDataBlock* block, std::u16string_view text) {
    auto* par = new TParagraph(block);
    par->SetTextWithAttr(text, 0);
    block->FirstPar = par;
    return Lay(par);
  };
  TParagraph* head = make(header, u"head");
  TParagraph* foot = make(footer, u"foot");
  ASSERT_LT(header->RunningNumber(), footer->RunningNumber());
  Cursor().SetRTFDataBlock(header);
  Cursor().PlaceCaret(head, 1);
  engine_.MoveCursor(9, false);
  EXPECT_EQ(Cursor().ActivePar, foot);
  EXPECT_EQ(Cursor().CaretPos, 0);
  engine_.MoveCursor(8, false);
  EXPECT_EQ(Cursor().ActivePar, head);
  EXPECT_EQ(Cursor().CaretPos, 4);
  footer->Readonly = true;  // skipped: there is nothing below
  EXPECT_FALSE(engine_.MoveCursor(9, false));
  EXPECT_EQ(Cursor().ActivePar, head);
}

TEST_F(CaretMoveTest, ScrollSettersClampAndHonourTheVeto) {
  Par(u"x");
  Paginate();
  engine_.DesktopHeight = 1000;
  engine_.DesktopWidth = 1000;
  struct Case {
    int request, expected;
    bool atEnd;
  } cases[] = {{100, 100, false}, {5000, 400, true}, {-5, 0, true}, {400, 400, false}};
  for (const Case& c : cases) {
    engine_.SetVertScrollPos(c.request);
    EXPECT_EQ(engine_.VertScrollPos, c.expected) << c.request;
    EXPECT_EQ(engine_.AtEnd, c.atEnd) << c.request;
  }
  engine_.SetHorzScrollPos(900);
  EXPECT_EQ(engine_.HorzScrollPos, 200);
  int asked = -1;
  engine_.OnScroll = [&](pw::TObject*, TQZRTFEngineBasis*, int direction, bool& veto) {
    asked = direction;
    veto = true;
  };
  engine_.SetVertScrollPos(50);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(engine_.VertScrollPos, 400);
  engine_.SetHorzScrollPos(10);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(engine_.HorzScrollPos, 200);
  engine_.OnScroll = nullptr;
  engine_.ZoomFactor = 2.0L;
  engine_.SetVertScrollUnzoomed(150);
  EXPECT_EQ(engine_.VertScrollPos, 300);
  EXPECT_EQ(engine_.GetVertScrollUnzoomed(), 150);
}

TEST_F(CaretMoveTest, ResizeGuideCountsAsMovedOnlyAfterItsHoldTime) {
  pw::TManualClock clock;
  clock.AdvanceTo(5000);
  pw::Application().SetClock(&clock);
  engine_.SetResizeGuide(2, 100);
  clock.Advance(50);
  engine_.SetResizeGuide(2, 120);
  EXPECT_FALSE(engine_.ResizeGuideMoved());  // dragged, but within 100 ms
  clock.Advance(60);
  EXPECT_TRUE(engine_.ResizeGuideMoved());
  engine_.SetResizeGuide(2, 100);
  EXPECT_FALSE(engine_.ResizeGuideMoved());  // back where it started
  engine_.SetResizeGuide(0, 0);
  EXPECT_EQ(engine_.ResizeGuideMode(), 0);
  EXPECT_FALSE(engine_.ResizeGuideMoved());
  engine_.SetResizeGuide(3, 10);
  engine_.SetResizeGuide(1, 10);  // hidden without repainting
  EXPECT_EQ(engine_.ResizeGuideMode(), 0);
  pw::Application().SetClock(nullptr);
}

TEST_F(CaretMoveTest, WindowPointsMapToPagesAndAreas) {
  for (int i = 0; i < 4; ++i) Par(u"line");
  Paginate(2);
  engine_.CalcPagePositions();
  ASSERT_EQ(engine_.DesktopPageCount(), 2);
  const DesktopPageRec& first = engine_.DesktopPages[0];
  const DesktopPageRec& second = engine_.DesktopPages[1];
  ASSERT_GT(second.Top, first.Bottom);
  int tx = 0, ty = 0;
  const int gap = (first.Bottom + second.Top) / 2;
  EXPECT_EQ(engine_.ScreenToPage(first.Left + 10, gap, false, false, tx, ty), -1);
  EXPECT_EQ(engine_.ScreenToPage(first.Left + 10, gap, true, false, tx, ty), 1);  // the page below
  EXPECT_EQ(engine_.ScreenToPage(first.Left + 10, first.Top - 5, true, false, tx, ty), 0);
  EXPECT_EQ(engine_.ScreenToPage(first.Left + 96, first.Top + 48, false, false, tx, ty), 0);
  EXPECT_EQ(tx, 1440);
  EXPECT_EQ(ty, 720);
  struct Case {
    int x, y, area;
  } cases[] = {
      {first.Left + 200, first.Top + 20, 1},
      {first.Left + 200, first.Bottom - 20, 2},
      {first.Left + 20, first.Top + 200, 3},
      {first.Right - 20, first.Top + 200, 4},
      {first.Left + 200, first.Top + 400, 5},   // below the two lines
      {first.Left + 200, first.Top + 100, 6},
      {first.Left - 30, first.Top + 100, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(engine_.ScreenToPageArea(c.x, c.y), c.area) << c.x << "," << c.y;
}

TEST_F(CaretMoveTest, ScrollToTheCaretByTheLayoutModesZones) {
  std::vector<TParagraph*> pars;
  for (int i = 0; i < 40; ++i) pars.push_back(Par(u"line"));
  Paginate();
  engine_.CalcPagePositions();
  engine_.DesktopHeight = 5000;
  // A caret 20 pixels above the bottom edge.
  int h = 0, w = 0, y = 0, x = 0;
  ASSERT_TRUE(engine_.GetCaretRect(pars[0], 0, false, -1, -1, true, h, w, y, x));
  int index = 0;
  while (index < 39 && y <= engine_.WindowHeight - 32)
    ASSERT_TRUE(engine_.GetCaretRect(pars[++index], 0, false, -1, -1, true, h, w, y, x));
  ASSERT_GT(y, engine_.WindowHeight - 32);
  ASSERT_LT(y, engine_.WindowHeight - 16);
  Cursor().PlaceCaret(pars[index], 0);
  engine_.LayoutMode = qzlayPageGap;
  EXPECT_FALSE(engine_.ScrollToCursor());
  engine_.LayoutMode = qzWordWrapView;
  EXPECT_TRUE(engine_.ScrollToCursor());
  EXPECT_EQ(engine_.VertScrollPos, y - engine_.WindowHeight * 2 / 3);
  // A caret above the view: 10 pixels above it.
  engine_.SetVertScrollPos(700);
  Cursor().PlaceCaret(pars[3], 0);
  ASSERT_TRUE(engine_.GetCaretRect(pars[3], 0, false, -1, -1, true, h, w, y, x));
  EXPECT_TRUE(engine_.ScrollToCursor());
  EXPECT_EQ(engine_.VertScrollPos, y + 700 - 10);
}

TEST_F(CaretMoveTest, ScrollingToAPositionedImageFollowsItsPlacementAndSpaceBeforeCounts) {
  std::vector<TParagraph*> pars;
  for (int i = 0; i < 40; ++i) pars.push_back(Par(u"line"));
  Paginate();
  engine_.CalcPagePositions();
  engine_.DesktopHeight = 5000;
  engine_.LayoutMode = qzlayPageGap;  // a 16 pixel zone at the bottom edge
  const DesktopPageRec& first = engine_.DesktopPages[0];
  auto* image = new doc::TQZTextObj();
  image->SetObjType(qz::qzobjImage);
  pars[1]->InsertObject(1, image, 1, 0);
  Lay(pars[1]);
  int index = 0;
  dynamic_cast<fmt::TQZVirtPage*>(body_->GetVirtPage(0))->AddImage(image, 0, 300, 900, 50, 60, index);
  // In line, the view follows the anchor, which shows.
  EXPECT_FALSE(engine_.ScrollToParPos(pars[1], 1, false, 100, image));
  image->Mode |= doc::kQZObjModeRelativeToPage;
  EXPECT_TRUE(engine_.ScrollToParPos(pars[1], 1, false, 100, image));
  EXPECT_EQ(engine_.VertScrollPos, first.Top + first.YOffset + 900 - 100);
  // A first line 96 pixels above the bottom zone is pushed into it by an inch of space before.
  engine_.SetVertScrollPos(0);
  int h = 0, w = 0, y = 0, x = 0;
  int k = 0;
  while (k < 39 && y < engine_.WindowHeight - 16 - 96)
    ASSERT_TRUE(engine_.GetCaretRect(pars[++k], 0, false, -1, -1, true, h, w, y, x));
  ASSERT_LT(y, engine_.WindowHeight - 16);
  EXPECT_FALSE(engine_.ScrollToParPos(pars[k], 0, false, 100, nullptr));
  pars[k]->SetAttrOrDel(attr::SpaceBefore, 1440);
  EXPECT_TRUE(engine_.ScrollToParPos(pars[k], 0, false, 100, nullptr));
  EXPECT_EQ(engine_.VertScrollPos, y + 96 - 100);
}

TEST_F(CaretMoveTest, HitTestsGiveParagraphPositionAndFlags) {
  TParagraph* one = Par(u"ab cdef", {3, 4});  // lines at y 96 and 116, from x 96, 500 wide
  TParagraph* two = Par(u"xyz");              // y 136
  Paginate();
  struct Case {
    int x, y;
    TParagraph* par;
    int pos;
    std::uint16_t flags;
    bool beyond;
  } cases[] = {
      {96 + 15, 100, one, 1, 0, false},                // on the second character
      {96 + 9, 100, one, 1, 0, false},                 // the right edge of the first: still in the line
      {96 + 29, 120, one, 6, 0, false},                // the right edge of a middle character
      {650, 100, one, 2, kHitRightOfLine, true},       // right of the line: before its one trailing blank
      {650, 120, one, 7, kHitRightOfLine, true},       // the last line: its end
      {40, 140, two, 0, kHitLeftOfText, false},        // left of the text
      {96 + 200, 140, two, 3, kHitInexact, true},      // inside the line but right of its text
  };
  for (const Case& c : cases) {
    TQZRTFEnginePaint::PageHit hit;
    EXPECT_TRUE(engine_.HitTest(0, c.x, c.y, false, 0, hit)) << c.x << "," << c.y;
    EXPECT_EQ(hit.Par, c.par) << c.x << "," << c.y;
    EXPECT_EQ(hit.Pos, c.pos) << c.x << "," << c.y;
    EXPECT_EQ(hit.Flags, c.flags) << c.x << "," << c.y;
    EXPECT_EQ(engine_.BeyondText, c.beyond) << c.x << "," << c.y;
    EXPECT_EQ(hit.Block, body_);
  }
  // The same point through the window, in twips.
  int tx = 0, ty = 0;
  const DesktopPageRec& rec = engine_.DesktopPages[0];
  ASSERT_EQ(engine_.ScreenToPage(rec.Left + 650, rec.Top + 100, false, false, tx, ty), 0);
  Cursor().PlaceCaret(two, 0);
  EXPECT_TRUE(engine_.MoveCaretToWindowPoint(rec.Left + 650, rec.Top + 100, false));
  EXPECT_EQ(Cursor().ActivePar, one);
  EXPECT_EQ(Cursor().CaretPos, 2);
}

TEST_F(CaretMoveTest, AnObjectNearAPointBesideTheTextTakesTheParagraphsPlace) {
  TParagraph* one = Par(u"ab cdef", {3, 4});  // lines at y 96 and 116, from x 96, 500 wide
  Paginate();
  TParagraph* head = PlaceHeader(5, 30, 50);
  // An image of the header lying behind the body's text: the first search passes it over while
  // the caret is in the header.
  auto* image = new doc::TQZTextObj();
  image->SetObjType(qz::qzobjImage);
  head->InsertObject(1, image, 1, 0);
  Lay(head);
  int index = 0;
  dynamic_cast<fmt::TQZVirtPage*>(body_->GetVirtPage(0))
      ->AddImage(image, fmt::kImageBehindText, 100, 90, 580, 60, index);
  struct Case {
    bool caretInHeader;
    int x, y;
    TParagraph* par;
    bool withImage;
  } cases[] = {
      {false, 111, 100, one, true},    // found first, with the character under it
      {false, 650, 100, one, true},    // found first, beside the line
      {true, 111, 100, one, false},    // on a character: the text answers
      {true, 650, 100, nullptr, true}, // beside the text: the image answers alone
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Cursor().MoveTo(c.caretInHeader ? head : one, 0, false, 0));
    TQZRTFEnginePaint::PageHit hit;
    engine_.HitTest(0, c.x, c.y, false, 0, hit);
    EXPECT_EQ(hit.Par, c.par) << c.caretInHeader << " " << c.x;
    EXPECT_EQ(hit.Object, c.withImage ? image : nullptr) << c.caretInHeader << " " << c.x;
  }
}

TEST_F(CaretMoveTest, AGripOfTheSelectedObjectIsHitBeforeTheText) {
  TParagraph* par = Par(u"abc");
  Paginate();
  auto* image = new doc::TQZTextObj();
  image->SetObjType(qz::qzobjImage);
  par->InsertObject(1, image, 1, 0);
  Lay(par);
  Cursor().SelectedObject = image;
  engine_.Grips.Page = 0;
  for (int g = 1; g <= 8; ++g) engine_.Grips.Rects[g] = pw::TRect{200 + g * 10, 300, 200 + g * 10 + 5, 305};
  struct Case {
    int grip;
    std::uint16_t code;
  } cases[] = {{1, 1}, {2, 256}, {3, 2}, {4, 128}, {5, 10}, {6, 256}, {7, 9}, {8, 128}};
  for (const Case& c : cases) {
    TQZRTFEnginePaint::PageHit hit;
    EXPECT_FALSE(engine_.HitTest(0, 200 + c.grip * 10 + 2, 302, false, 0, hit));
    EXPECT_EQ(hit.Grip, c.grip);
    EXPECT_EQ(hit.Flags, c.code);
    EXPECT_EQ(hit.Object, image);
    EXPECT_EQ(hit.Par, nullptr);
  }
  engine_.Grips.Page = 1;  // painted on another page
  TQZRTFEnginePaint::PageHit hit;
  engine_.HitTest(0, 252, 302, false, 0, hit);
  EXPECT_EQ(hit.Grip, 0);
}

TEST_F(CaretMoveTest, AClickInTheTopMarginEntersTheHeaderWhenAllowed) {
  TParagraph* par = Par(u"body text");
  Paginate();
  doc::TQZRTFDataBlock* header = document_.GetOrAddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
  auto* head = new TParagraph(header);
  head->SetTextWithAttr(u"head", 0);
  header->FirstPar = Lay(head);
  auto* page = dynamic_cast<fmt::TQZVirtPage*>(body_->Pages().GetItem(0));
  fmt::TQZSpecialTextInfo info;
  info.Block = header;
  info.Y = 30;
  page->AddSpecialText(info);
  EXPECT_EQ(engine_.GetPageBandBlock(1, 0), header);
  EXPECT_EQ(engine_.GetPageBandBlock(2, 0), nullptr);
  EXPECT_EQ(engine_.GetPageBandBlock(0, 0), body_);
  EXPECT_TRUE(engine_.IsBlockDisplayed(header));
  EXPECT_TRUE(engine_.IsBlockDisplayed(body_));
  EXPECT_FALSE(engine_.IsBlockDisplayed(document_.GetOrAddBlock(doc::qzIsFooter, doc::qzraOnAllPages, "")));
  TParagraph* edge = nullptr;
  int edgePos = -1;
  EXPECT_TRUE(engine_.GetPageFirstTextPos(0, edge, edgePos));
  EXPECT_EQ(edge, par);
  EXPECT_EQ(edgePos, 0);
  EXPECT_TRUE(engine_.GetPageLastTextPos(0, edge, edgePos));
  EXPECT_EQ(edgePos, 9);
  EXPECT_FALSE(engine_.GetPageLastTextPos(5, edge, edgePos));
  Cursor().PlaceCaret(par, 3);
  // Twips: 300 from the top lies in the 1440 top margin, above every line.
  EXPECT_FALSE(engine_.SetCursorToPagePoint(0, 3000, true, 300));
  EXPECT_EQ(Cursor().ActivePar, par);
  qz::TQZRTFDataBlock* asked = nullptr;
  engine_.OnLeaveDataBlock = [&](TQZRTFEngineBasis*, qz::TQZRTFDataBlock*, bool& allowed, qz::TQZRTFDataBlock* target) {
    asked = target;
    allowed = true;
  };
  EXPECT_TRUE(engine_.SetCursorToPagePoint(0, 3000, true, 300));
  EXPECT_EQ(asked, header);
  EXPECT_EQ(Cursor().ActivePar, head);
  EXPECT_EQ(Cursor().CaretPos, 0);
  // A read-only header is not entered.
  ASSERT_TRUE(Cursor().MoveTo(par, 3, false, 0));
  ASSERT_EQ(Cursor().Block(), body_);
  header->Readonly = true;
  EXPECT_FALSE(engine_.SetCursorToPagePoint(0, 3000, true, 300));
  EXPECT_EQ(Cursor().ActivePar, par);
  // Below all the text: the end of the last line.
  header->Readonly = false;
  EXPECT_TRUE(engine_.SetCursorToPagePoint(0, 3000, false, 9000));
  EXPECT_EQ(Cursor().ActivePar, par);
  EXPECT_EQ(Cursor().CaretPos, 9);
}

TEST_F(CaretMoveTest, CharactersObjectsAndPagesMapBetweenWindowAndPage) {
  for (int i = 0; i < 3; ++i) Par(u"line");
  TParagraph* last = Par(u"abcdef");  // the second page's second line, at y 116
  Paginate(2);
  engine_.CalcPagePositions();
  ASSERT_EQ(engine_.DesktopPageCount(), 2);
  ASSERT_EQ(engine_.ZoomFactor, 1.0L);
  engine_.VertScrollPos = 10;
  engine_.HorzScrollPos = 4;
  const DesktopPageRec& first = engine_.DesktopPages[0];
  const DesktopPageRec& second = engine_.DesktopPages[1];
  // Window points to the page under them, in its layout units.
  struct PointCase {
    int x, y;  // desktop
    bool extended;
    int record, pageX, pageY;
  } points[] = {
      {first.Left + 30, first.Top + 40, false, 0, 30, 40},
      {second.Left + 5, second.Top + 7, false, 1, 5, 7},
      {first.Left + 30, second.Top - 3, false, -1, 0, 0},   // in the gap
      {first.Left + 30, second.Top - 3, true, 1, 30, -3},   // the gap above a page belongs to it
      {first.Left - 5, first.Top + 40, false, -1, 0, 0},    // beside the page
      {first.Left - 5, first.Top + 40, true, 0, -5, 40},
  };
  for (const PointCase& c : points) {
    int x = c.x - 4, y = c.y - 10, number = -7, record = -7;
    fmt::TQZVirtPage* page = engine_.GetPageAtPoint(x, y, number, record, c.extended);
    EXPECT_EQ(record, c.record) << c.x << "," << c.y;
    if (c.record < 0) {
      EXPECT_EQ(page, nullptr);
      continue;
    }
    EXPECT_EQ(page, body_->GetVirtPage(c.record));
    EXPECT_EQ(number, c.record + 1);
    EXPECT_EQ(x, c.pageX) << c.x << "," << c.y;
    EXPECT_EQ(y, c.pageY) << c.x << "," << c.y;
  }
  // A character: 96 + 2 x 10 pixels in, on the line at 116.
  struct CharCase {
    std::uint8_t flags;
    int x, y;
  } chars[] = {
      {0, second.Left + second.XOffset + 116, second.Top + second.YOffset + 116},
      {1, second.Left + second.XOffset + 116, second.Top + second.YOffset + 136},  // the line's bottom
      {2, second.Left + second.XOffset + 116 - 4, second.Top + second.YOffset + 116 - 10},  // window
  };
  for (const CharCase& c : chars) {
    int x = 0, y = 0, record = -1;
    EXPECT_TRUE(engine_.GetCharacterWindowPos(body_, last, c.flags, y, x, record, 2));
    EXPECT_EQ(record, 1);
    EXPECT_EQ(x, c.x) << int(c.flags);
    EXPECT_EQ(y, c.y) << int(c.flags);
  }
  // In twips (15 a pixel at 96 dpi) from the paper corner or from the text area; at the end the
  // last character's advance counts.
  int x = 0, y = 0, record = -1;
  EXPECT_TRUE(engine_.GetCharacterPagePos(body_, last, true, y, x, record, 2));
  EXPECT_EQ(x, 116 * 15);
  EXPECT_EQ(y, 116 * 15);
  EXPECT_TRUE(engine_.GetCharacterPagePos(body_, last, false, y, x, record, 2));
  EXPECT_EQ(x, 20 * 15);
  EXPECT_EQ(y, 20 * 15);
  EXPECT_TRUE(engine_.GetCharacterPagePos(body_, last, false, y, x, record, 6));
  EXPECT_EQ(x, 60 * 15);
  auto* orphan = new TParagraph(body_);  // never laid out
  EXPECT_FALSE(engine_.GetCharacterWindowPos(body_, orphan, 0, y, x, record, 0));
  delete orphan;

  // A placed image of the second page, in window pixels.
  auto* image = new doc::TQZTextObj();
  image->SetObjType(qz::qzobjImage);
  last->InsertObject(1, image, 1, 0);
  Lay(last);
  auto* page = dynamic_cast<fmt::TQZVirtPage*>(body_->GetVirtPage(1));
  int imageIndex = 0;
  int w = 0, h = 0;
  EXPECT_FALSE(engine_.GetObjectScreenRect(image, x, 0, h, w, y));  // not placed yet
  page->AddImage(image, 0, 300, 400, 50, 60, imageIndex);
  EXPECT_TRUE(engine_.GetObjectScreenRect(image, x, 0, h, w, y));
  EXPECT_EQ(x, second.Left + second.XOffset + 300 - 4);
  EXPECT_EQ(y, second.Top + second.YOffset + 400 - 10);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 60);

  // A header placed 30 units down the first page: its offset, and its characters through it.
  TParagraph* head = PlaceHeader(10, 30, 0);
  qz::TQZRTFDataBlock* header = head->DataBlock();
  pw::TPoint offset;
  EXPECT_TRUE(engine_.GetSpecialTextOffset(1, header, offset));
  EXPECT_EQ(offset.Y, 30);
  EXPECT_FALSE(engine_.GetSpecialTextOffset(2, header, offset));
  EXPECT_FALSE(engine_.GetSpecialTextOffset(9, header, offset));
  EXPECT_TRUE(engine_.GetCharacterWindowPos(header, head, 0, y, x, record, 1));
  EXPECT_EQ(record, 0);
  EXPECT_EQ(x, first.Left + first.XOffset + 106);
  EXPECT_EQ(y, first.Top + first.YOffset + 40);
}

TEST_F(CaretMoveTest, AHeaderUnderThePointAnswersForTheCaretInItAndAClickIntoItCanBeUndone) {
  TParagraph* par = Par(u"body text");  // y 96 to 116
  Paginate();
  TParagraph* head = PlaceHeader(5, 30, 50);  // the header area: 30 to 80 down the page, its line at 35
  struct Case {
    bool caretInHeader;
    std::uint8_t mode;
    int x, y;
    TParagraph* par;  // none: no text position
  } cases[] = {
      {false, 0, 111, 40, head},   // on the header's text
      {false, 2, 111, 40, head},   // looked up as the candidate
      {true, 0, 111, 57, head},    // just below the header's text: its nearest line
      {true, 0, 111, 100, par},    // on the body's text
      {false, 0, 111, 70, nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Cursor().MoveTo(c.caretInHeader ? head : par, 0, false, 0));
    TQZRTFEnginePaint::PageHit hit;
    EXPECT_EQ(engine_.HitTest(0, c.x, c.y, false, c.mode, hit), c.par != nullptr) << c.y;
    EXPECT_EQ(hit.Par, c.par) << c.caretInHeader << " " << c.y;
    if (c.par == nullptr) continue;
    EXPECT_EQ(hit.Block, c.par->DataBlock()) << c.y;
    if (c.par == head && c.y == 40) {
      EXPECT_EQ(hit.Pos, 1);
    }
  }
  // The header's placement comes with a hit on its text, none with the body's.
  struct PlaceCase {
    bool caretInHeader;
    int y;
    bool inHeader;
  } placeCases[] = {{false, 40, true}, {true, 57, true}, {true, 100, false}, {false, 100, false}};
  for (const PlaceCase& c : placeCases) {
    ASSERT_TRUE(Cursor().MoveTo(c.caretInHeader ? head : par, 0, false, 0));
    TQZRTFEnginePaint::PageHit hit;
    hit.Placement.Y = -1;
    EXPECT_TRUE(engine_.HitTest(0, 111, c.y, false, 0, hit));
    EXPECT_EQ(hit.Placement.Block, c.inHeader ? head->DataBlock() : nullptr) << c.y;
    EXPECT_EQ(hit.Placement.Y, c.inHeader ? 30 : 0) << c.y;
    EXPECT_EQ(hit.Placement.Height, c.inHeader ? 50 : 0) << c.y;
  }
  // Clicking into the header records the caret first and takes the header's attributes.
  doc::TQZDocumentUndo undo{&document_};
  document_.UndoRecorder = &undo;
  engine_.EditOptions |= qzActivateUndo;
  engine_.OnLeaveDataBlock = [](TQZRTFEngineBasis*, qz::TQZRTFDataBlock*, bool& allowed, qz::TQZRTFDataBlock*) {
    allowed = true;
  };
  ASSERT_TRUE(Cursor().MoveTo(par, 3, false, 0));
  document_.WritingAttr->SetCharAttr(3, 2600);  // a font size the header's text does not have
  EXPECT_TRUE(engine_.SetCursorToPagePoint(0, 111 * 15, false, 40 * 15));
  EXPECT_EQ(Cursor().ActivePar, head);
  EXPECT_EQ(Cursor().CaretPos, 1);
  std::int32_t size = 0;
  EXPECT_FALSE(document_.WritingAttr->GetCharAttr(3, size) && size == 2600);
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 1);
  EXPECT_TRUE(undo.Undo());
  EXPECT_EQ(Cursor().ActivePar, par);
  EXPECT_EQ(Cursor().CaretPos, 3);
  // Within one block nothing is recorded.
  EXPECT_TRUE(engine_.SetCursorToPagePoint(0, 111 * 15, false, 100 * 15));
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 0);
}

TEST_F(CaretMoveTest, TheRecordOfAHeaderPositionIsTheFirstCarryingItFromTheLastHit) {
  TParagraph* first = Par(u"line");
  for (int i = 0; i < 3; ++i) Par(u"line");
  Paginate(2);
  TParagraph* head = PlaceHeader(10, 30, 0);  // on the first page only
  qz::TQZRTFDataBlock* header = head->DataBlock();
  fmt::TQZSpecialTextInfo info;
  info.Block = header;
  info.Y = 45;
  dynamic_cast<fmt::TQZVirtPage*>(body_->GetVirtPage(1))->AddSpecialText(info);
  ASSERT_EQ(engine_.DesktopPageCount(), 2);
  struct Case {
    int lastHit, record, offsetY;
  } cases[] = {{0, 0, 30}, {1, 1, 45}, {-1, 0, 30}, {7, 1, 45}};
  for (const Case& c : cases) {
    engine_.LastHitRecord = c.lastHit;
    qz::TQZRTFDataBlock* block = nullptr;
    EXPECT_EQ(engine_.FindPageRecordOfPos(head, 0, false, block), c.record) << c.lastHit;
    EXPECT_EQ(block, header);
    EXPECT_EQ(engine_.HeaderFooterOffset.Y, c.offsetY) << c.lastHit;
  }
  // A body position keeps no offset; a header placed on no shown page has no record.
  qz::TQZRTFDataBlock* block = nullptr;
  EXPECT_EQ(engine_.FindPageRecordOfPos(first, 0, false, block), 0);
  EXPECT_EQ(block, body_);
  EXPECT_EQ(engine_.HeaderFooterOffset.Y, 0);
  doc::TQZRTFDataBlock* footer = document_.GetOrAddBlock(doc::qzIsFooter, doc::qzraOnAllPages, "");
  auto* foot = new TParagraph(footer);
  footer->FirstPar = Lay(foot);
  EXPECT_EQ(engine_.FindPageRecordOfPos(foot, 0, false, block), -1);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(engine_.FindPageRecordOfPos(nullptr, 0, false, block), -1);
}

TEST_F(CaretMoveTest, AParagraphWithoutLinesIsFoundWhereItsEarlierSiblingEnds) {
  for (int i = 0; i < 3; ++i) Par(u"line");
  Par(u"last");  // on the second page
  TParagraph* elsewhere = Add(u"");
  elsewhere->IncludeState(35);
  TParagraph* also = Add(u"");
  also->IncludeState(35);
  TParagraph* unlaid = Add(u"");
  Paginate(3);
  ASSERT_EQ(engine_.DesktopPageCount(), 2);
  qz::TQZRTFDataBlock* block = nullptr;
  EXPECT_EQ(engine_.FindPageRecordOfPos(elsewhere, 0, false, block), 1);
  EXPECT_EQ(block, body_);
  EXPECT_EQ(engine_.FindPageRecordOfPos(also, 0, false, block), 1) << "past a sibling like itself";
  EXPECT_EQ(engine_.FindPageRecordOfPos(unlaid, 0, false, block), -1) << "no lines, no stand-in";
}

TEST_F(CaretMoveTest, ACaretOnAPageNotShownAsksTheOtherEnginesToShowIt) {
  for (int i = 0; i < 3; ++i) Par(u"line");
  TParagraph* last = Par(u"abcdef");  // on the second page
  Paginate(2);
  TQZRTFEnginePaint other{nullptr};
  other.SetDocument(&document_, nullptr);
  std::vector<std::pair<int, void*>> heard;
  other.OnNotify = [&](TQZRTFEngineBasis*, int& code, qz::TQZRTFDataBlock*) {
    heard.emplace_back(code, other.NotifyObject);
  };
  engine_.DesktopPages.resize(1);  // this engine shows the first page only
  // Looked up for its own sake the position stays quiet; for the caret the others hear of it.
  EXPECT_EQ(engine_.FindPageRecordOfPos(last, 1, false), -1);
  EXPECT_TRUE(heard.empty());
  int x = 0, y = 0, h = 0, w = 0;
  EXPECT_FALSE(engine_.GetCaretPos(x, y, 1, last, h, w));
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, doc::qznCaretOnOtherPage);
  EXPECT_EQ(heard[0].second, body_->GetVirtPage(1));
  // A paragraph that no page holds asks nobody.
  auto* loose = new TParagraph(body_);
  last->InsertAfter(loose);
  Lay(loose);
  heard.clear();
  EXPECT_FALSE(engine_.GetCaretPos(x, y, 0, loose, h, w));
  EXPECT_TRUE(heard.empty());
}

TEST_F(CaretMoveTest, AHoverRangeStampsItsParagraphsAndTellsWhenItStartsAndEnds) {
  TParagraph* a = Par(u"one");
  TParagraph* b = Par(u"two");
  TParagraph* c = Par(u"three");
  Paginate();
  std::vector<std::string> events;
  engine_.OnHoverEnter = [&](pw::TObject*, TParagraph* first, int lastPos) {
    events.push_back("enter " + std::to_string(first == a) + " " + std::to_string(lastPos));
  };
  engine_.OnHoverLeave = [&](pw::TObject*) { events.push_back("leave"); };
  EXPECT_TRUE(engine_.SetHotRange(a, b, 7, 2, 0));
  EXPECT_NE(a->HotRangeNr, 0u);
  EXPECT_EQ(b->HotRangeNr, a->HotRangeNr);
  EXPECT_EQ(c->HotRangeNr, 0u);
  EXPECT_TRUE(engine_.SetHotRange(a, b, 7, 2, 0));  // the same range: no new event
  EXPECT_TRUE(engine_.SetHotRange(c, nullptr, 7, 0, 0));  // one paragraph: to its end
  EXPECT_GT(c->HotRangeNr, a->HotRangeNr);
  engine_.SetHotRange(nullptr, nullptr, 0, 0, 0);
  engine_.SetHotRange(nullptr, nullptr, 0, 0, 0);  // nothing left to leave
  EXPECT_EQ(events, (std::vector<std::string>{"enter 1 2", "enter 0 5", "leave"}));
}

}  // namespace
}  // namespace qz::paint
