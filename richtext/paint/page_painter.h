// The page painter: one formatted page onto any canvas (the desktop's buffer, a printer page, a
// metafile, a preview bitmap). A TQZPagePainter lives for one PaintPage call and carries that
// call's state, which the nested painters (lines, positioned objects, header and footer areas)
// read and change: the mapping in force, the paint modes, the grey and misspelling decisions,
// the current line record and the overrides of the paragraph paint event.
//
// Order on a page: background, outline, margins, watermark, extern page, mapping, gap
// decoration, background image, grids, label outlines; then layer 1 (areas, objects), the three
// line passes, layer 0 (areas, objects); last the page frame. The paint lock and the engine's
// paint nesting are held from the first step to the last, also when a step raises.
#ifndef RICHTEXT_PAINT_PAGE_PAINTER_H
#define RICHTEXT_PAINT_PAGE_PAINTER_H

#include <cstdint>
#include <string>

#include "platform/core/colors.h"
#include "platform/gfx/geometry.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/paint/page_paint_types.h"
#include "richtext/paint/paint_engine.h"

namespace pw {
class TCanvas;
class DeviceContext;
}  // namespace pw
namespace qz {
class TParagraph;
class TQZRTFDataBlock;
}  // namespace qz
namespace qz::doc {
class TQZTextObj;
}

namespace qz::paint {

// Page flags of PaintPage (bit n is 1 << n; the low byte is the desktop record's Flags).
constexpr std::uint16_t kPageSideMarginsHidden = 1u << 1;
constexpr std::uint16_t kPageTopMarginHidden = 1u << 2;
constexpr std::uint16_t kPageCutAtTextEnd = 1u << 3;
constexpr std::uint16_t kPageFit = 1u << 4;
constexpr std::uint16_t kPageOnlyWholeLines = 1u << 5;
constexpr std::uint16_t kPageKeepMapping = 1u << 6;
constexpr std::uint16_t kPageWorldTransform = 1u << 8;
constexpr std::uint16_t kPageTurn180 = 1u << 9;
constexpr std::uint16_t kPagePlainScaling = 1u << 10;

// Sides of the page frame of a section (its PageFrame byte).
constexpr std::uint8_t kPageFrameLeft = 1u << 0;
constexpr std::uint8_t kPageFrameTop = 1u << 1;
constexpr std::uint8_t kPageFrameRight = 1u << 2;
constexpr std::uint8_t kPageFrameBottom = 1u << 3;
constexpr std::uint8_t kPageFrameAllSides = 0x0F;

// Bits of the draw callback's mode byte.
constexpr std::uint8_t kParDrawWantsPostPass = 1u << 0;
constexpr std::uint8_t kParDrawEndsPage = 1u << 1;

class TQZPagePainter {
 public:
  TQZPagePainter(TQZRTFEnginePaint& engine, pw::TCanvas& canvas);
  TQZPagePainter(const TQZPagePainter&) = delete;
  TQZPagePainter& operator=(const TQZPagePainter&) = delete;

  // The whole page (see TQZRTFEnginePaint::PaintPage for the arguments).
  void PaintPage(int pageIndex, int x, int y, int w, int h, TQZPaintModes modes, int xRes, int yRes,
                 int visibleTop, int visibleHeight, std::uint16_t pageFlags, fmt::TQZVirtPage* page);

  // Paints CurrentLine, a copy of line record lineIndex of `page` already moved by (xOffset,
  // yOffset): the place of a header or footer area, or the offsets of a kept mapping.
  void PaintPageLine(fmt::TQZVirtPage* page, int lineIndex, int xOffset, int yOffset);
  // Positioned objects of one layer (1 behind the text, 0 in front).
  void PaintPageObjects(int xOffset, int yOffset, fmt::TQZVirtPage* page, int layer);
  // One sizing grip: inverted square; recorded for hit testing unless inactive.
  void PaintSizeGrip(pw::TCanvas& canvas, int x, int y, bool inactive, int grip);
  // Header and footer areas of one layer (1 before the body, 0 after it).
  void PaintSpecialTextAreas(fmt::TQZVirtPage* page, int layer);

  // Resets ParColorOverride, TextColorOverride, AnyObject and IgnoreOutput, then fires the
  // paragraph paint event for the current line.
  void FireInternPaintPar(TQZInternPaintParEventStage stage, fmt::TQZVirtPage* page);

  // ---- state of the call, read by the nested painters
  TQZRTFEnginePaint& Engine;
  pw::TCanvas& Canvas;
  TQZPaintModes Modes = 0;
  int PageIndex = -1;                  // the page record index
  DesktopPageRec* Record = nullptr;
  bool RightToLeft = false;            // selection inverted after painting instead of coloured
  fmt::TQZVirtPageLineInfo CurrentLine;
  pw::TColor ParColorOverride = kQZNoColor;
  pw::TColor TextColorOverride = kQZNoColor;
  doc::TQZTextObj* AnyObject = nullptr;
  bool IgnoreOutput = false;
  long double Zoom = 1.0L;
  int XRes = 0, YRes = 0;              // device resolutions in force
  int LayoutXRes = 0, LayoutYRes = 0;  // of the document's layout
  int LogPixelsX = 96, LogPixelsY = 96;
  int UnitsPerPixel = 1;               // layout Y resolution div screen resolution
  int VisibleTop = -1, VisibleHeight = -1;
  std::uint16_t PageFlags = 0;
  int XOffset = 0, YOffset = 0;        // added to every coordinate when the mapping is kept
  doc::TQZTextObj* SelectedObject = nullptr;
  std::uint16_t MisspellKinds = 0;     // block kinds (one bit per kind) whose marks show
  bool Gray = false;                   // body text painted grey
  bool BodyPage = false;
  bool InSpecialArea = false;          // a header or footer area is being painted
  fmt::TQZVirtPage* SubPage = nullptr; // the area's page while an area is painted
  TParagraph* OpenStructurePar = nullptr;
  bool LetterSpacingOpen = false;      // the last painted line had letter spacing
  bool PostPassRequested = false;      // the draw callback asked for the third pass
  bool BorderPassNeeded = false;
  bool PageEnded = false;              // the draw callback ended the page

 private:
  bool SaveDC();
  void RestoreDC();
  void SetupMapping(fmt::TQZVirtPage* page, int x, int y, int w, int h, int& hOffset, int& vOffset);
  void PaintWatermark(int x, int y, int w, int h);
  void PaintGapDecoration(fmt::TQZVirtPage* page);
  void PaintGrids(fmt::TQZVirtPage* page);
  void PaintLabelOutlines(fmt::TQZVirtPage* page);
  void PaintLines(fmt::TQZVirtPage* page);
  void PaintPageFrame(fmt::TQZVirtPage* page);
  bool CallParDraw(std::uint8_t mode, fmt::TQZVirtPage* page);
  void CustomLinePaint(fmt::TQZVirtPage* page, bool after, int xOffset, int yOffset);
  void CloseStructurePar();
  void PlaceCurrentLine();
  void PaintObject(fmt::TQZVirtPageImage& image, int xOffset, int yOffset, fmt::TQZVirtPage* page);
  void PaintGrips(const pw::TRect& r, doc::TQZTextObj* obj, bool inactive);
  int GripSize() const;  // layout units

  int savedDC_ = 0;                    // SaveDC's answer; 0 when the mapping was kept by hand
  bool savedByHand_ = false;
  DCStateRecord handState_;
  bool firstGrip_ = true;
};

}  // namespace qz::paint

#endif  // RICHTEXT_PAINT_PAGE_PAINTER_H
