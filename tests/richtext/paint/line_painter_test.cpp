// Painting one laid-out line: runs in their colours, selection fills and inversions, underline
// segments, tab leaders, paragraph marks, list numbers, the line-end hyphen, page fields
// measured again on the canvas, dashes drawn as lines, export markers and the visible range.
// Characters are measured and drawn in Arial (the Liberation Sans file that setup installs) at
// 96 dpi.
#include "richtext/paint/line_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/metafile.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/paint/page_painter.h"
#include "richtext/paint/paint_engine.h"
#include "richtext/paint/paragraph_measure.h"

namespace qz::paint {
namespace {

using pw::TColor;

constexpr TColor kGround = pw::clWhite;
constexpr TColor kRed = pw::RGB(255, 0, 0);
constexpr TColor kBlue = pw::RGB(0, 0, 255);
// Kept as the resolved RGB value, because the tests compare it with pixels read back from the
// bitmap.
const TColor kSelection = pw::ColorToRGB(static_cast<TColor>(kQZDefaultSelectionColor));

// Field texts come from here: a page field shows "1234", any other field its name.
class FieldEngine : public TQZRTFEnginePaint {
 public:
  FieldEngine() : TQZRTFEnginePaint(nullptr) {}
  void GetTextObjectText(std::uint8_t, TParagraph* par, int index, int, const fmt::TQZTextObjPaintParams*, int&, int&,
                         TQZTextObj*& object, pw::TCanvas*, int, bool&, pw::WideString& text) override {
    // A null object tells the painter to draw the returned text. A picture hands itself back
    // instead and leaves the text as it was, which is what the inline picture test relies on.
    object = nullptr;
    TQZTextObj* obj = par->ObjectAt(index);
    if (obj->ObjType == qzobjImage) {
      object = obj;
      return;
    }
    // The names are ANSI strings, so a name of one byte such as "\x96" arrives at the painter as
    // the Unicode en dash. "PAGE" gives the same four digits on whatever page it is asked for, so
    // the width of the field can be predicted.
    text = pw::AnsiToWide(obj->Name == "PAGE" ? AnsiString("1234") : obj->Name);
  }
};

class LinePainterTest : public ::testing::Test {
 protected:
  LinePainterTest() : bmp_(400, 80) {
    // Screen, properties, layout and measurer all get 96 dpi, so one layout unit is one pixel: 12
    // pt text is 12 * 96 / 72 = 16 pixels high, and 1440 twips are 96 pixels. The pixel positions
    // in the tests depend on these values being equal.
    QZGlobals().ScreenResolution = 96;
    props_.XResolution = props_.YResolution = 96;
    document_.SetRTFProps(&props_);
    body_ = document_.GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
    par_ = new TParagraph(body_);
    body_->FirstPar = par_;
    engine_.SetDocument(&document_, nullptr);
    engine_.LayoutResX = engine_.LayoutResY = 96;
    engine_.GetCursor()->SetRTFDataBlock(body_);
    Clear();
  }
  // White is the ground that Ink compares with, so whatever an earlier paint left behind would
  // count as ink in the next check. Tests clear between two paints unless the first is known to
  // have left nothing where they look.
  void Clear() { bmp_.DC().FillRect(pw::Rect(0, 0, bmp_.Width(), bmp_.Height()), {pw::TBrushStyle::bsSolid, kGround}); }
  TColor At(int x, int y) { return bmp_.Pixel(x, y); }

  // Arial 12 pt (16 pixels) in a colour, with style bits switched on.
  std::uint32_t Word(TColor colour = pw::clBlack, std::uint16_t styles = 0) {
    // Builds an attribute record and returns its number in the shared cache, the value stored for
    // each character. Black text gets no colour attribute at all, which differs from text
    // explicitly set to black. A style needs its bit in the mask as well as in the ON value.
    TQZAttrRecord r;
    r.Set(attr::CharFont, static_cast<std::uint16_t>(props_.GetFontNr("Arial")));
    r.Set(attr::CharFontSize, 1200);
    if (colour != pw::clBlack) r.Set(attr::CharColor, static_cast<std::uint16_t>(props_.ColorToIndex(colour)));
    if (styles != 0) {
      r.Set(attr::CharStyleMask, styles);
      r.Set(attr::CharStyleON, styles);
    }
    return props_.AttrCache().AddCharAttr(r);
  }
  // Measures the paragraph and gives it lines ending after the given lengths (one line for the
  // whole text by default).
  void Measure(TParagraph* par, std::vector<int> lengths = {}) {
    // The widths come from a real measurement on the bitmap's own device context and are stored in
    // the paragraph, but the line breaks do not: they are written by hand from the lengths. With
    // {2, 1} the lines start at characters 0 and 2. The lengths are not checked against the text,
    // so a test must make them add up itself.
    FontMeasurer fonts(&props_, &bmp_.DC());
    fonts.LayoutResolution = 96;
    ParagraphMeasurer measurer(fonts);
    measurer.HorizontalResolution = 96;
    ParagraphMeasure m;
    measurer.Measure(par, m);
    StoreMeasure(par, m);
    if (lengths.empty()) lengths.push_back(par->CharCount);
    par->Lines.clear();
    int start = 0;
    for (int length : lengths) {
      TQZLineRecord line;
      line.Start = start;
      line.Length = length;
      par->Lines.push_back(line);
      start += length;
    }
    // A paragraph that still awaits its wrap is not painted, so the state has to go once the lines
    // are in place.
    par->ExcludeState(parstate::MustWrap);
  }
  void SetText(std::u16string_view text, std::uint32_t word) {
    // Measuring stores the widths anew, so a test that sets CharMetrics by hand must do so after
    // this call, and again after each further one.
    par_->SetTextWithAttr(text, word);
    Measure(par_);
  }
  int WidthOf(int from, int to) {
    // Sums the stored advances of the characters from up to, but not including, to. It reads what
    // the paragraph holds at that moment: after a paint that measured a field again, the result
    // includes the new width.
    int w = 0;
    for (int i = from; i < to; ++i) w += par_->CharMetrics[static_cast<std::size_t>(i)].Width;
    return w;
  }
  // The line from (10, 10), 380 wide and 40 high, baseline at 40; the pen starts at x 20.
  fmt::TQZVirtPageLineInfo LineOf(TParagraph* par, int lineNumber = 0) {
    // The pen is X plus Reserved, 10 + 10 = 20, and the baseline is Y plus Extra[0], 10 + 30 = 40.
    // The box of the line covers x 10 to 390 and y 10 to 50, so a point such as (12, 12) lies
    // inside the box but left of the first letter and shows the ground alone.
    fmt::TQZVirtPageLineInfo line;
    line.Par = par;
    line.X = 10;
    line.Y = 10;
    line.Width = 380;
    line.Height = 40;
    line.Reserved = 10;
    line.LineNumber = static_cast<std::uint16_t>(lineNumber);
    line.Extra[0] = 30;
    return line;
  }
  TQZLinePaintState Paint(TQZPaintModes modes, int lineNumber = 0, TQZLinePaintState state = {}) {
    return PaintLine(LineOf(par_, lineNumber), modes, state);
  }
  TQZLinePaintState PaintLine(const fmt::TQZVirtPageLineInfo& line, TQZPaintModes modes, TQZLinePaintState state = {}) {
    TQZLinePainter painter(engine_, bmp_.Canvas());
    // The given state is copied whole and its paint modes are then replaced by the modes argument,
    // so modes set in the state have no effect. The state is returned after painting, so that
    // tests can read what the painter recorded in it.
    painter.State = state;
    painter.State.PaintModes = modes;
    painter.Line = line;
    painter.PaintPageLine(nullptr, 0, 0, 0);
    return painter.State;
  }
  // Counts exact matches in the half-open ranges. Pixels at the edge of a glyph that are blended
  // with the ground do not match, hence the tests ask for "more than 20" and not for a fixed
  // number of text pixels.
  int Count(TColor colour, int x0 = 0, int x1 = 400, int y0 = 0, int y1 = 80) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += At(x, y) == colour;
    return n;
  }
  // Stricter than Count when nothing may be there: even a faint, blended pixel differs from the
  // ground and counts as ink.
  bool Ink(int x0, int x1, int y0 = 0, int y1 = 80) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (At(x, y) != kGround) return true;
    return false;
  }
  // Row by row, so the pixel (x, y) is found at y * 400 + x.
  std::vector<TColor> Pixels() {
    std::vector<TColor> out;
    for (int y = 0; y < bmp_.Height(); ++y)
      for (int x = 0; x < bmp_.Width(); ++x) out.push_back(At(x, y));
    return out;
  }
  // Writes the two ends straight into the cursor. Characters from up to to - 1 are selected, so
  // Select(2, 4) covers the third and the fourth.
  void Select(int from, int to) {
    doc::TQZRTFDataCursor* cursor = engine_.GetCursor();
    cursor->SelAnchorPar = par_;
    cursor->SelAnchorPos = from;
    cursor->SelEndPar = par_;
    cursor->SelEndPos = to;
  }

  // The document, the engine and the paragraphs refer to the properties, and the engine refers to
  // the document. Members are destroyed in reverse order, so this order lets each outlive those
  // that point to it.
  TQZRTFProps props_;
  doc::TQZRTFDataCollection document_;
  doc::TQZRTFDataBlock* body_ = nullptr;
  TParagraph* par_ = nullptr;
  FieldEngine engine_;
  pw::TBitmap bmp_;
};

TEST_F(LinePainterTest, RunsAreDrawnInTheirColoursFromThePen) {
  par_->SetTextWithAttr(u"HHH", Word(kRed));
  par_->InsertText(3, u"HHH", Word(kBlue));
  Measure(par_);
  Paint(0);
  const int split = 20 + WidthOf(0, 3);
  EXPECT_GT(Count(kRed, 20, split), 20);
  // The last column before the split is left out, because the edge of the next letter may reach
  // into it.
  EXPECT_EQ(Count(kBlue, 20, split - 1), 0);
  EXPECT_GT(Count(kBlue, split, split + WidthOf(3, 6)), 20);
  EXPECT_FALSE(Ink(0, 20));  // nothing left of the pen
  EXPECT_FALSE(Ink(split + WidthOf(3, 6) + 1, 400));
}

TEST_F(LinePainterTest, AllFontsBlackKeepsWhiteText) {
  struct Case {
    TColor text;
    TQZPaintModes modes;
    TColor seen;
  } cases[] = {
      {kRed, 0, kRed},
      {kRed, qzpAllFontsAreBlack, pw::clBlack},
      {pw::clWhite, qzpAllFontsAreBlack, pw::clWhite},
  };
  for (const Case& c : cases) {
    Clear();
    // White letters could not be told from the white ground, and the count for the third case
    // would pass without any text. On blue, white pixels can come from the letters alone.
    bmp_.DC().FillRect(pw::Rect(0, 0, 400, 80), {pw::TBrushStyle::bsSolid, kBlue});
    SetText(u"HHHH", Word(c.text));
    Paint(c.modes);
    EXPECT_GT(Count(c.seen, 20, 20 + WidthOf(0, 4)), 20) << c.text << " " << c.modes;
  }
}

TEST_F(LinePainterTest, SelectedCharactersStandOnTheSelectionColour) {
  SetText(u"HHHHHH", Word());
  Select(2, 4);
  Paint(qzpShowSelection);
  // The selection covers the two letters between these positions. The checks on both sides leave
  // one column free for rounding at the edges of the fill.
  const int from = 20 + WidthOf(0, 2), to = 20 + WidthOf(0, 4);
  EXPECT_GT(Count(kSelection, from, to, 10, 50), 50);
  EXPECT_EQ(Count(kSelection, 0, from - 1), 0);
  EXPECT_EQ(Count(kSelection, to + 1, 400), 0);

  // Without the selection mode nothing is filled.
  Clear();
  Paint(0);
  EXPECT_EQ(Count(kSelection), 0);
}

TEST_F(LinePainterTest, SelectedTextTakesTheSelectionModesColour) {
  SetText(u"HHHHHH", Word(kBlue));
  Select(0, 3);
  Paint(qzpShowSelection);
  const int split = 20 + WidthOf(0, 3);
  // Selected letters give up their own blue for black, while the letters after the split keep it.
  // A selected run must therefore end where the selection ends, even though all six letters share
  // one attribute.
  EXPECT_EQ(Count(kBlue, 20, split), 0);
  EXPECT_GT(Count(pw::clBlack, 20, split), 20);
  EXPECT_GT(Count(kBlue, split, split + WidthOf(3, 6)), 20);
}

TEST_F(LinePainterTest, TheCaretsCellRowOrTableShowsAsSelected) {
  TParagraph* table = new TParagraph(body_);
  par_->InsertAfter(table);
  table->SetParType(ptTable);
  TParagraph* row = table->AppendChild(nullptr);
  row->SetParType(ptRow);
  TParagraph* cells[2] = {row->AppendChild(nullptr), row->AppendChild(nullptr)};
  for (TParagraph* cell : cells) {
    cell->IncludeState(parstate::Cell);
    cell->SetTextWithAttr(u"H", Word());
    Measure(cell);
  }
  // Nothing is selected here. The highlight follows from the caret's paragraph alone, and its
  // reach depends on the view option: the cell, or the row or table with both cells in it.
  engine_.GetCursor()->ActivePar = cells[0];
  struct Case {
    std::uint16_t viewEx;
    TQZPaintModes modes;
    bool first, second;
  } cases[] = {
      {qzShowCurrentCellAsSelected, qzpShowSelection, true, false},
      {qzShowCurrentRowAsSelected, qzpShowSelection, true, true},
      {qzShowCurrentTableAsSelected, qzpShowSelection, true, true},
      {qzShowCurrentCellAsSelected, 0, false, false},
      {0, qzpShowSelection, false, false},
  };
  for (const Case& c : cases) {
    engine_.SetViewOptionsEx(c.viewEx);
    for (int k = 0; k < 2; ++k) {
      Clear();
      PaintLine(LineOf(cells[k]), c.modes);
      // The point lies in the box of the line but left of the pen at 20, so it shows the fill and
      // never a letter.
      EXPECT_EQ(At(12, 12) == kSelection, k == 0 ? c.first : c.second) << c.viewEx << " cell " << k;
    }
  }
  engine_.SetViewOptionsEx(0);
  engine_.GetCursor()->ActivePar = nullptr;
}

TEST_F(LinePainterTest, TheActiveRowIsInvertedOnTheDesktop) {
  TParagraph* table = new TParagraph(body_);
  par_->InsertAfter(table);
  table->SetParType(ptTable);
  TParagraph* rows[2] = {table->AppendChild(nullptr), table->AppendChild(nullptr)};
  TParagraph* cells[2][2];
  for (int r = 0; r < 2; ++r) {
    rows[r]->SetParType(ptRow);
    for (int c = 0; c < 2; ++c) {
      cells[r][c] = rows[r]->AppendChild(nullptr);
      cells[r][c]->IncludeState(parstate::Cell);
      cells[r][c]->SetTextWithAttr(u"H", Word());
      Measure(cells[r][c]);
    }
  }
  // The second cell of the active row is protected. The last two cases show that the exception
  // holds for a single cell: its unprotected neighbour in the same row is still inverted.
  cells[0][1]->SetAttr(attr::ParProtected, 1);
  engine_.GetCursor()->ActivePar = cells[0][0];
  struct Case {
    std::uint16_t viewEx;
    TQZPaintModes modes;
    int row, cell;
    bool inverted;
  } cases[] = {
      {qzInvertActiveRow, qzpInPaintDesktop, 0, 0, true},
      {qzInvertActiveRow, qzpInPaintDesktop, 0, 1, true},
      {qzInvertActiveRow, qzpInPaintDesktop, 1, 0, false},
      {qzInvertActiveRow, 0, 0, 0, false},
      {qzInvertActiveRow | qzInvertActiveRowExceptForProtected, qzpInPaintDesktop, 0, 0, true},
      {qzInvertActiveRow | qzInvertActiveRowExceptForProtected, qzpInPaintDesktop, 0, 1, false},
  };
  for (const Case& c : cases) {
    engine_.SetViewOptionsEx(c.viewEx);
    Clear();
    PaintLine(LineOf(cells[c.row][c.cell]), c.modes);
    // Inverting the white ground gives black. No letter reaches this point, so black here can come
    // from the inversion alone.
    EXPECT_EQ(At(12, 12) == pw::clBlack, c.inverted) << c.viewEx << " " << c.row << c.cell;
  }
  engine_.SetViewOptionsEx(0);
  engine_.GetCursor()->ActivePar = nullptr;
}

TEST_F(LinePainterTest, TableRowsShowTheirIndicatorAtTheLeftBottom) {
  TParagraph* table = new TParagraph(body_);
  par_->InsertAfter(table);
  table->SetParType(ptTable);
  TParagraph* row = table->AppendChild(nullptr);
  row->SetParType(ptRow);
  fmt::TQZVirtPageLineInfo line = LineOf(row);
  // The row has no text of its own; its line is marked as a frame, and this is the kind of line
  // that carries the indicator.
  line.Flags = fmt::kLineFrame;
  PaintLine(line, 0);
  EXPECT_FALSE(Ink(0, 400));
  PaintLine(line, qzpShowTableRowIndicator);
  EXPECT_TRUE(Ink(10, 22, 38, 50));  // a square of 12 (96 / 8) pixels ending at the row's bottom
  // With a side of 12 the square covers x 10 to 22 and y 38 to 50. One row above it and one column
  // to its right stay unchecked, to allow for a soft edge.
  EXPECT_FALSE(Ink(0, 400, 0, 37));
  EXPECT_FALSE(Ink(23, 400));
  // Not for the rows of header and footer areas.
  Clear();
  TQZLinePaintState special;
  special.InSpecialArea = true;
  PaintLine(line, qzpShowTableRowIndicator, special);
  EXPECT_FALSE(Ink(0, 400));
}

TEST_F(LinePainterTest, RightToLeftWritingInvertsTheSelectedCells) {
  SetText(u"HHHHHH", Word());
  Select(0, 3);
  TQZLinePaintState state;
  state.RightToLeft = true;
  // With right-to-left writing the selection is not filled with its colour: the cells of the
  // selected characters are inverted after they are drawn. SelectionPainted in the returned state
  // records that this has happened.
  const TQZLinePaintState after = Paint(qzpShowSelection, 0, state);
  EXPECT_TRUE(after.SelectionPainted);
  EXPECT_EQ(Count(kSelection), 0);
  // Inverted white ground is black; the inverted glyph strokes are white on it.
  const int to = 20 + WidthOf(0, 3);
  // Row 12 lies above the 16-pixel letters, which stand on the baseline at 40, and row 48 lies
  // below them. Both points therefore show inverted ground and not a stroke, and together they
  // prove that the inversion takes the full height of the line.
  EXPECT_EQ(At(21, 12), pw::clBlack);
  EXPECT_EQ(At(to - 2, 48), pw::clBlack);
  EXPECT_EQ(At(to + 2, 12), kGround);
}

TEST_F(LinePainterTest, UnderlineSegmentsEndBeforeTrailingBlanksAndWhereTheModeChanges) {
  const std::uint16_t underline = 1u << 2;
  // The two blanks carry the underline attribute as well. The segment still has to stop after the
  // third letter, because blanks at the end of an underlined stretch are left out.
  par_->SetTextWithAttr(u"HHH  ", Word(pw::clBlack, underline));
  par_->InsertText(5, u"HHH", Word());
  Measure(par_);
  Paint(0);
  const int end = 20 + WidthOf(0, 3);
  // The underline lies one or two pixels below the baseline.
  int row = -1;
  for (int y = 41; y < 46 && row < 0; ++y)
    if (At(22, y) == pw::clBlack) row = y;
  // The row stays at -1 when no line was found. The test has to stop here, since the checks below
  // use it as a pixel coordinate.
  ASSERT_GE(row, 0);
  EXPECT_EQ(At(end - 2, row), pw::clBlack);
  EXPECT_EQ(At(end + 3, row), kGround);             // not under the blanks
  EXPECT_EQ(At(20 + WidthOf(0, 6), row), kGround);  // nor under the plain text
}

TEST_F(LinePainterTest, MisspellingsAreMarkedOnlyInTheBlocksThatShowThem) {
  SetText(u"HHHH HHHH", Word());
  // The flag is a bit in the character's attribute word beside its attribute number, so it is
  // added with an OR and the font stays as it was.
  for (int i = 0; i < 4; ++i) par_->CharAttr[static_cast<std::size_t>(i)] |= kWordMisspelled;
  // Looks below the baseline for pixels that are clearly red, not for one exact colour, so a mark
  // with blended edges is found too. Black letters and white ground both fail the test.
  const auto reddish = [&](int x0, int x1) {
    int n = 0;
    for (int y = 40; y < 50; ++y)
      for (int x = x0; x < x1; ++x) n += pw::GetRValue(At(x, y)) > 200 && pw::GetGValue(At(x, y)) < 100;
    return n;
  };
  const int word = 20 + WidthOf(0, 4);
  Paint(0);
  EXPECT_EQ(reddish(0, 400), 0);
  TQZLinePaintState state;
  // The mask has one bit for each kind of block. The paragraph belongs to the body, so the body's
  // bit shows its marks and the header's bit, tried further down, does not; with the default state
  // of the first paint nothing is marked.
  state.MisspellKinds = 1u << doc::qzIsBody;
  Paint(0, 0, state);
  EXPECT_GT(reddish(20, word), 10);
  EXPECT_EQ(reddish(word + 2, 400), 0);  // the second word is spelt right
  state.MisspellKinds = 1u << doc::qzIsHeader;
  Clear();
  Paint(0, 0, state);
  EXPECT_EQ(reddish(0, 400), 0);
}

TEST_F(LinePainterTest, StruckTextIsCrossedAtAThirdOfItsHeight) {
  const std::uint16_t strike = 1u << 3;
  par_->SetTextWithAttr(u"....", Word(pw::clBlack, strike));
  par_->InsertText(4, u"....", Word());
  Measure(par_);
  Paint(0);
  // Dots have no ink above the baseline but the strike-out line.
  const int y = 40 - 16 / 3;
  int row = -1;
  // In whole numbers 16 / 3 is 5, which puts the line near row 35. Rows 32 to 38 are searched from
  // the top, so that the exact row may depend on the font's rounding.
  for (int r = y - 3; r <= y + 3 && row < 0; ++r)
    if (At(22, r) != kGround) row = r;
  ASSERT_GE(row, 0);
  EXPECT_NE(At(20 + WidthOf(0, 4) - 2, row), kGround);
  EXPECT_EQ(At(20 + WidthOf(0, 4) + 3, row), kGround);
}

TEST_F(LinePainterTest, TextAsBlocksDrawsGreySquares) {
  SetText(u"H H", Word());
  Paint(qzpTextAsBlocks);
  const TColor grey = pw::RGB(128, 128, 128);
  // Ten columns by ten rows, ending at the baseline: a count of 100 means that the square is
  // completely filled.
  EXPECT_EQ(Count(grey, 20, 30, 30, 40), 100);
  EXPECT_EQ(Count(grey, 20 + WidthOf(0, 1), 20 + WidthOf(0, 2)), 0);  // not for the blank
  EXPECT_EQ(Count(pw::clBlack), 0);
}

TEST_F(LinePainterTest, AnUnderlineReachesOverAFieldInsideIt) {
  const std::uint16_t underline = 1u << 2;
  const std::uint32_t plain = Word(), marked = Word(pw::clBlack, underline);
  par_->SetTextWithAttr(u"HH", marked);
  auto* field = new doc::TQZTextObj();
  field->ObjType = doc::qzobjTextObject;
  field->Name = "x";
  // The positions are now "H" at 0, the field at 1 and "H" at 2; the plain letters follow from 3.
  // The underline has to run from 0 over the field to the end of 2 as one segment, although the
  // field's own attribute has none.
  par_->InsertObject(1, field, 1, plain);  // the field itself carries no underline
  par_->InsertText(3, u"HH", plain);
  Measure(par_);
  // Wider than the "x" the field shows, so that the point 25 pixels into the field is clear of the
  // letter and black there can only be the underline.
  par_->CharMetrics[1].Width = 30;
  Paint(0);
  int row = -1;
  for (int y = 41; y < 46 && row < 0; ++y)
    if (At(22, y) == pw::clBlack) row = y;
  ASSERT_GE(row, 0);
  const int fieldFrom = 20 + WidthOf(0, 1);
  EXPECT_EQ(At(fieldFrom + 25, row), pw::clBlack);                      // under the field
  EXPECT_EQ(At(fieldFrom + 30 + WidthOf(2, 3) - 2, row), pw::clBlack);  // and the letter after it
  EXPECT_EQ(At(fieldFrom + 30 + WidthOf(2, 3) + 3, row), kGround);      // not the plain text
}

TEST_F(LinePainterTest, TabsFillTheirGapWithTheStopsLeader) {
  struct Case {
    int fill;
    bool ink;
  } cases[] = {{0, false}, {1, true}, {3, true}, {6, true}, {7, true}};
  for (const Case& c : cases) {
    Clear();
    par_->ClearTabs();
    // The stop stands at 2880 twips, two inches. Its third argument selects the leader, and 0
    // leaves the gap empty.
    par_->AddTab(2880, 0, c.fill, 0);
    SetText(u"H\tH", Word());
    // The gap is as wide as the stored advance of the tab character, so this value and not the
    // position of the stop decides where the next letter begins. It must be set after SetText,
    // which measures again.
    par_->CharMetrics[1].Width = 150;
    Paint(0);
    const int from = 20 + WidthOf(0, 1), to = from + 150;
    // Two pixels at both ends are left out to keep the edges of the neighbouring letters from
    // counting as leader.
    EXPECT_EQ(Ink(from + 2, to - 2), c.ink) << "fill " << c.fill;
    EXPECT_TRUE(Ink(to, to + WidthOf(2, 3)));  // the text after the tab
  }
}

TEST_F(LinePainterTest, LongDashesEnlargeOnlyTheirLeader) {
  // Paints the same line with the given leader and returns the whole bitmap, so that two leaders
  // can be compared pixel by pixel.
  const auto paint = [&](int fill) {
    Clear();
    par_->ClearTabs();
    par_->AddTab(2880, 0, fill, 0);
    SetText(u"H\tH", Word());
    par_->CharMetrics[1].Width = 150;
    Paint(0);
    return Pixels();
  };
  const std::vector<TColor> dashes = paint(3), long_dashes = paint(5);
  EXPECT_NE(dashes, long_dashes);
  // The letter after the tab is drawn in the text's own size: its top is the same.
  const int after = 20 + WidthOf(0, 1) + 150;
  // Starts one column after the tab, where only the letter can leave ink. If the size used for the
  // long dashes were still in force for the next run, the letter would differ here.
  for (int y = 0; y < 80; ++y)
    for (int x = after + 1; x < 400; ++x)
      ASSERT_EQ(dashes[static_cast<std::size_t>(y * 400 + x)], long_dashes[static_cast<std::size_t>(y * 400 + x)])
          << x << "," << y << " after " << after;
}

TEST_F(LinePainterTest, LongFieldTextsKeepTheirOwnWidths) {
  struct Case {
    int length;
    bool beyond;  // ink past the field's advance
  } cases[] = {{150, false}, {250, true}};
  for (const Case& c : cases) {
    Clear();
    SetText(u"H", Word());
    auto* field = new doc::TQZTextObj();
    field->ObjType = doc::qzobjTextObject;
    // At 16 pixels an "l" takes about 3.5 pixels, so 150 of them would need over 500. In the
    // shorter case they are squeezed into the field's advance of 30; in the longer one the
    // characters keep their natural widths and run on past it.
    field->Name = AnsiString(static_cast<std::size_t>(c.length), 'l');
    par_->InsertObject(1, field, 1, Word());
    Measure(par_);
    par_->CharMetrics[1].Width = 30;
    Paint(0);
    const int from = 20 + WidthOf(0, 1);
    EXPECT_TRUE(Ink(from, from + 30)) << c.length;
    // Ten pixels beyond the advance are allowed before ink counts as running over.
    EXPECT_EQ(Ink(from + 40, 400), c.beyond) << c.length;
  }
}

TEST_F(LinePainterTest, ParagraphMarksByViewOption) {
  TParagraph* row = nullptr;
  struct Case {
    std::uint32_t view;
    bool inCell;
    bool mark;
  } cases[] = {
      {0, false, false},
      {qzShowCR, false, true},
      {qzShowCRButNotInCells, false, true},
      {qzShowCRButNotInCells, true, false},
      {qzShowCR, true, true},
  };
  std::vector<TColor> pilcrow, inCell;
  for (const Case& c : cases) {
    Clear();
    SetText(u"H", Word());
    if (c.inCell)
      par_->IncludeState(parstate::Cell);
    else
      par_->ExcludeState(parstate::Cell);
    engine_.SetViewOptions(c.view);
    Paint(qzpShowSymbolsOptional);
    const int x = 20 + WidthOf(0, 1);
    EXPECT_EQ(Ink(x + 1, 400), c.mark) << c.view << " " << c.inCell;
    // Keeps the picture of the two cases with qzShowCR, one outside and one inside a cell, for the
    // comparison after the loop. The other cases just check whether a mark is there.
    if (c.mark && c.view == qzShowCR) (c.inCell ? inCell : pilcrow) = Pixels();
  }
  // A cell ends with a different mark than a paragraph.
  EXPECT_NE(pilcrow, inCell);
  // Marks only when symbols are shown.
  Clear();
  engine_.SetViewOptions(qzShowCR);
  Paint(0);
  EXPECT_FALSE(Ink(20 + WidthOf(0, 1) + 1, 400));
  (void)row;
}

TEST_F(LinePainterTest, SoftBreaksAndPageBreaksHaveMarksOfTheirOwn) {
  // A line that ends in a soft line break is marked only with its own option.
  par_->SetTextWithAttr(u"H\nH", Word());
  // The break character belongs to the line it ends, so the first line is "H" and the break, and
  // the second is the last "H".
  Measure(par_, {2, 1});
  const int x = 20 + WidthOf(0, 2);
  engine_.SetViewOptions(qzShowCR);
  Paint(qzpShowSymbolsOptional, 0);
  // The paragraph mark belongs to the last line of the paragraph, so qzShowCR has nothing to show
  // on this one.
  EXPECT_FALSE(Ink(x + 1, 400));
  engine_.SetViewOptions(qzShowNL);
  Paint(qzpShowSymbolsOptional, 0);
  EXPECT_TRUE(Ink(x + 1, 400));

  // Before a page break the paragraph mark carries the break's sign.
  SetText(u"H", Word());
  TParagraph* next = new TParagraph(body_);
  par_->InsertAfter(next);
  engine_.SetViewOptions(qzShowCR | qzShowFF);
  Clear();
  Paint(qzpShowSymbolsOptional);
  const std::vector<TColor> plain = Pixels();
  // The break is a property of the following paragraph, yet it changes the mark at the end of this
  // one: the painter has to look ahead to the next paragraph.
  next->SetPageBreak(true);
  Clear();
  Paint(qzpShowSymbolsOptional);
  EXPECT_NE(Pixels(), plain);
  engine_.SetViewOptions(qzShowCR);
  Clear();
  Paint(qzpShowSymbolsOptional);
  // Without qzShowFF the break leaves no trace, and the mark is pixel for pixel the ordinary one
  // although the next paragraph still starts a page.
  EXPECT_EQ(Pixels(), plain);
  engine_.SetViewOptions(0);
}

TEST_F(LinePainterTest, ListNumbersEndAtThePenOrTheFirstIndent) {
  TQZRTFNumberingStyle* level = props_.NumberStyles().FindOrAddOutlineStyle(2, 1);
  level->TextStyle().SetAttr(attr::NumberMode, 1);
  SetText(u"H", Word());
  par_->SetAttr(attr::NumberStyle, level->Number());
  par_->SetAttr(attr::NumberLevel, 1);
  // The painter takes the value from the paragraph; no numbering pass runs in this test, so it is
  // set by hand.
  par_->NumberValue = 7;
  fmt::TQZVirtPageLineInfo line = LineOf(par_);
  line.Reserved = 100;  // the pen at 110
  PaintLine(line, 0);
  EXPECT_TRUE(Ink(60, 108));
  EXPECT_FALSE(Ink(0, 60));

  // A hanging indent of half an inch: the number starts 48 pixels before the pen.
  Clear();
  // A first indent of -720 twips is 48 pixels to the left, and 110 - 48 = 62 is where the number
  // has to begin.
  par_->SetAttr(attr::IndentFirst, -720);
  PaintLine(line, 0);
  EXPECT_TRUE(Ink(62, 72));
  EXPECT_FALSE(Ink(0, 61));

  // Only on the first line.
  Clear();
  par_->SetTextWithAttr(u"HH", Word());
  Measure(par_, {1, 1});
  // Line numbers count from 0, so this is the second line of the paragraph, which gets no list
  // number.
  line.LineNumber = 1;
  PaintLine(line, 0);
  EXPECT_FALSE(Ink(0, 108));
}

TEST_F(LinePainterTest, AHyphenFollowsALineBrokenAtAHyphenationPoint) {
  par_->SetTextWithAttr(u"HHHH", Word());
  Measure(par_, {2, 2});
  const int x = 20 + WidthOf(0, 2);
  Paint(0, 0);
  EXPECT_FALSE(Ink(x + 1, 400));
  // Character 1 is the last one of the first line, which has a length of 2. The flag matters only
  // at a place where a line really ends.
  par_->CharAttr[1] |= kWordHyphenPoint;
  Clear();
  Paint(0, 0);
  EXPECT_TRUE(Ink(x + 1, x + 12, 30, 40));
  // The hyphen is a low stroke: its ink lies within ten pixels above the baseline, and the area
  // higher up stays empty.
  EXPECT_FALSE(Ink(x + 1, x + 12, 10, 28));
  // The last line of the paragraph gets none.
  par_->CharAttr[3] |= kWordHyphenPoint;
  Clear();
  Paint(0, 1);
  // The second line starts at the pen again, so its end is the width of characters 2 and 3 alone.
  EXPECT_FALSE(Ink(20 + WidthOf(2, 4) + 1, 400));
}

TEST_F(LinePainterTest, PageFieldsAreMeasuredAgainOnTheCanvas) {
  SetText(u"HH", Word());
  auto* field = new doc::TQZTextObj();
  field->ObjType = doc::qzobjTextObject;
  field->Name = "PAGE";
  par_->InsertObject(1, field, 1, Word());
  Measure(par_);
  par_->CharMetrics[1].Width = 5;  // as measured for another page
  Paint(0);
  // Read after painting, because the painter stores the new width in the paragraph. A digit is
  // about 8.9 pixels wide in this font, so four take about 36: far from the stale 5 and safely
  // over the limit of 25.
  const int width = par_->CharMetrics[1].Width;
  EXPECT_GT(width, 25);  // four digits of 16-pixel Arial
  const int from = 20 + WidthOf(0, 1);
  EXPECT_TRUE(Ink(from + width - 6, from + width));
  EXPECT_TRUE(Ink(from + width + 1, from + width + WidthOf(2, 3)));  // the next letter moved on
}

TEST_F(LinePainterTest, CentredHeaderFieldsAreMeasuredAgainOnTheirFirstLine) {
  struct Case {
    bool special;
    int alignment;
    bool field;
    int lineNumber;
    bool measured;
  } cases[] = {
      {true, 1, true, 0, true},   {true, 2, true, 0, true},   {true, 0, true, 0, false},
      {false, 1, true, 0, false}, {true, 1, false, 0, false}, {true, 1, true, 1, false},
  };
  // The first two cases meet all the conditions: a header or footer area, an alignment other than
  // 0, a field in the paragraph and its first line. Each of the other four breaks just one of
  // them.
  for (const Case& c : cases) {
    par_->SetTextWithAttr(u"HH", Word());
    par_->SetAttr(attr::Alignment, c.alignment);
    if (c.field) {
      auto* field = new doc::TQZTextObj();
      field->ObjType = doc::qzobjTextObject;
      field->Name = "PAGE";
      par_->InsertObject(1, field, 1, Word());
    }
    // With the field there are three characters and without it two. The lengths follow suit, so
    // both variants have a second line.
    Measure(par_, c.field ? std::vector<int>{2, 1} : std::vector<int>{1, 1});
    int measured = 0;
    // The painter does not report that it measures a paragraph again, but the measurement calls
    // this handler, so counting the calls counts the measurements.
    engine_.OnInitializePar = [&](pw::TObject*, TQZRTFEngineBasis*, TParagraph* par, qz::TQZRTFDataBlock*) {
      EXPECT_EQ(par, par_);
      ++measured;
    };
    TQZLinePaintState state;
    state.InSpecialArea = c.special;
    Paint(0, c.lineNumber, state);
    EXPECT_EQ(measured, c.measured ? 1 : 0) << c.special << c.alignment << c.field << c.lineNumber;
    // The handler holds a reference to the counter of this round and must be gone before the
    // counter is.
    engine_.OnInitializePar = nullptr;
  }
}

TEST_F(LinePainterTest, InlinePicturesAreKeptOnThePageOnceAndPaintedEachTime) {
  SetText(u"HH", Word());
  auto* picture = new doc::TQZTextObj();
  picture->ObjType = qzobjImage;
  par_->InsertObject(1, picture, 1, Word());
  Measure(par_);
  par_->CharMetrics[1].Width = 30;
  fmt::TQZVirtPage page(body_);
  int painted = 0;
  for (int pass = 0; pass < 2; ++pass) {
    // Each pass has a painter of its own, so the second can know from the page alone that the
    // picture is already listed. It adds no second entry but still paints the picture.
    TQZLinePainter painter(engine_, bmp_.Canvas());
    painter.Line = LineOf(par_);
    painter.PaintImage = [&](fmt::TQZVirtPage* on, fmt::TQZVirtPageImage& image) {
      EXPECT_EQ(on, &page);
      EXPECT_EQ(image.TextObj, picture);
      ++painted;
    };
    painter.PaintPageLine(&page, 0, 0, 0);
  }
  EXPECT_EQ(painted, 2);
  ASSERT_EQ(page.GetImageCount(), 1);
  // The entry takes its place from the pen, after the first letter, and its width from the advance
  // stored for the object's character.
  EXPECT_EQ(page.GetImage(0)->X, 20 + WidthOf(0, 1));
  EXPECT_EQ(page.GetImage(0)->Width, 30);
}

// A picture that fills what it is given in green.
class GreenPicture : public doc::TQZObject {
 public:
  using doc::TQZObject::TQZObject;
  // Fills exactly the rectangle it is handed, so the green area shows how the painter placed,
  // sized and clipped the picture.
  void Paint(pw::TCanvas* canvas, const pw::TRect& rect) override {
    canvas->Brush().SetStyle(pw::TBrushStyle::bsSolid);
    canvas->Brush().SetColor(pw::RGB(0, 255, 0));
    canvas->FillRect(rect);
  }
};

TEST_F(LinePainterTest, ABackgroundPictureFillsTheLineBehindTheText) {
  SetText(u"HH", Word());
  auto picture = std::make_unique<GreenPicture>(nullptr);
  picture->WidthTW = 1440 * 2;
  picture->HeightTW = 1440;
  par_->SetBackgroundObject(picture.get());
  Paint(0);
  const TColor green = pw::RGB(0, 255, 0);
  // At its own size (two inches by one) from the line's corner, clipped to the line's box, which
  // reaches the base line offset below the line.
  EXPECT_EQ(At(12, 12), green);
  // At 96 dpi the picture is 192 by 96 pixels and would reach from (10, 10) to (202, 106). The
  // clip ends at 50 + 30 = 80, so row 78 is still green, while column 205 already lies beyond the
  // picture.
  EXPECT_EQ(At(200, 78), green);
  EXPECT_EQ(At(5, 12), kGround);
  EXPECT_EQ(At(205, 12), kGround);
  EXPECT_EQ(At(100, 5), kGround);
  EXPECT_GT(Count(pw::clBlack, 20, 20 + WidthOf(0, 2)), 20);  // the text over it
  // The paragraph belongs to the fixture and outlives the picture, which is freed when this test
  // ends, so the pointer has to be taken back first.
  par_->SetBackgroundObject(nullptr);
}

TEST_F(LinePainterTest, ALoneDashFieldIsALine) {
  SetText(u"H", Word());
  auto* field = new doc::TQZTextObj();
  field->ObjType = doc::qzobjTextObject;
  field->Name = "\x96";  // en dash in the ANSI code page
  par_->InsertObject(1, field, 1, Word());
  Measure(par_);
  par_->CharMetrics[1].Width = 20;
  Paint(0);
  const int from = 20 + WidthOf(0, 1);
  // One row of ink, one pixel high.
  int rows = 0;
  // Adds 1 for each row with ink in the first six columns of the field. These lie well inside its
  // advance of 20, so the letter that follows does not count.
  for (int y = 10; y < 50; ++y) rows += Ink(from, from + 6, y, y + 1);
  EXPECT_EQ(rows, 1);
}

TEST_F(LinePainterTest, VisibleRangeSkipsLinesAndCountsPaintedOnes) {
  SetText(u"HH", Word());
  struct Case {
    int top, height;
    std::uint16_t flags;
    bool painted, fitted;
  } cases[] = {
      {-1, -1, 0, true, true},
      {60, 100, 0, false, true},                    // the line lies above
      {30, 100, 0, true, true},                     // it reaches into the range
      {30, 100, kPageOnlyWholeLines, false, true},  // it starts above
      {0, 40, kPageOnlyWholeLines, false, false},   // it reaches below
      {0, 60, kPageOnlyWholeLines, true, true},
  };
  // The line takes rows 10 to 50, and a range runs from its top for its height, with -1 standing
  // for no limit. Without kPageOnlyWholeLines touching the range is enough; with it both edges
  // must lie inside. Only the line that reaches below the range, 50 against 40, clears
  // AllLinesFitted; one that starts above it is skipped but counts as fitting.
  for (const Case& c : cases) {
    Clear();
    TQZLinePaintState state;
    state.VisibleTop = c.top;
    state.VisibleHeight = c.height;
    state.PageFlags = c.flags;
    const TQZLinePaintState after = Paint(0, 0, state);
    EXPECT_EQ(Ink(0, 400), c.painted) << c.top << " " << c.height;
    EXPECT_EQ(after.AllLinesFitted, c.fitted);
    // The lowest painted position is the bottom of the line, 10 + 40 = 50, while the painted
    // height is the 40 of the line itself. Skipped lines leave both at 0.
    EXPECT_EQ(after.LowestPainted, c.painted ? 50 : 0);
    EXPECT_EQ(after.PaintedHeight, c.painted ? 40 : 0);
  }
}

TEST_F(LinePainterTest, ShadingFillsTheLineAndNearlyBlackGroundTurnsTextWhite) {
  SetText(u"HHHH", Word());
  const TColor nearlyBlack = pw::RGB(16, 15, 15);
  // The text carries no colour attribute, so the painter may choose one that can be read on the
  // ground. The colour is not pure black, which shows that a ground close to black is enough.
  par_->SetAttr(attr::BGColor, props_.ColorToIndex(nearlyBlack));
  Paint(0);
  EXPECT_EQ(At(12, 12), nearlyBlack);
  EXPECT_EQ(At(388, 48), nearlyBlack);
  EXPECT_EQ(At(5, 12), kGround);
  EXPECT_GT(Count(pw::clWhite, 20, 20 + WidthOf(0, 4), 10, 50), 20);
}

TEST_F(LinePainterTest, AParagraphAwaitingItsWrapIsNotPainted) {
  SetText(u"HH", Word());
  // Set after SetText, since the measuring in there clears this state.
  par_->IncludeState(parstate::MustWrap);
  Paint(0);
  EXPECT_FALSE(Ink(0, 400));
}

TEST_F(LinePainterTest, OutlineModeShowsTagMarkersBeforeEmptyParagraphs) {
  SetText(u"", Word());
  const auto marker = [&](std::uint32_t options) {
    Clear();
    document_.FormatOptions = options;
    fmt::TQZVirtPageLineInfo line = LineOf(par_);
    // The markers are drawn to the left of the line, so it is moved to x 200 to make room for
    // them, and the lambda returns just those 200 columns.
    line.X = 200;
    PaintLine(line, 0);
    std::vector<TColor> left;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 200; ++x) left.push_back(At(x, y));
    return left;
  };
  const std::vector<TColor> none = marker(0);
  EXPECT_FALSE(Ink(0, 200));
  const std::vector<TColor> plain = marker(fmt::qzfXMLOutlineMode);
  EXPECT_TRUE(Ink(100, 200, 10, 50));
  EXPECT_FALSE(Ink(200, 400));  // it ends at the line's x
  TParagraph* child = par_->AppendChild(nullptr);
  (void)child;
  // From here on the paragraph has a child, which alone changes the marker; state 25 then changes
  // it once more. Each picture is compared with the one before it.
  const std::vector<TColor> expanded = marker(fmt::qzfXMLOutlineMode);
  par_->IncludeState(25);
  const std::vector<TColor> collapsed = marker(fmt::qzfXMLOutlineMode);
  EXPECT_NE(plain, expanded);
  EXPECT_NE(expanded, collapsed);
  EXPECT_NE(none, plain);
}

TEST_F(LinePainterTest, MarkersAroundTheText) {
  // The section marker: 9 pixels (96 / 10) from the left along the line's top.
  SetText(u"H", Word());
  par_->IncludeState(parstate::NewSection);
  Paint(0);
  EXPECT_FALSE(Ink(0, 10));
  Paint(qzpShowSelection);
  // The marker belongs to the selection mode: the paint before, without qzpShowSelection, left
  // nothing here although the paragraph starts a section.
  EXPECT_EQ(At(9, 12), pw::clBlack);   // the arrow's shaft
  EXPECT_EQ(At(15, 10), pw::clBlack);  // the solid line to 2 n
  EXPECT_FALSE(Ink(0, 4));
  engine_.SetViewOptions(qzDontDrawSectionMarker);
  Clear();
  Paint(qzpShowSelection);
  EXPECT_FALSE(Ink(0, 10));
  engine_.SetViewOptions(0);
  par_->ExcludeState(parstate::NewSection);

  // Names of calculated paragraphs on a yellow ground at the line's top.
  Clear();
  par_->SetStringAttr(attr::PAR_NAME, u"total");
  Paint(0);
  EXPECT_EQ(Count(pw::RGB(255, 255, 0)), 0);
  engine_.SetViewOptions(qzShowParCalcNames);
  Paint(0);
  EXPECT_GT(Count(pw::RGB(255, 255, 0), 16, 60, 10, 18), 20);
  int reddish = 0;  // red text over the yellow ground
  // Yellow has full green and red has none, so a low green value together with a high red one
  // finds the letters of the name, blended edges included. Black text fails on its red value.
  for (int y = 10; y < 18; ++y)
    for (int x = 16; x < 60; ++x) reddish += pw::GetGValue(At(x, y)) < 160 && pw::GetRValue(At(x, y)) > 200;
  EXPECT_GT(reddish, 0);
  engine_.SetViewOptions(0);
}

TEST_F(LinePainterTest, TheEndOfTheDocumentIsMarkedBelowItsLastLine) {
  SetText(u"H", Word());
  engine_.LayoutMode = qzlayNormal;
  // Tells whether the mark is there: a line ten pixels below the bottom of the text line, at least
  // two rows thick, starting at the line's x of 10 and about one inch long, which ends it near 10
  // + 96 = 106.
  const auto line = [&](TQZPaintModes modes, std::uint32_t view) {
    Clear();
    engine_.SetViewOptions(view);
    Paint(modes);
    return At(60, 60) == pw::clBlack && At(10, 61) == pw::clBlack && At(105, 60) == pw::clBlack &&
           At(107, 60) == kGround;
  };
  // The mark appears when qzNoEndOfDocumentLine is set and stays away when it is not. Go by these
  // cases and not by the name of the option.
  EXPECT_TRUE(line(qzpInPaintDesktop, qzNoEndOfDocumentLine));
  EXPECT_FALSE(line(qzpInPaintDesktop, 0));
  EXPECT_FALSE(line(0, qzNoEndOfDocumentLine));  // only on the desktop
  TQZLinePaintState gray;
  gray.Gray = true;
  engine_.SetViewOptions(qzNoEndOfDocumentLine);
  Clear();
  Paint(qzpInPaintDesktop, 0, gray);
  // A line painted gray gets no mark, although mode, option and layout all ask for it.
  EXPECT_EQ(At(60, 60), kGround);
  // Not below a paragraph that others follow.
  TParagraph* next = new TParagraph(body_);
  par_->InsertAfter(next);
  EXPECT_FALSE(line(qzpInPaintDesktop, qzNoEndOfDocumentLine));
  engine_.LayoutMode = qzlayPageGap;
  // With the follower gone the paragraph is the last one again, so the layout mode is the one
  // thing left that can hold the mark back.
  next->Unlink();
  delete next;
  EXPECT_FALSE(line(qzpInPaintDesktop, qzNoEndOfDocumentLine));  // not in the page layouts
  engine_.SetViewOptions(0);
}

TEST_F(LinePainterTest, CodeObjectsShowAsBoxesWhenCodesAreTags) {
  SetText(u"H", Word());
  auto* code = new doc::TQZTextObj();
  code->ObjType = qzobjCode;
  code->Mode = kQZObjModeOpening;
  code->Name = "b";
  par_->InsertObject(1, code, 2, Word());
  Measure(par_);
  par_->CharMetrics[1].Width = 40;
  const TColor box = pw::RGB(240, 240, 240);
  Paint(0);
  EXPECT_EQ(Count(box), 0);
  // The switch is a format option of the document and not a view option of the engine. The first
  // paint left none of the box colour behind, so there is no need to clear before the second.
  document_.FormatOptionsEx2 = qzfCodeObjectAsXMLTags;
  Paint(0);
  const int from = 20 + WidthOf(0, 1);
  EXPECT_GT(Count(box, from, from + 40), 100);
  EXPECT_EQ(Count(box, from + 41, 400), 0);
  // The red corner stands at the left because the object is an opening code; the first eight
  // columns are enough to find it.
  EXPECT_GT(Count(kRed, from, from + 8), 0);  // the opening corner
  document_.FormatOptionsEx2 = 0;
}

TEST_F(LinePainterTest, MergeFieldsShowTheirNamesInRoundedBoxes) {
  SetText(u"H", Word());
  auto* field = new doc::TQZTextObj();
  field->ObjType = doc::qzobjMergeField;
  field->Name = "Customer";
  par_->InsertObject(1, field, 1, Word());
  Measure(par_);
  // The box is as wide as the stored advance, so this value sets the limit that the checks below
  // test.
  par_->CharMetrics[1].Width = 80;
  const TColor box = pw::RGB(240, 240, 240);
  Paint(0);
  EXPECT_EQ(Count(box), 0);
  engine_.ShowMergeFieldNames = true;
  Clear();
  Paint(0);
  const int from = 20 + WidthOf(0, 1);
  EXPECT_GT(Count(box, from, from + 80), 100);
  EXPECT_EQ(Count(box, from + 81, 400), 0);
  engine_.ShowMergeFieldNames = false;
}

TEST_F(LinePainterTest, PreparedParagraphsAreHandedToTheirHandlerOnEveryPaint) {
  SetText(u"HH", Word());
  int calls = 0;
  engine_.OnPrepareParForPaint = [&](TQZRTFEngineBasis*, TParagraph* par) {
    EXPECT_EQ(par, par_);
    ++calls;
  };
  Paint(0);
  EXPECT_EQ(calls, 0);
  par_->IncludeState(kStatePrepareForPaint);
  par_->IncludeState(parstate::Changed);
  Paint(0);
  Paint(0);
  // The paint before the state was set made no call, and each of the two after it made one.
  // Painting clears the Changed state but keeps the prepare state, which is why the handler is
  // called again the next time.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(par_->HasState(kStatePrepareForPaint));
  EXPECT_FALSE(par_->HasState(parstate::Changed));
}

// The codes of the markers a line writes onto a metafile canvas.
class LineMarkerTest : public LinePainterTest {
 protected:
  std::vector<std::int32_t> Codes(TQZPaintModes modes, bool spacedBefore = false) {
    pw::TMetafile mf;
    mf.SetSize(400, 80);
    {
      // The canvas lives in a block of its own, so it is closed before the comments of the
      // metafile are read.
      pw::TMetafileCanvas canvas(mf);
      TQZLinePainter painter(engine_, canvas);
      painter.State.PaintModes = modes;
      // Stands for an earlier line that has opened a letter-spacing region and left it open for
      // this one.
      painter.State.LetterSpacingOpen = spacedBefore;
      painter.Line = LineOf(par_);
      painter.PaintPageLine(nullptr, 0, 0, 0);
    }
    std::vector<std::int32_t> codes;
    // A marker starts with its code in four bytes, lowest first: C5 09 00 00 gives 197 + 9 * 256 =
    // 2501. Comments too short to hold a code are passed over.
    for (const auto& comment : mf.Comments())
      if (comment.size() >= 4)
        codes.push_back(static_cast<std::int32_t>(comment[0] | comment[1] << 8 | comment[2] << 16 | comment[3] << 24));
    return codes;
  }
  void Link() {
    SetText(u"xlinky", Word());
    auto* open = new doc::TQZTextObj();
    open->ObjType = qzobjHyperlink;
    open->Mode = kQZObjModePaired | kQZObjModeOpening;
    open->PairNumber = 4;
    open->SetSource("https://example.org/");
    auto* close = new doc::TQZTextObj();
    close->ObjType = qzobjHyperlink;
    close->Mode = kQZObjModePaired | kQZObjModeClosing;
    close->PairNumber = 4;
    // Each insertion moves the characters behind it, so the positions count what is already there:
    // the opening object at 1 pushes "link" to 2 to 5, the closing one goes to 6 before the "y",
    // and the bookmark to 8, the end of the text.
    par_->InsertObject(1, open, 2, Word());
    par_->InsertObject(6, close, 3, Word());
    auto* mark = new doc::TQZTextObj();
    mark->ObjType = qzobjBookmark;
    mark->Name = "here";
    par_->InsertObject(8, mark, 1, Word());
    Measure(par_);
  }
};

TEST_F(LineMarkerTest, LinksAndBookmarksAreMarkedOnlyForExport) {
  Link();
  EXPECT_EQ(Codes(0), std::vector<std::int32_t>{});
  // The link gives 2501 and 501 and the bookmark 502, as the hook test below confirms by taking
  // the bookmark out.
  EXPECT_EQ(Codes(qzpInPaintForPDF), (std::vector<std::int32_t>{2501, 501, 502}));
  // A setting shared by the whole program, reached through a reference. It replaces the bookmark's
  // 502 with 507 and has to be switched back, or the tests that run later in this process would
  // see the other code.
  BookmarkMarkerPairs() = true;
  EXPECT_EQ(Codes(qzpInPaintForPDF), (std::vector<std::int32_t>{2501, 501, 507}));
  BookmarkMarkerPairs() = false;
}

TEST_F(LineMarkerTest, LetterSpacedLinesOpenAndCloseARegion) {
  SetText(u"HH", Word());
  EXPECT_EQ(Codes(qzpInPaintForPDF), std::vector<std::int32_t>{});
  // The paragraph has no letter spacing but the line before left a region open, so this line
  // closes it with 605. A spaced line opens one with 604 if none is open and leaves it open at its
  // end; when the state already matches, nothing is written.
  EXPECT_EQ(Codes(qzpInPaintForPDF, true), std::vector<std::int32_t>{605});
  par_->IncludeState(kStateLetterSpacing);
  EXPECT_EQ(Codes(qzpInPaintForPDF), std::vector<std::int32_t>{604});
  EXPECT_EQ(Codes(qzpInPaintForPDF, true), std::vector<std::int32_t>{});
  EXPECT_EQ(Codes(0), std::vector<std::int32_t>{});
}

TEST_F(LineMarkerTest, TheMetafileHookMayTakeAnObjectOver) {
  Link();
  SetMetafileObjectProc([](pw::TCanvas&, fmt::TQZVirtPage*, TQZTextObj* object, bool& handled, int kind, int,
                           TParagraph*, doc::TQZRTFDataCollection*, const pw::TRect&, int) {
    EXPECT_EQ(kind, 1);
    // Setting handled keeps the painter from writing its own marker for that object. The hook
    // claims the bookmark alone, so the codes of the link remain.
    handled = object->ObjType == qzobjBookmark;
  });
  EXPECT_EQ(Codes(qzpInPaintForPDF), (std::vector<std::int32_t>{2501, 501}));
  // The hook is set for the whole program and not for this engine, so it is removed before another
  // test paints.
  SetMetafileObjectProc(nullptr);
}

}  // namespace
}  // namespace qz::paint
