// Paints one formatted line of a page: the line's background, shading and selection fill, its
// section and outline markers and borders, the list number, then the characters run by run
// with their colours, selection, underline, strike-out and misspelling marks, the text objects
// and fields, the tab fills and the hyphen at the line end, and last the paragraph marks, the
// end-of-document line, the row indicator, inverted rows and the paragraph names.
//
// The page painter hands its state of the call (paint modes, visible range, grey flag,
// overrides, counters) over in TQZLinePaintState and takes the counters back; the header and
// footer painter does the same with the line record already moved to its area.
#ifndef RICHTEXT_PAINT_LINE_PAINTER_H
#define RICHTEXT_PAINT_LINE_PAINTER_H

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "platform/core/colors.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/paint/char_paint_attr.h"
#include "richtext/paint/page_paint_types.h"
#include "richtext/paint/text_run.h"

namespace pw {
class TCanvas;
}
namespace qz {
class TParagraph;
class TQZTextObj;
}  // namespace qz

namespace qz::paint {

class TQZRTFEnginePaint;

// View options (bit = ordinal).
constexpr std::uint32_t qzShowCR = 1u << 2;
constexpr std::uint32_t qzShowCRButNotInCells = 1u << 3;
constexpr std::uint32_t qzShowFF = 1u << 4;
constexpr std::uint32_t qzShowNL = 1u << 5;
constexpr std::uint32_t qzShowParCalcNames = 1u << 9;
constexpr std::uint32_t qzShowParCalcCommands = 1u << 10;
constexpr std::uint32_t qzNoEndOfDocumentLine = 1u << 12;
constexpr std::uint32_t qzDontDrawSectionMarker = 1u << 26;
// View options ex.
constexpr std::uint16_t qzInvertActiveRow = 1u << 7;
constexpr std::uint16_t qzInvertActiveRowExceptForProtected = 1u << 8;
constexpr std::uint16_t qzShowCurrentCellAsSelected = 1u << 9;
constexpr std::uint16_t qzShowCurrentRowAsSelected = 1u << 10;
constexpr std::uint16_t qzShowCurrentTableAsSelected = 1u << 11;

// A character's attribute word: the character is a hyphenation point.
constexpr std::uint32_t kWordHyphenPoint = 1u << 24;
// The engine notification of a paragraph that still awaits its word wrap.
constexpr int kNotifyParNeedsWrap = 1022;
// Paragraph state: the paragraph is prepared by its handlers before every paint.
constexpr int kStatePrepareForPaint = 33;

// Asked first for a text object painted onto a metafile for export: (canvas, page, object,
// handled, 1, position, paragraph, document, rectangle, 0). When it sets handled, the object's
// default markers are not written.
using TQZMetafileObjectProc = void (*)(pw::TCanvas& canvas, fmt::TQZVirtPage* page, TQZTextObj* object, bool& handled,
                                       int kind, int position, TParagraph* par, doc::TQZRTFDataCollection* document,
                                       const pw::TRect& rect, int reserved);
TQZMetafileObjectProc MetafileObjectProc();
void SetMetafileObjectProc(TQZMetafileObjectProc proc);
// Bookmarks are written with the open/close marker pair instead of the single one.
bool& BookmarkMarkerPairs();

// What the lines of one page call share.
struct TQZLinePaintState {
  TQZPaintModes PaintModes = 0;
  bool Gray = false;                        // the body text is greyed
  bool RightToLeft = false;                 // selections are inverted after painting
  int VisibleTop = -1, VisibleHeight = -1;  // layout units; -1 paints every line
  std::uint16_t PageFlags = 0;              // of the page painter; only whole lines with kPageOnlyWholeLines
  std::uint32_t MisspellKinds = 0;          // bit k: block kind k shows misspelling marks
  bool InSpecialArea = false;               // a header or footer area is painted
  bool SuppressRemeasure = false;
  int PageRecordIndex = 0;
  std::uint32_t ParColorOverride = 0x1FFFFFFF;  // of OnInternPaintPar; 0x1FFFFFFF none
  std::uint32_t TextColorOverride = 0x1FFFFFFF;
  bool PostPassRequested = false;  // the draw callback paints backgrounds afterwards
  bool LetterSpacingOpen = false;  // the last painted line was letter-spaced
  // Counters the painter updates.
  bool AllLinesFitted = true;
  int LowestPainted = 0;  // the bottom of the lowest painted line
  int PaintedHeight = 0;  // summed heights of the painted lines
  bool SelectionPainted = false;
};

class TQZLinePainter {
 public:
  TQZLinePainter(TQZRTFEnginePaint& engine, pw::TCanvas& canvas);
  TQZLinePainter(const TQZLinePainter&) = delete;
  TQZLinePainter& operator=(const TQZLinePainter&) = delete;

  TQZLinePaintState State;
  fmt::TQZVirtPageLineInfo Line;  // the current line record (already moved by the offsets)
  // Paints an inline picture registered on the page (the object painter of the page painter).
  std::function<void(fmt::TQZVirtPage* page, fmt::TQZVirtPageImage& image)> PaintImage;
  TQZRunPainter& Runs() { return runs_; }
  TQZCharPaintResolver& Resolver() { return resolver_; }

  // Paints the current line record; exceptions inside are dropped with the brush restored.
  void PaintPageLine(fmt::TQZVirtPage* page, int lineIndex, int xOffset, int yOffset);

 private:
  struct LineWork;

  void PaintLine(fmt::TQZVirtPage* page, int lineIndex, LineWork& w);
  bool VisibleAndCounted();
  void Remeasure(fmt::TQZVirtPage* page, TParagraph* par);
  void PaintBackground(LineWork& w);
  void PaintBackgroundPicture(LineWork& w);
  void PaintSectionMarker(fmt::TQZVirtPage* page, LineWork& w);
  void PaintOutlineMarker(LineWork& w);
  void PaintNumbering(LineWork& w);
  void PaintCharacters(fmt::TQZVirtPage* page, LineWork& w);
  void PaintObject(fmt::TQZVirtPage* page, LineWork& w, TQZTextObj* object, int index);
  void WriteObjectMarkers(fmt::TQZVirtPage* page, LineWork& w, TQZTextObj* object, int index, int advance);
  void PaintTab(LineWork& w, int index, int advance, bool selected);
  void PaintLineEndHyphen(LineWork& w);
  void PaintParagraphMark(LineWork& w);
  void PaintEndOfDocument(fmt::TQZVirtPage* page, LineWork& w);
  void PaintRowIndicator(LineWork& w);
  void PaintInversions(LineWork& w);
  void PaintNames(LineWork& w);

  // Draws the open underline and strike-out segments that end at x, before character index.
  void CloseSegments(LineWork& w, int x, int index, bool underline, bool strike);
  void SelectFontFor(LineWork& w, int index, bool hot);
  // Ends the underline, strike-out and misspelling segments whose look changes at character i and
  // starts those that begin there.
  void UpdateSegments(LineWork& w, int i, char16_t ch, int& misspellKind, pw::TColor& underlineColour);

  TQZRTFEnginePaint& engine_;
  pw::TCanvas& canvas_;
  TQZRunPainter runs_;
  TQZCharPaintResolver resolver_;
};

}  // namespace qz::paint

#endif  // RICHTEXT_PAINT_LINE_PAINTER_H
