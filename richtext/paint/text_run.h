// The drawing steps the line and page painters share: a pending run of characters of one
// look is flushed in one text call (selection cells first, then the text with its effect),
// its underline, strike-out and misspelling marks follow, and the borders, band markers and
// structure tags of the current line are drawn here. Every flush empties the run; every
// decoration routine clears its pending mark.
#ifndef RICHTEXT_PAINT_TEXT_RUN_H
#define RICHTEXT_PAINT_TEXT_RUN_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/colors.h"
#include "platform/gfx/geometry.h"
#include "richtext/paint/char_paint_attr.h"
#include "richtext/paint/run_decorations.h"

namespace pw {
class TCanvas;
}
namespace qz {
class TParagraph;
}
namespace qz::fmt {
class TQZVirtPage;
struct TQZVirtPageLineInfo;
}  // namespace qz::fmt

namespace qz::paint {

class TQZRTFEnginePaint;

// Paint modes read here beyond those of the paragraph draw callback.
constexpr TQZPaintModes qzpNoTextAtAll = 1u << 3;
constexpr TQZPaintModes qzpAllFontsAreBlack = 1u << 6;
constexpr TQZPaintModes qzpShowSymbolsOptional = 1u << 24;

// View options read here.
constexpr std::uint32_t qzShowSPC = 1u << 6;
constexpr std::uint32_t qzShowHardSPC = 1u << 7;

// Report band kinds (paragraph kinds 11..14) and the group band's collapsed state bit.
constexpr int kBandGroupCollapsed = 17;

struct TQZPendingRun {
  // The paragraph and the character range travel with FlushTextRun.
  std::u16string Chars;
  std::vector<int> Advances;   // one per character
  int BaselineY = 0;
  int Left = 0, Right = 0;     // of the run
  int RightLimit = 0;          // of the line
  int LineTop = 0, LineHeight = 0;
  TQZCharPaintRecord Paint;    // of the first character
  int SelectionStart = 0, SelectionEnd = 0;  // selected: start <= index < end
  bool Placement = false;      // placed by its measured extent; positions recorded
  bool OutlinePath = false;    // the text is stroked as an outline
  int PathPenWidth = 1;
  pw::TColor PathPenColor = pw::clBlack;
  bool Gray = false;           // headers and footers painted gray
  bool Printing = false;

  int Count() const { return static_cast<int>(Chars.size()); }
  void Add(char16_t ch, int advance) {
    Chars.push_back(ch);
    Advances.push_back(advance);
  }
};

// Draws report bands that paint themselves (a band designer's own look).
class TQZBandPainter {
 public:
  virtual ~TQZBandPainter() = default;
  virtual bool PaintsItself() const = 0;
  // mode: 1 with the engine's band mode, 2 for a collapsed group band, else 0.
  virtual void PaintBand(pw::TCanvas& canvas, TParagraph* band, const pw::TRect& rect, int mode) = 0;
};

class TQZRunPainter {
 public:
  TQZRunPainter(TQZRTFEnginePaint& engine, pw::TCanvas& canvas);
  TQZRunPainter(const TQZRunPainter&) = delete;
  TQZRunPainter& operator=(const TQZRunPainter&) = delete;

  // ---- state the line and page painters keep here
  TQZPaintModes PaintModes = 0;
  bool ShowSelection = false;        // the line painter shows the selection
  bool SymbolsOff = false;           // the line painter switched visible symbols off
  bool TransparentPrinting = false;  // coloured text on printers drawn without its cell
  int SelectionRightMargin = 0;      // where a selection that runs on past the paragraph ends
  TParagraph* CurrentPar = nullptr;  // of the structure line being painted
  int CurrentLine = -1;              // its line index in the paragraph
  fmt::TQZVirtPageLineInfo* CurrentLineRec = nullptr;
  bool NoBorderJoin = false;         // the line painter forbids joining cell borders
  int ContinuationLine = -1;         // page line from which rows continue on the next page
  std::int32_t StructureSerial = 0;  // of this export paint; 0 outside one
  bool IndentMark = false;           // the line painter shows the band indentation mark
  std::int32_t BandIndentTW = 0;
  bool BandMode = false;
  TQZBandPainter* BandPainter = nullptr;  // not owned

  TQZPendingRun Run;
  TQZPendingUnderline Underline;
  TQZPendingStrikeOut StrikeOut;
  TQZPendingMisspelling Misspelling;

  // ---- runs
  // Draws the pending run (index..lastIndex of the paragraph) and empties it.
  void FlushTextRun(TParagraph* par, int index, int lastIndex);
  // With all fonts black any colour but white paints black.
  void SetRunFontColor(pw::TColor colour);
  void FillRunRect(const pw::TRect& rect);
  int TextWidth(std::u16string_view text);
  // Takes the advances of the blanks ending the current line off a width.
  void SubtractTrailingBlanks(int& width);

  // ---- decorations (export paints frame the underline with layout markers)
  void DrawUnderline();
  void DrawStrikeOut();
  void DrawMisspellWave(pw::TColor colour);

  // ---- borders, bands and tags of the current line
  void PaintLineParBorders(fmt::TQZVirtPage* page, int lineNumber);
  void DrawGridLine(int x1, int y1, int x2, int y2);
  void PaintBandMarker(fmt::TQZVirtPage* page);
  void WriteTableStructureTags(TParagraph* par);

 private:
  void DrawRunText(int x, int baseline, unsigned options, const pw::TRect& clip, pw::TColor fontColour);

  TQZRTFEnginePaint& engine_;
  pw::TCanvas& canvas_;
};

}  // namespace qz::paint

#endif  // RICHTEXT_PAINT_TEXT_RUN_H
