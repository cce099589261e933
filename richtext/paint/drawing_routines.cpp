// The shared drawing routines and the metafile marker writers. Borders thicker than a line
// are filled bands: two-band types put their bands along the outer edges of the band
// rectangle and shorten the inner one where a perpendicular side meets it. Marker records
// are laid out byte for byte as their readers expect (see the header).
#include "richtext/paint/drawing_routines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/core/byte_order.h"
#include "platform/core/mul_div.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/picture.h"
#include "richtext/model/text_routines.h"

namespace qz {
namespace {

using pw::TColor;
using pw::TRect;

// A zero-filled record of header + payload bytes with the header set.
std::vector<std::uint8_t> MarkerRecord(std::int32_t code, const TRect& rect, std::size_t payload,
                                       std::int32_t lengthField) {
  // Bytes that no writer sets afterwards stay 0. The object marker relies on this for its two zero
  // words and for the end of its name.
  std::vector<std::uint8_t> record(kGdiCommentHeaderSize + payload, 0);
  std::uint8_t* p = record.data();
  pw::StoreLE<std::int32_t>(p, code);
  pw::StoreLE<std::int32_t>(p + 4, kGdiCommentTag);
  pw::StoreLE<std::int32_t>(p + 8, rect.Left);
  pw::StoreLE<std::int32_t>(p + 12, rect.Top);
  pw::StoreLE<std::int32_t>(p + 16, rect.Right);
  pw::StoreLE<std::int32_t>(p + 20, rect.Bottom);
  // The length field counts the bytes after the header, so it must equal the payload. The callers
  // pass the same sum for both.
  pw::StoreLE<std::int32_t>(p + 24, lengthField);
  return record;
}

// The two ends are tested separately, so text with a quote at one end only loses just that one.
// For a lone quote the first step leaves nothing, and the second empty test then keeps back() from
// reading an empty view. The result points into the caller's text and must not outlive it.
std::string_view Unquoted(std::string_view text) {
  if (!text.empty() && text.front() == '"') text.remove_prefix(1);
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// Rounded to nearest, ties to even (the default rounding mode).
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// Integer division in C++ cuts towards zero, so 1 is taken off when there is a remainder and the
// signs differ: -5 / 8 gives 0 and becomes -1, while -8 / 8 stays -1. b must not be 0.
int FloorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The band rectangle of a side: the part of the box T units thick along it. The bottom band
// reaches one unit below the box.
TRect BandOf(int side, int left, int top, int right, int bottom, int t) {
  // With t = 3 and bottom = 100 the bottom band covers rows 98 to 100, while a right band with
  // right = 100 covers columns 97 to 99.
  switch (side) {
    case kSideLeft: return pw::Rect(left, top, left + t, bottom);
    case kSideTop: return pw::Rect(left, top, right, top + t);
    case kSideRight: return pw::Rect(right - t, top, right, bottom);
    default: return pw::Rect(left, bottom - t + 1, right, bottom + 1);
  }
}

// Widths in device units, counted from left to right or from top to bottom and not from the
// outside in: on a right or bottom side, `second` is the outer band.
struct TwoBands {
  int first, gap, second;
};

// Splits a thickness of t units for the two-band types. For t = 15, r is 5, f is 3 and u is 7, so
// type 2 gives 5/5/5, type 4 gives 3/9/3, type 15 gives 3/7/5 and type 20 gives 5/7/3. The minimum
// of 1 keeps both bands visible on thin borders, where the gap can fall to 0 or below. For other
// types it returns false and leaves `out` untouched.
bool TwoBandsOf(int type, int t, TwoBands& out) {
  const int r = std::max(1, t / 3), f = std::max(1, t / 5), u = t - r - f;
  switch (type) {
    case 2: out = {r, t - 2 * r, r}; return true;
    case 4: case 13: case 16: case 19: case 22: out = {f, t - 2 * f, f}; return true;
    case 14: out = {r, t - 2 * f, f}; return true;
    case 15: case 17: case 18: case 21: out = {f, u, r}; return true;
    case 20: out = {r, u, f}; return true;
    default: return false;
  }
}

// DrawBorderLine fills this by position from six bools, so reordering the members would swap sides
// without a compile error.
struct SidesDrawn {
  bool left, top, right, bottom, keepBottomLeft, keepBottomRight;
};

// Each band is measured from its own edge of the band rectangle, so both outer edges stay exact
// and the gap is whatever remains between them.
void DrawTwoBands(pw::TCanvas& canvas, int side, const TRect& band, const TwoBands& b,
                  const SidesDrawn& drawn) {
  const bool vertical = side == kSideLeft || side == kSideRight;
  TRect first = band, second = band;
  if (vertical) {
    first.Right = band.Left + b.first;
    second.Left = band.Right - b.second;
  } else {
    first.Bottom = band.Top + b.first;
    second.Top = band.Bottom - b.second;
  }
  // The inner band stops short of a perpendicular side so that the two lines of each side
  // join at the corner instead of crossing.
  TRect& inner = (side == kSideLeft || side == kSideTop) ? second : first;
  // The cut is computed from this side's own widths, so the corners match when the meeting sides
  // share type and thickness. With 5/5/5 the cut is 10, and the inner line of a top side starts 10
  // units in, just where the inner band of the left side begins.
  const int cut = b.first + b.gap;
  switch (side) {
    case kSideTop:
      if (drawn.left) inner.Left += cut;
      if (drawn.right) inner.Right -= cut;
      break;
    case kSideBottom:
      if (drawn.left && !drawn.keepBottomLeft) inner.Left += cut;
      if (drawn.right && !drawn.keepBottomRight) inner.Right -= cut;
      break;
    default:
      if (drawn.top) inner.Top += cut;
      // With a cut of 10 this ends 11 units above the box's bottom. The inner band of a 15-unit
      // bottom side starts 14 units above it, so the two still meet.
      if (drawn.bottom) inner.Bottom -= cut + 1;
      break;
  }
  canvas.FillRect(first);
  canvas.FillRect(second);
  canvas.FillRect(vertical ? pw::Rect(second.Left, second.Top, second.Left + 1, second.Bottom)
                        : pw::Rect(second.Left, second.Top, second.Right, second.Top + 1));
}

// Top and left get only half the thickness, while bottom and right get the full band plus a shadow
// displaced by that half. For t = 6, v is 3: the top is 3 units high, and the bottom is 6 units
// with a 6-unit shadow under it, moved 3 to the right. The border colour must already be in the
// brush. The shadow colour replaces it, and DrawBorderLine puts the caller's colour back.
void DrawShadowedBand(pw::TCanvas& canvas, int side, const TRect& band, int t, bool topDrawn) {
  const int v = t / 2;
  switch (side) {
    case kSideTop: canvas.FillRect(pw::Rect(band.Left, band.Top, band.Right, band.Top + v)); break;
    case kSideLeft: canvas.FillRect(pw::Rect(band.Left, band.Top, band.Left + v, band.Bottom)); break;
    case kSideBottom:
      canvas.FillRect(band);
      canvas.Brush().SetColor(pw::clBtnShadow);
      canvas.FillRect(pw::Rect(band.Left + v, band.Bottom, band.Right + v, band.Bottom + 2 * v));
      break;
    default:
      canvas.FillRect(band);
      canvas.Brush().SetColor(pw::clBtnShadow);
      // When a top side is drawn too, the shadow starts 2 * v lower, so it does not begin level
      // with the top corner.
      canvas.FillRect(pw::Rect(band.Right - 1, band.Top + (topDrawn ? 2 * v : 0), band.Right - 1 + v,
                            band.Bottom));
      break;
  }
}

void DrawBands(pw::TCanvas& canvas, int type, int thickness, int resolutionX, int resolutionY,
               TColor colour, int left, int top, int right, int bottom, int side,
               const SidesDrawn& drawn) {
  canvas.Brush().SetColor(colour);
  const int n = BorderLineWidth(type, thickness);
  const bool vertical = side == kSideLeft || side == kSideRight;
  // Thickness is measured across the line, so vertical sides scale with the horizontal resolution
  // and horizontal sides with the vertical one. A width of 60 twips at 96 units per inch becomes
  // 4.
  const int t = pw::MulDiv(n, vertical ? resolutionX : resolutionY, 1440);
  const TRect band = BandOf(side, left, top, right, bottom, t);
  TwoBands two{};
  // The pen line along the middle still marks the side when t rounds to 0 and the filled band is
  // empty. It uses whatever pen width the canvas has, and the pen's colour and style are not put
  // back.
  if (type == kBorderSingle) {
    canvas.FillRect(band);
    canvas.Pen().SetColor(colour);
    canvas.Pen().SetStyle(pw::TPenStyle::psSolid);
    if (vertical) {
      canvas.MoveTo(band.Left + t / 2, band.Top);
      canvas.LineTo(band.Left + t / 2, band.Bottom);
    } else {
      canvas.MoveTo(band.Left, band.Top + t / 2);
      canvas.LineTo(band.Right, band.Top + t / 2);
    }
  } else if (TwoBandsOf(type, t, two)) {
    DrawTwoBands(canvas, side, band, two, drawn);
  } else if (type == kBorderShadowed) {
    DrawShadowedBand(canvas, side, band, t, drawn.top);
  } else {
    // The remaining types become one solid band. This includes dotted borders thicker than 15
    // twips, which therefore lose their dots.
    canvas.FillRect(band);
  }
}

// Handles single and dotted lines of up to 15 twips. The horizontal resolution sets the pen width
// for all four sides, so 15 twips at 96 units per inch give 1.
void DrawBorderStroke(pw::TCanvas& canvas, bool thin, int type, int thickness, int resolutionX,
                      TColor colour, int left, int top, int right, int bottom, int side) {
  pw::TPen& pen = canvas.Pen();
  pen.SetWidth(thin ? 0 : pw::MulDiv(thickness, resolutionX, 1440));
  pen.SetColor(colour);
  if (type == kBorderDotted) pen.SetStyle(pw::TPenStyle::psDot);
  switch (side) {
    case kSideLeft: canvas.MoveTo(left, top); canvas.LineTo(left, bottom); break;
    case kSideTop: canvas.MoveTo(left, top); canvas.LineTo(right, top); break;
    case kSideRight: canvas.MoveTo(right, top); canvas.LineTo(right, bottom); break;
    case kSideBottom: canvas.MoveTo(left, bottom); canvas.LineTo(right, bottom); break;
    default: break;
  }
  // Solid is set whatever style the pen had before, so the dots do not leak into later drawing.
  // Width and colour stay as set here.
  pen.SetStyle(pw::TPenStyle::psSolid);
}

// Tiles are aligned to multiples of the bitmap size from the canvas origin, not to the rectangle,
// so the pattern runs on across neighbouring areas. With a width of 8, a left edge of 20 starts at
// tile 16 and one of -5 at tile -8. Both bitmap sizes must be above 0, since they divide and step
// the loops.
void TileBitmap(pw::TCanvas& canvas, const TRect& rect, pw::TBitmap& bitmap) {
  const int bw = bitmap.Width(), bh = bitmap.Height();
  for (int ty = FloorDiv(rect.Top, bh) * bh; ty < rect.Bottom; ty += bh)
    for (int tx = FloorDiv(rect.Left, bw) * bw; tx < rect.Right; tx += bw) {
      const TRect part = pw::Bounds(tx, ty, bw, bh).Intersect(rect);
      // Subtracting the tile's corner turns the clipped canvas rectangle into the matching part of
      // the bitmap, so nothing is painted outside `rect`.
      if (!part.IsEmpty()) canvas.CopyRect(part, bitmap.Canvas(), part.Offset(-tx, -ty));
    }
}

void GreyStrips(pw::TCanvas& canvas, const TRect& rect, int amount, bool reverse, bool mirror,
                bool horizontal) {
  const int extent = horizontal ? rect.Width() : rect.Height();
  // Strips go one unit apart, but the last one painted always ends at the far edge.
  int offset = 0;
  // Each call moves on by one unit, so the order of the calls is the order on the canvas.
  auto strip = [&](int level) {
    const int at = std::min(offset++, extent - 1);
    const int l = level & 0xFF;
    canvas.Brush().SetColor(pw::RGB(l, l, l));
    canvas.FillRect(horizontal ? pw::Rect(rect.Left + at, rect.Top, rect.Left + at + 1, rect.Bottom)
                            : pw::Rect(rect.Left, rect.Top + at, rect.Right, rect.Top + at + 1));
  };
  if (mirror) {
    // The levels run from 0 to c and back to 0, which makes 2c + 1 strips. An extent of 11 takes
    // exactly 11. An extent of 10 also makes 11, and the last two both land on unit 9. An extent
    // of 1 gives c = 0 and paints nothing.
    const int c = extent / 2;
    if (c <= 0) return;
    auto level = [&](int i) { return 192 - RoundEven(static_cast<double>(i) / c * amount); };
    for (int i = 0; i <= c; ++i) strip(level(i));
    for (int i = c - 1; i >= 0; --i) strip(level(i));
    return;
  }
  const int c = extent;
  if (c <= 0) return;
  // There is one more level than there are units. For an extent of 4 and an amount of 64 the
  // levels are 192, 176, 160, 144 and 128, and 128 paints over 144 on the last unit, so the full
  // amount is reached at the edge. Reversed, the same levels run from 128 to 192.
  for (int i = 0; i <= c; ++i) {
    const int q = reverse ? c - i : i;
    int level = 192 - RoundEven(static_cast<double>(q) / c * amount);
    if (horizontal) level = std::max(0, level);
    strip(level);
  }
}

}  // namespace

void WriteGdiCommentText(pw::DeviceContext& dc, std::int32_t code, const TRect& rect,
                         const AnsiString& text) {
  // A view into `text`, so the length field and the copied bytes both exclude the stripped quotes.
  // No terminator is written, and a reader has to go by the length.
  const std::string_view body = Unquoted(text);
  std::vector<std::uint8_t> record =
      MarkerRecord(code, rect, body.size(), static_cast<std::int32_t>(body.size()));
  std::memcpy(record.data() + kGdiCommentHeaderSize, body.data(), body.size());
  dc.GdiComment(record.size(), record.data());
}

void WriteGdiCommentObject(pw::DeviceContext& dc, std::int32_t code, std::int32_t kind,
                           const AnsiString& text, const AnsiString& name, const TRect& rect,
                           std::int32_t referenceA, std::int32_t referenceB) {
  // 60 - 28 = 32 bytes of fixed fields after the header. A text of 5 bytes gives a length field of
  // 37 and a record of 65 bytes.
  constexpr std::size_t kFixed = kGdiCommentObjectSize - kGdiCommentHeaderSize;
  std::vector<std::uint8_t> record =
      MarkerRecord(code, rect, kFixed + text.size(), static_cast<std::int32_t>(text.size() + kFixed));
  std::uint8_t* p = record.data();
  pw::StoreLE<std::int32_t>(p + 28, referenceA);
  pw::StoreLE<std::int32_t>(p + 32, referenceB);
  pw::StoreLE<std::int32_t>(p + 36, kind);
  // At most 11 bytes are copied into the 12-byte field, so at least one zero ends the name. The
  // words at offsets 40 and 56, on either side of kind and name, stay zero.
  std::memcpy(p + 44, name.data(), std::min(name.size(), kGdiCommentNameSize - 1));
  // Unlike in WriteGdiCommentText, quotes around the text are kept.
  std::memcpy(p + kGdiCommentObjectSize, text.data(), text.size());
  dc.GdiComment(record.size(), record.data());
}

void WriteGdiCommentData(pw::DeviceContext& dc, std::int32_t code, const TRect& rect,
                         std::size_t length, const void* data) {
  // Without data the length is dropped as well, so the record is a bare header whose length field
  // is 0.
  if (!data) length = 0;
  std::vector<std::uint8_t> record = MarkerRecord(code, rect, length, static_cast<std::int32_t>(length));
  if (length) std::memcpy(record.data() + kGdiCommentHeaderSize, data, length);
  dc.GdiComment(record.size(), record.data());
}

void DrawBorderLine(pw::TCanvas& canvas, bool thin, int type, int thickness, int resolutionX,
                    int resolutionY, TColor colour, int left, int top, int width, int height,
                    int side, bool leftDrawn, bool topDrawn, bool rightDrawn, bool bottomDrawn,
                    bool keepBottomLeft, bool keepBottomRight) {
  // This check also lets BandOf and the side switches below treat their default case as one
  // particular side.
  if (type == kBorderNone || side < kSideLeft || side > kSideBottom) return;
  pw::TBrush& brush = canvas.Brush();
  const TColor brushColour = brush.Color();
  const pw::TBrushStyle brushStyle = brush.Style();
  const int right = left + width, bottom = top + height;
  // Only single and dotted lines of up to 15 twips are pen strokes. The other types are filled
  // even when thin, because a single stroke could not show their two bands or shadow.
  if (thickness > 15 || (type != kBorderSingle && type != kBorderDotted))
    DrawBands(canvas, type, thickness, resolutionX, resolutionY, colour, left, top, right, bottom,
              side, {leftDrawn, topDrawn, rightDrawn, bottomDrawn, keepBottomLeft, keepBottomRight});
  else
    DrawBorderStroke(canvas, thin, type, thickness, resolutionX, colour, left, top, right, bottom,
                     side);
  // The band routines recolour the brush, so it is put back here for both paths. The pen is not
  // restored.
  brush.SetColor(brushColour);
  brush.SetStyle(brushStyle);
}

void DrawBoxFrame(pw::TCanvas& canvas, int x, int y, int width, int height, unsigned flags,
                  int resolution, TColor colour, bool strokeOutside) {
  int points = 0;
  // Both bits must be tested together first, or the test for bit 1 alone would catch this case and
  // give 1 point instead of 3.
  if ((flags & 6) == 6)
    points = 3;
  else if (flags & 2)
    points = 1;
  else if (flags & 4)
    points = 2;
  // A point is 1/72 inch: 2 points at 96 units per inch are 2.67, rounded to 3. With neither width
  // bit set, w is 0.
  const int w = pw::MulDiv(resolution, points, 72);
  pw::TPen& pen = canvas.Pen();
  // The shadow goes first so that the frame is painted over it. It starts w below the top and
  // stops w from the left, which makes it look displaced. For a 100 by 50 box at the origin with w
  // = 3, stroked outside, it runs from (103, 3) to (103, 53) and then to (3, 53).
  if (flags & 8) {
    const int s = strokeOutside ? w : -(w / 2);
    pen.SetWidth(w);
    pen.SetColor(pw::clBtnShadow);
    canvas.MoveTo(x + width + s, y + w);
    canvas.LineTo(x + width + s, y + height + s);
    canvas.LineTo(x + w, y + height + s);
  }
  if (flags & 7) {
    // A pen stroke is centred on its path, so moving out by half the width puts the stroke outside
    // the box. A zero-width pen has no half to move by and takes one whole unit instead.
    const int s = strokeOutside ? (w == 0 ? 1 : w / 2) : -(w / 2);
    pen.SetWidth(w);
    pen.SetColor(colour);
    // Keeps Rectangle from filling the box's contents. The clear style stays on the canvas
    // afterwards, as does the pen colour; only the pen width is reset.
    canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
    canvas.Rectangle(x - s, y - s, x + width + s - 1, y + height + s - 1);
  }
  pen.SetWidth(0);
}

// `height` comes before `width` here, unlike in DrawBoxFrame, and swapped arguments would still
// compile.
void DrawOutlineRect(pw::TCanvas& canvas, int x, int y, TColor colour, int penWidth, int height,
                     int width) {
  pw::TPen& pen = canvas.Pen();
  const pw::TPenStyle penStyle = pen.Style();
  const TColor penColour = pen.Color();
  const int oldWidth = pen.Width();
  const pw::TBrushStyle brushStyle = canvas.Brush().Style();
  pen.SetStyle(pw::TPenStyle::psSolid);
  pen.SetColor(colour);
  pen.SetWidth(penWidth);
  canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
  canvas.Rectangle(x, y, x + width, y + height);
  pen.SetStyle(penStyle);
  pen.SetColor(penColour);
  pen.SetWidth(oldWidth);
  canvas.Brush().SetStyle(brushStyle);
}

void DrawPatternLine(pw::TCanvas& canvas, int resolution, pw::TPoint from, pw::TPoint to, int type,
                     int density) {
  if (density <= 0) return;
  const double step = std::max(2.0, static_cast<double>(resolution) / density);
  // The number of empty steps after each mark in types 0 and 2. It grows with the density, since
  // the steps themselves get shorter. Type 1 does not use it.
  const int skip = density < 17 ? 1 : density <= 32 ? 2 : 3;
  const double dx = to.X - from.X, dy = to.Y - from.Y;
  const double length = std::hypot(dx, dy);
  // Distances along the line become points; the end distance gives the end point exactly.
  auto at = [&](double d) -> pw::TPoint {
    // This also covers a line of zero length, where the division below would be by 0.
    if (d >= length) return to;
    return {from.X + RoundEven(dx * d / length), from.Y + RoundEven(dy * d / length)};
  };
  auto dot = [&](double d) {
    const pw::TPoint p = at(d);
    canvas.SetPixel(p.X, p.Y, canvas.Pen().Color());
  };
  auto dash = [&](double d) {
    // The last dash is cut off at the end point.
    const pw::TPoint a = at(d), b = at(std::min(d + step, length));
    canvas.MoveTo(a.X, a.Y);
    canvas.LineTo(b.X, b.Y);
  };
  if (type == 1) {
    for (long k = 0; k * step <= length; ++k) dot(k * step);
    return;
  }
  if (type != 0 && type != 2) return;
  bool dotNext = type == 2;
  // A dash needs some length left, whereas a dot may sit exactly on the end point. With resolution
  // 96 and density 12 the step is 8 and one step is skipped: type 2 puts a dot at 0, a dash from
  // 16 to 24 and a dot at 32, while type 0 dashes from 0 to 8, 16 to 24 and so on.
  for (long k = 0; k * step < length || (dotNext && k * step <= length); k += 1 + skip) {
    if (dotNext)
      dot(k * step);
    else
      dash(k * step);
    if (type == 2) dotNext = !dotNext;
  }
}

void GradientFill(pw::DeviceContext& dc, const TRect& rect, TColor colour1, bool horizontal,
                  TColor colour2) {
  if (rect.IsEmpty()) return;
  const TColor c1 = pw::ColorToRGB(colour1), c2 = pw::ColorToRGB(colour2);
  const int extent = horizontal ? rect.Width() : rect.Height();
  // Multiplying before dividing keeps the fraction that integer division would lose. From 0 to 255
  // over 4 units the strips are 0, 63, 127 and 191, so the last one stops just short of colour 2.
  // The extent is above 0 because empty rectangles have already returned.
  auto channel = [extent](int a, int b, int i) { return a + i * (b - a) / extent; };
  for (int i = 0; i < extent; ++i) {
    const pw::BrushData brush{pw::TBrushStyle::bsSolid,
                              pw::RGB(channel(pw::GetRValue(c1), pw::GetRValue(c2), i),
                                      channel(pw::GetGValue(c1), pw::GetGValue(c2), i),
                                      channel(pw::GetBValue(c1), pw::GetBValue(c2), i))};
    dc.FillRect(horizontal ? pw::Rect(rect.Left + i, rect.Top, rect.Left + i + 1, rect.Bottom)
                           : pw::Rect(rect.Left, rect.Top + i, rect.Right, rect.Top + i + 1),
                brush);
  }
}

void DrawBackgroundPicture(pw::TCanvas& canvas, const TRect& rect, pw::TPicture& picture,
                           double scale) {
  if (picture.Empty()) return;
  const bool ownSize = std::abs(scale - 1.0) <= 0.01;
  const int w = ownSize ? picture.Width() : RoundEven(picture.Width() * scale);
  const int h = ownSize ? picture.Height() : RoundEven(picture.Height() * scale);
  // A small scale can round a size to 0 (100 units at 0.004 give 0), and the loops below would
  // then never advance.
  if (w <= 0 || h <= 0) return;
  // Tiles step by the same rounded size they are drawn at, so no gaps or overlaps build up.
  for (int x = rect.Left; x < rect.Right; x += w)
    for (int y = rect.Top; y < rect.Bottom; y += h) {
      if (ownSize)
        canvas.Draw(x, y, picture);
      else
        canvas.StretchDraw(pw::Bounds(x, y, w, h), picture);
    }
}

void PaintShadedBackground(pw::TCanvas& canvas, const TRect& rect, int amount, bool reverse,
                           TColor colour, bool tile, pw::TPicture* picture, bool mirror,
                           bool horizontal) {
  if (rect.IsEmpty()) return;
  if (picture && !picture->Empty()) {
    // A metafile may leave parts of its area undrawn, so the colour goes underneath first. For
    // other pictures `colour` is not used.
    if (picture->Metafile()) {
      canvas.Brush().SetColor(colour);
      canvas.FillRect(rect);
    }
    // Tiling needs a bitmap, so a metafile is stretched over the rectangle even when `tile` is
    // set.
    if (picture->Bitmap() && tile)
      TileBitmap(canvas, rect, *picture->Bitmap());
    else
      canvas.StretchDraw(rect, *picture);
    // With a picture the shading settings (amount, reverse, mirror, horizontal) have no effect.
    return;
  }
  GreyStrips(canvas, rect, amount, reverse, mirror, horizontal);
}

}  // namespace qz
