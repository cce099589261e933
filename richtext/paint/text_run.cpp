/*
 * Turns the characters gathered in Run into canvas calls and draws the borders, band boxes and
 * export tags that belong to the current line. The painters that own a TQZRunPainter first set its
 * public fields, select the font on the canvas and add characters with their advances, then call
 * FlushTextRun when the look changes. Flushing reads the paragraph's metrics and, for placed runs,
 * writes character positions back to it. The border and band routines depend on CurrentPar and
 * CurrentLineRec and do nothing when either is null. Brush settings are restored after a flush,
 * but font changes stay on the canvas, so the font has to be set again for the next run.
 */
#include "richtext/paint/text_run.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/code_page.h"
#include "platform/core/mul_div.h"
#include "platform/gfx/canvas.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/text_style.h"
#include "richtext/paint/drawing_routines.h"
#include "richtext/paint/paint_engine.h"
#include "richtext/paint/par_draw.h"

namespace qz::paint {

namespace {

constexpr pw::TColor kGrayRunColour = pw::RGB(128, 128, 128);
constexpr pw::TColor kGroupBandColour = pw::RGB(118, 218, 131);
constexpr int kBlankFillOverhang = 100;

// Letters that may carry no advance of their own (combining marks of right-to-left scripts).
bool KeepsZeroAdvance(char16_t c) { return (c >= 1548 && c <= 1616) || (c >= 1456 && c <= 1524); }

// Codes 127 to 255 are taken as single bytes of the ANSI code page. A byte that does not convert
// to exactly one character is kept as it is.
char16_t FromAnsi(char16_t c) {
  if (c < 127 || c > 255) return c;
  const char byte = static_cast<char>(c);
  const WideString wide = pw::AnsiToWide(std::string_view(&byte, 1));
  return wide.size() == 1 ? wide[0] : c;
}

// Relies on the band kinds being consecutive from ptGroup to ptFooter.
bool IsBandKind(std::uint8_t kind) { return kind >= ptGroup && kind <= ptFooter; }

// Counts the enclosing groups but not the band itself, so an outermost group has depth 0.
int GroupDepth(const TParagraph* par) {
  int depth = 0;
  for (const TParagraph* p = par->Parent; p != nullptr; p = p->Parent)
    if (p->ParType == ptGroup) ++depth;
  return depth;
}

// A row's own sides stand on its cells where the cells have none of their own: the top on every
// cell of a row below the first (the table's frame draws the first row's top and its outer
// sides), and the bottom where the next row draws no top of its own. Cells that continue a
// merge from above have no top of their own to draw.
void TakeRowSides(const TParagraph& cell, TQZBorders& borders) {
  const TParagraph* row = cell.Parent;
  if (row == nullptr || !row->IsRow() || cell.HasState(parstate::VertMerged)) return;
  TQZBorders own;
  if (!row->GetBorders(own, true, true)) return;
  const auto take = [&](int side) {
    const std::uint32_t bit = 1u << side;
    // A side the cell already has wins over the row's.
    if ((own.Sides & bit) == 0 || (borders.Sides & bit) != 0) return;
    borders.Sides |= bit | kQZSomeBorder;
    borders.Types[side] = own.Types[side];
    borders.Colors[side] = own.Colors[side];
    borders.Widths[side] = own.Widths[side];
  };
  if (row->PrevSibling != nullptr) take(kSideTop);
  const TParagraph* next = row->NextSibling;
  if (next != nullptr && (next->GetAttrDef(attr::BorderFlags, 0) & 2) == 0) take(kSideBottom);
}

}  // namespace

TQZRunPainter::TQZRunPainter(TQZRTFEnginePaint& engine, pw::TCanvas& canvas) : engine_(engine), canvas_(canvas) {}

void TQZRunPainter::SetRunFontColor(pw::TColor colour) {
  // The colour is resolved before the comparison, so a system colour that resolves to white also
  // stays white.
  if ((PaintModes & qzpAllFontsAreBlack) != 0 && pw::ColorToRGB(colour) != pw::clWhite) colour = pw::clBlack;
  canvas_.Font().SetColor(colour);
}

void TQZRunPainter::FillRunRect(const pw::TRect& rect) { canvas_.FillRect(rect); }

// Measuring uses the font selected in the device context, so the canvas font is selected first.
// Without a context the width is 0.
int TQZRunPainter::TextWidth(std::u16string_view text) {
  pw::DeviceContext* dc = canvas_.Handle();
  if (dc == nullptr) return 0;
  dc->SelectFont(canvas_.Font().Data());
  return dc->GetTextExtentW(text).cx;
}

void TQZRunPainter::SubtractTrailingBlanks(int& width) {
  TParagraph* par = CurrentPar;
  if (par == nullptr || CurrentLine < 0 || CurrentLine >= par->LineCount()) return;
  const int first = par->LineStart(CurrentLine);
  // Walks back from the line's last character and stops before its first, so a line made up of
  // blanks keeps the width of its first one. Codes up to 32 count as blanks, which takes in tabs
  // and breaks.
  for (int i = par->LineEnd(CurrentLine); i > first && i < par->CharCount && par->Text[static_cast<std::size_t>(i)] <= 32;
       --i)
    if (static_cast<std::size_t>(i) < par->CharMetrics.size()) width -= par->CharMetrics[static_cast<std::size_t>(i)].Width;
}

// Placed runs pass no advances and so take the font's own spacing. Other runs are spaced by the
// advances gathered for them.
void TQZRunPainter::DrawRunText(int x, int baseline, unsigned options, const pw::TRect& clip, pw::TColor fontColour) {
  canvas_.Font().SetColor(fontColour);
  canvas_.ExtTextOutW(x, baseline, options, &clip, Run.Chars, Run.Placement ? std::vector<int>() : Run.Advances);
}

// The index must be that of the run's first character in the paragraph, because the selection, the
// metrics and the recorded positions are all counted from it.
void TQZRunPainter::FlushTextRun(TParagraph* par, int index, int lastIndex) {
  TQZPendingRun& run = Run;
  const int count = run.Count();
  pw::TBrush& brush = canvas_.Brush();
  const pw::TBrushStyle savedStyle = brush.Style();
  const pw::TColor savedBrush = brush.Color();
  // Every way out goes through here, otherwise old characters would be drawn again with the next
  // run.
  const auto done = [&] {
    brush.SetColor(savedBrush);
    brush.SetStyle(savedStyle);
    run.Chars.clear();
    run.Advances.clear();
  };
  if (count == 0) return done();
  // Makes the two lists equally long, so the loops below can index both with one counter.
  run.Advances.resize(run.Chars.size(), 0);

  long total = 0;
  for (int i = 0; i < count; ++i) {
    char16_t& c = run.Chars[static_cast<std::size_t>(i)];
    c = FromAnsi(c);
    // A character without width becomes a blank, so its glyph cannot print over its neighbour.
    // Combining marks are exempt, as zero is normal for them.
    if (run.Advances[static_cast<std::size_t>(i)] == 0 && !KeepsZeroAdvance(c)) c = u' ';
    total += run.Advances[static_cast<std::size_t>(i)];
  }
  // A run without any width is dropped undrawn, but still emptied.
  if (total == 0 || (PaintModes & qzpNoTextAtAll) != 0) return done();

  // From BeginPath to EndPath, text output is collected as a path instead of being painted, and
  // the stroke near the end makes it visible.
  pw::DeviceContext* outline = run.OutlinePath ? canvas_.Handle() : nullptr;
  if (outline != nullptr) {
    pw::TPen& pen = canvas_.Pen();
    pen.SetWidth(run.PathPenWidth);
    pen.SetColor(run.PathPenColor);
    pen.SetStyle(pw::TPenStyle::psSolid);
    outline->BeginPath();
  }

  const TQZCharPaintRecord& paint = run.Paint;
  const char16_t firstBefore = run.Chars[0];
  if (paint.Capitalisation == kCapsAll || paint.Capitalisation == kCapsSmall)
    for (char16_t& c : run.Chars) c = pw::WideCharUpper(c);
  else if (paint.Capitalisation == kCapsLower)
    for (char16_t& c : run.Chars) c = pw::WideCharLower(c);
  // The first character decides the size of the whole run: "abc" is drawn at 85 percent, a height
  // of -20 becoming -17, while "Abc" keeps full size. Small and capital letters therefore need
  // separate runs.
  if (paint.Capitalisation == kCapsSmall && run.Chars[0] != firstBefore) {
    canvas_.Font().SetHeight(pw::MulDiv(canvas_.Font().Height(), 85, 100));
    SetCanvasFont(canvas_, canvas_.Font().Name(), -1);
  }

  pw::TColor fontColour = canvas_.Font().Color();
  if (run.Placement) {
    SetRunFontColor(fontColour);
    // The colour is read back because SetRunFontColor may have turned it black. Gray is applied
    // afterwards and wins.
    fontColour = canvas_.Font().Color();
    if (paint.BackgroundSet) brush.SetColor(paint.BackgroundColor);
    if (run.Gray) fontColour = kGrayRunColour;
  }

  // Font heights may be negative, hence the absolute value. At a height of 18 superscript rises by
  // 9 and subscript drops by 6, measured after any small caps reduction.
  const int height = std::abs(canvas_.Font().Height());
  int baseline = run.BaselineY;
  if (paint.SuperScript)
    baseline -= height / 2;
  else if (paint.SubScript)
    baseline += height / 3;

  pw::TRect clip = pw::Rect(run.Left, run.LineTop, run.Right, run.LineTop + run.LineHeight);
  if (run.Placement) {
    // The extent of a placed run is measured here, since Run.Right is not used for it, and it may
    // not pass the line's limit.
    clip.Right = std::min(run.Left + TextWidth(run.Chars) + run.Advances.back(), run.RightLimit);
  }
  if (par != nullptr && index >= 0 && index < par->CharCount &&
      static_cast<std::size_t>(index) < par->CharMetrics.size()) {
    // The first character's metrics narrow the clip from the line's height to the text's. An
    // opaque background fills this same rectangle, so it shrinks too.
    const TQZCharMetric& m = par->CharMetrics[static_cast<std::size_t>(index)];
    clip.Top = run.BaselineY - m.Ascent;
    clip.Bottom = clip.Top + m.Height;
  }

  const int firstIndex = index;
  const auto selected = [&](int i) {
    const int at = firstIndex + i;
    return at >= run.SelectionStart && at < run.SelectionEnd;
  };
  bool touchesSelection = false;
  for (int i = 0; i < count && !touchesSelection; ++i) touchesSelection = selected(i);
  unsigned options = pw::ETO_CLIPPED;
  // An opaque cell would wipe out the highlight painted before the text, so a run touching the
  // selection goes without one.
  if (paint.BackgroundSet && !touchesSelection) options |= pw::ETO_OPAQUE;

  if (!run.Placement && ShowSelection && engine_.GetSelectionMode() == 0 && touchesSelection) {
    const pw::TColor selection = static_cast<pw::TColor>(engine_.GetSelectionColor());
    const pw::TBrushStyle style = brush.Style();
    const pw::TColor colour = brush.Color();
    brush.SetColor(selection);
    int x = run.Left;
    for (int i = 0; i < count; ++i) {
      const int advance = run.Advances[static_cast<std::size_t>(i)];
      if (selected(i)) {
        int right = x + advance;
        // With 10 characters, a selection ending at 11 runs on past the paragraph and is widened
        // to the right margin, while one ending at 10 stops at the last character.
        const bool lastOfPar = par != nullptr && firstIndex + i == par->CharCount - 1;
        if (lastOfPar && run.SelectionEnd > par->CharCount &&
            (engine_.GetViewOptionsEx() & qzDontExtendSelectionToRightMargin) == 0)
          right = std::max(right, SelectionRightMargin);
        canvas_.FillRect(pw::Rect(x, run.LineTop, right, run.LineTop + run.LineHeight));
      }
      x += advance;
    }
    brush.SetColor(colour);
    brush.SetStyle(style);
    // The text goes over the highlight without a cell of its own.
    brush.SetStyle(pw::TBrushStyle::bsClear);
  }

  const int x = run.Left;
  const int d = ScreenPixelUnits(engine_);
  // Where an effect draws the text several times, only the first pass may fill the background. The
  // later ones drop ETO_OPAQUE, or they would erase the copies beneath them.
  switch (paint.HotEffect) {
    case doc::TQZTextEffect::qzeffTextColor:
      brush.SetStyle(pw::TBrushStyle::bsClear);
      DrawRunText(x, baseline, options & ~pw::ETO_OPAQUE, clip, paint.HotEffectColor);
      break;
    case doc::TQZTextEffect::qzeffPopup:
      DrawRunText(x, baseline, options, clip, paint.HotEffectColor);
      brush.SetStyle(pw::TBrushStyle::bsClear);
      DrawRunText(x - d, baseline - d, options & ~pw::ETO_OPAQUE, clip, fontColour);
      break;
    case doc::TQZTextEffect::qzeffOutline:
      DrawRunText(x, baseline, options, clip, paint.HotEffectColor);
      brush.SetStyle(pw::TBrushStyle::bsClear);
      DrawRunText(x - d, baseline, options & ~pw::ETO_OPAQUE, clip, paint.HotEffectColor);
      DrawRunText(x, baseline - d, options & ~pw::ETO_OPAQUE, clip, paint.HotEffectColor);
      DrawRunText(x, baseline + d, options & ~pw::ETO_OPAQUE, clip, paint.HotEffectColor);
      // The white copy goes last, leaving just the edges of the shifted copies visible as an
      // outline.
      DrawRunText(x, baseline, options & ~pw::ETO_OPAQUE, clip, pw::clWhite);
      break;
    default: {
      const pw::TColor rgb = pw::ColorToRGB(fontColour);
      if (TransparentPrinting && rgb != pw::clBlack && rgb != pw::clWhite) {
        const pw::TColor keep = brush.Color();
        brush.SetStyle(pw::TBrushStyle::bsClear);
        DrawRunText(x, baseline, options & ~pw::ETO_OPAQUE, clip, fontColour);
        brush.SetColor(keep);
      } else {
        // A lone blank fills its background 100 units beyond its clip, so whatever follows on the
        // line has to be painted after it.
        if (count == 1 && run.Chars[0] == u' ' && (options & pw::ETO_OPAQUE) != 0)
          canvas_.FillRect(pw::Rect(clip.Left, clip.Top, clip.Right + kBlankFillOverhang, clip.Bottom));
        DrawRunText(x, baseline, options, clip, fontColour);
      }
      break;
    }
  }

  if ((PaintModes & qzpShowSymbolsOptional) != 0 && !SymbolsOff) {
    const std::uint32_t view = engine_.GetViewOptions();
    const int dotY = baseline - height / 3;
    int at = x;
    for (int i = 0; i < count; ++i) {
      const char16_t c = run.Chars[static_cast<std::size_t>(i)];
      const int advance = run.Advances[static_cast<std::size_t>(i)];
      // The test sees the converted characters, so a zero-width character replaced by a blank gets
      // a dot as well.
      if ((c == u' ' && (view & qzShowSPC)) || (c == 160 && (view & qzShowHardSPC)))
        canvas_.SetPixel(at + advance / 2, dotY, fontColour);
      at += advance;
    }
  }

  if (outline != nullptr) {
    outline->EndPath();
    // StrokePath uses the pen selected in the device context, so the canvas pen has to be selected
    // explicitly first.
    outline->SelectPen(canvas_.Pen().Data());
    outline->StrokePath();
  }

  if (run.Placement && par != nullptr) {
    pw::DeviceContext* dc = canvas_.Handle();
    if (dc != nullptr) {
      dc->SelectFont(canvas_.Font().Data());
      // Each character starts where the previous one ends: ends of 7, 15 and 20 with x at 100
      // record 100, 107 and 115. Positions past lastIndex are not written.
      const std::vector<int> ends = dc->GetCharEndsW(run.Chars);
      for (int i = 0; i < count && firstIndex + i <= lastIndex; ++i)
        par->SetCharX(firstIndex + i, x + (i > 0 ? ends[static_cast<std::size_t>(i) - 1] : 0), false);
    }
  }
  done();
}

void TQZRunPainter::DrawUnderline() {
  pw::DeviceContext* dc = canvas_.Handle();
  // Markers are written only for a real underline in an export paint with a structure serial.
  const bool marked = (PaintModes & qzpInPaintForPDF) != 0 && CurrentPar != nullptr && StructureSerial > 0 &&
                      dc != nullptr && Underline.Kind != 0;
  const pw::TRect none;
  if (marked) {
    WriteGdiCommentText(*dc, kMarkAttachedText, none, {});
    WriteGdiCommentObject(*dc, kMarkLayoutBox, 4, {}, "Layout", none);
  }
  // The qualified name is needed because the member function of the same name hides the free one.
  qz::paint::DrawUnderline(engine_, canvas_, Underline, PaintModes, Run.Gray);
  if (marked) {
    WriteGdiCommentText(*dc, kMarkAttachedText, none, {});
    // Output after the underline is tagged as cell or paragraph content again.
    WriteGdiCommentObject(*dc, kMarkLayoutBox, 8, {}, CurrentPar->IsCell() ? "TD" : "P", none);
  }
}

void TQZRunPainter::DrawStrikeOut() { qz::paint::DrawStrikeOut(engine_, canvas_, StrikeOut); }

void TQZRunPainter::DrawMisspellWave(pw::TColor colour) {
  qz::paint::DrawMisspellWave(engine_, canvas_, Misspelling, colour);
}

void TQZRunPainter::DrawGridLine(int x1, int y1, int x2, int y2) {
  qz::paint::DrawGridLine(engine_, canvas_, x1, y1, x2, y2);
}

void TQZRunPainter::PaintLineParBorders(fmt::TQZVirtPage* page, int lineNumber) {
  if ((PaintModes & qzpNoParLines) != 0 || CurrentPar == nullptr || CurrentLineRec == nullptr) return;
  fmt::TQZVirtPageLineInfo& line = *CurrentLineRec;
  if ((line.Flags & fmt::kLineCountsAsText) == 0) return;
  // The flag is set in the page's line record itself and so outlasts this call. A ContinuationLine
  // of -1 turns it off.
  if (ContinuationLine >= 0 && lineNumber >= ContinuationLine) line.Flags |= fmt::kLineRowContinues;
  TParagraph* cell = line.Par != nullptr ? line.Par : CurrentPar;
  TQZBorders borders;
  cell->GetBorders(borders, true, true);
  // Must precede the join test below, because the bottom side examined there may come from the
  // row.
  if (cell->IsCell()) TakeRowSides(*cell, borders);
  if (cell->IsCell() && (borders.Sides & 8) != 0 && borders.Types[kSideBottom] > 1 && !NoBorderJoin) {
    TParagraph* below = cell->CellBelow();
    if (below != nullptr && (below->GetAttrDef(attr::BorderFlags, 0) & 2) != 0) {
      TQZBorders other;
      below->GetBorders(other, true, true);
      // When the cell below draws an equal top, this bottom is dropped so that the shared edge is
      // drawn once.
      if (SameBorderSide(other, kSideTop, borders, kSideBottom)) borders.Sides &= ~8u;
    }
  }
  // If the second and third of three cells carry this state, the second draws neither left nor
  // right side and the third keeps its right one, so no line crosses the merged area.
  if (cell->HasState(parstate::HorzMerged)) {
    borders.Sides &= ~1u;
    TParagraph* next = cell->NextCellInRow();
    if (next != nullptr && next->HasState(parstate::HorzMerged)) borders.Sides &= ~4u;
  }
  const pw::TRect rect = pw::Rect(line.X, line.Y, line.X + line.Width, line.Y + line.Height + line.Extra[1]);
  PaintParBorders(engine_, canvas_, nullptr, true, page, Run.Gray, PaintModes, line, rect, borders, 0);
}

void TQZRunPainter::PaintBandMarker(fmt::TQZVirtPage* page) {
  TParagraph* band = CurrentPar;
  if (band == nullptr || CurrentLineRec == nullptr || !IsBandKind(band->ParType)) return;
  const fmt::TQZVirtPageLineInfo& line = *CurrentLineRec;
  const int w = ScreenPixelUnits(engine_);
  const bool group = band->ParType == ptGroup;
  int left = 1;
  if ((PaintModes & qzpInPaintDesktop) != 0 && IndentMark && page != nullptr) {
    const int xRes = page->XRes > 0 ? page->XRes : engine_.GetLayoutXRes();
    left = page->LeftPX + 2 * w - pw::MulDiv(BandIndentTW, xRes, 1440);
  }
  pw::TRect rect = pw::Rect(left, line.Y + (group ? w : 1), line.X + line.Width, line.Y + line.Height - 2 * w);
  if (BandPainter != nullptr && BandPainter->PaintsItself()) {
    // Band mode takes precedence over a collapsed group.
    const int mode = BandMode ? 1 : (group && band->HasState(kBandGroupCollapsed)) ? 2 : 0;
    pw::DeviceContext* dc = canvas_.Handle();
    // Run text is placed by its baseline, but the band painter works with top alignment, so the
    // alignment is switched for the call and set back afterwards.
    if (dc != nullptr) dc->SetTextAlign(0);
    BandPainter->PaintBand(canvas_, band, rect, mode);
    if (dc != nullptr) dc->SetTextAlign(pw::TA_BASELINE);
    return;
  }
  pw::TBrush& brush = canvas_.Brush();
  const pw::TColor savedColour = brush.Color();
  const pw::TBrushStyle savedStyle = brush.Style();
  if (group) {
    // At depth 2 the left edge moves in by 32 and the right edge by 64: 16 per level on both
    // sides, and 32 more on the right.
    const int indent = 16 * GroupDepth(band);
    rect.Left += indent;
    rect.Right -= indent + 32;
    brush.SetColor(kGroupBandColour);
  } else {
    rect.Left = line.X;
    rect.Right = line.X + line.Width;
    brush.SetColor(pw::clBtnFace);
  }
  canvas_.FillRect(rect);
  pw::TPen& pen = canvas_.Pen();
  pen.SetStyle(pw::TPenStyle::psSolid);
  pen.SetWidth(1);
  pen.SetColor(pw::clBtnShadow);
  // The lines form one connected path clockwise from the bottom left, each starting where the last
  // ended, so their order matters. Left and top use the shadow colour, right and bottom black.
  canvas_.MoveTo(rect.Left, rect.Bottom - 1);
  canvas_.LineTo(rect.Left, rect.Top);
  canvas_.LineTo(rect.Right - 1, rect.Top);
  pen.SetColor(pw::clBlack);
  canvas_.LineTo(rect.Right - 1, rect.Bottom - 1);
  canvas_.LineTo(rect.Left, rect.Bottom - 1);
  brush.SetColor(savedColour);
  brush.SetStyle(savedStyle);
}

void TQZRunPainter::WriteTableStructureTags(TParagraph* par) {
  pw::DeviceContext* dc = canvas_.Handle();
  if ((PaintModes & qzpInPaintForPDF) == 0 || par == nullptr || dc == nullptr) return;
  const pw::TRect none;
  const auto tag = [&](TParagraph* p, const char* name, TParagraph* outer) {
    // PaintPass holds the serial of the export that last tagged the element, so a table spanning
    // many paragraphs is written once. Each export needs a serial of its own, or its tags would be
    // skipped.
    if (p == nullptr || p->PaintPass == StructureSerial) return;
    p->PaintPass = StructureSerial;
    WriteGdiCommentObject(*dc, kMarkTableStructure, 0, {}, name, none, p->ID, TParagraph::GetID(outer));
  };
  TParagraph* table = par->ParentTable();
  if (table == nullptr) {
    par->PaintPass = StructureSerial;
    return;
  }
  TParagraph* row = par->ParentRow();
  TParagraph* cell = par->ParentCell();
  // Outer elements go first, so a parent's tag is written before a child refers to its ID.
  tag(table, "Table", table->Parent);
  tag(row, "TR", table);
  tag(cell, "TD", row);
  // Marked last: if par is itself the table, row or cell, marking it earlier would suppress its
  // tag.
  par->PaintPass = StructureSerial;
}

}  // namespace qz::paint
