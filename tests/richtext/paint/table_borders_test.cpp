// Borders of table cells drawn once between neighbours, the border step of the line painter,
// report band markers and the structure tags of an export paint.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/metafile.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/drawing_routines.h"
#include "richtext/paint/paint_engine.h"
#include "richtext/paint/par_draw.h"
#include "richtext/paint/text_run.h"

namespace qz::paint {
namespace {

using pw::TColor;

// None of the borders or bands below uses this green, so a pixel that still has it was not drawn
// on.
constexpr TColor kGround = pw::RGB(0, 200, 0);
constexpr TColor kBlue = pw::RGB(0, 0, 255);

// A one-column table of two rows, each row one cell; the upper cell is painted at (10, 10)
// to (60, 60).
class TableBorderTest : public ::testing::Test {
 protected:
  TableBorderTest() : bmp_(120, 100) {
    QZGlobals().ScreenResolution = 96;
    document_.SetRTFProps(&props_);
    body_ = document_.GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
    table_ = new TParagraph(body_);
    table_->SetParType(ptTable);
    body_->FirstPar = table_;
    // Walking over the addresses of the two members builds both rows with the same steps and
    // leaves each cell's pointer in its member.
    for (TParagraph** cell : {&upper_, &lower_}) {
      TParagraph* row = table_->AppendChild(nullptr);
      row->SetParType(ptRow);
      *cell = row->AppendChild(nullptr);
      (*cell)->IncludeState(parstate::Cell);
    }
    engine_.SetDocument(&document_, nullptr);
    engine_.LayoutResX = engine_.LayoutResY = 96;
    Clear();
  }
  void Clear() { bmp_.DC().FillRect(pw::Rect(0, 0, bmp_.Width(), bmp_.Height()), {pw::TBrushStyle::bsSolid, kGround}); }
  TColor At(int x, int y) { return bmp_.Pixel(x, y); }
  // Bit 8 of the flags is the bottom side, and 15 asks for all four. The colour is stored as an
  // index into the table of the properties, so it goes through ColorToIndex first.
  void Borders(TParagraph* p, int flags, TColor colour, int type = 0) {
    p->SetAttr(attr::BorderFlags, flags);
    p->SetAttr(attr::BorderType, type);
    p->SetAttr(attr::BorderWidth, 15);
    p->SetAttr(attr::BorderColor, props_.ColorToIndex(colour));
  }
  // Only the upper cell is painted, from a line record filled in by hand. Its own borders are read
  // first, and PaintParBorders then settles them against the cell below. Without a page the lower
  // cell counts as being at hand.
  void PaintUpper(std::int32_t flags = 0, fmt::TQZVirtPage* page = nullptr, TQZPaintModes modes = qzpInPaintDesktop) {
    fmt::TQZVirtPageLineInfo line;
    line.Par = upper_;
    line.Flags = flags;
    TQZBorders borders;
    upper_->GetBorders(borders, true, true);
    PaintParBorders(engine_, bmp_.Canvas(), nullptr, true, page, false, modes, line, pw::Rect(10, 10, 60, 60), borders,
                    0);
  }
  // The match is exact, so blended colours do not count, and the right and bottom bounds are left
  // out.
  bool Inked(int x0, int y0, int x1, int y1, TColor colour = kBlue) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (At(x, y) == colour) return true;
    return false;
  }
  // Column 30 is away from the sides at 10 and 60, so their ink cannot be mistaken for a bottom or
  // top edge. The rows reach a little to either side of the edge, at y 60 here and y 10 for the
  // top.
  bool BottomDrawn() { return Inked(30, 55, 31, 62); }
  bool TopDrawn() { return Inked(30, 8, 31, 13); }

  TQZRTFProps props_;
  doc::TQZRTFDataCollection document_;
  doc::TQZRTFDataBlock* body_ = nullptr;
  TParagraph* table_ = nullptr;
  TParagraph* upper_ = nullptr;
  TParagraph* lower_ = nullptr;
  TQZRTFEnginePaint engine_{nullptr};
  pw::TBitmap bmp_;
};

TEST_F(TableBorderTest, TheCellBelowDrawsAnEqualSharedEdgeOnTheSamePage) {
  constexpr int kShadowed = 3;  // single lines (type 0) never join
  // Both cells get the same type, width and colour, which is what lets the upper one leave its
  // bottom to the top edge of the lower.
  Borders(upper_, 15, kBlue, kShadowed);
  Borders(lower_, 15, kBlue, kShadowed);
  PaintUpper();
  EXPECT_FALSE(BottomDrawn());
  EXPECT_TRUE(TopDrawn());

  // On a page that does not hold the cell below, this cell closes its box itself.
  fmt::TQZVirtPage page(body_);
  fmt::TQZVirtPageLineInfo line;
  line.Par = upper_;
  // The page now holds the upper cell alone. Nothing on it would draw the shared edge, so leaving
  // it out would keep the box open.
  page.AddLine(line);
  Clear();
  PaintUpper(0, &page);
  EXPECT_TRUE(BottomDrawn());
  line.Par = lower_;
  // The lower cell's line is the only thing added, so the bottom vanishing again is due to its
  // presence on the page.
  page.AddLine(line);
  Clear();
  PaintUpper(0, &page);
  EXPECT_FALSE(BottomDrawn());

  // A top border of another colour below, or single lines: both are drawn.
  Borders(lower_, 15, pw::RGB(255, 0, 0), kShadowed);
  Clear();
  PaintUpper();
  EXPECT_TRUE(BottomDrawn());
  Borders(upper_, 15, kBlue);
  Borders(lower_, 15, kBlue);
  Clear();
  PaintUpper();
  EXPECT_TRUE(BottomDrawn());
}

TEST_F(TableBorderTest, ACellEndingAtAPageBreakGetsTheBottomOfTheCellBelow) {
  // The lower cell keeps its full border, so a bottom edge found on the upper cell must have been
  // taken from there.
  Borders(upper_, 1 | 2 | 4, kBlue);  // no bottom of its own
  Borders(lower_, 15, kBlue);
  constexpr std::int32_t kCellBreaks = 1;
  PaintUpper(kCellBreaks, nullptr, 0);  // printing
  EXPECT_TRUE(BottomDrawn());
  Clear();
  // The draft layout runs its pages together on screen, and the same break flag then closes no
  // box.
  engine_.LayoutMode = qzlayNormal;
  PaintUpper(kCellBreaks, nullptr, qzpInPaintDesktop);  // screen, draft layout: not
  EXPECT_FALSE(BottomDrawn());
  Clear();
  PaintUpper(0, nullptr, 0);  // without the flag: not
  EXPECT_FALSE(BottomDrawn());
}

TEST_F(TableBorderTest, AMergeStartTakesItsBottomFromTheLastMergedCell) {
  Borders(upper_, 1 | 2 | 4, kBlue);
  lower_->IncludeState(parstate::VertMerged);
  upper_->IncludeState(15);
  // The merged cell has the bottom side and the start has not. The ink therefore shows that the
  // start looks to the last cell of the merge for this edge; the second half turns the two round.
  Borders(lower_, 8, kBlue);
  PaintUpper();
  EXPECT_TRUE(BottomDrawn());
  Clear();
  Borders(upper_, 15, kBlue);
  Borders(lower_, 1, kBlue);  // the last merged cell has no bottom: neither has the start
  PaintUpper();
  EXPECT_FALSE(BottomDrawn());
}

TEST_F(TableBorderTest, ARowContinuedOnTheNextPageLosesItsTopOnScreenDrafts) {
  Borders(upper_, 15, kBlue);
  // The lower cell has no borders, so the cases below differ only in how the top edge is treated.
  Borders(lower_, 0, kBlue);
  constexpr std::int32_t kContinued = 0x8000 | fmt::kLineRowContinuation;
  // The top goes only when three things meet: a screen paint, a layout without gaps between its
  // pages, and the continuation flag. The last row keeps the other bit of kContinued alone to show
  // that it is not the cause.
  const struct {
    TQZLayoutMode mode;
    TQZPaintModes modes;
    std::int32_t flags;
    bool top;
  } cases[] = {
      {qzlayNormal, qzpInPaintDesktop, kContinued, false},
      {qzlayShowManualPageBreaks, qzpInPaintDesktop, kContinued, false},
      {qzlayPageGap, qzpInPaintDesktop, kContinued, true},
      {qzlayFullLayout, qzpInPaintDesktop, kContinued, true},
      {qzlayNormal, 0, kContinued, true},  // printing
      {qzlayNormal, qzpInPaintDesktop, 0x8000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    engine_.LayoutMode = c.mode;
    Clear();
    PaintUpper(c.flags, nullptr, c.modes);
    EXPECT_EQ(TopDrawn(), c.top);
  }
}

TEST_F(TableBorderTest, LineBordersDropMergedAndSharedSides) {
  Borders(upper_, 15, kBlue, 3);  // a bottom type above 1 joins the equal top below
  Borders(lower_, 15, kBlue, 3);
  TQZRunPainter painter(engine_, bmp_.Canvas());
  painter.PaintModes = qzpInPaintDesktop;
  fmt::TQZVirtPageLineInfo line;
  line.Par = upper_;
  // Without this flag the line draws no borders at all, as the end of the test shows. The
  // rectangle set next is the same 10 to 60 that PaintUpper uses.
  line.Flags = fmt::kLineCountsAsText;
  line.X = 10;
  line.Y = 10;
  line.Width = 50;
  line.Height = 50;
  painter.CurrentPar = upper_;
  painter.CurrentLineRec = &line;
  painter.ContinuationLine = 3;
  painter.PaintLineParBorders(nullptr, 2);
  EXPECT_TRUE(Inked(8, 30, 13, 31));      // left
  EXPECT_FALSE(Inked(25, 55, 35, 62));    // the shared bottom
  EXPECT_EQ(line.Flags & fmt::kLineRowContinues, 0);
  // The same line is painted first as number 2, which leaves the flag off, and now as number 3,
  // which equals ContinuationLine and sets it.
  painter.PaintLineParBorders(nullptr, 3);  // at the continuation line
  EXPECT_NE(line.Flags & fmt::kLineRowContinues, 0);

  Clear();
  upper_->IncludeState(parstate::HorzMerged);
  // The call before left kLineRowContinues in the record, so the flags are set afresh rather than
  // added to.
  line.Flags = fmt::kLineCountsAsText;
  painter.PaintLineParBorders(nullptr, 0);
  EXPECT_FALSE(Inked(8, 30, 13, 31));  // a merged continuation has no left side

  Clear();
  line.Flags = 0;  // not a structure line
  upper_->ExcludeState(parstate::HorzMerged);
  painter.PaintLineParBorders(nullptr, 0);
  EXPECT_FALSE(Inked(0, 0, 120, 100));
  line.Flags = fmt::kLineCountsAsText;
  painter.PaintModes |= qzpNoParLines;
  painter.PaintLineParBorders(nullptr, 0);
  EXPECT_FALSE(Inked(0, 0, 120, 100));
}

class RecordingBandPainter : public TQZBandPainter {
 public:
  // Answering true makes the line painter hand its bands over and draw nothing itself, which the
  // ground colour at the end of the test confirms.
  bool PaintsItself() const override { return true; }
  void PaintBand(pw::TCanvas&, TParagraph* band, const pw::TRect& rect, int mode) override {
    calls.push_back({band, rect, mode});
  }
  struct Call {
    TParagraph* band;
    pw::TRect rect;
    int mode;
  };
  std::vector<Call> calls;
};

TEST_F(TableBorderTest, BandMarkers) {
  auto* group = new TParagraph(body_);
  group->SetParType(ptGroup);
  auto* data = group->AppendChild(nullptr);
  data->SetParType(ptData);
  table_->InsertAfter(group);
  TQZRunPainter painter(engine_, bmp_.Canvas());
  fmt::TQZVirtPageLineInfo line;
  // The line covers x 10 to 110 and y 20 to 50. The last column of the data band is therefore 109,
  // and its last row is 47 because it ends two pixels early.
  line.X = 10;
  line.Y = 20;
  line.Width = 100;
  line.Height = 30;
  painter.CurrentLineRec = &line;

  painter.CurrentPar = data;  // a data band spans the line in the button face colour
  painter.PaintBandMarker(nullptr);
  const TColor face = pw::ColorToRGB(pw::clBtnFace);
  EXPECT_EQ(At(50, 30), face);
  EXPECT_EQ(At(10, 30), pw::ColorToRGB(pw::clBtnShadow));  // raised: shadow left and top
  EXPECT_EQ(At(50, 21), pw::ColorToRGB(pw::clBtnShadow));
  EXPECT_EQ(At(109, 30), pw::clBlack);                      // black right and bottom
  EXPECT_EQ(At(50, 47), pw::clBlack);
  EXPECT_EQ(At(50, 48), kGround);                           // two pixels above the line's end

  Clear();
  line.Par = group;
  painter.CurrentPar = group;  // a top-level group band: green, 32 units shorter
  painter.PaintBandMarker(nullptr);
  EXPECT_EQ(At(50, 30), pw::RGB(118, 218, 131));
  EXPECT_EQ(At(5, 30), pw::RGB(118, 218, 131));   // from x 1
  // The right end is 10 + 100 - 32 = 78, so x 80 is already ground while x 50 is still inside the
  // band.
  EXPECT_EQ(At(80, 30), kGround);
  EXPECT_EQ(At(50, 20), kGround);                  // from the line top + 1 pixel
  EXPECT_EQ(bmp_.Canvas().Brush().Color(), pw::clWhite);

  Clear();
  painter.CurrentPar = table_;  // not a band
  painter.PaintBandMarker(nullptr);
  EXPECT_EQ(At(50, 30), kGround);

  RecordingBandPainter own;
  painter.BandPainter = &own;
  painter.CurrentPar = group;
  // A collapsed group is reported with mode 2. The second call, made with BandMode on, reports the
  // data band with mode 1.
  group->IncludeState(kBandGroupCollapsed);
  painter.PaintBandMarker(nullptr);
  painter.BandMode = true;
  painter.CurrentPar = data;
  painter.PaintBandMarker(nullptr);
  ASSERT_EQ(own.calls.size(), 2u);
  EXPECT_EQ(own.calls[0].mode, 2);
  EXPECT_EQ(own.calls[1].mode, 1);
  EXPECT_EQ(own.calls[1].band, data);
  EXPECT_EQ(At(50, 30), kGround);  // the band painter drew instead
  EXPECT_EQ(bmp_.Canvas().Handle()->GetTextAlign(), pw::TA_BASELINE);
}

// The names of the structure markers in a recording, in order.
std::vector<std::string> MarkerNames(const pw::TMetafile& mf) {
  std::vector<std::string> names;
  for (const auto& bytes : mf.Comments()) {
    // The name starts 16 bytes after the header, so a record must have at least 8 bytes more to be
    // read for one. Shorter markers are passed over, and the list can be shorter than the number
    // of comments.
    if (bytes.size() < kGdiCommentHeaderSize + 24) continue;
    const char* name = reinterpret_cast<const char*>(bytes.data()) + kGdiCommentHeaderSize + 16;
    // A name that fills its field has no closing zero, so the length is limited by the field's
    // size.
    names.emplace_back(name, strnlen(name, kGdiCommentNameSize));
  }
  return names;
}

TEST_F(TableBorderTest, ExportTagsEachTableRowAndCellOncePerPaint) {
  TParagraph* row = upper_->Parent;
  TParagraph* right = row->AppendChild(nullptr);
  right->IncludeState(parstate::Cell);
  auto* plain = new TParagraph(body_);
  table_->InsertAfter(plain);
  pw::TMetafile mf;
  mf.SetSize(10, 10);
  {
    // The canvas lives in a block of its own because the recording is complete only when it is
    // destroyed; the metafile is read after that.
    pw::TMetafileCanvas canvas(mf);
    TQZRunPainter painter(engine_, canvas);
    painter.StructureSerial = 7;
    painter.WriteTableStructureTags(upper_);  // outside an export paint: nothing
    painter.PaintModes = qzpInPaintForPDF;
    // The first cell opens the table, its row and itself. The repeat adds nothing, the second cell
    // of the row adds only TD, and the lower cell adds TR and TD, since the table already carries
    // serial 7.
    painter.WriteTableStructureTags(upper_);
    painter.WriteTableStructureTags(upper_);
    painter.WriteTableStructureTags(right);
    painter.WriteTableStructureTags(lower_);
    painter.WriteTableStructureTags(plain);
    // A paragraph outside the table writes no tag here but is still stamped with the serial.
    EXPECT_EQ(plain->PaintPass, 7);
    // With a new serial the old stamps no longer match, so this one cell writes Table, TR and TD
    // again, the last three names expected below.
    painter.StructureSerial = 8;  // the next export paint tags again
    painter.WriteTableStructureTags(right);
  }
  EXPECT_EQ(MarkerNames(mf), (std::vector<std::string>{"Table", "TR", "TD", "TD", "TR", "TD", "Table", "TR", "TD"}));
}

TEST_F(TableBorderTest, ExportUnderlinesAreFramedByLayoutMarkers) {
  pw::TMetafile mf;
  mf.SetSize(100, 100);
  {
    pw::TMetafileCanvas canvas(mf);
    TQZRunPainter painter(engine_, canvas);
    painter.PaintModes = qzpInPaintForPDF;
    painter.Underline = {1, kBlue, 0, 50, 10, 1000};
    painter.DrawUnderline();  // no structure serial: unmarked
    painter.CurrentPar = upper_;
    painter.StructureSerial = 1;
    // Drawing resets the pending underline to kind 0, so it has to be filled in again for the
    // marked round.
    painter.Underline = {1, kBlue, 0, 50, 10, 1000};
    painter.DrawUnderline();
    EXPECT_EQ(painter.Underline.Kind, 0);
  }
  const auto comments = mf.Comments();
  // All four comments come from the second underline, as the first had no serial. The assertion
  // also stops the test before the indexing below could run past the end.
  ASSERT_EQ(comments.size(), 4u);
  // The marker's code is in the first two bytes, low byte first.
  const auto code = [&](int i) { return static_cast<int>(comments[i][0] | comments[i][1] << 8); };
  EXPECT_EQ(code(0), kMarkAttachedText);
  EXPECT_EQ(code(1), kMarkLayoutBox);
  EXPECT_EQ(code(2), kMarkAttachedText);
  EXPECT_EQ(code(3), kMarkLayoutBox);
  EXPECT_EQ(MarkerNames(mf), (std::vector<std::string>{"Layout", "TD"}));
}

}  // namespace
}  // namespace qz::paint
