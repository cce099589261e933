// A device context: a pixel surface (Cairo image surface, 32 bits per pixel, no alpha) plus
// the drawing state of the original platform's device contexts: pen, brush, font, text and
// background colours, background mode, text alignment, mapping mode with window and
// viewport extents and origins, a clip region and a stack of saved states.
//
// Coordinates pass through three spaces: logical (what callers give), device (after the
// mapping mode, relative to the window the context draws for) and surface (device plus the
// window's origin on the surface). Shapes fill whole pixels exactly as the original does
// (right and bottom edges outside, no anti-aliasing); text is drawn anti-aliased through
// FreeType faces. Clipping is the intersection of the window's visible area (set by the
// owner of the context) and the clip region the caller selects, in device coordinates.
// A context given a metafile as recorder also appends every drawing call it makes (with the
// drawing state of that moment) and every comment to the metafile.
#ifndef PLATFORM_GFX_DEVICE_CONTEXT_H
#define PLATFORM_GFX_DEVICE_CONTEXT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/core/colors.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/region.h"

typedef struct _cairo_surface cairo_surface_t;

namespace pw {

class TMetafile;
struct TextLayout;
struct PathStore;

// Where a metafile is played: its frame (device units of the recording) is mapped onto Dest
// (logical units of the context it is played on).
struct MetafileFrameMap {
  TRect Frame;
  TRect Dest;
};

// One-pixel pens (width 0 or 1) draw lines in their dash style; wider pens draw solid.
enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum class TPenMode { pmCopy, pmNot, pmXor, pmMask, pmMerge };
enum class TBrushStyle { bsSolid, bsClear };

struct PenData {
  TPenStyle Style = TPenStyle::psSolid;
  int Width = 1;
  TColor Color = clBlack;
  TPenMode Mode = TPenMode::pmCopy;
};

struct BrushData {
  TBrushStyle Style = TBrushStyle::bsSolid;
  TColor Color = clWhite;
};

// A logical font. Height follows the original's rule: negative is the character (em) height,
// positive the cell height (ascent + descent), zero a default size; all in logical units.
struct FontData {
  std::string Name = "MS Sans Serif";
  int Height = 0;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  // The angle of the base line, in tenths of a degree anticlockwise from the x axis; the text
  // turns about its reference point.
  int Escapement = 0;
  bool operator==(const FontData&) const = default;
};

struct TTextMetric {
  int Height = 0;  // ascent + descent
  int Ascent = 0;
  int Descent = 0;
  int AveCharWidth = 0;
  int MaxCharWidth = 0;
  int InternalLeading = 0;
};

// Background modes, text alignment, mapping modes, stretch modes and raster operations keep
// the original's numbers.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr int TA_LEFT = 0;
constexpr int TA_TOP = 0;
constexpr int TA_RIGHT = 2;
constexpr int TA_CENTER = 6;
constexpr int TA_BOTTOM = 8;
constexpr int TA_BASELINE = 24;

constexpr int MM_TEXT = 1;
constexpr int MM_TWIPS = 6;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;

constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t SRCPAINT = 0x00EE0086;
constexpr std::uint32_t SRCAND = 0x008800C6;
constexpr std::uint32_t SRCINVERT = 0x00660046;
constexpr std::uint32_t NOTSRCCOPY = 0x00330008;
constexpr std::uint32_t DSTINVERT = 0x00550009;
constexpr std::uint32_t BLACKNESS = 0x00000042;
constexpr std::uint32_t WHITENESS = 0x00FF0062;

// ExtTextOut options.
constexpr unsigned ETO_OPAQUE = 2;
constexpr unsigned ETO_CLIPPED = 4;

// Clip region results.
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

class DeviceContext {
 public:
  // Draws on the whole of the surface (which the context references while it lives).
  explicit DeviceContext(cairo_surface_t* surface);
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  cairo_surface_t* Surface() const { return surface_; }
  int SurfaceWidth() const;
  int SurfaceHeight() const;

  // The window this context draws for: its origin on the surface and its visible area in
  // surface coordinates. Callers' clip regions can only narrow the visible area.
  void SetWindowArea(TPoint origin, const TRegion& visible);
  TPoint WindowOrigin() const { return origin_; }

  // Dots per inch of the device (the original's LOGPIXELSX and LOGPIXELSY); 96 unless the
  // owner of the surface says otherwise, as a printer page does.
  int LogPixelsX() const { return logPixelsX_; }
  int LogPixelsY() const { return logPixelsY_; }
  void SetLogPixels(int x, int y);

  // Drawing state.
  void SelectPen(const PenData& pen) { s_.pen = pen; }
  void SelectBrush(const BrushData& brush) { s_.brush = brush; }
  void SelectFont(const FontData& font) { s_.font = font; }
  const PenData& Pen() const { return s_.pen; }
  const BrushData& Brush() const { return s_.brush; }
  const FontData& Font() const { return s_.font; }
  TColor SetTextColor(TColor c);
  TColor GetTextColor() const { return s_.textColor; }
  TColor SetBkColor(TColor c);
  TColor GetBkColor() const { return s_.bkColor; }
  int SetBkMode(int mode);
  int GetBkMode() const { return s_.bkMode; }
  int SetTextAlign(int align);
  int GetTextAlign() const { return s_.textAlign; }
  int SetStretchBltMode(int mode);
  int GetStretchBltMode() const { return s_.stretchMode; }

  // Mapping mode. Each setter returns the previous value.
  int SetMapMode(int mode);
  int GetMapMode() const { return s_.mapMode; }
  TPoint SetWindowOrg(int x, int y);
  TSize SetWindowExt(int cx, int cy);
  TPoint SetViewportOrg(int x, int y);
  TSize SetViewportExt(int cx, int cy);
  TPoint GetWindowOrg() const { return s_.windowOrg; }
  TPoint GetViewportOrg() const { return s_.viewportOrg; }
  TSize GetWindowExt() const { return s_.windowExt; }
  TSize GetViewportExt() const { return s_.viewportExt; }
  TPoint LPtoDP(TPoint p) const;
  TPoint DPtoLP(TPoint p) const;

  // Clipping. SelectClipRgn takes device coordinates (nullptr removes the clip region);
  // the rectangle forms take logical ones. Each returns the kind of region that results.
  int SelectClipRgn(const TRegion* rgn);
  int IntersectClipRect(int left, int top, int right, int bottom);
  int ExcludeClipRect(int left, int top, int right, int bottom);
  bool HasClipRgn() const { return s_.hasClip; }
  const TRegion& ClipRgn() const { return s_.clip; }
  // The smallest logical rectangle around everything that can be drawn.
  TRect GetClipBox() const;
  // The same box, answering the kind of region that can be drawn into (NULLREGION when none).
  int GetClipBox(TRect& box) const;

  // Saved states: SaveDC returns the new depth; RestoreDC(-1) goes back one, RestoreDC(n) to
  // the state that SaveDC returned n for.
  int SaveDC();
  bool RestoreDC(int saved);

  // Shapes with the current pen and brush.
  TPoint MoveTo(int x, int y);
  TPoint CurrentPosition() const { return s_.pos; }
  void LineTo(int x, int y);
  void Polyline(const std::vector<TPoint>& points);
  void Rectangle(int left, int top, int right, int bottom);
  void RoundRect(int left, int top, int right, int bottom, int w, int h);
  void Ellipse(int left, int top, int right, int bottom);
  void FillRect(const TRect& r, const BrushData& brush);
  void FrameRect(const TRect& r, const BrushData& brush);
  void InvertRect(const TRect& r);
  void DrawFocusRect(const TRect& r);
  // A region in device coordinates.
  void FillRgn(const TRegion& rgn, const BrushData& brush);
  TColor SetPixel(int x, int y, TColor c);
  // clNone (as the original's CLR_INVALID) outside the visible area.
  TColor GetPixel(int x, int y) const;

  // Text in the ANSI code page with the current font, colours and alignment.
  void TextOut(int x, int y, const AnsiString& text);
  void ExtTextOut(int x, int y, unsigned options, const TRect* rect, const AnsiString& text);
  TSize GetTextExtent(const AnsiString& text) const;
  TTextMetric GetTextMetrics() const;
  // The x offset (logical) at which each character ends, for caret placement.
  std::vector<int> GetCharEnds(const AnsiString& text) const;
  // The same for UTF-16 text, which reaches characters outside the ANSI code page.
  TSize GetTextExtentW(std::u16string_view text) const;
  std::vector<int> GetCharEndsW(std::u16string_view text) const;
  // UTF-16 text placed by its own advances, one per unit (the second unit of a surrogate pair
  // included): each character starts where the advances before it end, whatever the font's
  // own widths. Empty advances place the text as ExtTextOut does.
  void ExtTextOutW(int x, int y, unsigned options, const TRect* rect, std::u16string_view text,
                   const std::vector<int>& advances);

  // Paths: between BeginPath and EndPath text adds the outlines of its glyphs instead of being
  // drawn; StrokePath draws the closed path with the current pen and forgets it (false when no
  // closed path waits).
  void BeginPath();
  void EndPath();
  bool StrokePath();
  bool InPath() const { return pathOpen_; }

  // Copies between contexts. Stretching takes the nearest source pixel.
  void BitBlt(int x, int y, int w, int h, const DeviceContext& src, int sx, int sy,
              std::uint32_t rop);
  void StretchBlt(int x, int y, int w, int h, const DeviceContext& src, int sx, int sy, int sw,
                  int sh, std::uint32_t rop);
  // A stretched copy that leaves out every source pixel of the key colour (RGB).
  void TransparentBlt(int x, int y, int w, int h, const DeviceContext& src, int sx, int sy,
                      int sw, int sh, TColor key);
  // Lays sw x sh pixels (0xAARRGGBB, rows top down) over the context, stretched onto w x h:
  // each weighted by constant / 255 and, with perPixel, by its own alpha as well, its colour
  // being already multiplied by that alpha.
  void AlphaBlend(int x, int y, int w, int h, const std::vector<std::uint32_t>& pixels, int sw, int sh,
                  int constant, bool perPixel);

  // Makes pending Cairo drawing visible to direct pixel access and back.
  void Flush() const;

  // Recording into a metafile (nullptr stops it). The context does not own the metafile.
  void SetRecorder(TMetafile* metafile) { recorder_ = metafile; }
  TMetafile* Recorder() const { return recorder_; }
  // Text drawn through this context goes as glyphs onto the layer (a vector surface in the
  // same coordinates, not owned) instead of into the pixels, so that a printed PDF keeps its
  // text as text; nullptr draws text into the pixels again.
  void SetTextLayer(cairo_surface_t* layer) { textLayer_ = layer; }
  // JPEG pictures placed with PlaceJPEG go onto this layer (a vector surface in the same
  // coordinates, not owned, laid between the pixels and the text layer) as their encoded
  // bytes, so that a PDF holds them as they were read.
  void SetPictureLayer(cairo_surface_t* layer) { pictureLayer_ = layer; }
  cairo_surface_t* PictureLayer() const { return pictureLayer_; }
  // Puts the JPEG data of a pixelWidth x pixelHeight picture over the logical rectangle on
  // the picture layer, clipped as drawing is; uniqueId names the picture, so that a PDF keeps
  // one copy however often it is placed. False without a picture layer or with no room.
  bool PlaceJPEG(const TRect& dest, int pixelWidth, int pixelHeight, const std::string& jpeg,
                 const std::string& uniqueId);
  // A comment record for whoever reads the metafile later; a context that records nothing
  // takes no note of it, as a screen does.
  bool GdiComment(std::size_t size, const void* data);

 private:
  class CallScope;
  using RecordedCall = std::function<void(DeviceContext&)>;
  struct State {
    PenData pen;
    BrushData brush;
    FontData font;
    TColor textColor = clBlack;
    TColor bkColor = clWhite;
    int bkMode = OPAQUE;
    int textAlign = TA_LEFT | TA_TOP;
    int stretchMode = BLACKONWHITE;
    int mapMode = MM_TEXT;
    TPoint windowOrg, viewportOrg;
    TSize windowExt{1, 1}, viewportExt{1, 1};
    bool hasClip = false;
    TRegion clip;  // device coordinates
    TPoint pos;    // logical current position
  };

  TRect ToSurface(const TRect& logical) const;
  void DrawTextLayout(int x, int y, unsigned options, const TRect* rect, const TextLayout& layout,
                      const std::vector<double>& penX, bool empty);
  TRegion EffectiveClip() const;
  void FillSurfaceRegion(const TRegion& surfaceRgn, TColor color, TPenMode mode);
  // The same for rectangles that do not overlap, without building a region of them.
  void FillSurfaceRects(const std::vector<TRect>& rects, TColor color, TPenMode mode);
  void PlotLine(TPoint from, TPoint to);
  void StrokeShape(const TRegion& shape);
  double DeviceScaleY() const;
  void CopyPixels(int x, int y, int w, int h, const DeviceContext& src, int sx, int sy, int sw,
                  int sh, std::uint32_t rop, const TColor* key);
  double DeviceScaleX() const;
  std::uint32_t* Row(int y) const;
  // A copy of surface pixels (white outside the surface) that a recorded copy draws from.
  std::shared_ptr<DeviceContext> SnapshotOf(const TRect& surfaceRect) const;
  // Appends a call to the metafile with the current drawing state.
  void RecordCall(RecordedCall call);
  // Runs a recorded call with the state it was recorded in, mapped through `map` when given;
  // this context's own clip region still narrows it.
  void PlayRecorded(const State& recorded, const MetafileFrameMap* map, const RecordedCall& call);

  cairo_surface_t* surface_;
  TPoint origin_;
  TRegion visible_;
  int logPixelsX_ = 96, logPixelsY_ = 96;
  State s_;
  std::vector<State> saved_;
  TMetafile* recorder_ = nullptr;
  cairo_surface_t* textLayer_ = nullptr;
  cairo_surface_t* pictureLayer_ = nullptr;
  std::shared_ptr<PathStore> path_;  // the outlines since BeginPath
  bool pathOpen_ = false;
  int callDepth_ = 0;  // recorded calls running; the calls they make are not recorded again
};

// Draws the frame controls the original's DrawFrameControl draws (only check boxes so far).
constexpr unsigned DFC_BUTTON = 4;
constexpr unsigned DFCS_BUTTONCHECK = 0x0000;
constexpr unsigned DFCS_INACTIVE = 0x0100;
constexpr unsigned DFCS_PUSHED = 0x0200;
constexpr unsigned DFCS_CHECKED = 0x0400;
constexpr unsigned DFCS_FLAT = 0x4000;
bool DrawFrameControl(DeviceContext& dc, const TRect& r, unsigned kind, unsigned state);

// Edges of DrawEdge.
constexpr unsigned BDR_RAISEDOUTER = 0x0001;
constexpr unsigned BDR_SUNKENOUTER = 0x0002;
constexpr unsigned BDR_RAISEDINNER = 0x0004;
constexpr unsigned BDR_SUNKENINNER = 0x0008;
constexpr unsigned EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr unsigned EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr unsigned BF_LEFT = 0x0001;
constexpr unsigned BF_TOP = 0x0002;
constexpr unsigned BF_RIGHT = 0x0004;
constexpr unsigned BF_BOTTOM = 0x0008;
constexpr unsigned BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr unsigned BF_FLAT = 0x4000;
// Draws a 3-D edge on the sides of r that flags name (a flat edge is one ring of the shadow
// colour); returns the rectangle left inside it.
TRect DrawEdge(DeviceContext& dc, const TRect& r, unsigned edge, unsigned flags = BF_RECT);

}  // namespace pw

#endif  // PLATFORM_GFX_DEVICE_CONTEXT_H
