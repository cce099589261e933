// What a page paint shares with its callers: the paint modes (one bit per mode, in the modes'
// order), the events the engine fires while it paints a page, the kinds of the positioned-object
// paint and the grips it records for hit testing.
#ifndef RICHTEXT_PAINT_PAGE_PAINT_TYPES_H
#define RICHTEXT_PAINT_PAGE_PAINT_TYPES_H

#include <cstdint>
#include <functional>

#include "platform/core/colors.h"
#include "platform/core/ansi_string.h"
#include "platform/gfx/geometry.h"
#include "richtext/document/block_kinds.h"
#include "richtext/paint/par_draw.h"

namespace pw {
class TCanvas;
class TObject;
}  // namespace pw
namespace qz {
class TParagraph;
class TQZRTFDataBlock;
}  // namespace qz
namespace qz::doc {
class TQZTextObj;
}
namespace qz::fmt {
class TQZVirtPage;
struct TQZVirtPageLineInfo;
}  // namespace qz::fmt

namespace qz::paint {

// Headers and footers, the blocks the caret may hop between on a page.
inline bool IsHeaderOrFooterKind(int kind) { return kind == doc::qzIsHeader || kind == doc::qzIsFooter; }

class TQZRTFEnginePaint;

// The modes par_draw.h and text_run.h do not declare yet.
constexpr TQZPaintModes qzpPaintHGrid = 1u << 0;
constexpr TQZPaintModes qzpPaintVGrid = 1u << 1;
constexpr TQZPaintModes qzpNoImages = 1u << 2;
constexpr TQZPaintModes qzpNoParShading = 1u << 4;
constexpr TQZPaintModes qzpUsePrintPageNumberFromEnviroment = 1u << 7;
constexpr TQZPaintModes qzpWhiteIsTransparent = 1u << 8;
constexpr TQZPaintModes qzpGrayHeaderFooter = 1u << 9;
constexpr TQZPaintModes qzpGrayAll = 1u << 10;
constexpr TQZPaintModes qzpNoHeaderFooter = 1u << 11;
constexpr TQZPaintModes qzpNoWatermarks = 1u << 12;
constexpr TQZPaintModes qzpShowSelection = 1u << 13;
constexpr TQZPaintModes qzpShowTableRowIndicator = 1u << 15;
constexpr TQZPaintModes qzpShowHotStyles = 1u << 16;
constexpr TQZPaintModes qzpTextAsBlocks = 1u << 17;
constexpr TQZPaintModes qzpShowMargins = 1u << 18;
constexpr TQZPaintModes qzpPrintPageFrame = 1u << 19;
constexpr TQZPaintModes qzpShowSpecialTextAreas = 1u << 20;
constexpr TQZPaintModes qzpNoPageBackground = 1u << 21;
constexpr TQZPaintModes qzpNoPageScaling = 1u << 22;
constexpr TQZPaintModes qzpShowFocusOptional = 1u << 23;
constexpr TQZPaintModes qzpInUseSaveDC = 1u << 28;
constexpr TQZPaintModes qzpPaintAllParBackground = 1u << 29;
constexpr TQZPaintModes qzpMetafilesAsBitmaps = 1u << 31;

// View options and edit options the page, object and area painters read (bit = ordinal).
constexpr std::uint32_t qzHideSelectionNonFocussed = 1u << 14;  // view options
constexpr std::uint32_t qzDisableMisspellMarkers = 1u << 17;    // view options
constexpr std::uint32_t qzDontDrawObjectAnchors = 1u << 29;     // view options
constexpr std::uint16_t qzAlwaysDrawImageAnchors = 1u << 0;     // view options ex
constexpr std::uint16_t qzAlwaysDrawTextboxAnchors = 1u << 1;   // view options ex
constexpr std::uint32_t qzWriteRightToLeft = 1u << 26;           // format options
constexpr std::uint32_t qzObjectResizingWidth = 1u << 7;        // edit options
constexpr std::uint32_t qzObjectResizingHeight = 1u << 8;       // edit options
constexpr std::uint32_t qzObjectResizingKeepRatio = 1u << 9;    // edit options
constexpr std::uint32_t qzObjectSelecting = 1u << 10;           // edit options

enum TQZInternPaintParEventStage : std::uint8_t {
  qzBeforeLineText, qzBeforeLineBorders, qzAfterLineText, qzAfterLineBorders,
};

// TQZTextObjectPaintResult and TQZTextObjectPaintModes, one bit per value.
using TQZTextObjectPaintResult = std::uint8_t;
constexpr TQZTextObjectPaintResult qzObjPaintContents = 1u << 0;
constexpr TQZTextObjectPaintResult qzObjPaintFrame = 1u << 1;
constexpr TQZTextObjectPaintResult qzobjPaintSelection = 1u << 2;
constexpr TQZTextObjectPaintResult qzobjSizerRectsAreInactive = 1u << 3;
constexpr TQZTextObjectPaintResult qzobjPaintRedCross = 1u << 4;
using doc::TQZTextObjectPaintModes;  // the objects read them too
using doc::qzPaintObjInEditor;
using doc::qzPaintObjInInactiveLayer;
using doc::qzPaintObjDestIsPDF;
using doc::qzPaintObjMetaAsBitmap;
using doc::qzInMakeGraphic;

// What the object paint event gets of the page paint beyond its own arguments.
struct TQZPaintExtraParams {
  TQZPaintModes PaintModes = 0;
  long double Zoom = 1.0L;
  int PageIndex = -1;
};

using TQZOnPaintWatermarkEvent = std::function<void(
    pw::TObject* sender, TQZRTFEnginePaint* engine, pw::TCanvas& canvas, const pw::TRect& pageRect,
    int paintPageNr, int rtfPageNr, pw::TObject* waterMarkRef, int xRes, int yRes, long double currentZoom,
    TQZPaintModes paintMode)>;
using TQZOnPaintExternPageEvent = std::function<void(
    pw::TObject* sender, TQZRTFEnginePaint* engine, pw::TCanvas& canvas, int xoff, int yoff, const pw::TRect& r,
    int paintPageNr, pw::TObject* externPageRef, int destXRes, int destYRes)>;
using TQZOnGetPageGapText = std::function<pw::WideString(TQZRTFEnginePaint* sender, int pageNumber)>;
using TQZInternPaintParEvent = std::function<void(
    pw::TObject* sender, TQZInternPaintParEventStage stage, TQZRTFEnginePaint* editor,
    fmt::TQZVirtPageLineInfo& lineData, fmt::TQZVirtPage* thisRTFPage, TParagraph* par, int lineNr,
    pw::TCanvas& canvas, pw::TColor& parColorOverride, pw::TColor& textColorOverride,
    doc::TQZTextObj*& anyObject, bool& ignoreOutput)>;
using TQZTextObjectPaintEvent = std::function<void(
    TQZRTFEnginePaint* sender, doc::TQZTextObj* pobj, pw::TCanvas& toCanvas, int xRes, int yRes, int x, int y,
    int w, int h, int base, fmt::TQZVirtPage* pageRef, TQZTextObjectPaintModes modes,
    const TQZPaintExtraParams& canvasExtraAttr, TQZTextObjectPaintResult& continueMode)>;
using TQZInternBeforePaintLayerEvent = std::function<void(
    pw::TObject* sender, TQZRTFEnginePaint* editor, qz::TQZRTFDataBlock* rtfData, pw::TCanvas& canvas,
    const pw::TRect& r, bool inEditor, bool isEditing)>;

// Grips of the selected object: 1 top-left, 2 top-middle, 3 top-right, 4 right-middle,
// 5 bottom-right, 6 bottom-middle, 7 bottom-left, 8 left-middle (index 0 unused).
struct TQZGripRects {
  int Page = -1;  // the page record they were painted on; -1 none yet
  pw::TRect Rects[9];
};

}  // namespace qz::paint

#endif  // RICHTEXT_PAINT_PAGE_PAINT_TYPES_H
