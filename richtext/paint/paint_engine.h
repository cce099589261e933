// TQZRTFEnginePaint: the engine the editor control creates and drives. On the engine base it
// adds what needs a device: the view settings of the page desktop, measuring state, the desktop
// page records, the process-wide paint lock and the device-context state helpers. Measuring,
// page arrangement, painting, caret movement and typing build on this object.
//
// The paint lock serialises measuring and painting of every engine of the process (they share
// device contexts, font caches of shared documents and the shared double buffer). It is
// re-entrant for the owning thread; every taker leaves it on every path.
#ifndef RICHTEXT_PAINT_PAINT_ENGINE_H
#define RICHTEXT_PAINT_PAINT_ENGINE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/geometry.h"
#include "richtext/formatting/engine_base.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/paint/page_paint_types.h"
#include "richtext/paint/word_check.h"

namespace pw {
class DeviceContext;
class TCanvas;
class TBitmap;
}  // namespace pw
namespace qz::doc {
struct TQZMeasurePageParam;
}
namespace qz::fmt {
class TQZVirtPage;
}

namespace qz::paint {

using fmt::TQZRTFEngineBasis;

enum TQZAutoZoom : std::uint8_t {
  qzAutoZoomOff, qzAutoZoomWidth, qzAutoZoomFullPage, qzAutoZoomAdjustColumnCount,
  qzAutoZoomAsManyAsPossibleInRow,
};
enum TQZLayoutMode : std::uint8_t {
  qzlayNormal, qzWordWrapView, qzlayShowManualPageBreaks, qzlayPageGap, qzlayExtendedPageGap,
  qzlayShrunkenLayout, qzlayLayout, qzlayFullLayout, qzDualPageView, qzThumbNailView,
};
enum TQZHideTableBordersMode : std::uint8_t { qzDontHide, qzHideOnScreen, qzHideOnPrinter, qzHideAlways };

// Hit flags of HitTest beside the table-border codes of the page and the grip codes.
constexpr std::uint16_t kHitLeftOfText = 0x0200;
constexpr std::uint16_t kHitRightOfLine = 0x0400;
constexpr std::uint16_t kHitInexact = 0x1000;
constexpr std::uint16_t kHitStructure = 0x2000;

// Option bits the desktop arrangement reads (their positions are the options' ordinals).
constexpr std::uint32_t qzShowPageNRinGap = 1u << 18;   // view options
constexpr std::uint32_t qzCenterPaintPages = 1u << 23;  // view options
constexpr std::uint16_t qzAutoThumbnailMode = 1u << 2;  // view options ex
constexpr std::uint32_t qzNoHorzScrolling = 1u << 24;   // edit options
constexpr std::uint32_t qzNoVertScrolling = 1u << 25;   // edit options
constexpr std::uint8_t qzemLimitTextWidth = 1u << 0;    // edit box modes
constexpr std::uint8_t qzemAutoSizeWidth = 1u << 2;     // edit box modes
// Option bits that measuring and field texts read.
constexpr std::uint32_t qzShowBookmarkCodes = 1u << 20;           // format options
constexpr std::uint32_t qzShowHyperlinkCodes = 1u << 21;          // format options
constexpr std::uint32_t qzShowSPANCodes = 1u << 22;               // format options
constexpr std::uint32_t qzShowInvisibleText = 1u << 23;           // format options
constexpr std::uint32_t qzUseAbsoluteFontHeight = 1u << 28;       // format options
constexpr std::uint32_t qzDontAddExternalFontLeading = 1u << 0;   // format options ex
constexpr std::uint16_t qzfUseKerning = 1u << 1;                  // format options ex 2
constexpr std::uint16_t qzfCodeObjectAsXMLTags = 1u << 2;         // format options ex 2

constexpr std::uint32_t kQZNoColor = 0x1FFFFFFF;
constexpr std::uint32_t kQZColorBtnShadow = 0xFF000010;
constexpr std::uint32_t kQZColorBtnFace = 0xFF00000F;
constexpr std::uint32_t kQZDefaultSelectionColor = 0xF2BFB7;

// Raises a re-entry flag and lowers it again on every path out.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
};

// Whether the double buffer shows the current desktop, with a count of the times it was
// declared stale: what was noted of the buffer at one count still holds at the same count.
class TQZBufferState {
 public:
  TQZBufferState& operator=(bool valid) {
    if (!valid) ++staleCount_;
    valid_ = valid;
    return *this;
  }
  operator bool() const { return valid_; }
  std::uint32_t StaleCount() const { return staleCount_; }

 private:
  bool valid_ = false;
  std::uint32_t staleCount_ = 0;
};

// One page shown on the desktop; sizes in screen pixels unless named otherwise.
struct DesktopPageRec {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // on the zoomed desktop
  std::int32_t XOffset = 0, YOffset = 0;
  std::int32_t PageNumber = 0;  // 1-based body page; 0 for none
  std::uint16_t Flags = 0;      // 2 side margins cut, 4 top margin cut, 8 height follows the text
  bool NotOwnedA = false;       // the page objects below are not freed with the record
  bool NotOwnedB = false;
  std::uint32_t PaperColor = 0;
  std::unique_ptr<pw::TObject> ObjectA;  // the watermark reference handed to OnPaintWatermark
  std::unique_ptr<pw::TObject> ObjectB;  // the extern page reference handed to OnPaintExternPage
  std::int32_t PageWidth = 0, PageHeight = 0;      // at zoom 1.0
  std::int32_t PageWidthTW = 0, PageHeightTW = 0;
  std::int32_t LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;
  std::int32_t TextHeight = 0, ZoomedTextHeight = 0;
};

// What SaveDCState keeps of a device context.
struct DCStateRecord {
  std::int32_t MapMode = 0;
  pw::TRect ClipBox;
  std::int32_t ClipResult = 0;  // 0: the query failed, else the region kind
  std::int32_t TextAlign = 0;
  pw::TPoint WindowOrg, ViewportOrg;
  pw::TSize ViewportExt, WindowExt;
};

// Filled by GetSelectionUndefinedAttrs: a flag is true where the selection is not uniform.
struct SelectionAttrState {
  std::uint16_t Styles = 0;  // styles on over the whole selection; 0 when they differ
  bool Font = false, FontSize = false, TextColor = false, BackColor = false;
  bool Alignment = false, IndentFirst = false, IndentLeft = false, IndentRight = false;
  bool SpaceBefore = false, SpaceAfter = false, SpaceBetween = false, FGColor = false,
       ShadingValue = false;
  std::uint8_t Kept[2] = {0, 0};
  bool ParStyle = false;
  bool WholeParagraphs = false;
  bool ParID = false;
  bool BorderFlags = false;
};

// The engine's events as the editor hears them.
using TQZEngineEvent = std::function<void(TQZRTFEngineBasis* engine)>;
using TQZEngineNotifyEvent = std::function<void(TQZRTFEngineBasis* engine, int& code, qz::TQZRTFDataBlock* block)>;
// (engine, object, page index, measuring page number, number): may change a page field's number.
using TQZCalcPageNrEvent = std::function<void(TQZRTFEngineBasis* engine, qz::TQZTextObj* object, int pageIndex,
                                              int measurePage, int& number)>;
// (canvas, object, text, width, height, object reference, horizontal and vertical resolution):
// a width or height of 0 or more that the handler leaves is taken.
using TQZTextObjGetTextExEvent =
    std::function<void(pw::TCanvas* canvas, qz::TQZTextObj* object, pw::WideString& text, int& width, int& height,
                       qz::TQZTextObj*& reference, int xRes, int yRes)>;
using TQZPagesDestroyEvent = std::function<void(pw::TObject* editor, TQZRTFEngineBasis* engine,
                                                std::unique_ptr<pw::TObject>& a, std::unique_ptr<pw::TObject>& b)>;

class TQZRTFEnginePaint : public TQZRTFEngineBasis {
 public:
  explicit TQZRTFEnginePaint(pw::TComponent* owner);
  ~TQZRTFEnginePaint() override;

  // ---- the paint lock
  virtual void LockPaint();
  virtual void UnlockPaint();

  void DetachDocument() override;
  void ClearDesktopPages();

  // ---- measuring (engine_measure.cpp)
  // Measures every character of the paragraph into its metrics, with its empty-line height and
  // ascent and its minimum and maximum widths; runs the word check as the strategy says.
  void InitializePar(qz::TQZRTFDataBlock* block, TParagraph* par, int maxWidth) override;
  void GetTextObjectText(std::uint8_t mode, TParagraph* par, int index, int pageNumber,
                         const fmt::TQZTextObjPaintParams* paint, int& width, int& height,
                         qz::TQZTextObj*& object, pw::TCanvas* canvas, int sectionId, bool& handled,
                         pw::WideString& text) override;
  bool CheckParagraphWords(TParagraph* par, int unused, int doNotReplace) override;
  // The caret left the word it stood behind: the pending word check runs.
  void CheckCursorParagraphWords();
  // "MS Sans Serif" is measured and shown as "Arial".
  virtual pw::AnsiString SubstituteFontName(const pw::AnsiString& name);
  int DesktopPageCount() const { return static_cast<int>(DesktopPages.size()); }

  // Device-context state kept by hand (for painters that cannot use the context's own stack).
  static void SaveDCState(pw::DeviceContext& dc, DCStateRecord& state);
  static void RestoreDCState(pw::DeviceContext& dc, const DCStateRecord& state);

  // The list number text of a paragraph, for the line painter.
  void GetParNumberText(TParagraph* par, TQZTextStyle*& numberPar, pw::WideString& text);
  bool HasSelection();
  bool GetSelectionUndefinedAttrs(SelectionAttrState& state);
  bool MoveToTableAbove() { return MoveToTable(true); }
  bool MoveToTableBelow() { return MoveToTable(false); }
  // The code page of the input language; remembers it with its character set.
  std::uint32_t UpdateInputCodePage();
  void NotifyEditor(int code, qz::TQZRTFDataBlock* block);

  // ---- the page desktop (page_desktop.cpp)
  void DocumentNotify(int code, void* obj) override;
  // Rebuilds the desktop page records from the displayed block's pages; their number.
  int ArrangePages();
  // Zoom, page rectangles and desktop size for the layout mode; the desktop height.
  std::int32_t CalcPagePositions();
  int GetDisplayPageCount() const { return DesktopPageCount(); }
  int GetVisiblePageIndex() const;
  void SetCurrentPage(int index);
  bool GetPageRecord(int index, DesktopPageRec*& record, qz::TQZVirtPage*& page);
  std::int32_t GetPageTop(int index) const;
  std::int32_t GetPageWidthPx(int index) const;
  std::int32_t GetLayoutXRes();
  std::int32_t GetLayoutYRes();
  // A laid-out page's resolution, or the layout's when the page names none (at least 1).
  int PageXRes(const fmt::TQZVirtPage* page);
  int PageYRes(const fmt::TQZVirtPage* page);

  // ---- page painting (page_painter.cpp)
  // Paints desktop page record pageIndex (or `page` when given) at device (x, y), w x h (0:
  // computed), at xRes x yRes dots per inch (0: the canvas's); the visible range is in layout
  // units from the page top (-1: everything); pageFlags as kPage... in page_painter.h.
  void PaintPage(int pageIndex, int x, int y, int w, int h, pw::TCanvas& canvas, TQZPaintModes modes, int xRes,
                 int yRes, int visibleTop, int visibleHeight, std::uint16_t pageFlags,
                 fmt::TQZVirtPage* page = nullptr);

  // ---- accessors of the editor
  std::int32_t GetResizing();
  void SetResizing(std::int32_t value);
  std::int32_t GetZooming() const { return zooming_; }
  void SetZooming(std::int32_t value);
  std::uint32_t GetSelectionColor() const { return SelectionColor; }
  std::int32_t GetSelectionMode() const { return SelectionMode; }
  void SetMarkedPage(std::int32_t page);
  void SetHotPage(std::int32_t page);
  std::int32_t MarkedPage() const { return markedPage_; }
  std::int32_t HotPage() const { return hotPage_; }

  // ---- caret geometry and caret marks (caret_geometry.cpp); window pixels
  // The caret rectangle of a paragraph position; page record and line index -1 are looked up.
  bool GetCaretRect(TParagraph* par, int pos, bool atLineEnd, int pageRecord, int lineIndex, bool withX,
                    int& height, int& width, int& y, int& x);
  // The caret of a position (none: the cursor's), sized for showing; remembered in CaretX/Y.
  bool GetCaretPos(int& x, int& y, int pos, TParagraph* par, int& height, int& width);
  // The window rectangle of the page record that shows a position, and that record's page.
  fmt::TQZVirtPage* GetParPageRect(TParagraph* par, int pos, int pageRecord, int& bottom, int& right, int& top,
                                   int& left);
  // The desktop record whose page shows the position; -1 when none does.
  int FindPageRecordOfPos(TParagraph* par, int pos, bool atLineEnd);
  // As above; for a header, footer or footnote paragraph the first record from the last one hit
  // whose page carries its block, whose offset there goes to HeaderFooterOffset (layout units).
  // Block receives the paragraph's block when a record shows it.
  int FindPageRecordOfPos(TParagraph* par, int pos, bool atLineEnd, qz::TQZRTFDataBlock*& block);
  pw::TPoint HeaderFooterOffset;  // of the last FindPageRecordOfPos
  // Mode 0 a solid caret, 1 an inverted caret, 2 an inverted line, 3 removes the mark, 4 a
  // dotted column; modes 1, 2 and 4 are remembered until removed.
  void DrawCaretMark(std::uint8_t mode, TParagraph* par, int dx, int dy, pw::TCanvas* canvas, int pos);
  void HideCaretMark();
  std::int32_t CaretX = 0, CaretY = 0;  // of the last GetCaretPos
  std::int32_t CaretPage = -1;          // 0-based page of the last caret computation
  struct CaretMarkState {
    bool Shown = false;
    std::uint8_t Mode = 0;
    pw::TRect Rect;
    pw::TCanvas* Canvas = nullptr;  // where it was drawn (not owned)
  } ShownMark;

  // ---- painting the desktop (screen_paint.cpp)
  // Flags: 1 repaint everything, 2 paint straight into the canvas, 4 no background, 8 the editor
  // has the focus.
  void PaintDesktop(pw::TCanvas& canvas, int width, int height, std::uint8_t flags);
  // The rows of the buffer that show the paragraph's lines are painted again at the next paint,
  // and only they are invalidated in the window. False when the buffer cannot be mended in
  // rows (it is not valid, or a page there answers the mouse in places): then the caller
  // repaints the whole window.
  bool RepaintParagraphRows(TParagraph* par);
  // A typed key that makes its paragraph wrap again: the lines the buffer shows are noted before
  // the key, and after the reformat only the rows whose lines changed are painted again and
  // invalidated in the window. Whatever else changed the buffer or the pages meanwhile makes it
  // the whole window again.
  void NoteTypedRows(TParagraph* par);
  void DropTypedRows();
  // The noted rows dropped and the whole window painted again.
  void ForgetTypedRows();
  // Before and after the relayout that follows the key; true when the rows were mended, false
  // when the whole window is invalidated (only when rows were noted) or nothing was noted.
  void BeginTypedRelayout();
  bool EndTypedRelayout();
  void BeginDesktopPaint(pw::TBitmap* bitmap);
  void EndDesktopPaint();
  // Broadcasts the repaint code to every engine of the document; ignored while it runs.
  void Repaint() override;
  // The reformat followed by the arrangement and positions of the pages.
  void Reformat(bool resetMeasures, bool wordCheck) override;
  // Paint modes for the page painter from the view options and the layout mode.
  TQZPaintModes DesktopPaintModes(bool focused) const;
  // With a canvas the positioned objects are painted there; without one into the private
  // buffer, which is then shown again. True when anything was painted.
  bool PaintExtraObjects(pw::TCanvas* canvas, int x, int y) override;
  // The view options, and the paint flags below that their bits set: gridlines, hot styles,
  // the selection, grey header and footer, margin lines and text areas, the endless text
  // area, the page frame and the private buffer.
  void SetViewOptions(std::uint32_t value) override;
  // The height in pixels a sample line of the style needs in the rectangle (an empty one: the
  // height it would like); with a canvas the sample is painted there.
  int PaintStylePreview(TQZTextStyle* style, pw::TCanvas* canvas, const pw::WideString& text, int yRes, int xRes,
                        const pw::TRect& rect);
  std::function<void(TQZRTFEngineBasis* engine, pw::TBitmap* bitmap)> OnBeforeDesktopPaint;
  std::function<void(TQZRTFEngineBasis* engine)> OnAfterDesktopPaint;
  std::function<void(TQZRTFEngineBasis* engine)> OnDesktopPaintDone;
  std::function<void(const pw::TRect& windowBox)> OnInvalidateWindowBox;  // a part of the window
  bool UseOwnDoubleBuffer = false;     // paints into a private bitmap, not the shared one
  bool KeepBitmap = false;             // the bitmap is shown as it is
  bool UpdatesLocked = false;          // the editor has locked its updates
  bool DontPaintPageFrame = false;
  bool HideSelection = false, HideSelectionNonFocussed = false;
  bool DrawPageMarginLines = false, DrawHeaderFooterLines = false, ShowGridlines = false;
  bool DontGrayHeaderFooterInLayout = false, DisableHotStyles = false;
  pw::TPoint BufferOrigin;             // the desktop point at the buffer's top-left
  std::int32_t DesktopPagesPainted = 0;  // pages the last PaintDesktop sent to the page painter
  std::int32_t PageIndexHalf = -1, PageIndexTenth = -1, PageIndexEighth = -1;
  std::unique_ptr<pw::TBitmap> PrivateBuffer;

  // ---- scrolling, the resize guide and window-point mapping (screen_scroll.cpp)
  void SetHorzScrollPos(std::int32_t x);
  void SetVertScrollPos(std::int32_t y);
  std::int32_t GetVertScrollUnzoomed() const;
  void SetVertScrollUnzoomed(std::int32_t value);
  // Mode 2 a row border guide at y = position, 3 a column border guide at x = position, 0
  // hides it, 1 hides it without repainting.
  void SetResizeGuide(std::int32_t mode, std::int32_t position);
  // The user dragged the guide for longer than the hold time.
  bool ResizeGuideMoved() const;
  std::int32_t ResizeGuideMode() const { return guideMode_; }
  std::int32_t ResizeGuidePos() const { return guidePos_; }
  // The page record under a window point and the point in twips from its paper corner; -1
  // when none (nearest: the closest record instead).
  int ScreenToPage(int x, int y, bool nearest, bool anyColumn, int& pageX, int& pageY);
  // 0 no page, 1 top margin, 2 bottom margin, 3 left, 4 right, 5 below the text, 6 the text.
  int ScreenToPageArea(int x, int y);
  // Scrolls so that the position shows; true when a scroll position changed.
  bool ScrollToParPos(TParagraph* par, int pos, bool force, int margin, qz::TQZTextObj* object);
  bool ScrollToCursor();
  // (editor, engine, 1 horizontal / 0 vertical, veto)
  std::function<void(pw::TObject* editor, TQZRTFEngineBasis* engine, int direction, bool& veto)> OnScroll;
  bool AboveFirstTopMargin = false;
  bool ScrollLineWise = false;        // the caret line only has to fit above the bottom edge
  bool InfiniteTextArea = false;      // the desktop repeats below itself   // the last ScreenToPage point lay above the first page's text

  // ---- hit testing and mouse placement (hit_test.cpp)
  // What lies under a point of a page record: x and y in twips from the paper corner with
  // inTwips, else in the page's layout units. Mode bit 1: no margins are added; bit 2: look in
  // the header or footer under the point. Hit flags as kHit... below; true when a line or a
  // table zone answered (an object behind the page beside the text then takes the paragraph's
  // place). The placement of the header, footer or footnote whose object or line answered goes
  // to placement (Block nil: the page's own).
  bool HitTest(int recordIndex, int x, int y, bool inTwips, std::uint8_t mode, TParagraph*& par, int& pos,
               qz::TQZRTFDataBlock*& block, std::uint16_t& hitFlags, qz::TQZTextObj*& object, int& grip,
               fmt::TQZSpecialTextInfo* placement = nullptr);
  struct PageHit {
    TParagraph* Par = nullptr;
    int Pos = 0;
    qz::TQZRTFDataBlock* Block = nullptr;
    std::uint16_t Flags = 0;
    qz::TQZTextObj* Object = nullptr;
    int Grip = 0;
    fmt::TQZSpecialTextInfo Placement;
  };
  bool HitTest(int recordIndex, int x, int y, bool inTwips, std::uint8_t mode, PageHit& hit) {
    return HitTest(recordIndex, x, y, inTwips, mode, hit.Par, hit.Pos, hit.Block, hit.Flags, hit.Object, hit.Grip,
                   &hit.Placement);
  }
  // Places the caret at a point of a page record (twips); false when nothing moved.
  bool SetCursorToPagePoint(int recordIndex, int x, bool stayInBlock, int y);
  // The first text line's start and the last text line's end on a record's page.
  bool GetPageFirstTextPos(int recordIndex, TParagraph*& par, int& pos);
  bool GetPageLastTextPos(int recordIndex, TParagraph*& par, int& pos);
  // The header (1) or footer (2) block placed on a record's page; 0: the block of its first paragraph.
  qz::TQZRTFDataBlock* GetPageBandBlock(std::uint8_t kind, int recordIndex);
  // The displayed block, or a block placed on one of the displayed pages.
  bool IsBlockDisplayed(qz::TQZRTFDataBlock* block) override;
  // The formatted page under a window point, the point made its layout units; the gap above a
  // page counts with extended when no page holds the point.
  fmt::TQZVirtPage* GetPageAtPoint(int& x, int& y, int& pageNumber, int& recordIndex, bool extended);
  // Where a header, footer or footnote block sits on a page (1-based) of the displayed block.
  bool GetSpecialTextOffset(int pageNumber, qz::TQZRTFDataBlock* block, pw::TPoint& offset);
  // The pixel position of a character's line: flags bit 1 window coordinates (else desktop), bit
  // 0 the line's bottom instead of its top.
  bool GetCharacterWindowPos(qz::TQZRTFDataBlock* block, TParagraph* par, std::uint8_t flags, int& y, int& x,
                             int& recordIndex, int pos);
  // Twips of a character from the paper corner (absolute) or from the page's text area.
  bool GetCharacterPagePos(qz::TQZRTFDataBlock* block, TParagraph* par, bool absolute, int& y, int& x,
                           int& recordIndex, int pos);
  // The window rectangle of a placed object.
  bool GetObjectScreenRect(qz::TQZTextObj* obj, int& x, int recordIndex, int& height, int& width, int& y);
  // Twips by which a placed object shows shifted on its page: where its header, footer or
  // footnote block sits there when the object moves with the block, else 0.
  bool GetObjectBlockOffset(qz::TQZTextObj* obj, int& x, int& y);
  // The formatted page a desktop record shows; none without one.
  fmt::TQZVirtPage* RecordVirtPage(int recordIndex);
  // The hover range of hot styles: paragraphs first to last (none: the range ends; no last:
  // to the first one's end), stamped with a fresh hover number.
  bool SetHotRange(TParagraph* first, TParagraph* last, int tag, int lastPos, int firstPos);
  std::function<void(pw::TObject* sender, TParagraph* first, int lastPos)> OnHoverEnter;
  std::function<void(pw::TObject* sender)> OnHoverLeave;
  bool PaintCacheValid = false;        // cleared when the hover range changes
  // Window point to caret; with extend the selection grows to the point.
  bool MoveCaretToWindowPoint(int x, int y, bool extend);
  // (engine, current block, allowed, target block): whether the caret may enter the target.
  std::function<void(TQZRTFEngineBasis* engine, qz::TQZRTFDataBlock* current, bool& allowed,
                     qz::TQZRTFDataBlock* target)>
      OnLeaveDataBlock;
  bool LeftButtonDown = false;        // set by the editor while the left button is held
  bool AltKeyDown = false;            // from the mouse event: a drag extends by characters
  bool BeyondText = false, BelowText = false;  // of the last hit test
  std::int32_t LastHitRecord = -1, LastHitLine = -1;

  // ---- caret movement (caret_move.cpp)
  // One move of the editor's move codes; false when the caret did not move.
  bool MoveCursor(std::uint8_t code, bool select);
  bool FindTextAtWindowPoint(int x, int y, bool nearest, TParagraph*& par, int& pos);
  bool MoveCPOnPageUpDown = false;    // Page Up and Down move the caret, not only the view
  std::int32_t PageMoveOffset = 0;    // pixels Page Up/Down only scrolled since the caret moved

  // ---- typed input (typed_input.cpp); the editor's entry points for the keyboard
  // Types 8-bit text at the caret: backspace (8), form feed (12), return (13) and delete (127)
  // edit the structure, everything else is inserted or overwritten. A code page of 0 takes
  // the system's. With measure the edited paragraph is measured and a reformat asked for.
  // False when the caret's block has no paragraph or there is no caret paragraph.
  bool InputString(const pw::AnsiString& text, bool measure, std::uint32_t codePage);
  // Inserts wide text (input method results) as typed text; false without a caret paragraph.
  bool InsertWideText(const char16_t* text, bool measure);
  // Backspace without selection rules: deletes the character before the caret.
  bool DeleteBeforeCaret();
  // The deleting step of backspace and delete at the caret: the selection, the character at
  // the caret, a paragraph join or an empty paragraph; true when something went.
  bool DeleteAtCaret(bool& needsReformat);
  pw::AnsiString PendingInput;          // type-ahead of the editor, typed before the next input
  // (engine, object, allowed): a text object is about to be deleted by typing.
  std::function<void(TQZRTFEngineBasis* engine, qz::TQZTextObj* object, bool& allowed)> OnTextObjectDelete;
  // (engine, paragraph, block): a character was deleted by typing.
  std::function<void(TQZRTFEngineBasis* engine, TParagraph* par, qz::TQZRTFDataBlock* block)> OnDeleteChar;

  // ---- view settings (twips unless named)
  std::int32_t XOffset = 72, YOffset = 72, YOffsetNormal = 72;
  std::int32_t XBetween = 72, YBetween = 72;
  std::int32_t PageGap = 200;
  long double ZoomFactor = 1.0L;
  TQZAutoZoom AutoZoom = qzAutoZoomOff;
  TQZLayoutMode LayoutMode = qzlayFullLayout;
  std::int32_t PageColumns = 1;
  std::int32_t PageRows = 1;
  std::uint32_t PaperColor = 0xFFFFFF;
  std::uint32_t ColorDesktop = kQZColorBtnShadow;
  std::uint32_t ColorDesktopTo = kQZNoColor;
  bool DeskGradientHorizontal = false;
  std::uint32_t GridLineColor = kQZColorBtnFace;
  TQZHideTableBordersMode HideTableBorders = qzDontHide;
  std::uint16_t SpellIgnoredForObj = 0;  // object types whose text the word check skips
  bool DualPageStart = false;
  std::uint32_t SelectionColor = kQZDefaultSelectionColor;
  std::int32_t SelectionMode = 0;
  std::int32_t CellSelectionPercent = 60;
  std::int32_t ReformatPagesBefore = 2;
  std::int32_t ReformatPagesAfter = 4;
  std::int32_t LongestMergeFieldName = 0;
  bool ShowMergeFieldNames = false;     // merge fields show their names instead of their text
  std::int32_t ThumbnailWidthTW = 1440, ThumbnailHeightTW = 2000;
  float PageScaleA = 0.5f, PageScaleB = 0.5f;
  double PageScale = 1.0;
  std::int32_t TypingValue = -1;       // kept for typed input
  std::int32_t ScrollBarValue = -1;    // kept by the editor for its vertical scroll bar

  // ---- measuring state
  std::int32_t LayoutResX = 600, LayoutResY = 600;
  bool FixedResolution = false;
  long double FontScale = 1.0L;
  std::int32_t ScreenResolution = 96;
  std::uint16_t HideMask = 0;
  std::int32_t CurrentAttrIndex = -1;
  std::int32_t PaintNesting = 0;
  std::uint32_t InputCodePage = 0;
  std::int32_t InputCharset = 0;
  std::int32_t MeasurePageNumber = 0;   // the page number GetTextObjectText was last asked for
  WordChecker WordCheck;                // the as-you-go word check; its callback comes from the spell checker

  // ---- desktop state
  std::vector<DesktopPageRec> DesktopPages;
  std::int32_t CurrentPage = 0;
  bool SinglePageMode = false;
  std::int32_t WindowWidth = 0, WindowHeight = 0;
  std::int32_t DesktopWidth = 0, DesktopHeight = 0;
  std::int32_t VertScrollPos = 0, HorzScrollPos = 0;
  bool AtEnd = false;
  std::vector<void*> HoverList;
  std::uint8_t EditBoxModes = 0;          // TQZEditBoxModes
  bool AutoSizing = false;                // set while the edit box sizes itself to its text
  TQZBufferState BufferValid;             // the double buffer shows the current desktop
  std::int64_t TotalPageHeight = 0, TotalBodyTextHeight = 0;
  std::int32_t WidestTextExtent = 0;

  // ---- page painting state (kept between pages: grips, counters)
  TQZPaintModes CurrentPaintModes = 0;    // of the page being painted; empty outside
  bool AllLinesFitted = true;             // cleared when page flag 5 cut a line off
  std::int32_t LowestPaintedPos = 0;      // of the last page painted, layout units
  std::int32_t PaintedHeight = 0;
  double LayoutScale = 1.0;
  std::int32_t StructureTagCount = 0;     // above 0: export paints tag paragraphs and areas
  double HGridStep = 1.0, VGridStep = 1.0;  // centimetres
  bool OldSystem = false;                 // keep the mapping by hand instead of SaveDC
  bool PaintsWholePages = false;          // objects are painted whatever the visible range
  bool NoGapLineWithoutBreak = false;     // the gap line only where the reformat broke a page
  std::vector<doc::TQZTextObj*> MovingObjects;  // not painted while they are dragged
  TQZGripRects Grips;

  // ---- events
  TQZOnPaintWatermarkEvent OnPaintWatermark;
  TQZOnPaintExternPageEvent OnPaintExternPage;
  TQZOnGetPageGapText OnGetPageGapText;
  TQZInternPaintParEvent OnInternPaintPar;
  fmt::TQZVirtPagePaintEvent OnCustomLinePaintBefore;
  fmt::TQZVirtPagePaintEvent OnCustomLinePaintAfter;
  TQZTextObjectPaintEvent OnTextObjectPaint;
  TQZInternBeforePaintLayerEvent BeforePaintLayer;
  TQZPagesDestroyEvent BeforeDestroyPaintPage;
  TQZEngineNotifyEvent OnNotify;          // the editor's EngineNotify
  void* NotifyObject = nullptr;           // the object of the notification OnNotify hears
  TQZEngineEvent OnZoomChanged;
  std::function<void(TQZRTFEngineBasis* engine, doc::TQZMeasurePageParam& param)> OnMeasureTextPage;
  TQZCalcPageNrEvent OnCalcPageNr;
  TQZTextObjGetTextExEvent OnTextObjGetTextEx;

 private:
  bool MoveToTable(bool above);
  // Typed input's run handlers (typed_input.cpp).
  void TypeBackspace(bool& needsReformat);
  void TypeDelete(bool& needsReformat);
  void TypeReturn(bool formFeed, bool& needsReformat);
  void TypeText(std::u16string_view text, bool measure, bool& needsReformat);
  std::uint8_t InputProtection(TParagraph* par, int pos, std::uint8_t implied);
  bool typingStructureChanged_ = false;  // paragraphs were made, joined or deleted
  bool typingPageBreakRemoved_ = false;  // a run removed a page break mark
  bool typingDeleting_ = false;          // a deletion of typed input runs
  TParagraph* lastInputPar_ = nullptr;   // the caret paragraph of the last text run
  std::uint32_t typedCodePage_ = 0;      // the last code page given, with its character set
  int typedCharset_ = 1;
  bool WordLeft();
  // The scroll callback may veto the new position; then the editor hears of both directions.
  void OfferScroll(std::int32_t& position, std::int32_t value, int direction);
  bool WordRight();

  std::int32_t zooming_ = 100;
  std::int32_t ownResizing_ = 100;       // the font scaling while there is no document
  std::int32_t markedPage_ = -1;
  std::int32_t hotPage_ = -1;
  bool arranging_ = false;
  bool positioning_ = false;
  bool computingCaret_ = false;
  bool painting_ = false, repainting_ = false, placing_ = false;
  std::int32_t desktopPaintNesting_ = 0;
  pw::TCanvas* lastCanvas_ = nullptr;
  int lastWidth_ = 0, lastHeight_ = 0;
  std::uint8_t lastFlags_ = 0;
  void FillDesktopBackground(pw::TCanvas& canvas, const pw::TRect& rect);
  // Paints the desktop page into the target that shows the desktop from BufferOrigin: the page's
  // lines between the desktop rows top and bottom, widened by the margins (layout units).
  void PaintDesktopPage(pw::TCanvas& target, int index, int shift, int top, int bottom, int marginAbove,
                        int marginBelow, int targetWidth, int width, TQZPaintModes modes);
  // The double buffer PaintDesktop paints into when it is this engine's; null otherwise.
  pw::TBitmap* OwnBuffer() const;
  // Paints the pending rows into the valid buffer, clipped to them.
  void PaintPendingRows(pw::TBitmap& buffer, int width, std::uint8_t flags);
  std::int32_t pendingTop_ = 0, pendingBottom_ = 0;  // desktop rows to paint again; empty when equal
  // The rows of the buffer that can be mended: its height, or 0 when it must be painted whole.
  int MendableBufferRows();
  // Layout units of the page as rows of the desktop.
  int ToDesktopRows(const fmt::TQZVirtPage* page, int value);
  // The desktop rows, with a little above and below, are painted again at the next paint.
  void AddPendingRows(int top, int bottom);
  // What NoteTypedRows keeps of the buffer's layout before a key.
  struct TypedRows {
    struct Page {
      std::int32_t Left, Top, Right, Bottom, XOffset, YOffset, PageNumber;
      std::uint16_t Flags;
      std::uint32_t PaperColor;
      bool operator==(const Page&) const = default;
    };
    // A line shown in the buffer; for a line of the typed paragraph, its record there too.
    struct Line {
      int PageIndex = 0;
      fmt::TQZVirtPageLineInfo Info;
      std::int32_t Start = 0, Length = 0, AvailWidth = 0;
      std::uint16_t FormatterA = 0, Height = 0, FormatterB = 0;
      std::int16_t Descent = 0;
      bool Last = false;  // the paragraph's last line
    };
    bool Usable = true;
    bool Relayout = false;  // between BeginTypedRelayout and EndTypedRelayout
    TParagraph* Par = nullptr;
    std::u16string Text;
    std::vector<std::uint32_t> Attrs;  // each character's attribute word
    std::uint32_t StaleCount = 0;
    pw::TPoint Origin;
    std::int32_t VertScroll = 0, HorzScroll = 0, Width = 0, Height = 0;
    std::vector<Page> Pages;
    std::vector<Line> Lines;
  };
  std::unique_ptr<TypedRows> typedRows_;
  // Fills the line with page line info and, for the typed paragraph, its record.
  static void NoteLine(const TypedRows& rows, int pageIndex, const fmt::TQZVirtPageLineInfo& info,
                       TypedRows::Line& line);
  // The lines of the pages the buffer's rows show, in order.
  void NoteBufferLines(const TypedRows& rows, int bufferRows, std::vector<TypedRows::Line>& lines);
  // The pages of the desktop as typedRows_ compares them.
  std::vector<TypedRows::Page> NotedPages() const;
  void PaintPageDecorations(pw::TCanvas& canvas, int index, pw::TRect page, int width);
  void PaintGapPageNumber(pw::TCanvas& canvas, int index, const pw::TRect& page, int width);
  std::int32_t guideMode_ = 0, guidePos_ = 0, guideStart_ = 0;
  std::int64_t guideDeadline_ = 0;
  void ToggleMark();  // draws or removes the remembered mark (both are the same XOR)
  // The record, page and page line that show a paragraph position, with the offset of its block's
  // placement on that page (headers and footers); nearRecords also tries the neighbour records.
  bool LocateParLine(TParagraph* par, int pos, bool nearRecords, int& recordIndex, fmt::TQZVirtPage*& page,
                     int& lineIndex, pw::TPoint& offset);
  // An object's place: the record and page that show it, its placement on that page, the
  // offset (layout units) it is drawn with there, and the page's resolutions.
  struct ObjectPlace {
    int Record = -1;
    fmt::TQZVirtPage* Page = nullptr;
    const fmt::TQZVirtPageImage* Image = nullptr;
    pw::TPoint Offset{0, 0};
    int XRes = 1, YRes = 1;
  };
  bool LocateObject(qz::TQZTextObj* obj, ObjectPlace& place);
  // A character's place on the page that shows it: the record and page, the point and height of
  // its line in that page's units and resolutions, and its block's placement offset.
  struct CharPlace {
    int Record = -1;
    fmt::TQZVirtPage* Page = nullptr;
    int X = 0, Y = 0, Height = 0;
    pw::TPoint Offset;
    int XRes = 1, YRes = 1;
  };
  bool LocateChar(TParagraph* par, int pos, bool nearRecords, CharPlace& place);
};

}  // namespace qz::paint

#endif  // RICHTEXT_PAINT_PAINT_ENGINE_H
