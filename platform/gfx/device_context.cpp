// Device context state, mapping, clipping, shapes, pixels and copies. Shapes become regions
// of whole surface pixels that are filled directly in the surface's memory, so the pixels
// they touch are exactly the original's; the caller's clip and the window's visible area
// are applied to every fill. Each drawing call opens a CallScope, which records it when the
// context records into a metafile.
#include "platform/gfx/device_context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/gfx/recorded_call.h"

namespace pw {
namespace {

// Packs a colour as the surface stores it: red in bits 16 to 23, green in 8 to 15, blue in the low
// byte, and the top byte zero. RGB(255, 128, 0) becomes 0xFF8000. ColorToRGB runs first because
// the three channel reads need a plain RGB value.
std::uint32_t ToPixel(TColor c) {
  c = ColorToRGB(c);
  return (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(c)) << 8) | static_cast<std::uint32_t>(GetBValue(c));
}

TColor FromPixel(std::uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

// Orders two opposite corners so that Left <= Right and Top <= Bottom. Mapping can swap them, for
// instance when the viewport extent is negative.
TRect Normalised(TPoint a, TPoint b) {
  return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

// Combines one pixel with the pen colour. Both inputs are expected with a zero top byte: callers
// mask dst and build src with ToPixel. The complement needs its own mask because ~ would set the
// top byte.
std::uint32_t ApplyMode(std::uint32_t dst, std::uint32_t src, TPenMode mode) {
  switch (mode) {
    case TPenMode::pmCopy: return src;
    case TPenMode::pmNot: return ~dst & 0xFFFFFF;
    case TPenMode::pmXor: return (dst ^ src) & 0xFFFFFF;
    case TPenMode::pmMask: return dst & src;
    case TPenMode::pmMerge: return (dst | src) & 0xFFFFFF;
  }
  return src;
}

// The on and off runs of a one-pixel pen's style; wider pens draw every style solid, as
// the original's do. Empty for a solid pen.
std::vector<int> StyleRuns(TPenStyle style) {
  // The lists start with an on run and alternate from there, so even indexes draw and odd ones
  // skip. psInsideFrame and psClear fall to the default and give no runs.
  switch (style) {
    case TPenStyle::psDash: return {18, 6};
    case TPenStyle::psDot: return {3, 3};
    case TPenStyle::psDashDot: return {9, 6, 3, 6};
    case TPenStyle::psDashDotDot: return {9, 3, 3, 3, 3, 3};
    default: return {};
  }
}

// Tells whether the pixel at this step of a line falls in an on run. The period must be the sum of
// the runs and not zero, so callers skip this for an empty list. With psDashDot the period is 24;
// step 40 gives k = 16, less 9 and 6 leaves 1, which lies inside the third run (index 2), so it
// draws.
bool StyleOn(const std::vector<int>& runs, int period, int step) {
  int k = step % period;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (k < runs[i]) return i % 2 == 0;
    k -= runs[i];
  }
  return true;
}

}  // namespace

// Takes its own reference on the surface, which the destructor gives back, so the caller may drop
// its own. Until SetWindowArea is called the window is the whole surface with its origin at 0, 0.
DeviceContext::DeviceContext(cairo_surface_t* surface) : surface_(cairo_surface_reference(surface)) {
  visible_ = TRegion(Rect(0, 0, SurfaceWidth(), SurfaceHeight()));
}

DeviceContext::~DeviceContext() { cairo_surface_destroy(surface_); }

int DeviceContext::SurfaceWidth() const { return cairo_image_surface_get_width(surface_); }
int DeviceContext::SurfaceHeight() const { return cairo_image_surface_get_height(surface_); }

void DeviceContext::SetWindowArea(TPoint origin, const TRegion& visible) {
  origin_ = origin;
  // Cutting the area to the surface is what keeps direct pixel writes inside the buffer: Row and
  // the fill loops do no bounds checks and rely on EffectiveClip never reaching past visible_.
  visible_ = visible.Intersect(TRegion(Rect(0, 0, SurfaceWidth(), SurfaceHeight())));
}

// A zero or negative value leaves that axis as it was, so one axis can be set alone.
void DeviceContext::SetLogPixels(int x, int y) {
  if (x > 0) logPixelsX_ = x;
  if (y > 0) logPixelsY_ = y;
}

TColor DeviceContext::SetTextColor(TColor c) { return std::exchange(s_.textColor, c); }
TColor DeviceContext::SetBkColor(TColor c) { return std::exchange(s_.bkColor, c); }
int DeviceContext::SetBkMode(int mode) { return std::exchange(s_.bkMode, mode); }
int DeviceContext::SetTextAlign(int align) { return std::exchange(s_.textAlign, align); }
int DeviceContext::SetStretchBltMode(int mode) { return std::exchange(s_.stretchMode, mode); }

// Only the extents follow the mode; both origins stay as they are.
int DeviceContext::SetMapMode(int mode) {
  const int old = s_.mapMode;
  s_.mapMode = mode;
  switch (mode) {
    case MM_TEXT:
      s_.windowExt = {1, 1};
      s_.viewportExt = {1, 1};
      break;
    case MM_TWIPS:
      s_.windowExt = {1440, 1440};
      // 1440 logical units span 96 device pixels, and the negative height makes logical y grow
      // upwards: with zero origins, (1440, 1440) maps to (96, -96).
      s_.viewportExt = {96, -96};
      break;
    // Other modes keep the extents in force, so switching from MM_TWIPS to MM_ANISOTROPIC starts
    // with the twips scale until the extents are set.
    default:
      break;
  }
  return old;
}

TPoint DeviceContext::SetWindowOrg(int x, int y) { return std::exchange(s_.windowOrg, TPoint{x, y}); }
TPoint DeviceContext::SetViewportOrg(int x, int y) {
  return std::exchange(s_.viewportOrg, TPoint{x, y});
}

// Takes effect only in the two modes with free extents and only when both values are non-zero;
// otherwise the call changes nothing and still returns the current extents. DeviceScaleX and
// DeviceScaleY divide by these values, so a zero must not get in.
TSize DeviceContext::SetWindowExt(int cx, int cy) {
  const TSize old = s_.windowExt;
  if ((s_.mapMode == MM_ANISOTROPIC || s_.mapMode == MM_ISOTROPIC) && cx != 0 && cy != 0)
    s_.windowExt = {cx, cy};
  return old;
}

TSize DeviceContext::SetViewportExt(int cx, int cy) {
  const TSize old = s_.viewportExt;
  // Zero is refused here as well, because DPtoLP divides by the scale that the viewport extent
  // forms.
  if ((s_.mapMode == MM_ANISOTROPIC || s_.mapMode == MM_ISOTROPIC) && cx != 0 && cy != 0)
    s_.viewportExt = {cx, cy};
  return old;
}

double DeviceContext::DeviceScaleX() const {
  return static_cast<double>(s_.viewportExt.cx) / s_.windowExt.cx;
}
double DeviceContext::DeviceScaleY() const {
  return static_cast<double>(s_.viewportExt.cy) / s_.windowExt.cy;
}

// Takes the window origin off, scales, then adds the viewport origin. The result is relative to
// the window; adding origin_ to reach the surface is left to the callers.
TPoint DeviceContext::LPtoDP(TPoint p) const {
  // Equal extents mean a scale of one on both axes, so plain integer arithmetic gives the exact
  // result without rounding.
  if (s_.windowExt == s_.viewportExt)
    return {p.X - s_.windowOrg.X + s_.viewportOrg.X, p.Y - s_.windowOrg.Y + s_.viewportOrg.Y};
  // Adding 0.5 and taking the floor rounds halves upwards for negative values too, so the steps
  // stay even across zero. In MM_TWIPS with zero origins, y = 22 gives -1.47 and so device row -1.
  return {static_cast<int>(std::floor((p.X - s_.windowOrg.X) * DeviceScaleX() + 0.5)) + s_.viewportOrg.X,
          static_cast<int>(std::floor((p.Y - s_.windowOrg.Y) * DeviceScaleY() + 0.5)) + s_.viewportOrg.Y};
}

TPoint DeviceContext::DPtoLP(TPoint p) const {
  if (s_.windowExt == s_.viewportExt)
    return {p.X - s_.viewportOrg.X + s_.windowOrg.X, p.Y - s_.viewportOrg.Y + s_.windowOrg.Y};
  return {static_cast<int>(std::floor((p.X - s_.viewportOrg.X) / DeviceScaleX() + 0.5)) + s_.windowOrg.X,
          static_cast<int>(std::floor((p.Y - s_.viewportOrg.Y) / DeviceScaleY() + 0.5)) + s_.windowOrg.Y};
}

// Maps both corners and orders them afterwards, so a rectangle stays valid when the mapping flips
// an axis or the caller gives its corners in reverse.
TRect DeviceContext::ToSurface(const TRect& logical) const {
  const TRect d = Normalised(LPtoDP({logical.Left, logical.Top}), LPtoDP({logical.Right, logical.Bottom}));
  return d.Offset(origin_.X, origin_.Y);
}

// The region that drawing may touch, in surface coordinates. The caller's clip is kept in device
// coordinates and is shifted by the window origin on each use, so it moves along when
// SetWindowArea changes the origin.
TRegion DeviceContext::EffectiveClip() const {
  if (!s_.hasClip) return visible_;
  return visible_.Intersect(s_.clip.Offset(origin_.X, origin_.Y));
}

static int RegionKind(const TRegion& r) {
  if (r.IsEmpty()) return NULLREGION;
  return r.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Keeps a copy of the region, so the caller's own may change or go afterwards. The kind returned
// describes the clip after the visible area has cut it, not the region passed in.
int DeviceContext::SelectClipRgn(const TRegion* rgn) {
  s_.hasClip = rgn != nullptr;
  s_.clip = rgn ? *rgn : TRegion();
  return RegionKind(EffectiveClip());
}

int DeviceContext::IntersectClipRect(int left, int top, int right, int bottom) {
  // ToSurface adds the window origin and the offset takes it off again, which leaves the mapped,
  // ordered rectangle in the device coordinates s_.clip is kept in.
  const TRegion r(ToSurface(Rect(left, top, right, bottom)).Offset(-origin_.X, -origin_.Y));
  s_.clip = s_.hasClip ? s_.clip.Intersect(r) : r;
  s_.hasClip = true;
  return RegionKind(EffectiveClip());
}

int DeviceContext::ExcludeClipRect(int left, int top, int right, int bottom) {
  const TRegion r(ToSurface(Rect(left, top, right, bottom)).Offset(-origin_.X, -origin_.Y));
  // With no clip selected there is nothing to subtract from, so the visible area of this moment,
  // brought to device coordinates, becomes the starting clip. It stays in the state as an ordinary
  // clip, even if the window area changes later.
  const TRegion all = visible_.Offset(-origin_.X, -origin_.Y);
  s_.clip = (s_.hasClip ? s_.clip : all).Subtract(r);
  s_.hasClip = true;
  return RegionKind(EffectiveClip());
}

TRect DeviceContext::GetClipBox() const {
  const TRect b = EffectiveClip().Bounds().Offset(-origin_.X, -origin_.Y);
  // Mapping back can turn the box over when an extent is negative, hence the ordering of the
  // corners before it is returned.
  const TPoint a = DPtoLP({b.Left, b.Top}), c = DPtoLP({b.Right, b.Bottom});
  return Normalised(a, c);
}

int DeviceContext::GetClipBox(TRect& box) const {
  box = GetClipBox();
  return RegionKind(EffectiveClip());
}

// Saves the whole drawing state, including the clip and the current position. The window origin,
// the visible area, the layers and the recorder are outside State, so a restore leaves them alone.
int DeviceContext::SaveDC() {
  saved_.push_back(s_);
  return static_cast<int>(saved_.size());
}

bool DeviceContext::RestoreDC(int saved) {
  const int depth = static_cast<int>(saved_.size());
  // A negative number counts back from the top of the stack. With three states saved, -1 gives 3
  // and -3 gives 1; zero and anything beyond the stack fail below with the state unchanged.
  const int target = saved < 0 ? depth + saved + 1 : saved;
  if (target < 1 || target > depth) return false;
  s_ = saved_[static_cast<std::size_t>(target - 1)];
  // The restored state leaves the stack together with those saved after it. Restoring 2 of 3
  // leaves one saved state.
  saved_.resize(static_cast<std::size_t>(target - 1));
  return true;
}

// The stride is in bytes and may be larger than the width times four, so the step is made on the
// byte pointer before the cast. The row is not checked: y must lie on the surface.
std::uint32_t* DeviceContext::Row(int y) const {
  unsigned char* data = cairo_image_surface_get_data(surface_);
  return reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) *
                                                     cairo_image_surface_get_stride(surface_));
}

void DeviceContext::Flush() const { cairo_surface_flush(surface_); }

// Fills a region given in surface coordinates, cut by the effective clip. Each pixel is combined
// once, which the modes that read the destination depend on.
void DeviceContext::FillSurfaceRegion(const TRegion& surfaceRgn, TColor color, TPenMode mode) {
  const TRegion area = surfaceRgn.Intersect(EffectiveClip());
  if (area.IsEmpty()) return;
  // Cairo must finish pending drawing before the memory is touched directly, and must be told with
  // the mark_dirty call below that the pixels changed, or it may work from stale contents.
  cairo_surface_flush(surface_);
  const std::uint32_t src = ToPixel(color);
  for (const TRect& r : area.Rects())
    for (int y = r.Top; y < r.Bottom; ++y) {
      std::uint32_t* row = Row(y);
      if (mode == TPenMode::pmCopy) {
        std::fill(row + r.Left, row + r.Right, src);
        continue;
      }
      for (int x = r.Left; x < r.Right; ++x) row[x] = ApplyMode(row[x] & 0xFFFFFF, src, mode);
    }
  cairo_surface_mark_dirty(surface_);
}

// Each rectangle is cut against each rectangle of the clip and filled at once. Overlapping input
// would combine shared pixels twice: under pmXor or pmNot the second pass would undo the first.
void DeviceContext::FillSurfaceRects(const std::vector<TRect>& rects, TColor color, TPenMode mode) {
  const TRegion clip = EffectiveClip();
  if (clip.IsEmpty()) return;
  cairo_surface_flush(surface_);
  const std::uint32_t src = ToPixel(color);
  for (const TRect& rect : rects)
    for (const TRect& c : clip.Rects()) {
      const TRect r = rect.Intersect(c);
      for (int y = r.Top; y < r.Bottom; ++y) {
        std::uint32_t* row = Row(y);
        for (int x = r.Left; x < r.Right; ++x) row[x] = ApplyMode(row[x] & 0xFFFFFF, src, mode);
      }
    }
  cairo_surface_mark_dirty(surface_);
}

void DeviceContext::FillRect(const TRect& r, const BrushData& brush) {
  // The lambda captures by value, so the recorded call keeps its own rectangle and brush after the
  // caller's are gone.
  const CallScope scope(*this, [=](DeviceContext& dc) { dc.FillRect(r, brush); });
  if (brush.Style == TBrushStyle::bsClear) return;
  FillSurfaceRegion(TRegion(ToSurface(r)), brush.Color, TPenMode::pmCopy);
}

void DeviceContext::FillRgn(const TRegion& rgn, const BrushData& brush) {
  const CallScope scope(*this, [=](DeviceContext& dc) { dc.FillRgn(rgn, brush); });
  if (brush.Style == TBrushStyle::bsClear) return;
  FillSurfaceRegion(rgn.Offset(origin_.X, origin_.Y), brush.Color, TPenMode::pmCopy);
}

void DeviceContext::FrameRect(const TRect& r, const BrushData& brush) {
  const CallScope scope(*this, [=](DeviceContext& dc) { dc.FrameRect(r, brush); });
  const TRect s = ToSurface(r);
  if (s.IsEmpty()) return;
  // The frame is the rectangle less itself shrunk by one surface pixel on each side, so it stays
  // one pixel thick whatever the mapping scale.
  const TRegion frame = TRegion(s).Subtract(TRegion(s.Inflate(-1, -1)));
  FillSurfaceRegion(frame, brush.Color, TPenMode::pmCopy);
}

void DeviceContext::InvertRect(const TRect& r) {
  const CallScope scope(*this, [=](DeviceContext& dc) { dc.InvertRect(r); });
  // pmNot looks only at the destination, so the colour passed here has no effect.
  FillSurfaceRegion(TRegion(ToSurface(r)), clBlack, TPenMode::pmNot);
}

void DeviceContext::DrawFocusRect(const TRect& r) {
  const CallScope scope(*this, [=](DeviceContext& dc) { dc.DrawFocusRect(r); });
  const TRect s = ToSurface(r);
  if (s.IsEmpty()) return;
  // Every other pixel of the frame, inverted, so that a second call takes it away.
  std::vector<TRect> dots;
  // The count runs on round the corners, so the dots stay alternate along the whole frame. On a 3
  // x 3 frame the eight pixels take k = 0 to 7, and the dots land on the four corners.
  int k = 0;
  auto dot = [&](int x, int y) {
    if ((k++ & 1) == 0) dots.push_back({x, y, x + 1, y + 1});
  };
  for (int x = s.Left; x < s.Right; ++x) dot(x, s.Top);
  // Each side begins one pixel past the corner that the side before it drew, and the last stops
  // short of the first corner, so corners are not counted twice.
  for (int y = s.Top + 1; y < s.Bottom; ++y) dot(s.Right - 1, y);
  for (int x = s.Right - 2; x >= s.Left; --x) dot(x, s.Bottom - 1);
  for (int y = s.Bottom - 2; y > s.Top; --y) dot(s.Left, y);
  // Merged pairwise: one dot at a time would cost time square in the frame's length.
  std::vector<TRegion> parts(dots.begin(), dots.end());
  // Joining the dots in one region also makes sure that a pixel met twice, as on a frame one pixel
  // high, is inverted only once.
  while (parts.size() > 1) {
    std::vector<TRegion> merged;
    for (std::size_t i = 0; i < parts.size(); i += 2)
      merged.push_back(i + 1 < parts.size() ? parts[i].Union(parts[i + 1]) : parts[i]);
    parts.swap(merged);
  }
  if (!parts.empty()) FillSurfaceRegion(parts[0], clBlack, TPenMode::pmNot);
}

// Fills a single surface pixel, however large the mapping scale is. The result is worked out from
// the colour asked for and is not read back from the surface.
TColor DeviceContext::SetPixel(int x, int y, TColor c) {
  const CallScope scope(*this, [=](DeviceContext& dc) { dc.SetPixel(x, y, c); });
  const TPoint p = LPtoDP({x, y});
  const int sx = p.X + origin_.X, sy = p.Y + origin_.Y;
  FillSurfaceRegion(TRegion(Rect(sx, sy, sx + 1, sy + 1)), c, TPenMode::pmCopy);
  return ColorToRGB(c) & 0xFFFFFF;
}

TColor DeviceContext::GetPixel(int x, int y) const {
  const TPoint p = LPtoDP({x, y});
  const int sx = p.X + origin_.X, sy = p.Y + origin_.Y;
  // This test is also the bounds check for the read below, since the effective clip lies inside
  // the surface.
  if (!EffectiveClip().Contains(sx, sy)) return clNone;
  cairo_surface_flush(surface_);
  return FromPixel(Row(sy)[sx]);
}

TPoint DeviceContext::MoveTo(int x, int y) { return std::exchange(s_.pos, TPoint{x, y}); }

// Walks from one logical point to another and paints a square of the pen's width at each step. It
// leaves the current position alone; LineTo moves that itself, even when the pen is psClear.
void DeviceContext::PlotLine(TPoint from, TPoint to) {
  if (s_.pen.Style == TPenStyle::psClear) return;
  TPoint a = LPtoDP(from), b = LPtoDP(to);
  a = {a.X + origin_.X, a.Y + origin_.Y};
  b = {b.X + origin_.X, b.Y + origin_.Y};
  // The width counts surface pixels and is not scaled by the mapping mode; zero and negative
  // widths draw as one.
  const int width = std::max(1, s_.pen.Width);
  // The square covers lo up to, but not including, hi around the walked pixel. Width 1 gives 0 to
  // 1, width 3 gives -1 to 2, and width 4 gives -1 to 3, with the extra pixel on the right and
  // below.
  const int lo = -(width - 1) / 2, hi = lo + width;
  const std::vector<int> runs = width == 1 ? StyleRuns(s_.pen.Style) : std::vector<int>{};
  int period = 0;
  for (int n : runs) period += n;
  // Bresenham's walk; the end point itself is not drawn.
  std::vector<TRect> pixels;
  // The dash position starts afresh with each call, so every segment of a polyline begins with an
  // on run.
  int step = 0;
  int dx = std::abs(b.X - a.X), sx = a.X < b.X ? 1 : -1;
  int dy = -std::abs(b.Y - a.Y), sy = a.Y < b.Y ? 1 : -1;
  // From (0, 0) to (3, 1) dx is 3, dy is -1 and err starts at 2; the walk draws (0, 0), (1, 0) and
  // (2, 1), then stops on reaching (3, 1). Equal end points draw nothing.
  int err = dx + dy, x = a.X, y = a.Y;
  while (!(x == b.X && y == b.Y)) {
    if (runs.empty() || StyleOn(runs, period, step)) pixels.push_back({x + lo, y + lo, x + hi, y + hi});
    ++step;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  if (pixels.empty()) return;
  // The merge below only compares a pixel with the last rectangle, so it needs them by row and
  // then from left to right, whichever way the line was walked.
  std::sort(pixels.begin(), pixels.end(), [](const TRect& p, const TRect& q) {
    return p.Top != q.Top ? p.Top < q.Top : p.Left < q.Left;
  });
  // Rows of adjacent pixels become one rectangle each before the union.
  TRegion rgn;
  std::vector<TRect> merged;
  for (const TRect& p : pixels) {
    if (!merged.empty() && merged.back().Top == p.Top && merged.back().Bottom == p.Bottom &&
        merged.back().Right >= p.Left)
      merged.back().Right = std::max(merged.back().Right, p.Right);
    else
      merged.push_back(p);
  }
  // A one-pixel pen visits every pixel once: its rows cannot overlap, and need no union
  // (which costs more the longer the line).
  if (width == 1) {
    FillSurfaceRects(merged, s_.pen.Color, s_.pen.Mode);
    return;
  }
  // The squares of a wide pen overlap from step to step. The union makes each pixel count once, so
  // pmXor and pmNot do not cancel themselves along the line.
  for (const TRect& m : merged) rgn = rgn.Union(TRegion(m));
  FillSurfaceRegion(rgn, s_.pen.Color, s_.pen.Mode);
}

void DeviceContext::LineTo(int x, int y) {
  const CallScope scope(*this, [=](DeviceContext& dc) { dc.LineTo(x, y); });
  PlotLine(s_.pos, {x, y});
  s_.pos = {x, y};
}

void DeviceContext::Polyline(const std::vector<TPoint>& points) {
  const CallScope scope(*this, [=](DeviceContext& dc) { dc.Polyline(points); });
  // Fewer than two points draw nothing, and the current position is neither used nor moved.
  for (std::size_t i = 1; i < points.size(); ++i) PlotLine(points[i - 1], points[i]);
}

// Paints an outline as thick as the pen just inside the edge of the shape, solid in every style
// but psClear.
void DeviceContext::StrokeShape(const TRegion& shape) {
  if (s_.pen.Style == TPenStyle::psClear) return;
  const int width = std::max(1, s_.pen.Width);
  TRegion inner = shape;
  // A pixel stays inner only if its neighbours up to width steps left, right, up and down all
  // belong to the shape. A 5 x 5 square leaves a 3 x 3 inner part at width 1 and a single pixel at
  // width 2.
  for (int k = 1; k <= width; ++k)
    inner = inner.Intersect(shape.Offset(k, 0)).Intersect(shape.Offset(-k, 0))
                .Intersect(shape.Offset(0, k)).Intersect(shape.Offset(0, -k));
  FillSurfaceRegion(shape.Subtract(inner), s_.pen.Color, s_.pen.Mode);
}

// Corners of zero size make a plain rectangle. Rectangle and Ellipse open no scope of their own,
// so a metafile receives them as RoundRect calls.
void DeviceContext::Rectangle(int left, int top, int right, int bottom) {
  RoundRect(left, top, right, bottom, 0, 0);
}

void DeviceContext::RoundRect(int left, int top, int right, int bottom, int w, int h) {
  const CallScope scope(*this, [=](DeviceContext& dc) { dc.RoundRect(left, top, right, bottom, w, h); });
  TRect s = ToSurface(Rect(left, top, right, bottom));
  // Without a pen the shape is one pixel smaller, as on the original.
  if (s_.pen.Style == TPenStyle::psClear) {
    s.Right -= 1;
    s.Bottom -= 1;
  }
  // The corner sizes are lengths, not positions, so they are scaled without the origins and lose
  // the sign that a flipped axis would give them.
  const int sw = static_cast<int>(std::lround(std::abs(w * DeviceScaleX())));
  const int sh = static_cast<int>(std::lround(std::abs(h * DeviceScaleY())));
  const TRegion shape = TRegion::RoundRect(s.Left, s.Top, s.Right, s.Bottom, sw, sh);
  // The brush fills the whole shape before the outline goes on top. A pen mode that reads the
  // destination therefore combines with the fresh brush colour along the edge.
  if (s_.brush.Style != TBrushStyle::bsClear)
    FillSurfaceRegion(shape, s_.brush.Color, TPenMode::pmCopy);
  StrokeShape(shape);
}

// Corners as wide and as high as the box itself meet in the middle of each side, which leaves an
// ellipse.
void DeviceContext::Ellipse(int left, int top, int right, int bottom) {
  RoundRect(left, top, right, bottom, right - left, bottom - top);
}

void DeviceContext::BitBlt(int x, int y, int w, int h, const DeviceContext& src, int sx, int sy,
                           std::uint32_t rop) {
  StretchBlt(x, y, w, h, src, sx, sy, w, h, rop);
}

void DeviceContext::StretchBlt(int x, int y, int w, int h, const DeviceContext& src, int sx,
                               int sy, int sw, int sh, std::uint32_t rop) {
  CopyPixels(x, y, w, h, src, sx, sy, sw, sh, rop, nullptr);
}

// The key's address is only valid during this call; CopyPixels stores the colour by value in what
// it records.
void DeviceContext::TransparentBlt(int x, int y, int w, int h, const DeviceContext& src, int sx,
                                   int sy, int sw, int sh, TColor key) {
  CopyPixels(x, y, w, h, src, sx, sy, sw, sh, SRCCOPY, &key);
}

// The common path of all the copies above. Source and destination rectangles are each mapped by
// their own context, and the stretch is then worked out between surface pixels.
void DeviceContext::CopyPixels(int x, int y, int w, int h, const DeviceContext& src, int sx,
                               int sy, int sw, int sh, std::uint32_t rop, const TColor* key) {
  const CallScope scope(*this, [&] {
    // The source may change or go before the metafile plays: the call keeps its pixels.
    const TRect from = src.ToSurface(Bounds(sx, sy, sw, sh));
    const auto snap = src.SnapshotOf(from);
    // The snapshot holds just the source rectangle, so the replay reads it from 0, 0 in its pixel
    // size. For a negative extent it starts at the far side instead: a source 10 pixels wide with
    // sw < 0 is replayed from 10 with extent -10, which covers the same pixels and keeps the
    // mirroring.
    const int cx = from.Width(), cy = from.Height();
    const bool keyed = key != nullptr;
    const TColor keyColor = keyed ? *key : 0;
    return RecordedCall([=](DeviceContext& dc) {
      dc.CopyPixels(x, y, w, h, *snap, sw < 0 ? cx : 0, sh < 0 ? cy : 0, sw < 0 ? -cx : cx,
                    sh < 0 ? -cy : cy, rop, keyed ? &keyColor : nullptr);
    });
  });
  const std::uint32_t keyPixel = key ? ToPixel(*key) : 0;
  const TRect d = ToSurface(Bounds(x, y, w, h));
  const TRect srcRect = src.ToSurface(Bounds(sx, sy, sw, sh));
  // Besides having nothing to draw, an empty destination would make the stretch below divide by
  // zero.
  if (d.IsEmpty() || srcRect.IsEmpty()) return;
  const TRegion area = TRegion(d).Intersect(EffectiveClip());
  if (area.IsEmpty()) return;
  // A plain copy of the same size from another surface: row by row, only where the clip
  // lets it through.
  if (rop == SRCCOPY && key == nullptr && src.surface_ != surface_ && w > 0 && h > 0 && sw > 0 && sh > 0 &&
      d.Width() == srcRect.Width() && d.Height() == srcRect.Height()) {
    cairo_surface_flush(src.surface_);
    cairo_surface_flush(surface_);
    const int srcW = src.SurfaceWidth(), srcH = src.SurfaceHeight();
    for (const TRect& r : area.Rects())
      for (int yy = r.Top; yy < r.Bottom; ++yy) {
        std::uint32_t* row = Row(yy);
        const int sy0 = srcRect.Top + (yy - d.Top);
        // Rows and columns that fall outside the source surface are painted white and never read.
        const std::uint32_t* from = sy0 >= 0 && sy0 < srcH ? src.Row(sy0) : nullptr;
        for (int xx = r.Left; xx < r.Right; ++xx) {
          const int col = srcRect.Left + (xx - d.Left);
          row[xx] = from != nullptr && col >= 0 && col < srcW ? from[col] & 0xFFFFFF : 0xFFFFFF;
        }
      }
    cairo_surface_mark_dirty(surface_);
    return;
  }
  // Source pixels are read first, so that a copy within one surface sees the old pixels.
  cairo_surface_flush(src.surface_);
  const int srcW = src.SurfaceWidth(), srcH = src.SurfaceHeight();
  // Starts out white, so positions outside the source surface, which the loop skips, copy as
  // white.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(srcRect.Width()) * srcRect.Height(), 0xFFFFFF);
  for (int yy = 0; yy < srcRect.Height(); ++yy) {
    const int row = srcRect.Top + yy;
    if (row < 0 || row >= srcH) continue;
    const std::uint32_t* p = src.Row(row);
    for (int xx = 0; xx < srcRect.Width(); ++xx) {
      const int col = srcRect.Left + xx;
      if (col >= 0 && col < srcW) pixels[static_cast<std::size_t>(yy) * srcRect.Width() + xx] = p[col] & 0xFFFFFF;
    }
  }
  // Mirroring when the source or destination extents are negative.
  const bool flipX = (w < 0) != (sw < 0), flipY = (h < 0) != (sh < 0);
  cairo_surface_flush(surface_);
  for (const TRect& r : area.Rects())
    for (int yy = r.Top; yy < r.Bottom; ++yy) {
      std::uint32_t* row = Row(yy);
      // Nearest source row by integer division, counted from the top of the whole destination and
      // not of the clipped part, so clipping does not shift the picture. Two source rows on four
      // destination rows give 0, 0, 1, 1, or 1, 1, 0, 0 when flipped.
      int ry = (yy - d.Top) * srcRect.Height() / d.Height();
      if (flipY) ry = srcRect.Height() - 1 - ry;
      for (int xx = r.Left; xx < r.Right; ++xx) {
        int rx = (xx - d.Left) * srcRect.Width() / d.Width();
        if (flipX) rx = srcRect.Width() - 1 - rx;
        const std::uint32_t s = pixels[static_cast<std::size_t>(ry) * srcRect.Width() + rx];
        // Both values have a zero top byte, so the comparison is on colour alone; a match leaves
        // the destination as it was.
        if (key && s == keyPixel) continue;
        std::uint32_t& t = row[xx];
        const std::uint32_t dst = t & 0xFFFFFF;
        switch (rop) {
          case SRCCOPY: t = s; break;
          case SRCPAINT: t = dst | s; break;
          case SRCAND: t = dst & s; break;
          case SRCINVERT: t = dst ^ s; break;
          case NOTSRCCOPY: t = ~s & 0xFFFFFF; break;
          case DSTINVERT: t = ~dst & 0xFFFFFF; break;
          case BLACKNESS: t = 0; break;
          case WHITENESS: t = 0xFFFFFF; break;
          // An operation not listed here acts as a plain copy.
          default: t = s; break;
        }
      }
    }
  cairo_surface_mark_dirty(surface_);
}

void DeviceContext::AlphaBlend(int x, int y, int w, int h, const std::vector<std::uint32_t>& pixels, int sw,
                               int sh, int constant, bool perPixel) {
  const CallScope scope(*this, [&] {
    // The pixels are copied once into shared storage, so copies of the recorded call share them
    // and the caller's vector may go.
    const auto kept = std::make_shared<const std::vector<std::uint32_t>>(pixels);
    return RecordedCall([=](DeviceContext& dc) { dc.AlphaBlend(x, y, w, h, *kept, sw, sh, constant, perPixel); });
  });
  // The vector must hold at least sw x sh pixels, since the loop indexes it without further
  // checks. Zero or negative source sizes draw nothing; a negative w or h mirrors.
  if (sw <= 0 || sh <= 0 || pixels.size() < static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh)) return;
  constant = std::clamp(constant, 0, 255);
  const TRect d = ToSurface(Bounds(x, y, w, h));
  if (constant == 0 || d.IsEmpty()) return;
  const TRegion area = TRegion(d).Intersect(EffectiveClip());
  if (area.IsEmpty()) return;
  // Multiplies by a fraction of 255 and rounds to the nearest value: 200 at 128 gives 25727 / 255
  // = 100.
  const auto scaled = [](unsigned v, unsigned by) { return (v * by + 127) / 255; };
  cairo_surface_flush(surface_);
  for (const TRect& r : area.Rects())
    for (int yy = r.Top; yy < r.Bottom; ++yy) {
      std::uint32_t* row = Row(yy);
      // The product is formed in 64 bits because an offset times a source size can pass the range
      // of int.
      int ry = static_cast<int>(static_cast<std::int64_t>(yy - d.Top) * sh / d.Height());
      if (h < 0) ry = sh - 1 - ry;
      for (int xx = r.Left; xx < r.Right; ++xx) {
        int rx = static_cast<int>(static_cast<std::int64_t>(xx - d.Left) * sw / d.Width());
        if (w < 0) rx = sw - 1 - rx;
        const std::uint32_t s = pixels[static_cast<std::size_t>(ry) * static_cast<std::size_t>(sw) +
                                       static_cast<std::size_t>(rx)];
        // How much of the destination is hidden: the constant alone, or the constant times the
        // pixel's own alpha.
        const unsigned cover = perPixel ? scaled(s >> 24, static_cast<unsigned>(constant))
                                        : static_cast<unsigned>(constant);
        std::uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
          // The colour is weighted by the constant only, as its alpha is already multiplied in.
          // With constant 128 and no pixel alpha, 200 over 100 gives 100 + 50 = 150.
          const unsigned from = scaled((s >> shift) & 0xFF, static_cast<unsigned>(constant));
          const unsigned under = scaled((row[xx] >> shift) & 0xFF, 255 - cover);
          // The limit keeps a sum above 255, possible when a colour is larger than its alpha, from
          // carrying into the next channel.
          out |= std::min(255u, from + under) << shift;
        }
        row[xx] = out;
      }
    }
  cairo_surface_mark_dirty(surface_);
}

// Draws a check box for kind DFC_BUTTON and returns false, with nothing drawn, for other kinds or
// an empty rectangle. The edge is drawn first because its result is the area for the face, and the
// tick goes over the face.
bool DrawFrameControl(DeviceContext& dc, const TRect& r, unsigned kind, unsigned state) {
  if (kind != DFC_BUTTON || r.IsEmpty()) return false;
  const TRect inner = DrawEdge(dc, r, EDGE_SUNKEN, (state & DFCS_FLAT) ? BF_RECT | BF_FLAT : BF_RECT);
  const TColor face = (state & (DFCS_INACTIVE | DFCS_PUSHED)) ? clBtnFace : clWindow;
  dc.FillRect(inner, {TBrushStyle::bsSolid, face});
  if (state & DFCS_CHECKED) {
    // The tick: seven columns, three pixels high each, centred in the box.
    const TColor ink = (state & DFCS_INACTIVE) ? clBtnShadow : clWindowText;
    // A 13 x 13 box leaves 9 x 9 inside the two sunken rings, so the 7 x 7 tick starts one pixel
    // in; the flat edge is one ring and leaves 11 x 11, so it starts two in.
    const int cx = inner.Left + (inner.Width() - 7) / 2;
    const int cy = inner.Top + (inner.Height() - 7) / 2;
    // Top row of each column: the tick falls to its lowest point in the third column and rises to
    // the right, filling rows 0 to 6.
    static const int kTop[7] = {2, 3, 4, 3, 2, 1, 0};
    for (int i = 0; i < 7; ++i)
      dc.FillRect(Rect(cx + i, cy + kTop[i], cx + i + 1, cy + kTop[i] + 3), {TBrushStyle::bsSolid, ink});
  }
  return true;
}

TRect DrawEdge(DeviceContext& dc, const TRect& r, unsigned edge, unsigned flags) {
  TRect box = r;
  // Draws one ring on the sides named in flags. Right and bottom come last, so the top right and
  // bottom left corners take their colour. The box shrinks on all four sides even where no side
  // was drawn, and the next ring goes inside it.
  auto ring = [&](TColor topLeft, TColor bottomRight) {
    if (box.IsEmpty()) return;
    const BrushData tl{TBrushStyle::bsSolid, topLeft}, br{TBrushStyle::bsSolid, bottomRight};
    if (flags & BF_LEFT) dc.FillRect(Rect(box.Left, box.Top, box.Left + 1, box.Bottom), tl);
    if (flags & BF_TOP) dc.FillRect(Rect(box.Left, box.Top, box.Right, box.Top + 1), tl);
    if (flags & BF_RIGHT) dc.FillRect(Rect(box.Right - 1, box.Top, box.Right, box.Bottom), br);
    if (flags & BF_BOTTOM) dc.FillRect(Rect(box.Left, box.Bottom - 1, box.Right, box.Bottom), br);
    box = box.Inflate(-1, -1);
  };
  if (flags & BF_FLAT) {
    ring(clBtnShadow, clBtnShadow);
    return box;
  }
  // The outer ring must precede the inner one, as each ring moves the box inwards. Where both a
  // raised and a sunken bit are set, raised wins.
  if (edge & BDR_RAISEDOUTER)
    ring(cl3DLight, cl3DDkShadow);
  else if (edge & BDR_SUNKENOUTER)
    ring(clBtnShadow, clBtnHighlight);
  if (edge & BDR_RAISEDINNER)
    ring(clBtnHighlight, clBtnShadow);
  else if (edge & BDR_SUNKENINNER)
    ring(cl3DDkShadow, cl3DLight);
  return box;
}

}  // namespace pw

namespace pw {

namespace {

// Frees what attach allocated with malloc; Cairo calls it when the surface lets go of the data.
void FreeMimeCopy(void* data) { std::free(data); }

}  // namespace

// Makes a blank surface of the picture's size, hangs the encoded JPEG on it and paints it onto the
// picture layer. The pixel surface is not touched, and the data is not decoded here.
bool DeviceContext::PlaceJPEG(const TRect& dest, int pixelWidth, int pixelHeight, const std::string& jpeg,
                              const std::string& uniqueId) {
  if (pictureLayer_ == nullptr || jpeg.empty() || pixelWidth <= 0 || pixelHeight <= 0) return false;
  const TRect d = ToSurface(dest);
  const TRegion clip = EffectiveClip();
  if (d.IsEmpty() || clip.IsEmpty()) return false;
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixelWidth, pixelHeight);
  if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(picture);
    return false;
  }
  // The layer keeps the data as long as it needs them: each surface gets its own copies.
  auto attach = [picture](const char* mimeType, const std::string& bytes) {
    void* copy = std::malloc(bytes.size());
    if (copy == nullptr) return false;
    std::memcpy(copy, bytes.data(), bytes.size());
    if (cairo_surface_set_mime_data(picture, mimeType, static_cast<const unsigned char*>(copy), bytes.size(),
                                    FreeMimeCopy, copy) != CAIRO_STATUS_SUCCESS) {
      std::free(copy);
      return false;
    }
    return true;
  };
  // An empty uniqueId is left off and does not count as a failure.
  const bool attached = attach(CAIRO_MIME_TYPE_JPEG, jpeg) && (uniqueId.empty() || attach(CAIRO_MIME_TYPE_UNIQUE_ID, uniqueId));
  if (attached) {
    cairo_t* cr = cairo_create(pictureLayer_);
    // The clip is in surface coordinates, so it must be set before the translation and scaling
    // below, which would otherwise move and resize it.
    for (const TRect& r : clip.Rects()) cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
    cairo_clip(cr);
    cairo_translate(cr, d.Left, d.Top);
    // Fits the picture's own pixels to the destination: 600 pixels across a rectangle 150 wide
    // scale by 0.25. Width and height scale separately, so the proportions follow dest.
    cairo_scale(cr, static_cast<double>(d.Width()) / pixelWidth, static_cast<double>(d.Height()) / pixelHeight);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  // Gives up only this function's reference, and is reached whether or not the data could be
  // attached.
  cairo_surface_destroy(picture);
  return attached;
}

}  // namespace pw
