// Playing the operations of a metafile read from a file. The player keeps the metafile's own
// drawing state (mapping, world transform, object table, colours) and maps every coordinate
// itself onto the destination's device pixels; the context draws in device units meanwhile
// and gets its own state back afterwards. Whatever a hostile file asks for, the work stays
// bounded by the surface: lines are cut to it, fills walk only its rows, and shapes, pens
// and fonts past sane sizes are left out or capped.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/image_codecs.h"
#include "platform/gfx/metafile_source.h"

namespace pw {
namespace metafile_play {

// Device coordinates are clamped to plus or minus this value, 2 to the 28th, before they become
// int. The difference of two such points is at most 2 to the 29th, which still fits a 32-bit int,
// so later subtractions of corners do not overflow.
constexpr double kMaxCoordinate = 1 << 28;
constexpr int kMaxShapeSide = 16384;
constexpr int kMaxPenWidth = 64;
constexpr int kMaxFontHeight = 2000;
constexpr std::size_t kMaxSavedStates = 1024;
// Set in a SelectObject number that names a stock object; the remaining bits are then the number
// passed to Stock instead of a key of the object table.
constexpr std::uint32_t kStockFlag = 0x80000000u;

// A slot of the object table, and also the form in which the state holds its selected pen, brush
// and font. Kind decides how the numbers in A are read, so it has to be checked before they are
// used.
struct Object {
  MetaOpKind Kind = MetaOpKind::CreateOther;
  // Laid out as the creating operation has it. A[0] is the slot. A pen has style, width and colour
  // in A[1] to A[3]; a brush has style and colour in A[1] and A[2]; a font has height in A[1],
  // escapement in A[3], weight in A[4] and style bits in A[5]. The whole array of the operation is
  // copied in, so this one must not be shorter.
  std::int32_t A[9] = {};
  std::u16string Face;
  std::vector<TPoint> Points;  // a region's rectangles
};

// The product of two transforms: first a, then b.
void Then(const double (&a)[6], const double (&b)[6], double (&r)[6]) {
  r[0] = a[0] * b[0] + a[1] * b[2];
  r[1] = a[0] * b[1] + a[1] * b[3];
  r[2] = a[2] * b[0] + a[3] * b[2];
  r[3] = a[2] * b[1] + a[3] * b[3];
  r[4] = a[4] * b[0] + a[5] * b[2] + b[4];
  r[5] = a[4] * b[1] + a[5] * b[3] + b[5];
}

// Accepts a transform whose six numbers are finite and at most 1e9 in size, and whose determinant
// is not practically zero. A matrix such as 1, 2, 2, 4 has determinant 1*4 - 2*2 = 0 and would
// flatten the whole picture onto a line, so it is refused.
bool SaneTransform(const double (&x)[6]) {
  for (double v : x)
    if (!std::isfinite(v) || std::fabs(v) > 1e9) return false;
  return std::fabs(x[0] * x[3] - x[1] * x[2]) > 1e-12;
}

// Everything that SaveDC and RestoreDC of the metafile bring back, copied as a whole. Pen, brush
// and font are copies of table entries, so deleting or reusing a slot does not disturb what is
// selected.
struct State {
  explicit State(const MetafileSource& source) : mapping(source) {}
  MetafileMapping mapping;
  Object pen, brush, font;
  TColor textColor = clBlack, bkColor = clWhite;
  // polyFill 2 fills by winding number and other values alternate. Bit 0 of textAlign makes text
  // start at the current position.
  int bkMode = OPAQUE, textAlign = 0, polyFill = 1;
  // The current position is in logical units and is mapped at the moment it is used, so it follows
  // a change of mapping made between a move and the line after it.
  double posX = 0, posY = 0;
};

// Builds a stock object in the layout of a created one, so that the Apply methods need no special
// case. A number without a case keeps the Kind CreateOther, which Select ignores, so the current
// selection stays.
Object Stock(std::uint32_t number) {
  Object o;
  switch (number) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 18: {
      static const TColor kGreys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
      o.Kind = MetaOpKind::CreateBrush;
      // Style 1 is the empty brush: Fill returns at once for it and ApplyBrush turns it into
      // bsClear.
      o.A[1] = number == 5 ? 1 : 0;
      o.A[2] = number < 5 ? static_cast<std::int32_t>(kGreys[number]) : 0xFFFFFF;
      break;
    }
    case 6: case 7: case 8: case 19:
      o.Kind = MetaOpKind::CreatePen;
      // Number 8 is the pen that draws nothing, style 5; 6 is white, and 7 and 19 are black. Width
      // stays 0, which ApplyPen raises to one pixel.
      o.A[1] = number == 8 ? 5 : 0;
      o.A[3] = number == 6 ? 0xFFFFFF : 0;
      break;
    case 10: case 11: case 12: case 13: case 14: case 16: case 17:
      o.Kind = MetaOpKind::CreateFont;
      break;
    default:
      break;
  }
  return o;
}

class Player {
 public:
  Player(const MetafileSource& source, DeviceContext& dc, const TRect& dest)
      : src_(source), dc_(dc), dest_(dest), s_(source) {
    // The state a picture starts with before it selects anything: black pen, white brush and a
    // system font.
    s_.pen = Stock(7);
    s_.brush = Stock(0);
    s_.font = Stock(13);
    const TPoint o = dc.WindowOrigin();
    // The surface runs from minus the origin to its size minus the origin. With an origin of 10
    // and a surface 100 wide, the box runs from -12 to 92, two pixels of margin included.
    box_ = Rect(-o.X - 2, -o.Y - 2, dc.SurfaceWidth() - o.X + 2, dc.SurfaceHeight() - o.Y + 2);
    // The clip must be noted before any operation runs, because SelectClip later replaces the
    // context's clip and needs this one as its outer limit.
    baseHasClip_ = dc.HasClipRgn();
    if (baseHasClip_) baseClip_ = dc.ClipRgn();
  }

  void Run() {
    for (const MetaOp& op : src_.Ops) Do(op);
    // Each entry of saved_ was pushed together with one SaveDC on the context, so this undoes
    // exactly the saves the picture left open.
    for (std::size_t i = 0; i < saved_.size(); ++i) dc_.RestoreDC(-1);
  }

 private:
  // Metafile logical coordinates to destination device pixels.
  void Map(double& x, double& y) const {
    s_.mapping.ToFrame(x, y);
    x = dest_.Left + x * dest_.Width();
    y = dest_.Top + y * dest_.Height();
  }

  // Clamping comes before lround because the result of lround is unspecified for a value that does
  // not fit its type. Infinite and NaN values become 0.
  static int Round(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::lround(std::clamp(v, -kMaxCoordinate, kMaxCoordinate)));
  }
  TPoint Device(double x, double y) const {
    Map(x, y);
    return {Round(x), Round(y)};
  }
  // How long one logical unit is on the device, along x and along y.
  double Scale(bool alongX) const {
    double x0 = 0, y0 = 0, x1 = alongX ? 1 : 0, y1 = alongX ? 0 : 1;
    Map(x0, y0);
    Map(x1, y1);
    const double d = std::hypot(x1 - x0, y1 - y0);
    return std::isfinite(d) ? d : 0;
  }

  // Puts the current pen into the context. It also sets penBox_, which Inside, Line and Shape
  // read, so it has to run before they test any point.
  void ApplyPen() {
    PenData pen;
    // The low four bits are the line style; higher bits are dropped, and styles past 6 become
    // solid.
    const int style = s_.pen.A[1] & 0xF;
    pen.Style = style <= 6 ? static_cast<TPenStyle>(style) : TPenStyle::psSolid;
    const double width = s_.pen.A[2] * Scale(true);
    // The cut at 1e6 keeps a huge width within the range of int before the conversion. The clamp
    // then makes a width of 0 one pixel and limits thick pens to kMaxPenWidth.
    pen.Width = std::clamp(static_cast<int>(std::lround(std::min(width, 1e6))), 1, kMaxPenWidth);
    penBox_ = box_.Inflate(pen.Width, pen.Width);
    pen.Color = static_cast<TColor>(s_.pen.A[3]);
    dc_.SelectPen(pen);
  }
  void ApplyBrush() {
    BrushData brush;
    // Hatched brushes fill solid in their colour; pattern brushes fill nothing.
    const int style = s_.brush.A[1];
    brush.Style = (style == 0 || style == 2) ? TBrushStyle::bsSolid : TBrushStyle::bsClear;
    brush.Color = static_cast<TColor>(s_.brush.A[2]);
    dc_.SelectBrush(brush);
  }
  void ApplyText() {
    FontData font;
    if (!s_.font.Face.empty()) font.Name = WideToAnsi(s_.font.Face);
    const double h = s_.font.A[1] * Scale(false);
    const double cap = kMaxFontHeight;
    // The sign of the height is kept, so the cap works in both directions: 5000 becomes 2000 and
    // -5000 becomes -2000.
    font.Height = static_cast<int>(std::lround(std::clamp(h, -cap, cap)));
    font.Bold = s_.font.A[4] >= 600;
    font.Italic = (s_.font.A[5] & 1) != 0;
    font.Underline = (s_.font.A[5] & 2) != 0;
    font.StrikeOut = (s_.font.A[5] & 4) != 0;
    font.Escapement = s_.font.A[3] % 3600;
    dc_.SelectFont(font);
    dc_.SetTextColor(s_.textColor);
    dc_.SetBkColor(s_.bkColor);
    dc_.SetBkMode(s_.bkMode == TRANSPARENT ? TRANSPARENT : OPAQUE);
    // Bit 0, the current position flag, is removed because Text has already replaced the start
    // point with the state's own position. The context's position is a different one and must not
    // be used.
    dc_.SetTextAlign(s_.textAlign & ~1);
  }

  bool Inside(TPoint p) const { return penBox_.Contains(p); }

  // A line from a to b, cut to the surface (with a margin) when it leaves it.
  void Line(TPoint a, TPoint b) {
    // Clips by parameter: t runs from 0 at a to 1 at b, and each side of the box raises t0 or
    // lowers t1. For a line from (-100, 50) to (100, 50) and a box from 0 to 101 both ways, the
    // left side gives t0 = 100/200 = 0.5 and the start moves to x = 0, while t1 stays 1.
    if (!Inside(a) || !Inside(b)) {
      double t0 = 0, t1 = 1;
      const double dx = static_cast<double>(b.X) - a.X, dy = static_cast<double>(b.Y) - a.Y;
      const double p[4] = {-dx, dx, -dy, dy};
      const TRect& c = penBox_;
      const double q[4] = {static_cast<double>(a.X) - c.Left, static_cast<double>(c.Right) - 1 - a.X,
                           static_cast<double>(a.Y) - c.Top, static_cast<double>(c.Bottom) - 1 - a.Y};
      for (int i = 0; i < 4; ++i) {
        // The line runs parallel to this side, so the division below is not possible. It is either
        // outside that side over its whole length, and dropped, or the side does not limit it.
        if (p[i] == 0) {
          if (q[i] < 0) return;
          continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
        if (t0 > t1) return;
      }
      const TPoint na{Round(a.X + t0 * dx), Round(a.Y + t0 * dy)};
      const TPoint nb{Round(a.X + t1 * dx), Round(a.Y + t1 * dy)};
      a = na;
      b = nb;
    }
    dc_.MoveTo(a.X, a.Y);
    dc_.LineTo(b.X, b.Y);
  }

  void Lines(const std::vector<TPoint>& pts) {
    if (pts.size() < 2) return;
    // This must come before the Inside test, which compares with the box for the pen now being
    // selected.
    ApplyPen();
    if (std::all_of(pts.begin(), pts.end(), [&](TPoint p) { return Inside(p); })) {
      dc_.Polyline(pts);
      return;
    }
    // At least one point lies outside, so each segment is cut separately; those that miss the box
    // are dropped and the others keep their direction.
    for (std::size_t i = 1; i < pts.size(); ++i) Line(pts[i - 1], pts[i]);
  }

  // from + count must not pass the end of pts. Callers that take their counts from the operation
  // cut them to the points left first.
  std::vector<TPoint> DevicePoints(const std::vector<TPoint>& pts, std::size_t from, std::size_t count) const {
    std::vector<TPoint> out;
    out.reserve(count);
    for (std::size_t i = from; i < from + count; ++i) out.push_back(Device(pts[i].X, pts[i].Y));
    return out;
  }

  // Fills polygons (device points) by pixel centres, in the fill mode, one row at a time
  // over the rows of the surface only.
  void Fill(const std::vector<std::vector<TPoint>>& polys) {
    // A brush that paints nothing ends here, before any row is walked. The test matches the solid
    // styles in ApplyBrush and has to change together with it.
    if (s_.brush.A[1] != 0 && s_.brush.A[1] != 2) return;
    ApplyBrush();
    // Starting with top and bottom swapped makes a list without points give an empty row range.
    double top = box_.Bottom, bottom = box_.Top;
    for (const auto& poly : polys)
      for (TPoint p : poly) {
        top = std::min(top, static_cast<double>(p.Y));
        bottom = std::max(bottom, static_cast<double>(p.Y));
      }
    const int y0 = std::max(box_.Top, static_cast<int>(std::floor(top)));
    const int y1 = std::min(box_.Bottom, static_cast<int>(std::ceil(bottom)));
    struct Crossing {
      double x;
      int dir;
    };
    std::vector<Crossing> xs;
    std::vector<TRect> spans;
    auto flush = [&](std::vector<TRect>& rects) {
      for (const TRect& r : rects) dc_.FillRect(r, dc_.Brush());
      rects.clear();
    };
    std::vector<TRect> open;  // spans growing downwards
    for (int y = y0; y < y1; ++y) {
      // Rows are tested at their middle. Points have whole coordinates, so no corner lies exactly
      // on this line and a corner shared by two edges is not counted twice.
      const double yc = y + 0.5;
      xs.clear();
      for (const auto& poly : polys)
        for (std::size_t i = 0; i < poly.size(); ++i) {
          const TPoint a = poly[i], b = poly[(i + 1) % poly.size()];
          // Both ends on the same side means no crossing. This also skips horizontal edges, whose
          // height of 0 would be the divisor in the next line. The modulo above joins the last
          // point to the first, so open figures are filled as if closed.
          if ((a.Y <= yc) == (b.Y <= yc)) continue;
          const double x = a.X + (yc - a.Y) * (static_cast<double>(b.X) - a.X) / (static_cast<double>(b.Y) - a.Y);
          xs.push_back({x, b.Y > a.Y ? 1 : -1});
        }
      std::sort(xs.begin(), xs.end(), [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
      spans.clear();
      int winding = 0;
      for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        winding += xs[i].dir;
        // With alternate filling, the gaps after crossings 0, 2, 4 and so on are inside. With
        // winding, a gap is inside while the edges passed so far do not cancel: two nested squares
        // drawn in the same direction fill the inner one too, as the count there is 2.
        const bool in = s_.polyFill == 2 ? winding != 0 : (i % 2) == 0;
        if (!in) continue;
        // A pixel belongs to the span when its centre does. Crossings at 2.3 and 5.7 give left =
        // ceil(1.8) = 2 and right = ceil(5.2) = 6, so pixels 2 to 5 are filled, with centres from
        // 2.5 to 5.5.
        const int left = std::max(box_.Left, static_cast<int>(std::ceil(xs[i].x - 0.5)));
        const int right = std::min(box_.Right, static_cast<int>(std::ceil(xs[i + 1].x - 0.5)));
        if (right > left) {
          // Spans that touch or overlap are joined, so no pixel of a row is painted twice and the
          // row can be matched with the one below.
          if (!spans.empty() && spans.back().Right >= left)
            spans.back().Right = std::max(spans.back().Right, right);
          else
            spans.push_back(Rect(left, y, right, y + 1));
        }
      }
      // A span that continues one of the row above grows it; the others are drawn.
      std::vector<TRect> next;
      for (const TRect& s : spans) {
        // A match needs the same left and right edges. An upright rectangle 100 rows high thus
        // reaches the context as one FillRect instead of 100.
        auto it = std::find_if(open.begin(), open.end(), [&](const TRect& o) {
          return o.Left == s.Left && o.Right == s.Right && o.Bottom == y;
        });
        if (it != open.end()) {
          next.push_back(Rect(it->Left, it->Top, it->Right, y + 1));
          open.erase(it);
        } else {
          next.push_back(s);
        }
      }
      // What is left in open was not continued by this row, so those rectangles are finished and
      // can be drawn. The continued ones were taken out above and live on in next.
      flush(open);
      open = std::move(next);
    }
    flush(open);
  }

  void Outline(const std::vector<TPoint>& poly) {
    if (poly.size() < 2) return;
    std::vector<TPoint> closed = poly;
    closed.push_back(poly.front());
    Lines(closed);
  }

  // Cubic Bézier segments from start through groups of three points, as short lines.
  static std::vector<TPoint> Flatten(TPoint start, const std::vector<TPoint>& pts, std::size_t from) {
    std::vector<TPoint> out{start};
    for (std::size_t i = from; i + 2 < pts.size(); i += 3) {
      const TPoint p0 = out.back(), p1 = pts[i], p2 = pts[i + 1], p3 = pts[i + 2];
      for (int k = 1; k <= 16; ++k) {
        const double t = k / 16.0, u = 1 - t;
        const double x = u * u * u * p0.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X;
        const double y = u * u * u * p0.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y;
        out.push_back({Round(x), Round(y)});
      }
    }
    return out;
  }

  TRect DeviceRect(const MetaOp& op) const {
    // The corners are sorted after mapping, because a negative scale or a flipped destination can
    // swap them.
    const TPoint a = Device(op.A[0], op.A[1]), b = Device(op.A[2], op.A[3]);
    return Rect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y));
  }

  void Shape(const MetaOp& op) {
    TRect r = DeviceRect(op);
    if (r.Intersect(box_).IsEmpty()) return;
    ApplyPen();
    ApplyBrush();
    // ApplyPen has just set penBox_, so this tells whether the shape fits the surface widened by
    // its own pen.
    const bool inside = penBox_.Intersect(r) == r;
    if (op.Kind == MetaOpKind::Rectangle) {
      // Cutting to penBox_ is enough for a rectangle: a side that is moved lies a full pen width
      // beyond the surface box, so its line does not show up in the picture.
      r = r.Intersect(penBox_);
      dc_.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
    } else if (!inside) {
      // A round shape reaching past the surface is drawn as a fine polygon, whose fill
      // walks the surface's rows only; the exact shape would cost its whole size.
      const std::vector<TPoint> outline =
          op.Kind == MetaOpKind::Ellipse
              ? EllipsePoints(r)
              : std::vector<TPoint>{{r.Left, r.Top}, {r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom}};
      Fill({outline});
      Outline(outline);
    } else if (op.Kind == MetaOpKind::Ellipse) {
      dc_.Ellipse(r.Left, r.Top, r.Right, r.Bottom);
    } else {
      // The corner size is scaled per axis and limited to the size of the shape itself.
      const int w = std::min(r.Width(), Round(std::fabs(op.A[4] * Scale(true))));
      const int h = std::min(r.Height(), Round(std::fabs(op.A[5] * Scale(false))));
      dc_.RoundRect(r.Left, r.Top, r.Right, r.Bottom, w, h);
    }
  }

  void Text(const MetaOp& op) {
    double x = op.A[0], y = op.A[1];
    if ((s_.textAlign & 1) != 0) {  // from the current position
      x = s_.posX;
      y = s_.posY;
    }
    const TPoint at = Device(x, y);
    // Text far off the surface is left out: no glyph of a capped font reaches back.
    const std::int64_t reach = std::int64_t{2} * kMaxFontHeight * (static_cast<std::int64_t>(op.Text.size()) + 1);
    if (at.Y < box_.Top - 2 * kMaxFontHeight || at.Y > box_.Bottom + 2 * kMaxFontHeight ||
        at.X > box_.Right + 2 * kMaxFontHeight || at.X < box_.Left - reach)
      return;
    ApplyText();
    // A[8] equal to 1 marks text whose units each hold one byte of the ANSI code page; they are
    // packed into a byte string and converted as a whole.
    const std::u16string text = op.A[8] == 1
                                    ? AnsiToWide(std::string(op.Text.begin(), op.Text.end()))
                                    : op.Text;
    std::vector<int> advances;
    // Advances are used when there is one for each unit. If the conversion changed the length,
    // because several bytes made one character, they no longer line up and the font's own widths
    // apply.
    if (op.Dx.size() == op.Text.size() && text.size() == op.Text.size()) {
      // Advances: the device distance between the logical pen positions.
      double pen = 0;
      int last = 0;
      const double scale = Scale(true);
      for (std::int32_t dx : op.Dx) {
        pen += dx;
        // Rounding the running position, not each advance, keeps errors from adding up. Three
        // advances of 10 at a scale of 0.25 end at 2.5, 5 and 7.5, rounded to 3, 5 and 8, which
        // gives 3, 2, 3 and a total of 8; rounding each alone would give 9.
        const int next = Round(pen * scale);
        advances.push_back(next - last);
        last = next;
      }
    }
    // Other option bits are dropped, and the rectangle is mapped and passed on when one of these
    // two needs it.
    const unsigned options = static_cast<unsigned>(op.A[2]) & (ETO_OPAQUE | ETO_CLIPPED);
    TRect rect;
    if (options != 0) {
      const TPoint a = Device(op.A[3], op.A[4]), b = Device(op.A[5], op.A[6]);
      rect = Rect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)).Intersect(box_);
    }
    dc_.ExtTextOutW(at.X, at.Y, options, options != 0 ? &rect : nullptr, text, advances);
  }

  void Picture(const MetaOp& op) {
    const TPoint a = Device(op.A[0], op.A[1]);
    // The sum is made in double because position plus size can exceed a 32-bit integer.
    const TPoint b = Device(static_cast<double>(op.A[0]) + op.A[2], static_cast<double>(op.A[1]) + op.A[3]);
    if (a.X == b.X || a.Y == b.Y) return;
    const TRect where = Rect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y));
    if (where.Intersect(box_).IsEmpty()) return;
    if (op.Kind == MetaOpKind::PatBlt) {
      BrushData brush;
      const auto rop = static_cast<std::uint32_t>(op.A[8]);
      // These two raster operations paint a fixed colour whatever brush is selected; the rest are
      // painted as a plain fill with the current brush.
      if (rop == WHITENESS || rop == BLACKNESS) {
        brush.Color = rop == WHITENESS ? clWhite : clBlack;
      } else {
        ApplyBrush();
        brush = dc_.Brush();
      }
      dc_.FillRect(where.Intersect(box_), brush);
      return;
    }
    TBitmap bitmap;
    if (!DecodeDIB(op.Dib, bitmap) || bitmap.Empty()) return;
    // The source rectangle counts rows from the bottom in a bottom-up picture.
    const std::uint8_t* h = reinterpret_cast<const std::uint8_t*>(op.Dib.data());
    // The header size tells the two layouts apart: a 12-byte header has a 16-bit height at offset
    // 6, longer ones a 32-bit height at offset 8. A positive height means the rows are stored
    // bottom-up.
    const std::uint32_t headerSize = h[0] | h[1] << 8 | h[2] << 16 | static_cast<std::uint32_t>(h[3]) << 24;
    const std::int64_t height = headerSize == 12 ? static_cast<std::int16_t>(h[6] | h[7] << 8)
                                                 : static_cast<std::int32_t>(h[8] | h[9] << 8 | h[10] << 16 |
                                                                             static_cast<std::uint32_t>(h[11]) << 24);
    std::int64_t sx = op.A[4], sy = op.A[5], sw = op.A[6], sh = op.A[7];
    if (sw <= 0 || sh <= 0) return;
    // Turns the row count around to match the top-down bitmap. In a picture 100 rows high, a
    // source at 10 that is 20 high starts at 100 - 10 - 20 = 70.
    if (height > 0) sy = bitmap.Height() - sy - sh;
    // Only the part of the source inside the picture is copied, onto its share of the
    // destination: a source rectangle far larger than the picture costs nothing extra.
    const std::int64_t x0 = std::max<std::int64_t>(sx, 0), x1 = std::min<std::int64_t>(sx + sw, bitmap.Width());
    const std::int64_t y0 = std::max<std::int64_t>(sy, 0), y1 = std::min<std::int64_t>(sy + sh, bitmap.Height());
    if (x0 >= x1 || y0 >= y1) return;
    // Destination pixels per source pixel, negative when mirrored. A source from -10 with width
    // 20, drawn on 0 to 40, gives a factor of 2; a picture at least 10 wide supplies columns 0 to
    // 10, which land on 20 to 40.
    const double fx = static_cast<double>(b.X - a.X) / static_cast<double>(sw);
    const double fy = static_cast<double>(b.Y - a.Y) / static_cast<double>(sh);
    const int dx0 = Round(a.X + static_cast<double>(x0 - sx) * fx);
    const int dx1 = Round(a.X + static_cast<double>(x1 - sx) * fx);
    const int dy0 = Round(a.Y + static_cast<double>(y0 - sy) * fy);
    const int dy1 = Round(a.Y + static_cast<double>(y1 - sy) * fy);
    if (dx0 == dx1 || dy0 == dy1) return;
    if (op.Kind == MetaOpKind::AlphaBlend) {
      // Bits 16 to 23 are the opacity of the whole picture and bit 24 asks for the alpha of each
      // pixel. 0x01800000 means opacity 128 combined with the pixels' own alpha.
      const auto blend = static_cast<std::uint32_t>(op.A[8]);
      const std::vector<std::uint32_t> pixels = BlendPixels(op.Dib, bitmap, height > 0, (blend >> 24 & 1) != 0,
                                                            static_cast<int>(x0), static_cast<int>(y0),
                                                            static_cast<int>(x1), static_cast<int>(y1));
      dc_.AlphaBlend(dx0, dy0, dx1 - dx0, dy1 - dy0, pixels, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0),
                     static_cast<int>(blend >> 16 & 0xFF), (blend >> 24 & 1) != 0);
      return;
    }
    dc_.StretchBlt(dx0, dy0, dx1 - dx0, dy1 - dy0, bitmap.DC(), static_cast<int>(x0), static_cast<int>(y0),
                   static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), static_cast<std::uint32_t>(op.A[8]));
  }

  // A region's rectangles on the device: logical corners, or (an enhanced metafile's clip
  // records) corners in the reference device's pixels, which the frame maps.
  TRegion DeviceRegion(const std::vector<TPoint>& corners, bool referenceDevice) const {
    TRegion region;
    for (std::size_t i = 0; i + 1 < corners.size(); i += 2) {
      TPoint a, b;
      if (referenceDevice) {
        // These corners are already reference device pixels, so window, viewport and world
        // transform are bypassed; they are placed by their share of the frame alone.
        const auto onDest = [&](TPoint p) {
          const double fx = (p.X - src_.FrameLeft) / src_.FrameWidth;
          const double fy = (p.Y - src_.FrameTop) / src_.FrameHeight;
          return TPoint{Round(dest_.Left + fx * dest_.Width()), Round(dest_.Top + fy * dest_.Height())};
        };
        a = onDest(corners[i]);
        b = onDest(corners[i + 1]);
      } else {
        a = Device(corners[i].X, corners[i].Y);
        b = Device(corners[i + 1].X, corners[i + 1].Y);
      }
      const TRect r =
          Rect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)).Intersect(box_);
      if (!r.IsEmpty()) region = region.Union(TRegion(r));
    }
    return region;
  }

  // The picture's own clip region, combined with the clip it has; it never reaches past the
  // clip the picture was played into.
  void SelectClip(const MetaOp& op) {
    const int mode = op.A[0];
    if (mode < 1 || mode > 5) return;
    TRegion region;
    // A slot number of 0 or more names a region in the object table, with logical corners. A
    // negative one means that the operation carries the rectangles itself.
    if (op.A[1] >= 0) {
      const auto it = objects_.find(static_cast<std::uint32_t>(op.A[1]));
      if (it == objects_.end() || it->second.Kind != MetaOpKind::CreateRegion) return;
      region = DeviceRegion(it->second.Points, false);
    } else if (op.Points.empty()) {
      // Replacing the clip with nothing removes the picture's own clip and brings back the one it
      // was played into. The other modes change nothing without a region.
      if (mode == 5) dc_.SelectClipRgn(baseHasClip_ ? &baseClip_ : nullptr);
      return;
    } else {
      region = DeviceRegion(op.Points, true);
    }
    // A context without a clip region is treated as clipped to the whole box, so that subtracting
    // or combining has something to work on.
    const TRegion whole(box_);
    const TRegion current = dc_.HasClipRgn() ? dc_.ClipRgn() : whole;
    TRegion next;
    switch (mode) {
      case 1: next = current.Intersect(region); break;
      case 2: next = current.Union(region); break;
      case 3: next = current.Union(region).Subtract(current.Intersect(region)); break;
      case 4: next = current.Subtract(region); break;
      default: next = region; break;
    }
    if (baseHasClip_) next = next.Intersect(baseClip_);
    dc_.SelectClipRgn(&next);
  }

  // The part [x0, x1) x [y0, y1) of a picture as 0xAARRGGBB, rows top down. Alpha comes from
  // a 32-bit picture's fourth bytes when asked for; every other pixel is opaque.
  static std::vector<std::uint32_t> BlendPixels(const std::string& dib, const TBitmap& bitmap, bool bottomUp,
                                                bool ownAlpha, int x0, int y0, int x1, int y1) {
    const int width = bitmap.Width(), height = bitmap.Height();
    const auto* h = reinterpret_cast<const std::uint8_t*>(dib.data());
    // Fourth bytes are read for a header of at least 40 bytes whose bit count, at offset 14, is
    // 32. The size is tested first, so the offsets exist.
    const bool alphaBytes = ownAlpha && dib.size() >= 16 && (h[0] | h[1] << 8) >= 40 && (h[14] | h[15] << 8) == 32;
    const std::size_t bitsSize = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
    const bool haveBits = alphaBytes && dib.size() >= bitsSize;
    // The pixel rows are found by counting back from the end of the data, so the length of
    // whatever stands between header and pixels need not be known. At 32 bits a row has no
    // padding, hence width times 4.
    const std::size_t bits = haveBits ? dib.size() - bitsSize : 0;
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(y1 - y0));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const TColor c = bitmap.Pixel(x, y);
        std::uint32_t alpha = 0xFF;
        if (haveBits) {
          // The bitmap is addressed from the top, while the raw bytes keep the order of the file,
          // so the row is turned around for a bottom-up picture.
          const int row = bottomUp ? height - 1 - y : y;
          alpha = h[bits + (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)) * 4 + 3];
        }
        // TColor holds red in its low byte, so red and blue change places: 0x0000FF, pure red,
        // becomes 0xFFFF0000 when opaque.
        out.push_back(alpha << 24 | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
      }
    return out;
  }

  void Select(std::uint32_t slot) {
    Object o;
    if ((slot & kStockFlag) != 0) {
      o = Stock(slot & ~kStockFlag);
    } else {
      const auto it = objects_.find(slot);
      // Selecting an empty slot leaves the current object in place, and so does an object that is
      // neither pen, brush nor font.
      if (it == objects_.end()) return;
      o = it->second;
    }
    if (o.Kind == MetaOpKind::CreatePen) s_.pen = o;
    else if (o.Kind == MetaOpKind::CreateBrush) s_.brush = o;
    else if (o.Kind == MetaOpKind::CreateFont) s_.font = o;
  }

  // Returns the figure that lines are added to. When there is none, or the last one is closed, a
  // new one is begun at the current position, so callers must update the position after this call.
  // The reference lasts until another figure is added.
  std::vector<TPoint>& OpenFigure() {
    if (figures_.empty() || closed_.back()) {
      figures_.push_back({Device(s_.posX, s_.posY)});
      closed_.push_back(false);
    }
    return figures_.back();
  }
  void NewFigure(std::vector<TPoint> points, bool closed) {
    figures_.push_back(std::move(points));
    closed_.push_back(closed);
  }
  static std::vector<TPoint> EllipsePoints(const TRect& r) {
    std::vector<TPoint> pts;
    const double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
    // 256 points around the ellipse, the first at its right end. The closing line is added by
    // Outline, or implied in Fill.
    for (int k = 0; k < 256; ++k) {
      const double a = k * 3.14159265358979323846 / 128;
      pts.push_back({Round(cx + std::cos(a) * r.Width() / 2.0), Round(cy + std::sin(a) * r.Height() / 2.0)});
    }
    return pts;
  }

  // A shape between BeginPath and EndPath adds figures to the path; false for operations
  // that act as usual.
  bool AddToPath(const MetaOp& op) {
    switch (op.Kind) {
      case MetaOpKind::MoveTo:
        s_.posX = op.A[0];
        s_.posY = op.A[1];
        NewFigure({Device(op.A[0], op.A[1])}, false);
        return true;
      case MetaOpKind::LineTo:
        OpenFigure().push_back(Device(op.A[0], op.A[1]));
        s_.posX = op.A[0];
        s_.posY = op.A[1];
        return true;
      case MetaOpKind::PolylineTo:
        for (TPoint p : op.Points) OpenFigure().push_back(Device(p.X, p.Y));
        if (!op.Points.empty()) {
          s_.posX = op.Points.back().X;
          s_.posY = op.Points.back().Y;
        }
        return true;
      case MetaOpKind::PolyBezierTo: {
        std::vector<TPoint>& figure = OpenFigure();
        const std::vector<TPoint> flat = Flatten(figure.back(), DevicePoints(op.Points, 0, op.Points.size()), 0);
        // The first flattened point is the figure's last point again, so it is skipped.
        figure.insert(figure.end(), flat.begin() + 1, flat.end());
        if (op.Points.size() >= 3) {
          // The end point of the last full group of three. With 7 points this is index 7 - 1 - 1 =
          // 5, and the stray seventh point does not move the position.
          const TPoint last = op.Points[op.Points.size() - op.Points.size() % 3 - 1];
          s_.posX = last.X;
          s_.posY = last.Y;
        }
        return true;
      }
      case MetaOpKind::Polyline:
      case MetaOpKind::Polygon:
        NewFigure(DevicePoints(op.Points, 0, op.Points.size()), op.Kind == MetaOpKind::Polygon);
        return true;
      case MetaOpKind::PolyBezier:
        if (!op.Points.empty())
          NewFigure(Flatten(Device(op.Points[0].X, op.Points[0].Y), DevicePoints(op.Points, 0, op.Points.size()), 1),
                    false);
        return true;
      case MetaOpKind::PolyPolygon:
      case MetaOpKind::PolyPolyline: {
        std::size_t at = 0;
        for (std::int32_t count : op.Counts) {
          // Counts are cut to the points that are left, so the ranges stay inside op.Points even
          // when the counts add up to more. A negative count turns into a huge one here and takes
          // the rest.
          const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), op.Points.size() - at);
          NewFigure(DevicePoints(op.Points, at, n), op.Kind == MetaOpKind::PolyPolygon);
          at += n;
        }
        return true;
      }
      case MetaOpKind::Rectangle:
      case MetaOpKind::RoundRect: {
        const TRect r = DeviceRect(op);
        NewFigure({{r.Left, r.Top}, {r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom}}, true);
        return true;
      }
      case MetaOpKind::Ellipse: {
        const TRect r = DeviceRect(op);
        if (r.Width() <= kMaxShapeSide && r.Height() <= kMaxShapeSide) NewFigure(EllipsePoints(r), true);
        return true;
      }
      case MetaOpKind::CloseFigure:
        if (!closed_.empty()) closed_.back() = true;
        return true;
      case MetaOpKind::Text:
        return true;  // glyph outlines are not made into paths
      default:
        return false;
    }
  }

  // Draws the collected figures and uses them up. Filling takes all figures together, so that one
  // inside another can form a hole, and it comes before the outline, which would otherwise be
  // painted over.
  void DrawPath(bool fill, bool stroke) {
    if (fill) Fill(figures_);
    if (stroke)
      for (std::size_t i = 0; i < figures_.size(); ++i) {
        if (closed_[i]) Outline(figures_[i]);
        else Lines(figures_[i]);
      }
    figures_.clear();
    closed_.clear();
  }

  void Do(const MetaOp& op) {
    // Mapping operations are handled first, inside a path as well. Path points are stored in
    // device pixels when added, so a later change of mapping affects the points that follow and
    // not those already there.
    if (s_.mapping.Apply(op)) return;
    if (inPath_ && AddToPath(op)) return;
    switch (op.Kind) {
      case MetaOpKind::BeginPath:
        inPath_ = true;
        figures_.clear();
        closed_.clear();
        break;
      // The figures stay after the path ends; the fill and stroke operations that follow consume
      // them.
      case MetaOpKind::EndPath: inPath_ = false; break;
      case MetaOpKind::FillPath: DrawPath(true, false); break;
      case MetaOpKind::StrokePath: DrawPath(false, true); break;
      case MetaOpKind::StrokeAndFillPath: DrawPath(true, true); break;
      case MetaOpKind::AbortPath:
        inPath_ = false;
        figures_.clear();
        closed_.clear();
        break;
      case MetaOpKind::SaveDC:
        // The two stacks must grow together. Past the limit neither is pushed, so they remain the
        // same height.
        if (saved_.size() < kMaxSavedStates) {
          saved_.push_back(s_);
          dc_.SaveDC();
        }
        break;
      case MetaOpKind::RestoreDC: {
        const std::int64_t level = op.A[0];
        const std::int64_t depth = static_cast<std::int64_t>(saved_.size());
        // A negative level counts back from the newest save and a positive one from the oldest,
        // starting at 1. With 3 states saved, -1 gives target 2 and pops one, while 1 gives target
        // 0 and pops all three. Levels outside the stack are ignored.
        const std::int64_t target = level < 0 ? depth + level : level - 1;
        if (target < 0 || target >= depth) break;
        while (static_cast<std::int64_t>(saved_.size()) > target) {
          s_ = saved_.back();
          saved_.pop_back();
          dc_.RestoreDC(-1);
        }
        break;
      }
      case MetaOpKind::SetBkMode: s_.bkMode = op.A[0]; break;
      case MetaOpKind::SetBkColor: s_.bkColor = static_cast<TColor>(op.A[0]); break;
      case MetaOpKind::SetTextColor: s_.textColor = static_cast<TColor>(op.A[0]); break;
      case MetaOpKind::SetTextAlign: s_.textAlign = op.A[0]; break;
      case MetaOpKind::SetPolyFillMode: s_.polyFill = op.A[0]; break;
      case MetaOpKind::CreatePen:
      case MetaOpKind::CreateBrush:
      case MetaOpKind::CreateFont:
      case MetaOpKind::CreateOther:
      case MetaOpKind::CreateRegion: {
        if (op.A[0] < 0) break;
        // Creating into a slot that is in use replaces its contents. The table is not part of
        // State, so RestoreDC does not bring deleted or replaced objects back.
        Object& o = objects_[static_cast<std::uint32_t>(op.A[0])];
        o.Kind = op.Kind;
        std::copy(std::begin(op.A), std::end(op.A), o.A);
        o.Face = op.Text;
        o.Points = op.Points;
        break;
      }
      case MetaOpKind::SelectClipRegion: SelectClip(op); break;
      case MetaOpKind::SelectObject: Select(static_cast<std::uint32_t>(op.A[0])); break;
      case MetaOpKind::DeleteObject: objects_.erase(static_cast<std::uint32_t>(op.A[0])); break;
      case MetaOpKind::MoveTo: s_.posX = op.A[0]; s_.posY = op.A[1]; break;
      case MetaOpKind::LineTo:
        Lines({Device(s_.posX, s_.posY), Device(op.A[0], op.A[1])});
        s_.posX = op.A[0];
        s_.posY = op.A[1];
        break;
      case MetaOpKind::Polyline:
        Lines(DevicePoints(op.Points, 0, op.Points.size()));
        break;
      case MetaOpKind::PolylineTo: {
        std::vector<TPoint> pts{Device(s_.posX, s_.posY)};
        for (TPoint p : op.Points) pts.push_back(Device(p.X, p.Y));
        Lines(pts);
        if (!op.Points.empty()) {
          s_.posX = op.Points.back().X;
          s_.posY = op.Points.back().Y;
        }
        break;
      }
      case MetaOpKind::PolyBezier:
        if (!op.Points.empty()) Lines(Flatten(Device(op.Points[0].X, op.Points[0].Y),
                                              DevicePoints(op.Points, 0, op.Points.size()), 1));
        break;
      case MetaOpKind::PolyBezierTo:
        Lines(Flatten(Device(s_.posX, s_.posY), DevicePoints(op.Points, 0, op.Points.size()), 0));
        if (op.Points.size() >= 3) {
          const TPoint last = op.Points[op.Points.size() - op.Points.size() % 3 - 1];
          s_.posX = last.X;
          s_.posY = last.Y;
        }
        break;
      case MetaOpKind::Polygon:
      case MetaOpKind::PolyPolygon:
      case MetaOpKind::PolyPolyline: {
        std::vector<std::vector<TPoint>> polys;
        if (op.Kind == MetaOpKind::Polygon) {
          polys.push_back(DevicePoints(op.Points, 0, op.Points.size()));
        } else {
          std::size_t at = 0;
          for (std::int32_t count : op.Counts) {
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), op.Points.size() - at);
            polys.push_back(DevicePoints(op.Points, at, n));
            at += n;
          }
        }
        if (op.Kind == MetaOpKind::PolyPolyline) {
          for (const auto& p : polys) Lines(p);
          break;
        }
        Fill(polys);
        for (const auto& p : polys) Outline(p);
        break;
      }
      case MetaOpKind::Rectangle:
      case MetaOpKind::RoundRect:
      case MetaOpKind::Ellipse:
        Shape(op);
        break;
      case MetaOpKind::Text: Text(op); break;
      default: break;
      case MetaOpKind::StretchDIB:
      case MetaOpKind::PatBlt:
      case MetaOpKind::AlphaBlend:
        Picture(op);
        break;
      case MetaOpKind::IntersectClip:
      case MetaOpKind::ExcludeClip: {
        const TRect r = DeviceRect(op).Intersect(box_);
        if (op.Kind == MetaOpKind::IntersectClip)
          dc_.IntersectClipRect(r.Left, r.Top, std::max(r.Left, r.Right), std::max(r.Top, r.Bottom));
        else if (!r.IsEmpty())
          dc_.ExcludeClipRect(r.Left, r.Top, r.Right, r.Bottom);
        break;
      }
    }
  }

  const MetafileSource& src_;
  DeviceContext& dc_;
  TRect dest_;  // device pixels
  TRect box_;   // the surface in device pixels, with a margin
  // ApplyPen sets it; until the first call it is not meaningful.
  TRect penBox_;  // the same, widened by the width of the current pen
  State s_;
  std::vector<State> saved_;
  // The path being made: figures in device pixels, and whether each is closed.
  bool inPath_ = false;
  // Runs in parallel with closed_: both are pushed and cleared together, and the same index means
  // the same figure.
  std::vector<std::vector<TPoint>> figures_;
  std::vector<bool> closed_;
  std::unordered_map<std::uint32_t, Object> objects_;
  bool baseHasClip_ = false;  // the clip the picture was played into
  TRegion baseClip_;
};

}  // namespace metafile_play

// A Windows metafile starts with the window given by the source, so that a picture which sets no
// window of its own still fills its frame. For an enhanced one the members keep their defaults.
MetafileMapping::MetafileMapping(const MetafileSource& source) : Source(&source) {
  if (!source.Enhanced) {
    WindowOrgX = source.Window.Left;
    WindowOrgY = source.Window.Top;
    WindowExtX = source.Window.Width();
    WindowExtY = source.Window.Height();
  }
}

// Returns true for every mapping operation, even one whose values are refused, because the player
// takes false to mean that the operation is still to be handled.
bool MetafileMapping::Apply(const MetaOp& op) {
  switch (op.Kind) {
    case MetaOpKind::SetMapMode: MapMode = op.A[0]; return true;
    case MetaOpKind::SetWindowOrg: WindowOrgX = op.A[0]; WindowOrgY = op.A[1]; return true;
    case MetaOpKind::OffsetWindowOrg: WindowOrgX += op.A[0]; WindowOrgY += op.A[1]; return true;
    case MetaOpKind::SetWindowExt:
      // Window extents are divisors in ToFrame, so a zero in either one leaves both as they were.
      if (op.A[0] != 0 && op.A[1] != 0) {
        WindowExtX = op.A[0];
        WindowExtY = op.A[1];
      }
      return true;
    case MetaOpKind::SetViewportOrg: ViewportOrgX = op.A[0]; ViewportOrgY = op.A[1]; return true;
    case MetaOpKind::SetViewportExt:
      if (op.A[0] != 0 && op.A[1] != 0) {
        ViewportExtX = op.A[0];
        ViewportExtY = op.A[1];
      }
      return true;
    case MetaOpKind::SetWorldTransform:
      if (metafile_play::SaneTransform(op.X)) std::copy(std::begin(op.X), std::end(op.X), World);
      return true;
    case MetaOpKind::ModifyWorldTransform: {
      static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
      if (op.A[0] == 1) {
        std::copy(std::begin(kIdentity), std::end(kIdentity), World);
        return true;
      }
      if (!metafile_play::SaneTransform(op.X) || op.A[0] < 2 || op.A[0] > 4) return true;
      double next[6];
      // Mode 2 applies the new transform before the current one, 3 after it, and 4 replaces it.
      // With a current shift of 10 and a new scale of 2, x = 5 becomes 5*2 + 10 = 20 in mode 2 and
      // (5 + 10)*2 = 30 in mode 3.
      if (op.A[0] == 2)
        metafile_play::Then(op.X, World, next);
      else if (op.A[0] == 3)
        metafile_play::Then(World, op.X, next);
      else
        std::copy(std::begin(op.X), std::end(op.X), next);
      // Two acceptable transforms can multiply to one that is not, so the product is tested again
      // and the old one kept if it fails.
      if (metafile_play::SaneTransform(next)) std::copy(std::begin(next), std::end(next), World);
      return true;
    }
    default:
      return false;
  }
}

// Turns a logical point into fractions of the frame, with 0 and 1 at its edges. For a Windows
// metafile with window origin 100 and extent 400, x = 300 gives 200/400 = 0.5. An enhanced one
// goes through world transform, window and viewport to reference pixels, and from there to the
// frame.
void MetafileMapping::ToFrame(double& x, double& y) const {
  if (!Source->Enhanced) {
    // A Windows metafile's window is its frame; its viewport belongs to whoever plays it.
    x = (x - WindowOrgX) / WindowExtX;
    y = (y - WindowOrgY) / WindowExtY;
    return;
  }
  const double wx = x * World[0] + y * World[2] + World[4];
  const double wy = x * World[1] + y * World[3] + World[5];
  double sx = 1, sy = 1;
  switch (MapMode) {
    // The metric modes have y pointing up, hence the negative vertical factors. Here they are
    // millimetres per unit and are turned into pixels further down.
    case 2: sx = 0.1; sy = -0.1; break;      // tenths of a millimetre
    case 3: sx = 0.01; sy = -0.01; break;    // hundredths of a millimetre
    case 4: sx = 0.254; sy = -0.254; break;  // hundredths of an inch
    case 5: sx = 0.0254; sy = -0.0254; break;
    case MM_TWIPS: sx = 25.4 / 1440; sy = -25.4 / 1440; break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
      sx = ViewportExtX / WindowExtX;
      sy = ViewportExtY / WindowExtY;
      if (MapMode == MM_ISOTROPIC) {
        // Both axes take the smaller of the two scales, but each keeps its own direction: 2 and
        // -0.5 become 0.5 and -0.5.
        const double m = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    default: break;
  }
  if (MapMode >= 2 && MapMode <= MM_TWIPS) {
    sx *= Source->PixelsPerMMX;
    sy *= Source->PixelsPerMMY;
  }
  const double dx = (wx - WindowOrgX) * sx + ViewportOrgX;
  const double dy = (wy - WindowOrgY) * sy + ViewportOrgY;
  x = (dx - Source->FrameLeft) / Source->FrameWidth;
  y = (dy - Source->FrameTop) / Source->FrameHeight;
}

void PlayMetafileSource(const MetafileSource& source, DeviceContext& dc, const MetafileFrameMap& map) {
  // The corners must be converted while the caller's mapping is still in force, since the calls
  // below reset it. A destination without width or height returns before anything has been saved.
  const TPoint a = dc.LPtoDP({map.Dest.Left, map.Dest.Top});
  const TPoint b = dc.LPtoDP({map.Dest.Right, map.Dest.Bottom});
  if (a.X == b.X || a.Y == b.Y) return;
  const int base = dc.SaveDC();
  // With these three settings one logical unit is one device pixel from origin 0, so the pixels
  // computed by the player go through the context unchanged.
  dc.SetMapMode(MM_TEXT);
  dc.SetWindowOrg(0, 0);
  dc.SetViewportOrg(0, 0);
  // A destination flipped by the context's mapping keeps its direction: the frame's corners
  // go where the destination's corners went.
  metafile_play::Player(source, dc, Rect(a.X, a.Y, b.X, b.Y)).Run();
  // Restoring to the saved level brings back the caller's mapping, clip and selected objects, all
  // of which the player changes.
  dc.RestoreDC(base);
}

}  // namespace pw
