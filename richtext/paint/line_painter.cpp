/*
 * Paints one laid-out line of a rich text page, from its shading up to the marks drawn over the
 * text. The page painter copies its settings into a painter, which fills one work record per line
 * with character range, resolution, selection, pen position and base line. The steps share that
 * record: character painting moves the pen on, and the marks at the line's end are placed where it
 * stopped. Neighbouring characters of equal look are gathered into runs, while underlines,
 * strike-outs and misspelling waves are kept open across runs. Counters of painted height and
 * lowest position go back to the engine afterwards.
 */
#include "richtext/paint/line_painter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/core/mul_div.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/font_cache.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/environment.h"
#include "richtext/document/label_def.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/drawing_routines.h"
#include "richtext/paint/font_measure.h"
#include "richtext/paint/page_painter.h"
#include "richtext/paint/paint_engine.h"
#include "richtext/paint/par_draw.h"
#include "richtext/paint/paragraph_measure.h"
#include "richtext/paint/word_check.h"

namespace qz::paint {

namespace {

constexpr pw::TColor kGray = pw::RGB(128, 128, 128);
constexpr pw::TColor kLightGray = pw::RGB(224, 224, 224);
constexpr pw::TColor kCodeBox = pw::RGB(240, 240, 240);
constexpr pw::TColor kMarkRed = pw::RGB(255, 0, 0);
constexpr pw::TColor kMarkGreen = pw::RGB(0, 128, 0);
constexpr pw::TColor kMarkBlue = pw::RGB(0, 0, 255);
constexpr pw::TColor kNameYellow = pw::RGB(255, 255, 0);
// As a selection or hot start it means none, since no character index reaches it; as an end it
// means open to the end of the paragraph.
constexpr int kUnbounded = std::numeric_limits<int>::max();
// Field texts longer than this are drawn in one call, without fitting their character widths to
// the field's advance.
constexpr int kLongDisplayText = 199;
constexpr int kUnderlineNone = 200;  // underline mode that draws nothing
constexpr char16_t kSoftBreak = 10;
constexpr std::uint8_t kHoverSectionMarker = 3;
constexpr int kStateCollapsed = 25;             // paragraph state: its children are folded away
constexpr std::int32_t kCharXUnset = 0xFFFFFF;  // a character without a recorded position

pw::TColor RGBOf(std::uint32_t colour) { return pw::ColorToRGB(static_cast<pw::TColor>(colour)); }

// Gives def for a null paragraph as well as for an attribute that GetAttr does not report.
std::int32_t ParAttr(TQZTextStyle* par, int id, std::int32_t def) {
  std::int32_t value = 0;
  return par != nullptr && par->GetAttr(id, value) ? value : def;
}

// A solid pen for the marks drawn beside the text; the canvas keeps it.
pw::TPen& SolidPen(pw::TCanvas& canvas, pw::TColor colour, int width = 1) {
  pw::TPen& pen = canvas.Pen();
  pen.SetStyle(pw::TPenStyle::psSolid);
  // The width is set on each call because the canvas has one pen: a wide stroke drawn before would
  // otherwise thicken the next mark.
  pen.SetWidth(width);
  pen.SetColor(colour);
  return pen;
}

// Takes the colour apart with red in the low byte and blue in the third, so it needs a resolved
// RGB value and not a palette index.
bool IsNearlyBlack(pw::TColor rgb) {
  const int r = static_cast<int>(rgb & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF),
            b = static_cast<int>((rgb >> 16) & 0xFF);
  return r <= 16 && g <= 15 && b <= 15;
}

// The shading colours of the paragraph, its own, inherited or its parents' (not across a band
// group), with which of them are set.
bool ShadingColors(TParagraph* start, std::int32_t& fore, std::int32_t& back, bool& hasFore, bool& hasBack) {
  // The walk ends at the first level that yields either colour, so both flags describe that same
  // level. A paragraph with only a background colour hides a foreground colour set on its parent.
  for (TParagraph* par = start; par != nullptr;) {
    hasBack = par->GetAttr(attr::BGColor, back);
    hasFore = par->GetAttr(attr::FGColor, fore);
    if (!hasBack && !hasFore) {
      hasBack = par->TQZTextStyle::GetAttrInherited(attr::BGColor, back);
      hasFore = par->TQZTextStyle::GetAttrInherited(attr::FGColor, fore);
    }
    if (hasBack || hasFore) return true;
    par = par->Parent;
    // Tested after stepping up, so a group stops the walk as a parent but is still examined when
    // it is the starting paragraph.
    if (par != nullptr && par->ParType == ptGroup) break;
  }
  // With a null start the loop never writes the flags, so they are cleared here for the caller.
  hasFore = hasBack = false;
  return false;
}

// Shared by all painters. When set, the procedure is asked first in WriteObjectMarkers and can
// take over an object's export marks by setting its handled flag.
TQZMetafileObjectProc gMetafileObjectProc = nullptr;
bool gBookmarkMarkerPairs = false;

}  // namespace

TQZMetafileObjectProc MetafileObjectProc() { return gMetafileObjectProc; }
void SetMetafileObjectProc(TQZMetafileObjectProc proc) { gMetafileObjectProc = proc; }
bool& BookmarkMarkerPairs() { return gBookmarkMarkerPairs; }

// The values one line call works with.
struct TQZLinePainter::LineWork {
  TParagraph* Par = nullptr;
  qz::TQZRTFDataBlock* Block = nullptr;
  int LineNo = 0;
  // End is inclusive. The initial 0 and -1 form an empty range, so the character loops do nothing
  // for the frame of a table or row.
  int Start = 0, End = -1;  // characters start..End
  int Alignment = 0;
  int XRes = 96, YRes = 96;
  int X = 0;  // the pen
  int Baseline = 0;
  // With both at kUnbounded, Selected is false for every real index. A start with an unbounded end
  // selects from there through the rest of the paragraph.
  int SelStart = kUnbounded,
      SelEnd = kUnbounded;  // selected: SelStart <= i < SelEnd
  int HotStart = kUnbounded, HotEnd = kUnbounded;
  bool WholeSelected = false;
  bool KeepMarks = false;
  // The bits of a character's attribute word that are compared to decide whether it may join the
  // current run.
  std::uint32_t Mask = 0x70FFFFFF;
  pw::TColor ParColor = pw::clWhite;  // white: none
  pw::TColor DefaultText = pw::clBlack;
  AnsiString DefaultFont;
  int DefaultHeight = 0;
  int FontHeight = 0;        // the largest met in the open segments
  int UnderlineFrom = 0;     // the first character of the open underline
  TQZCharPaintRecord Paint;  // of the current run
  bool FirstLine() const { return LineNo == 0; }
  bool LastLine() const { return Par != nullptr && LineNo >= Par->LineCount() - 1; }
  bool Selected(int i) const { return i >= SelStart && i < SelEnd; }
  bool Hot(int i) const { return i >= HotStart && i < HotEnd; }
};

TQZLinePainter::TQZLinePainter(TQZRTFEnginePaint& engine, pw::TCanvas& canvas)
    : engine_(engine), canvas_(canvas), runs_(engine, canvas), resolver_(engine) {}

// Runs PaintLine on a fresh work record, then puts back the brush and the engine's layout
// resolution, also when painting stopped on a standard exception.
void TQZLinePainter::PaintPageLine(fmt::TQZVirtPage* page, int lineIndex, int xOffset, int yOffset) {
  if (Line.Par == nullptr) return;
  pw::TBrush& brush = canvas_.Brush();
  const pw::TColor savedColour = brush.Color();
  const pw::TBrushStyle savedStyle = brush.Style();
  const int savedResX = engine_.LayoutResX, savedResY = engine_.LayoutResY;
  LineWork w;
  // PaintObject reads this from the resolver when it chooses between a merge field's name and its
  // text.
  resolver_.ShowMergeFieldNames = engine_.ShowMergeFieldNames;
  (void)xOffset;
  (void)yOffset;
  try {
    PaintLine(page, lineIndex, w);
  } catch (const std::exception&) {
    // The line stays as far as it was painted; the next one follows.
  }
  // An exception can leave a run or mark open with this line's coordinates. Emptying them keeps
  // those pieces from being drawn as part of another line.
  runs_.Run = TQZPendingRun();
  runs_.Underline = TQZPendingUnderline();
  runs_.StrikeOut = TQZPendingStrikeOut();
  runs_.Misspelling = TQZPendingMisspelling();
  runs_.CurrentLineRec = nullptr;
  engine_.LayoutResX = savedResX;
  engine_.LayoutResY = savedResY;
  brush.SetColor(savedColour);
  brush.SetStyle(savedStyle);
}

// Decides whether the line is painted and, if so, adds it to the totals. A value of -1 in
// VisibleTop or VisibleHeight switches the window test off.
bool TQZLinePainter::VisibleAndCounted() {
  if (State.VisibleTop != -1 && State.VisibleHeight != -1) {
    const int top = State.VisibleTop, bottom = State.VisibleTop + State.VisibleHeight;
    // With a window from 100 to 300, a line from 290 to 310 is refused in whole-line mode and
    // clears AllLinesFitted. Without that mode it is painted, because it overlaps the window. A
    // line starting above the window is refused without touching AllLinesFitted.
    if ((State.PageFlags & kPageOnlyWholeLines) != 0) {
      if (Line.Y < top) return false;
      if (Line.Bottom() > bottom) {
        State.AllLinesFitted = false;
        return false;
      }
    } else if (Line.Bottom() < top || Line.Y > bottom) {
      return false;
    }
  }
  // Reached just for lines that will be painted, so refused lines add nothing to the height or the
  // lowest position.
  State.LowestPainted = std::max(State.LowestPainted, static_cast<int>(Line.Bottom()));
  State.PaintedHeight += Line.Height;
  return true;
}

void TQZLinePainter::Remeasure(fmt::TQZVirtPage* page, TParagraph* par) {
  (void)page;
  if (!State.InSpecialArea || State.SuppressRemeasure || Line.LineNumber != 0) return;
  const int alignment = ParAttr(par, attr::Alignment, 0);
  if (alignment != 1 && alignment != 2) return;
  if (!par->HasObjects(false, static_cast<TQZObjTypeSet>(1u << doc::qzobjTextObject))) return;
  engine_.InitializePar(par->DataBlock(), par, Line.Width);
  par->WordWrap(true, Line.Width, 0);
}

void TQZLinePainter::PaintLine(fmt::TQZVirtPage* page, int lineIndex, LineWork& w) {
  (void)lineIndex;
  TParagraph* par = Line.Par;
  w.Par = par;
  w.Block = par->DataBlock();
  w.LineNo = Line.LineNumber;
  w.Alignment = ParAttr(par, attr::Alignment, 0);

  // Comes before anything that draws or changes state, so a line outside the window neither opens
  // an export region nor triggers the prepare event.
  if (!VisibleAndCounted()) return;
  // Letter-spaced lines form regions of their own in an export.
  const bool spaced = par->HasState(kStateLetterSpacing);
  // Marks are written just when the state flips, so consecutive spaced lines share one region. The
  // flag travels back to the page painter, which hands it to the next line.
  if (spaced != State.LetterSpacingOpen) {
    State.LetterSpacingOpen = spaced;
    pw::DeviceContext* dc = canvas_.Handle();
    if ((State.PaintModes & qzpInPaintForPDF) != 0 && dc != nullptr)
      WriteGdiCommentText(*dc, spaced ? kMarkParagraphStart : kMarkParagraphEnd, pw::TRect(), AnsiString());
  }
  // Must run before LineStart and LineLength are read below, since wrapping can replace the line
  // records.
  Remeasure(page, par);
  if (par->HasState(kStatePrepareForPaint)) {
    // Prepared on every paint: the mark stays.
    if (engine_.OnPrepareParForPaint) engine_.OnPrepareParForPaint(&engine_, par);
    // Cleared after the handler has run, so a Changed state raised by its own edits does not
    // outlast this call.
    par->ExcludeState(parstate::Changed);
  }
  // The boxes of tables and rows have no characters of their own.
  const bool hasText = !Line.IsFrame() && w.LineNo < par->LineCount();
  // A text line whose number is no longer below the paragraph's line count, as after wrapping into
  // fewer lines, is left unpainted.
  if (!hasText && !Line.IsFrame()) return;
  if (hasText) {
    w.Start = par->LineStart(w.LineNo);
    // The end is held to the last character: start 40 and length 10 give 49, but a paragraph of 45
    // characters gives 44.
    w.End = std::min(w.Start + par->LineLength(w.LineNo) - 1, par->CharCount - 1);
  }

  // Misspelling marks only in blocks whose kind shows them.
  const int kind = w.Block != nullptr ? static_cast<int>(w.Block->Kind) : 0;
  // The kind is a bit position in MisspellKinds; testing for less than 32 first keeps the shift
  // within the word.
  w.KeepMarks = kind < 32 && ((State.MisspellKinds >> kind) & 1u) != 0;
  // With marks shown, two more bits (0x0C000000) take part in the comparison, so a run also breaks
  // where only those bits change.
  w.Mask = w.KeepMarks ? 0x7CFFFFFF : 0x70FFFFFF;
  if (w.KeepMarks && par->HasState(kStateCheckWordsInPaint)) engine_.CheckParagraphWords(par, 0, 1);

  // The page's own resolution wins when it is positive; otherwise the engine's layout resolution
  // is used, as when no page is given.
  w.XRes = page != nullptr && page->XRes > 0 ? page->XRes : engine_.GetLayoutXRes();
  w.YRes = page != nullptr && page->YRes > 0 ? page->YRes : engine_.GetLayoutYRes();
  // The engine takes on the line's resolution while painting goes on. PaintPageLine restores the
  // former values.
  engine_.LayoutResX = w.XRes;
  engine_.LayoutResY = w.YRes;

  runs_.PaintModes = State.PaintModes;
  runs_.CurrentPar = par;
  runs_.CurrentLine = w.LineNo;
  runs_.CurrentLineRec = &Line;
  runs_.SelectionRightMargin = Line.Right();

  // The selected range of this paragraph.
  doc::TQZRTFDataCursor* cursor = engine_.HasDocument() ? engine_.GetCursor() : nullptr;
  // A selection counts only in the block that holds the cursor, so paragraphs of other blocks keep
  // the range that means none.
  if (cursor != nullptr && cursor->SelAnchorPar != nullptr && cursor->Block() == w.Block) {
    int startIndex = 0, endIndex = 0;
    TParagraph* first = cursor->GetSelStart(startIndex);
    TParagraph* last = cursor->GetSelEnd(endIndex);
    // Take a selection from index 5 of one paragraph to index 3 of a later one. The first gets 5
    // to unbounded, the last 0 to 3, and paragraphs carrying the Selected state are taken whole.
    // When first and last are the same paragraph, both limits are set.
    if (par->HasState(parstate::Selected)) {
      w.SelStart = 0;
      w.WholeSelected = true;
    } else if (par == first) {
      w.SelStart = startIndex;
      if (par == last) w.SelEnd = endIndex;
    } else if (par == last) {
      w.SelStart = 0;
      w.SelEnd = endIndex;
    }
    // Equal limits are a bare caret or a selection ending before the paragraph's first character;
    // both become no selection.
    if (w.SelStart != kUnbounded && w.SelEnd == w.SelStart) w.SelStart = w.SelEnd = kUnbounded;
  }
  if ((State.PaintModes & qzpShowHotStyles) != 0 && cursor != nullptr) {
    const auto& hot = cursor->HotRange;
    if (hot.FirstPar == par)
      w.HotStart = hot.StartIndex;
    else if (hot.FirstPar != nullptr && hot.LastPar == par)
      w.HotStart = 0;
    // The end is bounded in the paragraph where the hot range ends; in its first paragraph the
    // range otherwise stays open.
    if (hot.LastPar == par && w.HotStart != kUnbounded) w.HotEnd = hot.EndIndex;
  }
  // For right-to-left painting the runs show no selection, because PaintInversions inverts the
  // selected areas once the text is there.
  runs_.ShowSelection = (State.PaintModes & qzpShowSelection) != 0 && !State.RightToLeft;

  // The ground goes down first. Later steps draw over it and would be wiped out if this ran after
  // them.
  PaintBackground(w);
  PaintBackgroundPicture(w);

  // Section and outline markers.
  PaintSectionMarker(page, w);
  PaintOutlineMarker(w);

  // Borders of a paragraph outside cells.
  if (!Line.IsFrame() && !par->IsRow() && !par->IsCell() && (State.PaintModes & qzpNoParLines) == 0) {
    // Table, row and cell paragraphs are left out here; a table's frame is put together below. The
    // rectangle includes Extra[1], the same space below the line that the shading fills.
    TQZBorders borders;
    par->GetBorders(borders, true, true);
    if (borders.Sides != 0)
      PaintParBorders(engine_, canvas_, par, false, page, State.Gray, State.PaintModes, Line,
                      pw::Rect(Line.X, Line.Y, Line.Right(), Line.Bottom() + Line.Extra[1]), borders, w.LineNo);
  }

  // The frame of a table: the outer sides of its first row, the bottom of its last row and
  // the table's own borders.
  if (Line.IsFrame() && par->IsTable() && par->FirstChild != nullptr && (State.PaintModes & qzpNoParLines) == 0) {
    TParagraph* first = par->FirstChild;
    TParagraph* last = first;
    while (last->NextSibling != nullptr) last = last->NextSibling;
    TQZBorders frame;
    first->GetBorders(frame, true, true);
    constexpr std::uint32_t kBottom = 1u << 3, kInnerLines = (1u << 4) | (1u << 5);
    // With several rows the first row's bottom side is an inner line and is dropped; a single row
    // keeps it as the table's bottom. The inner line bits go in either case.
    frame.Sides &= ~(kInnerLines | (first != last ? kBottom : 0u));
    TQZBorders closing;
    last->GetBorders(closing, true, true);
    if ((closing.Sides & kBottom) != 0) {
      frame.Sides |= kBottom | kQZSomeBorder;
      frame.Types[3] = closing.Types[3];
      frame.Colors[3] = closing.Colors[3];
      frame.Widths[3] = closing.Widths[3];
    }
    par->GetBorders(frame, true, false);
    // The low four bits stand for the four outer sides. If none is set there is nothing to draw.
    if ((frame.Sides & 0xFu) != 0)
      PaintParBorders(engine_, canvas_, nullptr, false, page, State.Gray, State.PaintModes, Line,
                      pw::Rect(Line.X, Line.Y, Line.Right(), Line.Bottom()), frame, w.LineNo);
  }

  // Default font of the line.
  doc::TQZRTFDataCollection* document = engine_.GetDocument();
  const TQZRTFProps* props = document != nullptr ? document->Props : nullptr;
  AnsiString defaultName;
  if (document != nullptr && props != nullptr && document->DefaultCharAttr.Has(attr::CharFont))
    defaultName = props->GetFontName(document->DefaultCharAttr.Get(attr::CharFont));
  // The name comes from the document's default character attributes and falls back to the global
  // default when there is none or it is empty. Numbering without characters and paragraph marks
  // use it.
  if (defaultName.empty()) defaultName = QZGlobals().DefaultFontName;
  w.DefaultFont = SubstituteFontName(defaultName);
  // The size is in hundredths of a point: 1200 at 96 dpi gives 1200 * 96 / 7200 = 16. The minus
  // sign asks for a character height instead of a cell height. Without a default size, 10 points
  // are taken.
  if (document != nullptr && document->DefaultCharAttr.Has(attr::CharFontSize))
    w.DefaultHeight = -pw::MulDiv(document->DefaultCharAttr.Get(attr::CharFontSize), w.YRes, 7200);
  else
    w.DefaultHeight = -pw::MulDiv(10, w.YRes, 72);

  // Base line and pen.
  int ascent = 0;
  // The greatest ascent on the line serves as the base line when the layout recorded no usable
  // offset.
  for (int i = w.Start; i <= w.End && i < static_cast<int>(par->CharMetrics.size()); ++i) {
    const TQZCharMetric& m = par->CharMetrics[static_cast<std::size_t>(i)];
    ascent = std::max(ascent, static_cast<int>(m.Ascent));
  }
  // With the line at 100 and 20 high, an offset of 15 puts the base line at 115. An offset of 0 or
  // above 20 is ignored, and a greatest ascent of 13 gives 113.
  const int offset = Line.Extra[0];
  w.Baseline = Line.Y + (offset == 0 || offset > Line.Height ? ascent : offset);
  // From here on the y of text output means the base line. Steps that need another alignment set
  // it themselves and put the old one back.
  if (pw::DeviceContext* dc = canvas_.Handle()) dc->SetTextAlign(pw::TA_BASELINE);
  w.X = Line.X + Line.Reserved;
  // The first character's XStep shifts the start of the text within the line; the characters after
  // it follow by adding widths.
  if (w.Start <= w.End && static_cast<std::size_t>(w.Start) < par->CharMetrics.size())
    w.X += par->CharMetrics[static_cast<std::size_t>(w.Start)].XStep;

  // The order matters. Numbering is placed from the pen before any character moves it, the
  // paragraph mark needs the pen behind the last character, and inversions work on pixels that are
  // already painted.
  PaintNumbering(w);
  PaintCharacters(page, w);
  PaintParagraphMark(w);
  PaintEndOfDocument(page, w);
  PaintRowIndicator(w);
  PaintInversions(w);
  PaintNames(w);
}

// Fills the line's ground and records it in ParColor, from which the default text colour follows.
// Every fill leaves the brush clear again, so later text output is not given a ground by accident.
void TQZLinePainter::PaintBackground(LineWork& w) {
  // When a post pass is requested nothing is filled, and the record keeps its white ground and
  // black default text.
  if (State.PostPassRequested) return;
  TParagraph* par = w.Par;
  pw::TBrush& brush = canvas_.Brush();
  pw::TRect rect = pw::Rect(Line.X, Line.Y, Line.Right(), Line.Bottom() + Line.Extra[1]);

  // Selection as the background of the caret's table, row or cell.
  const std::uint16_t viewEx = engine_.GetViewOptionsEx();
  const std::uint16_t currentAs =
      qzShowCurrentCellAsSelected | qzShowCurrentRowAsSelected | qzShowCurrentTableAsSelected;
  doc::TQZRTFDataCursor* cursor = engine_.HasDocument() ? engine_.GetCursor() : nullptr;
  if ((State.PaintModes & qzpShowSelection) != 0 && (viewEx & currentAs) != 0 && cursor != nullptr &&
      cursor->ActivePar != nullptr) {
    TParagraph* caret = cursor->ActivePar;
    const auto tableOf = [](TParagraph* p) { return p->IsTable() ? p : p->ParentTable(); };
    const auto rowOf = [](TParagraph* p) { return p->IsRow() ? p : p->ParentRow(); };
    const auto cellOf = [](TParagraph* p) { return p->IsCell() ? p : p->ParentCell(); };
    // Compares the enclosing table, row or cell of this paragraph with the caret's. A paragraph
    // without such a parent never matches, even when the caret has none either.
    const auto same = [&](TParagraph* (*of)(TParagraph*)) {
      TParagraph* mine = of(par);
      return mine != nullptr && mine == of(caret);
    };
    bool filled = false;
    // When several of these options are set, the table wins over the row and the row over the
    // cell.
    if ((viewEx & qzShowCurrentTableAsSelected) != 0)
      filled = same(+tableOf);
    else if ((viewEx & qzShowCurrentRowAsSelected) != 0)
      filled = same(+rowOf);
    else
      filled = same(+cellOf);
    if (filled) {
      pw::TColor colour = RGBOf(engine_.GetSelectionColor());
      // Cells that are themselves selected get a shaded form of the colour. Percentages outside 1
      // to 99 leave the plain selection colour.
      if (par->HasState(parstate::CellSelected) && engine_.CellSelectionPercent >= 1 &&
          engine_.CellSelectionPercent <= 99)
        colour = ShadeColor(colour, engine_.CellSelectionPercent);
      brush.SetStyle(pw::TBrushStyle::bsSolid);
      brush.SetColor(colour);
      canvas_.FillRect(rect);
      brush.SetStyle(pw::TBrushStyle::bsClear);
      // This fill replaces the paragraph's own shading: the method returns before the shading is
      // looked at.
      w.ParColor = colour;
      return;
    }
  }

  // The paragraph's own shading.
  std::int32_t fore = 0, back = 0, type = 0, value = 0;
  bool hasBack = false, hasFore = false;
  bool colours = (State.PaintModes & qzpNoParShading) == 0 && ShadingColors(par, fore, back, hasFore, hasBack);
  // A shading value of 0 counts as not set.
  const bool hasValue = par->GetAttrInherited(attr::ShadingValue, value) && value != 0;
  if (!par->GetAttrInherited(attr::ShadingType, type)) type = 0;
  pw::TColor fill = pw::clWhite;
  bool paint = false;
  // The first case that fits decides: the override colour, then type 2 without a value, which
  // paints nothing, then the paragraph's colours, and last a shading value alone, which is applied
  // to black.
  if (State.ParColorOverride != kQZNoColor) {
    fill = RGBOf(State.ParColorOverride);
    paint = true;
  } else if (type == 2 && !hasValue) {
    brush.SetStyle(pw::TBrushStyle::bsClear);
  } else if (colours || (State.PaintModes & qzpPaintAllCellBackground) != 0) {
    // White stands for no colour here. With no background colour, a blue foreground and a value of
    // 50, the fill is ShadeColor of blue with 50; a background that is not white takes precedence
    // over the foreground.
    const pw::TColor b = hasBack ? RGBOf(engine_.GetPaletteColor(back, 0xFFFFFF)) : pw::clWhite;
    const pw::TColor f = hasFore ? RGBOf(engine_.GetPaletteColor(fore, 0xFFFFFF)) : pw::clWhite;
    if (hasValue)
      fill = ShadeColor(b == pw::clWhite ? f : b, value);
    else
      fill = b == pw::clWhite ? f : b;
    if (State.Gray && fill != pw::clWhite) fill = kLightGray;
    paint = true;
  } else if (hasValue) {
    fill = ShadeColor(pw::clBlack, value);
    paint = true;
  }
  // A white result is not painted, so whatever lies under the line stays visible, even where
  // painting of all cell backgrounds is asked for.
  if (paint && fill != pw::clWhite) {
    brush.SetStyle(pw::TBrushStyle::bsSolid);
    brush.SetColor(fill);
    canvas_.FillRect(rect);
    brush.SetStyle(pw::TBrushStyle::bsClear);
  }
  w.ParColor = paint ? fill : pw::clWhite;
  // Text on nearly black ground turns white.
  w.DefaultText = IsNearlyBlack(w.ParColor) ? pw::clWhite : resolver_.DefaultTextColor;

  // A wholly selected paragraph: the selection fill covers the whole line.
  if ((State.PaintModes & qzpShowSelection) != 0 && w.WholeSelected && (viewEx & currentAs) == 0 &&
      !State.RightToLeft) {
    // Painted after the shading so that it covers it. Unlike the shading it stops at the line's
    // bottom and leaves out Extra[1].
    pw::TRect sel = pw::Rect(Line.X, Line.Y, Line.Right(), Line.Bottom());
    // With this option the fill ends behind the text instead of at the margin. A line starting at
    // 100 with nothing reserved and widths adding up to 180 is filled to 280, or to the line's
    // right edge if that comes first.
    if ((viewEx & qzDontExtendSelectionToRightMargin) != 0 && w.Par->CharCount > 0) {
      int right = Line.X + Line.Reserved;
      for (int i = w.Start; i <= w.End && i < static_cast<int>(w.Par->CharMetrics.size()); ++i)
        right += w.Par->CharMetrics[static_cast<std::size_t>(i)].Width;
      sel.Right = std::min(sel.Right, right);
    }
    brush.SetStyle(pw::TBrushStyle::bsSolid);
    brush.SetColor(RGBOf(engine_.GetSelectionColor()));
    canvas_.FillRect(sel);
    brush.SetStyle(pw::TBrushStyle::bsClear);
    State.SelectionPainted = true;
  }
}

void TQZLinePainter::PaintBackgroundPicture(LineWork& w) {
  TQZTextStyle* owner = w.Par;
  qz::TQZObject* object = owner->BackgroundObject();
  // The paragraph's own picture comes first, then that of its base style. The owner moves along
  // with it, so the arrangement mode below is read from the style that supplied the picture.
  if (object == nullptr && (owner = w.Par->GetBaseStyle()) != nullptr) object = owner->BackgroundObject();
  auto* picture = dynamic_cast<doc::TQZObject*>(object);
  // Also covers the case without a base style, where owner has become null.
  if (picture == nullptr) return;
  const pw::TRect rect = pw::Rect(Line.X, Line.Y, Line.Right(), Line.Bottom() + Line.Extra[0]);
  picture->PaintArranged(&canvas_, rect, w.XRes, w.YRes, 0, ParAttr(owner, attr::BGBitMapMode, 0));
}

// Draws a down arrow with a partly dotted rule at the left of the canvas where a section begins.
// It appears just while selections are shown and no label layout is active.
void TQZLinePainter::PaintSectionMarker(fmt::TQZVirtPage* page, LineWork& w) {
  if ((engine_.GetViewOptions() & qzDontDrawSectionMarker) != 0 || (State.PaintModes & qzpShowSelection) == 0) return;
  if (!w.FirstLine() || Line.IsFrame() || !w.Par->HasState(parstate::NewSection)) return;
  doc::TQZRTFDataCollection* document = engine_.GetDocument();
  if (document != nullptr && document->LabelDef().GetActive()) return;
  // A tenth of an inch. At 96 dpi this is 9: the arrow stands at x 9, is 13 high, and its rule
  // runs solid to 18 and dotted on to 45.
  const int n = w.XRes / 10;
  const int top = Line.Y;
  pw::TPen& pen = SolidPen(canvas_, pw::clBlack);
  const int bottom = top + n * 3 / 2;
  canvas_.MoveTo(n, top);
  canvas_.LineTo(n, bottom);
  canvas_.MoveTo(n - n / 2, bottom - n / 2);
  canvas_.LineTo(n, bottom);
  // One unit further than the left stroke, because LineTo leaves out its end point; both halves of
  // the arrow head come out alike.
  canvas_.LineTo(n + n / 2 + 1, bottom - n / 2 - 1);
  canvas_.MoveTo(n, top);
  canvas_.LineTo(2 * n, top);
  pen.SetStyle(pw::TPenStyle::psDot);
  canvas_.LineTo(5 * n, top);
  // The pen belongs to the canvas and would otherwise stay dotted.
  pen.SetStyle(pw::TPenStyle::psSolid);
  if (page != nullptr && (State.PaintModes & qzpInPaintDesktop) != 0) {
    // The marker answers the mouse with the section's properties.
    fmt::TQZPageHoverRects hover;
    hover.Engine = &engine_;
    hover.Kind = kHoverSectionMarker;
    hover.Left = n;
    hover.Top = top;
    hover.Right = 5 * n;
    hover.Bottom = bottom;
    page->AddHoverRect(hover);
  }
}

void TQZLinePainter::PaintOutlineMarker(LineWork& w) {
  doc::TQZRTFDataCollection* document = engine_.GetDocument();
  if (document == nullptr || !w.FirstLine() || (document->FormatOptions & fmt::qzfXMLOutlineMode) == 0) return;
  TParagraph* par = w.Par;
  // Tags are shown for empty paragraphs and for cells; paragraphs with text of their own get none.
  if (!(par->CharCount == 0 || par->IsCell())) return;
  int depth = 0;
  // Counts the ancestors, so a paragraph at the top level has depth 0. With tag name "div", depth
  // 3 and open children the text becomes "- <div3>", or "+ <div3>" when collapsed.
  for (TParagraph* p = par->Parent; p != nullptr; p = p->Parent) ++depth;
  AnsiString text = "<";
  if (par->HasChildren()) text = par->HasState(kStateCollapsed) ? "+ <" : "- <";
  AnsiString tag;
  par->GetTagName(tag);
  text += tag + AnsiString(std::to_string(depth)) + ">";
  SetCanvasFont(canvas_, "Courier New", -1);
  canvas_.Font().SetHeight(-(w.XRes / 8));
  canvas_.Font().SetStyle(pw::TFontStyles());
  canvas_.Font().SetColor(pw::clBlack);
  pw::DeviceContext* dc = canvas_.Handle();
  if (dc == nullptr) return;
  const pw::TSize size = canvas_.TextExtent(text);
  // The text is positioned by its top left corner, so the alignment is switched for this output
  // and put back after it.
  const int align = dc->SetTextAlign(pw::TA_LEFT | pw::TA_TOP);
  canvas_.Brush().SetStyle(pw::TBrushStyle::bsClear);
  // The tag ends where the line begins and is centred on the line's height.
  canvas_.TextOut(Line.X - size.cx, Line.Y + (Line.Height - size.cy) / 2, text);
  dc->SetTextAlign(align);
}

namespace {

// Compares names without regard to case. The lengths are compared first because std::equal reads
// as many characters of name as family has, and the casts keep tolower from receiving negative
// values.
bool FontInstalled(const AnsiString& name) {
  const auto same = [&name](const std::string& family) {
    return family.size() == name.size() &&
           std::equal(family.begin(), family.end(), name.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  const std::vector<std::string>& families = pw::InstalledFontFamilies();
  return std::any_of(families.begin(), families.end(), same);
}

// The marks of the symbol fonts lists use, as the characters that look like them: without the
// symbol font a bullet would show as the letter of its code ("l").
void SymbolLookAlikes(pw::WideString& text) {
  for (char16_t& c : text) switch (c) {
      case 0x6C: case 0xB7: c = 0x2022; break;  // round bullets
      case 0x6E: c = 0x25A0; break;             // square
      case 0x71: c = 0x25A1; break;             // hollow square
      case 0xA7: c = 0x25AA; break;             // small square
      case 0x76: c = 0x2756; break;             // diamond of four
      case 0xD8: c = 0x27A2; break;             // arrow head
      case 0xFC: c = 0x2713; break;             // tick
      default: break;
    }
}

}  // namespace

// Draws the number or bullet of a paragraph's first line to the left of its text. It picks the
// font, works out the distance and leaves the pen where it was, so the text starts at the same
// place with or without a number.
void TQZLinePainter::PaintNumbering(LineWork& w) {
  TParagraph* par = w.Par;
  if (!w.FirstLine()) return;
  TQZTextStyle* numberPar = nullptr;
  pw::WideString text;
  engine_.GetParNumberText(par, numberPar, text);
  if (text.empty()) return;
  int first = w.Start;
  // Characters without width, such as hidden ones, are passed over so that the number takes the
  // look of the first character that shows.
  while (first <= w.End && first < static_cast<int>(par->CharMetrics.size()) &&
         par->CharMetrics[static_cast<std::size_t>(first)].Width == 0)
    ++first;
  if (first <= w.End)
    SelectFontFor(w, first, false);
  else {
    SetCanvasFont(canvas_, w.DefaultFont, 1);
    canvas_.Font().SetHeight(w.DefaultHeight);
  }
  doc::TQZRTFDataCollection* document = engine_.GetDocument();
  TQZRTFProps* props = document != nullptr ? document->Props : nullptr;
  int width = 0;
  // Converts twips, 1440 to the inch, and drops the sign: -360 at 96 dpi gives 24.
  const auto tw = [&](int twips) { return pw::MulDiv(std::abs(twips), w.XRes, 1440); };
  pw::WideString blankText = text + u" ";
  if (numberPar != nullptr && props != nullptr) {
    const bool byStyles = (document->FormatOptionsEx & qzfNumberingControlledByStyles) != 0;
    std::int32_t font = 0;
    // The numbering font is consulted just when styles control numbering; otherwise, or when it is
    // not set, the character font of the numbering style applies.
    if ((byStyles && numberPar->GetAttr(attr::NumberFONT, font)) || numberPar->GetAttr(attr::CharFont, font)) {
      const AnsiString name = SubstituteFontName(props->GetFontName(font));
      // Without the symbol font the characters are replaced by look-alikes and the font already
      // selected stays, since a symbol font's codes mean nothing in a text font.
      if (props->IsSymbolFont(font) && !name.empty() && !FontInstalled(name))
        SymbolLookAlikes(text);
      else if (!name.empty())
        SetCanvasFont(canvas_, name, props->IsSymbolFont(font) ? 2 : 1);
    }
    std::int32_t colour = 0;
    if (numberPar->GetAttr(attr::NumberFONTColor, colour) || numberPar->GetAttr(attr::CharColor, colour))
      canvas_.Font().SetColor(RGBOf(engine_.GetPaletteColor(colour, 0)));
    std::int32_t size = 0;
    if ((numberPar->GetAttr(attr::NumberFONTSIZE, size) || numberPar->GetAttr(attr::CharFontSize, size)) && size > 0)
      canvas_.Font().SetHeight(-pw::MulDiv(size, w.YRes, 7200));
    std::int32_t v = 0;
    // The first indent that fits gives the distance: a hanging first line of the paragraph, then
    // that of the numbering style, then the style's left indent, then its number indent. A
    // first-line indent of -360 twips at 96 dpi starts the number 24 units before the text.
    if (par->GetAttr(attr::IndentFirst, v) && v < 0)
      width = tw(v);
    else if (numberPar->GetAttr(attr::IndentFirst, v) && v < 0)
      width = tw(v);
    else if (numberPar->GetAttr(attr::IndentLeft, v) && v > 0)
      width = tw(v);
    else if (numberPar->GetAttr(attr::NumberINDENT, v) && v != 0)
      width = tw(v);
  }
  // Covers a missing indent and one that rounds to 0. The number then takes its own width plus a
  // blank, so it does not touch the text.
  if (width == 0) width = runs_.TextWidth(blankText);
  if (State.Gray) canvas_.Font().SetColor(kGray);
  int right = w.X;
  // For alignments 1 and 2 the shift of the first character is taken off again, so the distance is
  // counted from the line's start plus its reserved space.
  if (par->CharCount > 0 && (w.Alignment == 1 || w.Alignment == 2) &&
      static_cast<std::size_t>(w.Start) < par->CharMetrics.size())
    right = w.X - par->CharMetrics[static_cast<std::size_t>(w.Start)].XStep;
  canvas_.Brush().SetStyle(pw::TBrushStyle::bsClear);
  canvas_.ExtTextOutW(right - width, w.Baseline, 0, nullptr, text, {});
}

// Resolves the look of one character into w.Paint and the canvas. Callers must draw any collected
// run first, because the canvas holds one font at a time.
void TQZLinePainter::SelectFontFor(LineWork& w, int index, bool hot) {
  TParagraph* par = w.Par;
  const bool forPrint = (State.PaintModes & (qzpOutputToPrinter | qzpInPaintForPDF)) != 0;
  // Handed over on each call because the default depends on the ground of this line, being white
  // on nearly black shading.
  resolver_.DefaultTextColor = w.DefaultText;
  resolver_.GetCharPaintAttr(par, index, par->CharAt(index), par->HasObjectAt(index), false, nullptr, w.Paint, forPrint,
                             hot, canvas_);
  // Gray painting beats the override colour, and the override beats the character's own colour.
  pw::TColor colour = State.TextColorOverride != kQZNoColor ? RGBOf(State.TextColorOverride) : w.Paint.TextColor;
  if (State.Gray) colour = kGray;
  runs_.SetRunFontColor(colour);
  // Read back from the canvas so that the run's record holds the colour actually selected.
  w.Paint.TextColor = canvas_.Font().Color();
}

// Ends the open underline, strike-out or both at x. The index is that of the first character
// behind the segment.
void TQZLinePainter::CloseSegments(LineWork& w, int x, int index, bool underline, bool strike) {
  // Blanks at the end are taken off: a segment starting at 100 with widths 8, 8, 4 and 4, the last
  // two being blanks, ends at 116 instead of 124. The scan stops short of the segment's first
  // character, so a segment of blanks alone keeps some length.
  if (underline && runs_.Underline.Kind != 0) {
    // The underline stops at the last non-blank character of its segment.
    int to = x;
    for (int k = index - 1; k > w.UnderlineFrom && k < static_cast<int>(w.Par->CharMetrics.size()) &&
                            w.Par->Text[static_cast<std::size_t>(k)] == u' ';
         --k)
      to -= w.Par->CharMetrics[static_cast<std::size_t>(k)].Width;
    runs_.Underline.XTo = std::max(runs_.Underline.XFrom, to);
    runs_.DrawUnderline();
  }
  if (strike && runs_.StrikeOut.Kind != 0) {
    runs_.StrikeOut.XTo = x;
    runs_.DrawStrikeOut();
  }
}

// Closes the marks whose look changes at character i, then opens the new ones. Both happen at the
// current pen, so the new segment joins the old one without a gap. Closing has to come first,
// because a segment opens just when none is pending.
void TQZLinePainter::UpdateSegments(LineWork& w, int i, char16_t ch, int& misspellKind, pw::TColor& underlineColour) {
  // The mode that draws nothing is treated like no underline, so it ends an open one.
  const int kind = w.Paint.UnderlineKind == kUnderlineNone ? 0 : w.Paint.UnderlineKind;
  if (runs_.Underline.Kind != 0 && (kind != runs_.Underline.Kind || w.Paint.UnderlineColor != underlineColour))
    CloseSegments(w, w.X, i, true, false);
  if (runs_.StrikeOut.Kind != 0 && w.Paint.StrikeOutKind != runs_.StrikeOut.Kind) CloseSegments(w, w.X, i, false, true);
  if (runs_.Misspelling.Pending && w.Paint.MisspellMark != misspellKind) {
    runs_.Misspelling.XTo = w.X;
    runs_.DrawMisspellWave(misspellKind == 2 ? kMarkGreen : kMarkRed);
    misspellKind = 0;
  }
  const int height = std::abs(canvas_.Font().Height());
  if (kind >= 1 && runs_.Underline.Kind == 0) {
    runs_.Underline.Kind = kind;
    runs_.Underline.Color = w.Paint.UnderlineColor;
    runs_.Underline.XFrom = w.X;
    runs_.Underline.Y = w.Baseline;
    runs_.Underline.FontSize = w.Paint.FontSize;
    w.UnderlineFrom = i;
    underlineColour = w.Paint.UnderlineColor;
  }
  // The size grows to the largest met in the segment, so one underline serves text of mixed sizes.
  if (kind >= 1) runs_.Underline.FontSize = std::max(runs_.Underline.FontSize, w.Paint.FontSize);
  if (w.Paint.StrikeOutKind != 0 && runs_.StrikeOut.Kind == 0) {
    runs_.StrikeOut.Kind = w.Paint.StrikeOutKind;
    runs_.StrikeOut.Color = canvas_.Font().Color();
    runs_.StrikeOut.XFrom = w.X;
    // A third of the font height above the base line: 6 units for a font 18 high. It is fixed when
    // the segment opens.
    runs_.StrikeOut.Y = w.Baseline - height / 3;
  }
  // A wave does not open on a blank; it waits for a character that shows.
  if (w.KeepMarks && w.Paint.MisspellMark != 0 && !runs_.Misspelling.Pending && ch != u' ') {
    runs_.Misspelling.Pending = true;
    runs_.Misspelling.XFrom = w.X;
    runs_.Misspelling.Y = w.Baseline;
    misspellKind = w.Paint.MisspellMark;
  }
}

// Walks the line's characters, gathers those of equal look into a run and draws the run when
// something changes. Objects, tabs and hidden characters are handled singly, each moving the pen
// by its width.
void TQZLinePainter::PaintCharacters(fmt::TQZVirtPage* page, LineWork& w) {
  TParagraph* par = w.Par;
  const bool desktop = (State.PaintModes & qzpInPaintDesktop) != 0;
  const bool justified = w.Alignment == 3 && desktop;
  if (par->HasState(parstate::MustWrap)) {
    // Its line records are stale: the engine wraps it first.
    engine_.DocumentNotify(kNotifyParNeedsWrap, par);
    return;
  }
  TQZPendingRun& run = runs_.Run;
  run = TQZPendingRun();
  int runStart = -1;
  std::uint32_t runWord = 0;
  bool runSelected = false;
  bool runHot = false;
  int misspellKind = 0;
  pw::TColor underlineColour = 0;
  // Draws what has been collected and sets runStart to -1. That forces the next character to count
  // as a break, so its font is resolved again.
  const auto flush = [&](int last) {
    if (run.Count() > 0) runs_.FlushTextRun(par, runStart, last);
    run.Chars.clear();
    run.Advances.clear();
    runStart = -1;
  };
  // Captures the pen as the run's left edge, so it must be called before the first character's
  // width is added.
  const auto startRun = [&](int i) {
    runStart = i;
    run.Left = w.X;
    run.Right = Line.Right();
    run.RightLimit = Line.Right();
    run.BaselineY = w.Baseline;
    run.LineTop = Line.Y;
    run.LineHeight = Line.Height;
    run.Paint = w.Paint;
    run.SelectionStart = w.SelStart;
    run.SelectionEnd = w.SelEnd;
    run.Gray = State.Gray;
    run.Printing = (State.PaintModes & qzpOutputToPrinter) != 0;
  };
  // Index End + 1 names the position behind the line, which lets CloseSegments trim blanks from
  // the last character backwards.
  const auto closeMarks = [&](int x) {
    CloseSegments(w, x, w.End + 1, true, true);
    if (runs_.Misspelling.Pending) {
      runs_.Misspelling.XTo = x;
      runs_.DrawMisspellWave(misspellKind == 2 ? kMarkGreen : kMarkRed);
    }
    misspellKind = 0;
  };

  bool afterBlank = false;
  for (int i = w.Start; i <= w.End; ++i) {
    const char16_t ch = par->Text[static_cast<std::size_t>(i)];
    const int advance =
        static_cast<std::size_t>(i) < par->CharMetrics.size() ? par->CharMetrics[static_cast<std::size_t>(i)].Width : 0;
    const std::uint32_t word = par->AttrWordAt(i) & w.Mask;
    const bool hasObject = par->HasObjectAt(i);
    const bool selected = runs_.ShowSelection && w.Selected(i);
    const bool hot = w.Hot(i);
    // A blank opens a new run: "ab cd" becomes "ab" and " cd". In justified text on the desktop
    // the character after a blank breaks as well, giving "ab", " " and "cd", so each word starts
    // at its own measured position.
    const bool breaks = ch <= 32 || (desktop && par->IsWordDelimiterAt(i)) || (justified && afterBlank) || hasObject ||
                        runStart < 0 || word != runWord || selected != runSelected || hot != runHot;
    afterBlank = ch == u' ';
    if (breaks) {
      // The finished run is drawn while the canvas still carries its font; SelectFontFor below
      // replaces it.
      flush(i - 1);
      runWord = word;
      runSelected = selected;
      runHot = hot;
      SelectFontFor(w, i, hot && (State.PaintModes & qzpShowHotStyles) != 0);
      // A character with its own background keeps it. Otherwise the brush takes the paragraph's
      // colour where full background painting is asked for, and is clear elsewhere.
      if (!w.Paint.BackgroundSet) {
        pw::TBrush& brush = canvas_.Brush();
        if ((State.PaintModes & qzpPaintAllParBackground) != 0 && w.ParColor != pw::clWhite) {
          brush.SetStyle(pw::TBrushStyle::bsSolid);
          brush.SetColor(w.ParColor);
        } else {
          brush.SetStyle(pw::TBrushStyle::bsClear);
        }
      }
      if ((State.PaintModes & qzpTextAsBlocks) != 0) canvas_.Brush().SetColor(kGray);
      if (selected) {
        // Selected text takes the selection mode's colour; on a wholly selected line only when
        // that is not black or the paragraph runs right to left.
        State.SelectionPainted = true;
        const std::int32_t mode = engine_.GetSelectionMode();
        if (!w.WholeSelected || mode != 0 || par->HasState(parstate::RightToLeft)) {
          runs_.SetRunFontColor(static_cast<pw::TColor>(mode));
          w.Paint.TextColor = canvas_.Font().Color();
        }
      }
      // Hidden characters move the pen by their recorded width and leave open marks untouched.
      if (w.Paint.Hidden) {
        w.X += advance;
        continue;
      }
      // Marks whose look changes end here; new ones start. Objects carry the open ones on.
      if (!hasObject) UpdateSegments(w, i, ch, misspellKind, underlineColour);
      w.FontHeight = std::max(w.FontHeight, std::abs(canvas_.Font().Height()));
    } else if (w.Paint.Hidden) {
      w.X += advance;
      continue;
    }

    if (hasObject) {
      flush(i - 1);
      PaintObject(page, w, par->ObjectAt(i), i);
      // The open marks reach over the object and end with it.
      CloseSegments(w, w.X, i + 1, true, true);
      if (runs_.Misspelling.Pending) {
        runs_.Misspelling.XTo = w.X;
        runs_.DrawMisspellWave(misspellKind == 2 ? kMarkGreen : kMarkRed);
      }
      misspellKind = 0;
      continue;
    }
    // The marks are not closed here, so an underline or strike-out continues across the tab.
    // PaintTab leaves the pen alone, and it is moved afterwards.
    if (ch == u'\t') {
      flush(i - 1);
      PaintTab(w, i, advance, selected);
      w.X += advance;
      continue;
    }
    // Each visible character becomes a gray square of 10 units on the base line, while the pen
    // still moves by the real width.
    if ((State.PaintModes & qzpTextAsBlocks) != 0) {
      if (ch > 32) {
        pw::TBrush& brush = canvas_.Brush();
        brush.SetStyle(pw::TBrushStyle::bsSolid);
        brush.SetColor(kGray);
        canvas_.FillRect(pw::Rect(w.X, w.Baseline - 10, w.X + 10, w.Baseline));
      }
      w.X += advance;
      continue;
    }
    if (run.Count() == 0) startRun(i);
    run.Add(ch, advance);
    w.X += advance;
  }
  // The last run is drawn first, then its marks at the final pen position, and the hyphen follows
  // behind the text.
  flush(w.End);
  closeMarks(w.X);
  PaintLineEndHyphen(w);
}

// Writes comment records about links and bookmarks into a metafile being recorded for PDF. On
// other devices it does nothing.
void TQZLinePainter::WriteObjectMarkers(fmt::TQZVirtPage* page, LineWork& w, TQZTextObj* object, int index,
                                        int advance) {
  pw::DeviceContext* dc = canvas_.Handle();
  if (dc == nullptr || dc->Recorder() == nullptr || (State.PaintModes & qzpInPaintForPDF) == 0) return;
  TParagraph* par = w.Par;
  const pw::TRect rect = pw::Rect(w.X, Line.Y, w.X + advance, Line.Bottom());
  bool handled = false;
  if (gMetafileObjectProc != nullptr)
    gMetafileObjectProc(canvas_, page, object, handled, 1, index, par, engine_.GetDocument(), rect, 0);
  if (handled) return;
  auto* own = dynamic_cast<doc::TQZTextObj*>(object);
  if (object->ObjType == qzobjHyperlink && (object->Mode & kQZObjModeOpening) != 0) {
    // The link reaches to its closing tag on this line.
    int right = w.X + advance;
    // Adds up widths until the closing tag with the same pair number. If the link goes on to the
    // next line, the area reaches to the end of this one.
    for (int k = index + 1; k <= w.End && k < static_cast<int>(par->CharMetrics.size()); ++k) {
      TQZTextObj* close = par->ObjectAt(k);
      if (close != nullptr && close->PairNumber == object->PairNumber && (close->Mode & kQZObjModeClosing) != 0) break;
      right += par->CharMetrics[static_cast<std::size_t>(k)].Width;
    }
    const AnsiString text = own != nullptr ? own->GetSource() : object->Name;
    // The first record carries points: 200 units at 96 dpi become 150. The second repeats the area
    // in device units. A resolution below 1 is raised to 1 to avoid dividing by zero.
    const auto points = [](int v, int res) { return pw::MulDiv(v, 72, std::max(res, 1)); };
    WriteGdiCommentText(
        *dc, kMarkTextObjectRect,
        pw::Rect(points(w.X, w.XRes), points(Line.Y, w.YRes), points(right, w.XRes), points(Line.Bottom(), w.YRes)),
        text);
    WriteGdiCommentText(*dc, kMarkTextObjectText, pw::Rect(w.X, Line.Y, right, Line.Bottom()), text);
  } else if (object->ObjType == qzobjBookmark) {
    WriteGdiCommentText(*dc, gBookmarkMarkerPairs ? kMarkTextObjectOpen : kMarkTextObjectClose, rect, object->Name);
  }
}

// Draws whatever stands for an object character: a picture, a tag box, a field name, a dash, a
// text or a horizontal line. It moves the pen itself, so PaintCharacters must not add the width
// again.
void TQZLinePainter::PaintObject(fmt::TQZVirtPage* page, LineWork& w, TQZTextObj* object, int index) {
  TParagraph* par = w.Par;
  TQZCharMetric* metric = static_cast<std::size_t>(index) < par->CharMetrics.size()
                              ? &par->CharMetrics[static_cast<std::size_t>(index)]
                              : nullptr;
  int advance = metric != nullptr ? metric->Width : 0;
  // A position marked as an object but without one still takes up its recorded width.
  if (object == nullptr) {
    w.X += advance;
    return;
  }
  const bool selected = runs_.ShowSelection && w.Selected(index);
  // The page being painted decides the texts of page fields.
  fmt::TQZTextObjPaintParams params;
  params.XResolution = w.XRes;
  params.YResolution = w.YRes;
  // Without a page the record index from the paint state takes its place, and page numbers keep
  // their initial values.
  params.PageIndex = page != nullptr ? page->PageIndex : State.PageRecordIndex;
  if (page != nullptr) {
    params.PageNumber = page->DisplayedNumber;
    params.SectionPageNumber = page->SectionPageNumber;
  }
  params.UsePrintPageNumbers = (State.PaintModes & qzpUsePrintPageNumberFromEnviroment) != 0;
  if (params.UsePrintPageNumbers) {
    if (const doc::TScrivloBasicEnviroment* environment = doc::QZEnviroment()) {
      params.PrintPageNumber = environment->PrintedPageCount;
      params.CombinedPageCount = environment->CombinedPrintPageCount;
    }
  }
  int width = advance, height = Line.Height;
  TQZTextObj* shown = nullptr;
  bool handled = false;
  WideString text;
  engine_.GetTextObjectText(0, par, index, params.PageIndex, &params, width, height, shown, &canvas_, par->SectionID,
                            handled, text);
  auto* picture = dynamic_cast<doc::TQZTextObj*>(shown);
  if (picture != nullptr && picture->GetPositionMode() == 0) {
    // An inline picture stands on the base line; the page keeps it for hit tests.
    if (page != nullptr && (State.PaintModes & qzpNoImages) == 0) {
      // The page is searched first, so painting the same page again reuses the picture's entry
      // instead of adding another.
      fmt::TQZVirtPageImage* image = page->FindImage(picture);
      int slot = 0;
      if (image == nullptr) image = page->AddImage(picture, 0, w.X, w.Baseline - height, advance, height, slot);
      // PaintImage is a callback set by the page painter; without it the picture is registered but
      // not drawn.
      if (image != nullptr && PaintImage) PaintImage(page, *image);
    }
    if (selected) State.SelectionPainted = true;
    w.X += advance;
    return;
  }
  pw::TBrush& brush = canvas_.Brush();
  if (w.Paint.BackgroundSet && advance > 0) {
    brush.SetStyle(pw::TBrushStyle::bsSolid);
    brush.SetColor(w.Paint.BackgroundColor);
    canvas_.FillRect(pw::Rect(w.X, Line.Y, w.X + advance, Line.Bottom()));
  }
  if (object->ObjType == doc::qzobjTextObject && (object->Name == "PAGE" || object->Name == "PAINT_CALC") &&
      metric != nullptr) {
    // Page-dependent text: its width on this page becomes the advance.
    const int measured = runs_.TextWidth(text);
    const int change = measured - advance;
    advance = measured;
    // The new width is stored in the paragraph, so later passes see it. If a width of 8 was stored
    // and the text now measures 16, the change is 8 and the next character's XStep goes from 50 to
    // 58. Both values are held within 16 bits, as they are stored in that size.
    metric->Width = static_cast<std::uint16_t>(std::clamp(measured, 0, 0xFFFF));
    if (static_cast<std::size_t>(index) + 1 < par->CharMetrics.size()) {
      TQZCharMetric& next = par->CharMetrics[static_cast<std::size_t>(index) + 1];
      next.XStep = static_cast<std::uint16_t>(std::clamp(static_cast<int>(next.XStep) + change, 0, 0xFFFF));
    }
  }
  if (!w.Paint.Hidden) WriteObjectMarkers(page, w, object, index, advance);
  doc::TQZRTFDataCollection* document = engine_.GetDocument();
  const int lineTop = Line.Y, lineBottom = Line.Bottom();
  // Finds a box around the text from the height of "Ag", four fifths of it above the base line and
  // cut to the line. With a height of 20 and the base line at 100 it spans 84 to 104.
  const auto box = [&](int& top, int& bottom) {
    const pw::TSize ag = canvas_.TextExtent("Ag");
    top = std::max(w.Baseline - ag.cy * 4 / 5, lineTop);
    bottom = std::min(top + ag.cy, lineBottom);
  };
  if (object->ObjType == qzobjCode && document != nullptr &&
      (document->FormatOptionsEx2 & qzfCodeObjectAsXMLTags) != 0) {
    int top = 0, bottom = 0;
    box(top, bottom);
    const int c = (bottom - top) / 4;
    const int l = w.X, r = w.X + advance;
    brush.SetStyle(pw::TBrushStyle::bsSolid);
    brush.SetColor(selected ? RGBOf(engine_.GetSelectionColor()) : kCodeBox);
    // Two overlapping rectangles fill the box but spare its four corners, which the outline then
    // cuts off at a slant. Each corner is a quarter of the box height.
    canvas_.FillRect(pw::Rect(l + c, top, r - c, bottom));
    canvas_.FillRect(pw::Rect(l, top + c, r, bottom - c));
    SolidPen(canvas_, static_cast<pw::TColor>(kQZColorBtnShadow));
    canvas_.Polyline({{l + c, top},
                      {r - c, top},
                      {r, top + c},
                      {r, bottom - c},
                      {r - c, bottom},
                      {l + c, bottom},
                      {l, bottom - c},
                      {l, top + c},
                      {l + c, top}});
    // A red square in the upper left corner tells an opening tag from a closing one.
    if ((object->Mode & kQZObjModeOpening) != 0) {
      brush.SetColor(kMarkRed);
      canvas_.FillRect(pw::Rect(l, top, l + c, top + c));
    }
    AnsiString name = object->Name;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    brush.SetStyle(pw::TBrushStyle::bsClear);
    pw::DeviceContext* dc = canvas_.Handle();
    // The name is placed by its top; the base line alignment has to return for the text that
    // follows.
    const int align = dc != nullptr ? dc->SetTextAlign(pw::TA_LEFT | pw::TA_TOP) : 0;
    const pw::TSize size = canvas_.TextExtent(name);
    canvas_.TextOut(l + 2 * c, top + (bottom - top - size.cy) / 2, name);
    if (dc != nullptr) dc->SetTextAlign(align);
  } else if (object->ObjType == doc::qzobjMergeField && resolver_.ShowMergeFieldNames) {
    int top = 0, bottom = 0;
    box(top, bottom);
    const int corner = w.XRes / 30;
    brush.SetStyle(pw::TBrushStyle::bsSolid);
    brush.SetColor(selected ? RGBOf(engine_.GetSelectionColor()) : kCodeBox);
    canvas_.Pen().SetColor(static_cast<pw::TColor>(kQZColorBtnShadow));
    canvas_.RoundRect(w.X, top, w.X + advance, bottom, corner, corner);
    AnsiString name = object->Name;
    const int limit = engine_.LongestMergeFieldName;
    // A limit of 8 turns "CustomerName" into "Customer..."; a limit of 0 or less leaves names
    // whole.
    if (limit > 0 && static_cast<int>(name.size()) > limit)
      name = name.substr(0, static_cast<std::size_t>(limit)) + "...";
    brush.SetStyle(pw::TBrushStyle::bsClear);
    canvas_.TextOut(w.X + w.XRes / 50, w.Baseline, name);
  } else if (text.size() == 1 && (text[0] == 0x2013 || text[0] == 0x2014)) {
    // A lone dash is a line, so that it joins its neighbours at any size.
    const int dashWidth = canvas_.TextWidth(text[0] == 0x2013 ? "n" : "m");
    const int y = w.Baseline - canvas_.TextHeight("a") / 3;
    SolidPen(canvas_, canvas_.Font().Color());
    canvas_.MoveTo(w.X, y);
    canvas_.LineTo(w.X + dashWidth, y);
  } else if (static_cast<int>(text.size()) > kLongDisplayText) {
    brush.SetStyle(pw::TBrushStyle::bsClear);
    canvas_.ExtTextOutW(w.X, w.Baseline, 0, nullptr, text, {});
  } else if (!text.empty() && object->ObjType != qzobjHorizontalLine) {
    const int count = static_cast<int>(text.size());
    TQZPendingRun& run = runs_.Run;
    run = TQZPendingRun();
    pw::DeviceContext* dc = canvas_.Handle();
    std::vector<int> widths(static_cast<std::size_t>(count), 0);
    int sum = 0;
    for (int k = 0; k < count; ++k) {
      widths[static_cast<std::size_t>(k)] =
          dc != nullptr ? dc->GetTextExtentW(text.substr(static_cast<std::size_t>(k), 1)).cx : 0;
      sum += widths[static_cast<std::size_t>(k)];
    }
    // Spreads the difference between the advance and the measured sum over the characters. With 3
    // units to add to 2 characters, each gets 1 and the first one more. Negative differences work
    // alike, because division and remainder share the sign, so the widths add up to the advance
    // exactly.
    if (advance > 0) {
      const int diff = advance - sum;
      int extra = diff % count;
      for (int k = 0; k < count; ++k) {
        int& v = widths[static_cast<std::size_t>(k)];
        v += diff / count;
        if (extra > 0) {
          v += 1;
          --extra;
        } else if (extra < 0) {
          v -= 1;
          ++extra;
        }
      }
    }
    for (int k = 0; k < count; ++k) run.Add(text[static_cast<std::size_t>(k)], widths[static_cast<std::size_t>(k)]);
    run.Left = w.X;
    run.Right = std::max(w.X + advance, w.X + 1);
    run.RightLimit = Line.Right();
    run.BaselineY = w.Baseline;
    run.LineTop = Line.Y;
    run.LineHeight = Line.Height;
    run.Paint = w.Paint;
    run.Gray = State.Gray;
    // Inside the selection the whole field is selected.
    run.SelectionStart = selected ? -kUnbounded : kUnbounded;
    run.SelectionEnd = selected ? kUnbounded : kUnbounded;
    // No paragraph is passed, because the indexes count characters of the field's text and not of
    // the paragraph.
    runs_.FlushTextRun(nullptr, 0, count - 1);
  }
  if (object->ObjType == qzobjHorizontalLine) {
    std::int32_t indentL = 0, indentR = 0;
    if (object->OwnStyle != nullptr) {
      object->OwnStyle->GetAttr(attr::IndentLeft, indentL);
      object->OwnStyle->GetAttr(attr::IndentRight, indentR);
    }
    const int from = w.X + pw::MulDiv(indentL, w.XRes, 1440);
    // A width in twips is taken from the left indent on. Without one the line reaches to the right
    // edge less the right indent.
    const int to = object->Width > 0 ? from + pw::MulDiv(object->Width, w.XRes, 1440)
                                     : Line.Right() - pw::MulDiv(indentR, w.XRes, 1440);
    const int barHeight = pw::MulDiv(object->Height, w.YRes, 1440);
    SolidPen(canvas_, brush.Color());
    const int y = Line.Y + Line.Height / 2;
    canvas_.MoveTo(from, y);
    canvas_.LineTo(to, y);
    // Bars up to 10 units high are drawn as a single stroke; higher ones are filled below it.
    if (barHeight > 10) {
      brush.SetStyle(pw::TBrushStyle::bsSolid);
      canvas_.FillRect(pw::Rect(from, y, to, y + barHeight));
    }
  }
  if (selected) State.SelectionPainted = true;
  // Uses the advance as it stands now, which for page-dependent text is the newly measured width.
  w.X += advance;
}

// Paints the ground of a tab and its leader or arrow. The pen is not moved, so the caller has to
// add the advance.
void TQZLinePainter::PaintTab(LineWork& w, int index, int advance, bool selected) {
  TParagraph* par = w.Par;
  const int tabEnd = w.X + advance;
  // The pen's place on the line in twips, plus 10, so that the search for a stop begins slightly
  // beyond the pen.
  const int fromTW = pw::MulDiv(w.X - Line.X, 1440, w.XRes) + 10;
  int kind = 0, position = 0, fill = 0, colour = 0;
  const int stop = par->NextTabStop(fromTW, kUnbounded / 2, 720, kind, position);
  // Only a stop from the paragraph's own list has a leader and a colour. Otherwise fill stays 0
  // and no leader is drawn.
  if (stop >= 0 && stop < par->TabCount()) par->GetTab(stop, position, colour, fill, kind);
  pw::TBrush& brush = canvas_.Brush();
  const pw::TRect area = pw::Rect(w.X, Line.Y, tabEnd, Line.Bottom());
  if (selected) {
    brush.SetStyle(pw::TBrushStyle::bsSolid);
    brush.SetColor(RGBOf(engine_.GetSelectionColor()));
    canvas_.FillRect(area);
    State.SelectionPainted = true;
  } else if (brush.Style() != pw::TBrushStyle::bsClear) {
    canvas_.FillRect(area);
  }
  (void)index;
  if (advance <= 0) return;
  const pw::TColor fontColour = canvas_.Font().Color();
  // Colour 0 means the colour of the current font.
  const pw::TColor stopColour = colour != 0 ? RGBOf(engine_.GetPaletteColor(colour, fontColour)) : fontColour;
  // Draws an arrow up to the tab's end. At 96 dpi size is 4, so the shaft lies 4 units above the
  // base line and the head spreads 4 to each side.
  if (fill == 7) {
    const int size = std::max(w.YRes / 20, 1);
    const int y = w.Baseline - size;
    SolidPen(canvas_, stopColour);
    canvas_.MoveTo(w.X, y);
    canvas_.LineTo(tabEnd, y);
    canvas_.MoveTo(tabEnd - size, y - size);
    canvas_.LineTo(tabEnd, y);
    canvas_.LineTo(tabEnd - size, y + size);
    return;
  }
  char16_t c = 0;
  switch (fill) {
    case 1:
    case 2:
      c = u'.';
      break;
    case 3:
    case 5:
      c = u'-';
      break;
    case 4:
      c = u'_';
      break;
    case 6:
      c = u'=';
      break;
    default:
      return;
  }
  const int savedHeight = canvas_.Font().Height();
  if (fill == 5) {
    // These dashes use a font three tenths larger, -26 for a height of -20. The saved height is
    // put back below.
    canvas_.Font().SetHeight(savedHeight * 13 / 10);
    SetCanvasFont(canvas_, canvas_.Font().Name(), -1);
  }
  pw::DeviceContext* dc = canvas_.Handle();
  // The font has to be selected into the device first, or the width would be that of whichever
  // font was there.
  const int charWidth =
      dc != nullptr ? (dc->SelectFont(canvas_.Font().Data()), dc->GetTextExtentW(std::u16string(1, c)).cx) : 0;
  if (charWidth > 0) {
    // Whole-unit steps, so that the leader never runs past the tab's end.
    const std::size_t count = static_cast<std::size_t>(advance / charWidth);
    const std::u16string leader(count, c);
    const std::vector<int> steps(count, charWidth);
    const int width = static_cast<int>(count) * charWidth;
    const pw::TColor keep = canvas_.Font().Color();
    canvas_.Font().SetColor(stopColour);
    brush.SetStyle(pw::TBrushStyle::bsClear);
    // The raised leader is set flush with the tab's end, leaving its rest at the left; the others
    // start at the pen.
    if (fill == 2) {
      const int raise = canvas_.TextHeight("a") / 3;
      canvas_.ExtTextOutW(tabEnd - 1 - width, w.Baseline - raise, 0, nullptr, leader, steps);
    } else {
      canvas_.ExtTextOutW(w.X, w.Baseline, 0, nullptr, leader, steps);
    }
    canvas_.Font().SetColor(keep);
  }
  if (fill == 5) {
    canvas_.Font().SetHeight(savedHeight);
    SetCanvasFont(canvas_, canvas_.Font().Name(), -1);
  }
}

void TQZLinePainter::PaintLineEndHyphen(LineWork& w) {
  TParagraph* par = w.Par;
  // An empty line and the paragraph's last line get no hyphen.
  if (w.End < w.Start || w.End >= par->CharCount - 1) return;
  const bool point = (par->AttrWordAt(w.End) & kWordHyphenPoint) != 0;
  if (!point && (Line.Flags & fmt::kLineHyphenated) == 0) return;
  const int height = std::abs(canvas_.Font().Height());
  // An export receives a real character; elsewhere the hyphen is drawn as a stroke.
  if ((State.PaintModes & qzpInPaintForPDF) != 0) {
    canvas_.Brush().SetStyle(pw::TBrushStyle::bsClear);
    canvas_.ExtTextOutW(w.X, w.Baseline, 0, nullptr, u"-", {});
    return;
  }
  // A gap of about one screen pixel in device units: 600 dpi on a 96 dpi screen gives 6.
  const int u = std::max(w.YRes / std::max(QZGlobals().ScreenResolution, 1), 1);
  const int y = w.Baseline - height / 3;
  pw::TPen& pen = SolidPen(canvas_, canvas_.Font().Color(), std::max(height / 10, 1));
  canvas_.MoveTo(w.X + u, y);
  // Reaches half the font size from the pen: 1200 hundredths of a point at 96 dpi give 1200 * 96 /
  // 14400 = 8.
  canvas_.LineTo(w.X + pw::MulDiv(w.Paint.FontSize, w.XRes, 14400), y);
  pen.SetWidth(1);
}

void TQZLinePainter::PaintParagraphMark(LineWork& w) {
  if ((State.PaintModes & qzpShowSymbolsOptional) == 0 || Line.IsFrame()) return;
  TParagraph* par = w.Par;
  const std::uint32_t view = engine_.GetViewOptions();
  const bool softBreak = w.End >= w.Start && par->Text[static_cast<std::size_t>(w.End)] == kSoftBreak;
  // Marks stand on the paragraph's last line, or on a line ending with a soft break when those are
  // to be shown.
  if (!w.LastLine() && !(softBreak && (view & qzShowNL) != 0)) return;
  // In special areas marks appear just in the block that holds the cursor.
  if (State.InSpecialArea) {
    doc::TQZRTFDataCursor* cursor = engine_.HasDocument() ? engine_.GetCursor() : nullptr;
    if (cursor == nullptr || cursor->Block() != w.Block) return;
  }
  const bool inCell = par->IsCell() || par->ParentCell() != nullptr;
  const bool softMark = softBreak && (view & qzShowNL) != 0 && !w.LastLine();
  std::u16string mark;
  if (softMark)
    mark = u"\u00C3";
  else if (softBreak && (view & qzShowNL) != 0)
    mark = u"\u00C3";
  else if ((view & qzShowCR) != 0 && inCell)
    mark = u"\u00A4";
  else if ((view & qzShowFF) != 0 && par->NextParInDocument() != nullptr && par->NextParInDocument()->HasPageBreak())
    mark = u"\u00B6\u00AC";
  else if ((view & qzShowCR) != 0)
    mark = u"\u00B6";
  else if ((view & qzShowCRButNotInCells) != 0 && !inCell)
    mark = u"\u00B6";
  if (mark.empty()) return;
  pw::TBrush& brush = canvas_.Brush();
  // The mark sits behind the last character, so it is selected when the index equal to CharCount
  // lies in the selection.
  const bool endSelected = w.Selected(par->CharCount) && (State.PaintModes & qzpShowSelection) != 0;
  if (endSelected) {
    brush.SetStyle(pw::TBrushStyle::bsSolid);
    brush.SetColor(RGBOf(engine_.GetSelectionColor()));
  } else {
    brush.SetStyle(pw::TBrushStyle::bsClear);
  }
  // The mark takes the height of the font used last on the line, and the default height if that is
  // 0.
  int height = canvas_.Font().Height();
  if (height == 0) height = w.DefaultHeight;
  if (mark == u"\u00C3") {
    SetCanvasFont(canvas_, "Wingdings", 2);
    canvas_.Font().SetHeight(height * 2 / 3);
  } else {
    SetCanvasFont(canvas_, w.DefaultFont, 0);
    canvas_.Font().SetHeight(height);
  }
  canvas_.Font().SetStyle(pw::TFontStyles());
  if (State.Gray) canvas_.Font().SetColor(kGray);
  canvas_.ExtTextOutW(w.X, w.Baseline, endSelected ? pw::ETO_OPAQUE : 0u, nullptr, mark, {});
}

void TQZLinePainter::PaintEndOfDocument(fmt::TQZVirtPage* page, LineWork& w) {
  if ((engine_.GetViewOptions() & qzNoEndOfDocumentLine) == 0 || engine_.LayoutMode >= qzlayPageGap || State.Gray ||
      (State.PaintModes & qzpInPaintDesktop) == 0)
    return;
  doc::TQZRTFDataCursor* cursor = engine_.HasDocument() ? engine_.GetCursor() : nullptr;
  // The line appears just in the block that holds the cursor, below its last line.
  if (cursor == nullptr || cursor->Block() != w.Block || w.Block == nullptr || !w.LastLine()) return;
  if (w.Par->HasChildren()) return;
  // The paragraph and each of its ancestors must be the last among their siblings; otherwise more
  // text follows.
  for (const TParagraph* p = w.Par; p != nullptr; p = p->Parent)
    if (p->NextSibling != nullptr) return;
  const int left = page != nullptr ? pw::MulDiv(page->LeftTW, w.XRes, 1440) : Line.X;
  const int y = Line.Bottom() + 10;
  // The stroke is one inch long and a fortieth of an inch thick, which is 2 units at 96 dpi. The
  // width is set back to 1 afterwards, as the pen is shared.
  pw::TPen& pen = SolidPen(canvas_, pw::clBlack, std::max(w.XRes / 40, 1));
  canvas_.MoveTo(left, y);
  canvas_.LineTo(left + w.XRes, y);
  pen.SetWidth(1);
}

void TQZLinePainter::PaintRowIndicator(LineWork& w) {
  if ((State.PaintModes & qzpShowTableRowIndicator) == 0 || State.InSpecialArea || !w.Par->IsRow()) return;
  const int size = std::max(std::min(static_cast<int>(Line.Height), w.XRes / 8), 2);
  const int l = Line.X, b = Line.Bottom(), t = b - size, r = l + size;
  SolidPen(canvas_, pw::clBlack);
  canvas_.MoveTo(l, t);
  canvas_.LineTo(r, b);
  canvas_.MoveTo(r, t);
  canvas_.LineTo(l, b);
  canvas_.Brush().SetStyle(pw::TBrushStyle::bsClear);
  canvas_.Ellipse(l + size / 4, t + size / 4, r - size / 4, b - size / 4);
}

// Inverts finished pixels, so it has to follow the text. A second inversion of the same area
// undoes the first, which is why each selected character is inverted once, in a single pass.
void TQZLinePainter::PaintInversions(LineWork& w) {
  pw::DeviceContext* dc = canvas_.Handle();
  if (dc == nullptr) return;
  const pw::TRect lineRect = pw::Rect(Line.X, Line.Y, Line.Right(), Line.Bottom());
  const std::uint16_t viewEx = engine_.GetViewOptionsEx();
  doc::TQZRTFDataCursor* cursor = engine_.HasDocument() ? engine_.GetCursor() : nullptr;
  if ((viewEx & qzInvertActiveRow) != 0 && (State.PaintModes & qzpInPaintDesktop) != 0 && cursor != nullptr &&
      cursor->ActivePar != nullptr) {
    TParagraph* row = w.Par->IsRow() ? w.Par : w.Par->ParentRow();
    if (row != nullptr && cursor->ActivePar->ParentRow() == row) {
      TParagraph* cell = w.Par->ParentCell();
      std::int32_t prot = 0;
      const bool isProtected = cell != nullptr && cell->GetAttr(attr::ParProtected, prot) && prot != 0;
      // Protected cells are spared only when the option that exempts them is set.
      if ((viewEx & qzInvertActiveRowExceptForProtected) == 0 || !isProtected) dc->InvertRect(lineRect);
    }
  }
  if (!State.RightToLeft || (State.PaintModes & qzpShowSelection) == 0) return;
  if (w.WholeSelected) {
    dc->InvertRect(lineRect);
    State.SelectionPainted = true;
    return;
  }
  TParagraph* par = w.Par;
  const bool rtlPar = par->HasState(parstate::RightToLeft);
  int x = Line.X + Line.Reserved +
          (w.Start <= w.End && static_cast<std::size_t>(w.Start) < par->CharMetrics.size()
               ? par->CharMetrics[static_cast<std::size_t>(w.Start)].XStep
               : 0);
  for (int i = w.Start; i <= w.End && i < static_cast<int>(par->CharMetrics.size()); ++i) {
    const int advance = par->CharMetrics[static_cast<std::size_t>(i)].Width;
    if (w.Selected(i)) {
      int left = x;
      // In right-to-left paragraphs the recorded position decides, taken without its sign;
      // characters without one fall back to the running position x.
      if (rtlPar && i < static_cast<int>(par->CharX.size()) && par->CharX[static_cast<std::size_t>(i)] != kCharXUnset)
        left = std::abs(par->CharX[static_cast<std::size_t>(i)]);
      dc->InvertRect(pw::Rect(left, Line.Y, left + advance, Line.Bottom()));
      State.SelectionPainted = true;
    }
    // Added for unselected characters too, so x stays the left edge of the next character.
    x += advance;
  }
}

void TQZLinePainter::PaintNames(LineWork& w) {
  if (!w.FirstLine() || (Line.Flags & (0x04 | 0x10)) != 0) return;
  const std::uint32_t view = engine_.GetViewOptions();
  if ((view & (qzShowParCalcNames | qzShowParCalcCommands)) == 0) return;
  pw::DeviceContext* dc = canvas_.Handle();
  if (dc == nullptr) return;
  // The attributes hold a number under which the paragraph keeps the string; an empty string
  // counts as no label.
  const auto text = [&](int index, pw::WideString& out) {
    out = w.Par->GetString(index);
    return !out.empty();
  };
  SetCanvasFont(canvas_, "Tahoma", -1);
  // Five points: 96 * 5 / 72 gives 6 units at 96 dpi.
  canvas_.Font().SetHeight(-(w.YRes * 5 / 72));
  canvas_.Font().SetStyle(pw::TFontStyles());
  pw::TBrush& brush = canvas_.Brush();
  brush.SetStyle(pw::TBrushStyle::bsSolid);
  brush.SetColor(kNameYellow);
  const int x = Line.X + w.YRes / 15;
  const int align = dc->GetTextAlign();
  pw::WideString value;
  std::int32_t id = 0;
  if ((view & qzShowParCalcNames) != 0 && (w.Par->GetAttr(attr::PAR_NAME, id) ? text(id, value) : false)) {
    dc->SetTextAlign(pw::TA_LEFT | pw::TA_TOP);
    canvas_.Font().SetColor(kMarkRed);
    canvas_.ExtTextOutW(x, Line.Y, 0, nullptr, value, {});
  }
  if ((view & qzShowParCalcCommands) != 0 && (w.Par->GetAttr(attr::PAR_COMMAND, id) ? text(id, value) : false)) {
    // The name hangs from the line's top and the command stands on its bottom, so both can show on
    // one line. The old alignment is put back after them.
    dc->SetTextAlign(pw::TA_LEFT | pw::TA_BOTTOM);
    canvas_.Font().SetColor(kMarkBlue);
    canvas_.ExtTextOutW(x, Line.Bottom(), 0, nullptr, value, {});
  }
  dc->SetTextAlign(align);
  brush.SetStyle(pw::TBrushStyle::bsClear);
}

// The page painter's entry: its state of the call goes in, the counters come back.
void TQZPagePainter::PaintPageLine(fmt::TQZVirtPage* page, int lineIndex, int xOffset, int yOffset) {
  // A new painter serves each line, so whatever must last from line to line is kept in the page
  // painter or the engine and copied both ways here.
  TQZLinePainter painter(Engine, Canvas);
  TQZLinePaintState& state = painter.State;
  state.PaintModes = Modes;
  state.Gray = Gray;
  state.RightToLeft = RightToLeft;
  state.VisibleTop = VisibleTop;
  state.VisibleHeight = VisibleHeight;
  state.PageFlags = PageFlags;
  state.MisspellKinds = MisspellKinds;
  state.InSpecialArea = InSpecialArea;
  state.PageRecordIndex = PageIndex;
  state.ParColorOverride = ParColorOverride;
  state.TextColorOverride = TextColorOverride;
  state.PostPassRequested = PostPassRequested;
  state.LetterSpacingOpen = LetterSpacingOpen;
  painter.PaintImage = [this](fmt::TQZVirtPage* on, fmt::TQZVirtPageImage& image) { PaintObject(image, 0, 0, on); };
  // The counters start from the engine's values because the line painter adds to them instead of
  // starting at zero.
  state.AllLinesFitted = Engine.AllLinesFitted;
  state.LowestPainted = Engine.LowestPaintedPos;
  state.PaintedHeight = Engine.PaintedHeight;
  painter.Line = CurrentLine;
  painter.PaintPageLine(page, lineIndex, xOffset, yOffset);
  // Also reached when painting the line broke off with a standard exception, since the painter
  // catches it; a line already counted stays counted.
  Engine.AllLinesFitted = state.AllLinesFitted;
  LetterSpacingOpen = state.LetterSpacingOpen;
  Engine.LowestPaintedPos = state.LowestPainted;
  Engine.PaintedHeight = state.PaintedHeight;
}

}  // namespace qz::paint
