// Reading enhanced and Windows metafiles into the operations a metafile picture plays, and
// their stream forms. Every record is checked before it is read: its size lies inside what
// the file holds and covers the fixed fields of its kind, its counts fit the bytes it has,
// and the offsets of its pictures and texts lie inside it. A record that breaks any of these
// refuses the whole file. Arcs, chords and pies are read as the polylines and polygons they
// outline. Records outside the common set (palettes, escapes and the like) are stepped over.
#include "platform/gfx/metafile_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "platform/gfx/image_codecs.h"
#include "platform/gfx/metafile.h"
#include "platform/gfx/metafile_source.h"

namespace pw {
namespace metafile_read {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::uint32_t kEnhancedSignature = 0x464D4520;  // " EMF"
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kWinHeaderSize = 18;
constexpr std::size_t kEnhancedHeaderMin = 88;
constexpr std::size_t kMaxSlots = 65535;
// Two corners a rectangle: a clip region of more rectangles than this keeps its first ones.
constexpr std::size_t kMaxRegionPoints = 2 * 1024;

// Little-endian reads inside a span whose size the caller checked.
struct Bytes {
  // p is borrowed, not owned, so a view made by Sub stays valid only as long as the string it was
  // cut from.
  const std::uint8_t* p;
  std::size_t n;
  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8); }
  std::int16_t I16(std::size_t at) const { return static_cast<std::int16_t>(U16(at)); }
  std::uint32_t U32(std::size_t at) const {
    return static_cast<std::uint32_t>(U16(at)) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
  }
  std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
  // The four bytes are copied as a bit pattern; memcpy avoids the alignment and aliasing trouble
  // of a pointer cast.
  float F32(std::size_t at) const {
    const std::uint32_t v = U32(at);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
  }
  Bytes Sub(std::size_t at, std::size_t size) const { return {p + at, size}; }
};

// A packed DIB from a header and a bits block of a record, each checked to lie inside it.
bool TakeDib(const Bytes& rec, std::uint32_t offHeader, std::uint32_t sizeHeader, std::uint32_t offBits,
             std::uint32_t sizeBits, std::string& out) {
  // Each size is compared with what is left after its offset, never with a sum of the two, so huge
  // 32-bit values cannot wrap round. The 12 bytes are the smallest DIB header that ReadDIB takes.
  if (sizeHeader < 12 || offHeader > rec.n || sizeHeader > rec.n - offHeader) return false;
  if (offBits > rec.n || sizeBits > rec.n - offBits) return false;
  // Header and bits may lie apart in the record. Joined, they have the packed form that DecodeDIB
  // reads, with the pixels right behind the palette.
  out.assign(reinterpret_cast<const char*>(rec.p + offHeader), sizeHeader);
  out.append(reinterpret_cast<const char*>(rec.p + offBits), sizeBits);
  return true;
}

// Right and Bottom become the largest coordinates themselves, not one past them. The first point
// starts the box, so a single point gives width and height 0, which LoadWin refuses as a window.
void GrowBounds(TRect& bounds, bool& any, TPoint p) {
  if (!any) {
    bounds = Rect(p.X, p.Y, p.X, p.Y);
    any = true;
    return;
  }
  bounds.Left = std::min(bounds.Left, p.X);
  bounds.Top = std::min(bounds.Top, p.Y);
  bounds.Right = std::max(bounds.Right, p.X);
  bounds.Bottom = std::max(bounds.Bottom, p.Y);
}

// Arcs, chords and pies become the polylines and polygons the player draws: the points of the
// ellipse in the box from the angle a0 counter-clockwise (as the picture shows it, y growing
// downwards) through the sweep, in logical units. At most 256 segments, however large the box.
std::vector<TPoint> EllipseArcPoints(double left, double top, double right, double bottom, double a0,
                                     double sweep) {
  std::vector<TPoint> points;
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double rx = std::fabs(right - left) / 2, ry = std::fabs(bottom - top) / 2;
  // An angle read from a file as a float can be infinite or not a number. No points come back
  // then, and the operation stays in the list with an empty shape.
  if (!std::isfinite(a0) || !std::isfinite(sweep)) return points;
  constexpr double kTurn = 6.283185307179586;
  sweep = std::clamp(sweep, -kTurn, kTurn);
  // About 128 segments a full turn: a quarter turn gives 32 segments and 33 points. The lower
  // bound of 2 keeps a tiny or zero sweep a valid polyline.
  const int segments = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / kTurn * 128)), 2, 256);
  constexpr double kLimit = std::numeric_limits<std::int32_t>::max();
  // Clamped before rounding, because the result has to fit 32 bits even when the centre plus the
  // radius does not.
  const auto coordinate = [&](double v) {
    return static_cast<std::int32_t>(std::lround(std::clamp(v, -kLimit, kLimit)));
  };
  points.reserve(static_cast<std::size_t>(segments) + 1);
  for (int i = 0; i <= segments; ++i) {
    const double a = a0 + sweep * i / segments;
    // The sine is subtracted because y grows downwards, which makes a growing angle run
    // counter-clockwise on the picture.
    points.push_back({coordinate(cx + rx * std::cos(a)), coordinate(cy - ry * std::sin(a))});
  }
  return points;
}

// The arc of the box from the radial through (xs, ys) counter-clockwise to the radial through
// (xe, ye); the same radial twice gives the whole ellipse.
std::vector<TPoint> RadialArcPoints(double left, double top, double right, double bottom, double xs, double ys,
                                    double xe, double ye) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  // A radius of at least 1 keeps the divisions below defined for a box that is flat in one
  // direction.
  const double rx = std::max(std::fabs(right - left) / 2, 1.0), ry = std::max(std::fabs(bottom - top) / 2, 1.0);
  // Dividing by the radii turns the ellipse into a circle, so the angle is the one
  // EllipseArcPoints uses. In the box (0, 0)-(200, 100), a start at (200, 50) gives angle 0 and an
  // end at (100, 0) a quarter turn, so the points run from (200, 50) up to (100, 0).
  const double a0 = std::atan2((cy - ys) / ry, (xs - cx) / rx);
  double a1 = std::atan2((cy - ye) / ry, (xe - cx) / rx);
  constexpr double kTurn = 6.283185307179586;
  // The end must lie after the start for a counter-clockwise sweep. Equal angles get a full turn
  // as well, which yields the whole ellipse.
  if (a1 <= a0) a1 += kTurn;
  return EllipseArcPoints(left, top, right, bottom, a0, a1 - a0);
}

// An arc (0), chord (1) or pie (2) as an operation of the player; ArcTo (3) goes on from the
// current position.
MetaOp ArcOp(int shape, double left, double top, double right, double bottom, double xs, double ys, double xe,
             double ye) {
  // Indexed by shape, which must be 0 to 3. A chord needs no extra point: as a polygon it closes
  // from its end straight back to its start.
  static const MetaOpKind kKinds[] = {MetaOpKind::Polyline, MetaOpKind::Polygon, MetaOpKind::Polygon,
                                      MetaOpKind::PolylineTo};
  MetaOp op{kKinds[shape]};
  op.Points = RadialArcPoints(left, top, right, bottom, xs, ys, xe, ye);
  if (shape == 2) {
    // A pie closes through the centre.
    const TPoint centre{static_cast<std::int32_t>(std::lround((left + right) / 2)),
                        static_cast<std::int32_t>(std::lround((top + bottom) / 2))};
    op.Points.insert(op.Points.begin(), centre);
  }
  return op;
}

// ---- Windows metafiles -------------------------------------------------------------------

class WinReader {
 public:
  // The reader appends to out as it goes, so after a failed Read the source holds part of the file
  // and has to be thrown away, as LoadWin does.
  explicit WinReader(MetafileSource& out) : out_(out) {}

  // The records after the 18-byte header; false for a file that does not fit.
  bool Read(const Bytes& file) {
    if (file.n < kWinHeaderSize) return false;
    // The header gives its own length in 16-bit words, so 9 stands for the 18 bytes skipped below.
    const std::uint16_t type = file.U16(0);
    if ((type != 1 && type != 2) || file.U16(2) != 9) return false;
    // The file's size in words: a file that holds less was cut short.
    if (std::uint64_t{file.U32(6)} * 2 > file.n) return false;
    const std::size_t slots = file.U16(10);
    // The table starts with the number of objects the header announces, but at least one. TakeSlot
    // lets it grow when the header announced too few.
    slotUsed_.assign(std::max<std::size_t>(slots, 1), false);
    std::size_t off = kWinHeaderSize;
    bool ended = false;
    while (off + 6 <= file.n) {
      // Record sizes are in words too and are doubled in 64 bits, so they cannot wrap. Refusing
      // less than 6 bytes, the size and function fields, also makes sure that the loop moves on.
      const std::uint64_t size = std::uint64_t{file.U32(off)} * 2;
      if (size < 6 || size > file.n - off) return false;
      const Bytes rec = file.Sub(off, static_cast<std::size_t>(size));
      const std::uint16_t function = rec.U16(4);
      if (function == 0) {
        ended = true;
        break;
      }
      if (!Record(function, rec)) return false;
      off += static_cast<std::size_t>(size);
    }
    // A file without its end record is cut short, unless only padding follows.
    return ended || off == file.n;
  }

  // Gathered for a file without a placeable header: the first window origin and extent, and the
  // box round the points seen. LoadWin reads them after Read has returned true.
  bool HaveWindowOrg = false, HaveWindowExt = false, HavePoints = false;
  TPoint WindowOrg;
  TSize WindowExt;
  TRect PointBounds;

 private:
  // Parameters are counted in 16-bit words after the 6 bytes of size and function. Read has
  // already refused anything shorter, so the subtraction does not go below zero.
  static std::size_t Params(const Bytes& rec) { return (rec.n - 6) / 2; }
  // The index counts words, also for P32, which joins the words i and i + 1. The accessors check
  // nothing, so each case compares Params with the highest word it needs first.
  static std::int32_t P(const Bytes& rec, std::size_t i) { return rec.I16(6 + 2 * i); }
  static std::uint32_t PU(const Bytes& rec, std::size_t i) { return rec.U16(6 + 2 * i); }
  static std::uint32_t P32(const Bytes& rec, std::size_t i) { return rec.U32(6 + 2 * i); }

  // The reference is good until the next operation is added, since the vector may then move its
  // elements.
  MetaOp& Add(MetaOpKind kind) {
    out_.Ops.push_back(MetaOp{kind});
    return out_.Ops.back();
  }
  void Point(TPoint p) { GrowBounds(PointBounds, HavePoints, p); }

  // The lowest free slot, as objects are placed when a Windows metafile plays.
  std::int32_t TakeSlot() {
    // Later records name objects by slot number alone, so the numbering has to match exactly.
    // After creating slots 0, 1 and 2 and deleting 1, the next object gets 1, not 3.
    for (std::size_t i = 0; i < slotUsed_.size(); ++i)
      if (!slotUsed_[i]) {
        slotUsed_[i] = true;
        return static_cast<std::int32_t>(i);
      }
    // -1 means that no slot is left, because every number up to the limit is taken.
    if (slotUsed_.size() >= kMaxSlots) return -1;
    slotUsed_.push_back(true);
    return static_cast<std::int32_t>(slotUsed_.size() - 1);
  }

  // The record stores bottom, right, top, left; A takes them as left, top, right, bottom. Clip
  // rectangles come through here as well and so also widen PointBounds.
  bool Rect4(MetaOpKind kind, const Bytes& rec) {
    if (Params(rec) < 4) return false;
    MetaOp& op = Add(kind);
    op.A[0] = P(rec, 3);
    op.A[1] = P(rec, 2);
    op.A[2] = P(rec, 1);
    op.A[3] = P(rec, 0);
    Point({op.A[0], op.A[1]});
    Point({op.A[2], op.A[3]});
    return true;
  }

  bool Points(MetaOp& op, const Bytes& rec, std::size_t first, std::size_t count) {
    // The min keeps the subtraction from going below zero when first lies past the end. With 7
    // parameters and first = 1, up to (7 - 1) / 2 = 3 points fit.
    if (count > (Params(rec) - std::min(first, Params(rec))) / 2 || first > Params(rec)) return false;
    op.Points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      op.Points.push_back({P(rec, first + 2 * i), P(rec, first + 2 * i + 1)});
      Point(op.Points.back());
    }
    return true;
  }

  // at is a byte offset from the start of the record, unlike the word indexes elsewhere. Each byte
  // is widened through unsigned char, so 0xE9 becomes 0x00E9 and not 0xFFE9.
  bool Text(const Bytes& rec, std::size_t at, std::size_t length, MetaOp& op) {
    if (at > rec.n || length > rec.n - at) return false;
    std::string bytes(reinterpret_cast<const char*>(rec.p + at), length);
    op.Text.reserve(length);
    for (char c : bytes) op.Text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    op.A[8] = 1;  // 8-bit text: converted from the ANSI code page when it plays
    return true;
  }

  bool Blt(std::uint16_t function, const Bytes& rec);
  bool Record(std::uint16_t function, const Bytes& rec);

  MetafileSource& out_;
  std::vector<bool> slotUsed_;
};

bool WinReader::Blt(std::uint16_t function, const Bytes& rec) {
  const std::size_t n = Params(rec);
  // Without a bitmap the record is as many words as its function's high byte plus three,
  // holds one more parameter word after the source position and fills the destination with
  // the brush.
  const bool noBitmap = function != 0x0F43 && rec.n == ((std::size_t{function} >> 8) + 3) * 2;
  // The three layouts end up in one form: A[0] to A[3] hold the destination as x, y, width,
  // height, A[4] to A[7] the source likewise, and A[8] the raster operation. The records store
  // these values the other way round, which is why the indexes run backwards.
  MetaOp op{MetaOpKind::StretchDIB};
  std::size_t dib = 0;
  if (function == 0x0F43) {  // StretchDIBits
    if (n < 11) return false;
    op.A[8] = static_cast<std::int32_t>(P32(rec, 0));
    op.A[7] = P(rec, 3);
    op.A[6] = P(rec, 4);
    op.A[5] = P(rec, 5);
    op.A[4] = P(rec, 6);
    op.A[3] = P(rec, 7);
    op.A[2] = P(rec, 8);
    op.A[1] = P(rec, 9);
    op.A[0] = P(rec, 10);
    dib = 11;
  } else if (function == 0x0B41) {  // DIB stretch blit
    // The extra word sits between the source position and the destination, so the destination
    // indexes and the start of the bitmap move by one. For 0x0B41 the short form is (11 + 3) * 2 =
    // 28 bytes, which is 11 parameters.
    const std::size_t skip = noBitmap ? 1 : 0;
    if (n < 10 + skip) return false;
    op.A[8] = static_cast<std::int32_t>(P32(rec, 0));
    op.A[7] = P(rec, 2);
    op.A[6] = P(rec, 3);
    op.A[5] = P(rec, 4);
    op.A[4] = P(rec, 5);
    op.A[3] = P(rec, 6 + skip);
    op.A[2] = P(rec, 7 + skip);
    op.A[1] = P(rec, 8 + skip);
    op.A[0] = P(rec, 9 + skip);
    dib = 10 + skip;
  } else {  // DIB blit
    const std::size_t skip = noBitmap ? 1 : 0;
    if (n < 8 + skip) return false;
    op.A[8] = static_cast<std::int32_t>(P32(rec, 0));
    op.A[5] = P(rec, 2);
    op.A[4] = P(rec, 3);
    op.A[3] = P(rec, 4 + skip);
    op.A[2] = P(rec, 5 + skip);
    op.A[1] = P(rec, 6 + skip);
    op.A[0] = P(rec, 7 + skip);
    // This record has no source size, as nothing is stretched, so the source takes the size of the
    // destination.
    op.A[6] = op.A[2];
    op.A[7] = op.A[3];
    dib = 8 + skip;
  }
  Point({op.A[0], op.A[1]});
  Point({op.A[0] + op.A[2], op.A[1] + op.A[3]});
  if (noBitmap) {
    op.Kind = MetaOpKind::PatBlt;
  } else {
    const std::size_t at = 6 + 2 * dib;
    // At least the 12 bytes of the smallest DIB header must follow. The rest of the record is then
    // taken as the packed DIB, and its contents are checked when it is decoded.
    if (at + 12 > rec.n) return false;
    op.Dib.assign(reinterpret_cast<const char*>(rec.p + at), rec.n - at);
  }
  out_.Ops.push_back(std::move(op));
  return true;
}

bool WinReader::Record(std::uint16_t function, const Bytes& rec) {
  const std::size_t n = Params(rec);
  // These helpers cover the records made of one value, a point or a colour. They check the length
  // before adding anything, and their false refuses the whole file.
  auto one = [&](MetaOpKind kind) {
    if (n < 1) return false;
    Add(kind).A[0] = P(rec, 0);
    return true;
  };
  auto pair = [&](MetaOpKind kind) {  // stored y first
    if (n < 2) return false;
    MetaOp& op = Add(kind);
    op.A[0] = P(rec, 1);
    op.A[1] = P(rec, 0);
    return true;
  };
  auto colour = [&](MetaOpKind kind) {
    if (n < 2) return false;
    // The top byte of a colour is not part of its three channels and is cleared.
    Add(kind).A[0] = static_cast<std::int32_t>(P32(rec, 0) & 0xFFFFFF);
    return true;
  };
  switch (function) {
    case 0x001E: Add(MetaOpKind::SaveDC); return true;
    case 0x0127: return one(MetaOpKind::RestoreDC);
    case 0x0201: return colour(MetaOpKind::SetBkColor);
    case 0x0209: return colour(MetaOpKind::SetTextColor);
    case 0x0102: return one(MetaOpKind::SetBkMode);
    case 0x0103: return one(MetaOpKind::SetMapMode);
    case 0x0106: return one(MetaOpKind::SetPolyFillMode);
    case 0x012E:
      if (n < 1) return false;
      Add(MetaOpKind::SetTextAlign).A[0] = static_cast<std::int32_t>(PU(rec, 0));
      return true;
    case 0x020B:
      if (!pair(MetaOpKind::SetWindowOrg)) return false;
      // Only the first origin and extent are kept for the frame, while each record still becomes
      // an operation. Many files change the window later for parts of the picture. An extent
      // without an origin leaves the window at (0, 0).
      if (!HaveWindowOrg) WindowOrg = {out_.Ops.back().A[0], out_.Ops.back().A[1]};
      HaveWindowOrg = true;
      return true;
    case 0x020C:
      if (!pair(MetaOpKind::SetWindowExt)) return false;
      if (!HaveWindowExt) WindowExt = {out_.Ops.back().A[0], out_.Ops.back().A[1]};
      HaveWindowExt = true;
      return true;
    case 0x020D: return pair(MetaOpKind::SetViewportOrg);
    case 0x020E: return pair(MetaOpKind::SetViewportExt);
    case 0x020F: return pair(MetaOpKind::OffsetWindowOrg);
    case 0x0214:
      if (!pair(MetaOpKind::MoveTo)) return false;
      Point({out_.Ops.back().A[0], out_.Ops.back().A[1]});
      return true;
    case 0x0213:
      // Set before the length is checked; that does no harm, since a record that fails takes the
      // whole source with it.
      out_.HasVector = true;
      if (!pair(MetaOpKind::LineTo)) return false;
      Point({out_.Ops.back().A[0], out_.Ops.back().A[1]});
      return true;
    case 0x041B: out_.HasVector = true; return Rect4(MetaOpKind::Rectangle, rec);
    case 0x0418: out_.HasVector = true; return Rect4(MetaOpKind::Ellipse, rec);
    case 0x061C: {
      out_.HasVector = true;
      if (n < 6) return false;
      MetaOp& op = Add(MetaOpKind::RoundRect);
      // The whole record is stored last value first: A[4] and A[5] receive the width and height of
      // the corner ellipse from words 1 and 0.
      op.A[0] = P(rec, 5);
      op.A[1] = P(rec, 4);
      op.A[2] = P(rec, 3);
      op.A[3] = P(rec, 2);
      op.A[4] = P(rec, 1);
      op.A[5] = P(rec, 0);
      Point({op.A[0], op.A[1]});
      Point({op.A[2], op.A[3]});
      return true;
    }
    case 0x0325:
    case 0x0324: {
      out_.HasVector = true;
      if (n < 1) return false;
      // Built apart from the list and added once its points are known to fit.
      MetaOp op{function == 0x0325 ? MetaOpKind::Polyline : MetaOpKind::Polygon};
      if (!Points(op, rec, 1, PU(rec, 0))) return false;
      out_.Ops.push_back(std::move(op));
      return true;
    }
    case 0x0538: {
      out_.HasVector = true;
      if (n < 1) return false;
      const std::size_t polys = PU(rec, 0);
      // Bounds the number of polygons by the words left, before the counts are read. The counts
      // start at word 1 and the points right behind them, at word 1 + polys.
      if (polys > n - 1) return false;
      MetaOp op{MetaOpKind::PolyPolygon};
      std::size_t total = 0;
      for (std::size_t i = 0; i < polys; ++i) {
        op.Counts.push_back(static_cast<std::int32_t>(PU(rec, 1 + i)));
        total += PU(rec, 1 + i);
      }
      if (!Points(op, rec, 1 + polys, total)) return false;
      out_.Ops.push_back(std::move(op));
      return true;
    }
    case 0x0521: {  // TextOut: length, string (padded to a word), y, x
      out_.HasVector = true;
      if (n < 1) return false;
      const std::size_t length = PU(rec, 0);
      // Five characters take 3 words, so y stands in word 4 and x in word 5, and the record needs
      // words + 3 = 6 parameters.
      const std::size_t words = (length + 1) / 2;
      if (words + 3 > n) return false;
      MetaOp op{MetaOpKind::Text};
      if (!Text(rec, 8, length, op)) return false;
      op.A[1] = P(rec, 1 + words);
      op.A[0] = P(rec, 2 + words);
      Point({op.A[0], op.A[1]});
      out_.Ops.push_back(std::move(op));
      return true;
    }
    case 0x0A32: {  // ExtTextOut: y, x, length, options, [rectangle], string, [advances]
      out_.HasVector = true;
      if (n < 4) return false;
      MetaOp op{MetaOpKind::Text};
      op.A[1] = P(rec, 0);
      op.A[0] = P(rec, 1);
      const std::size_t length = PU(rec, 2);
      op.A[2] = static_cast<std::int32_t>(PU(rec, 3));
      std::size_t at = 4;
      // The rectangle is stored only when one of these two option bits, opaque (2) or clipped (4),
      // is set; it moves the string from word 4 to word 8.
      if ((op.A[2] & 6) != 0) {
        if (n < 8) return false;
        op.A[3] = P(rec, 4);
        op.A[4] = P(rec, 5);
        op.A[5] = P(rec, 6);
        op.A[6] = P(rec, 7);
        at = 8;
      }
      const std::size_t words = (length + 1) / 2;
      if (at + words > n) return false;
      if (!Text(rec, 6 + 2 * at, length, op)) return false;
      // The advances are optional: when the record is too short for one per character, Dx stays
      // empty and the file is still read.
      if (at + words + length <= n)
        for (std::size_t i = 0; i < length; ++i) op.Dx.push_back(P(rec, at + words + i));
      Point({op.A[0], op.A[1]});
      out_.Ops.push_back(std::move(op));
      return true;
    }
    case 0x02FA: {  // CreatePenIndirect: style, width (x, y), colour
      if (n < 5) return false;
      MetaOp& op = Add(MetaOpKind::CreatePen);
      // Each record that creates an object must take a slot, even one the player makes no use of,
      // or the numbers of the objects after it would shift.
      op.A[0] = TakeSlot();
      op.A[1] = static_cast<std::int32_t>(PU(rec, 0));
      op.A[2] = P(rec, 1);
      // The colour starts at word 3. Word 2 is the y part of the width and is passed over.
      op.A[3] = static_cast<std::int32_t>(P32(rec, 3) & 0xFFFFFF);
      return true;
    }
    case 0x02FC: {  // CreateBrushIndirect: style, colour, hatch
      if (n < 4) return false;
      MetaOp& op = Add(MetaOpKind::CreateBrush);
      op.A[0] = TakeSlot();
      op.A[1] = static_cast<std::int32_t>(PU(rec, 0));
      op.A[2] = static_cast<std::int32_t>(P32(rec, 1) & 0xFFFFFF);
      op.A[3] = static_cast<std::int32_t>(PU(rec, 3));
      return true;
    }
    case 0x02FB: {  // CreateFontIndirect: five words, eight bytes, the face name
      if (n < 9) return false;
      MetaOp& op = Add(MetaOpKind::CreateFont);
      op.A[0] = TakeSlot();
      op.A[1] = P(rec, 0);
      op.A[2] = P(rec, 1);
      op.A[3] = P(rec, 2);
      op.A[4] = P(rec, 4);
      // Byte 16 follows the 6 header bytes and five words. Italic, underline and strikeout are
      // packed as bits 1, 2 and 4, so an italic, struck-out font gives 5.
      op.A[5] = (rec.p[16] ? 1 : 0) | (rec.p[17] ? 2 : 0) | (rec.p[18] ? 4 : 0);
      // The face name ends at a zero, after 32 bytes or with the record, whichever comes first, so
      // a name without its zero is still bounded.
      for (std::size_t i = 24; i < rec.n && i < 24 + 32 && rec.p[i] != 0; ++i)
        op.Text.push_back(static_cast<char16_t>(rec.p[i]));
      return true;
    }
    case 0x00F7:  // CreatePalette
    case 0x01F9:  // CreatePatternBrush
    case 0x0142:  // DIBCreatePatternBrush
      // Patterns and palettes are not kept, but their slot is taken so that the numbers of later
      // objects stay right.
      Add(MetaOpKind::CreateOther).A[0] = TakeSlot();
      return true;
    case 0x06FF: {  // CreateRegion: a header of 11 words, then its scans
      MetaOp& op = Add(MetaOpKind::CreateRegion);
      op.A[0] = TakeSlot();
      // Each scan: a count of x values, top, bottom, the (left, right) pairs, the count again.
      const std::size_t scans = n >= 6 ? PU(rec, 5) : 0;
      std::size_t at = 11;
      for (std::size_t k = 0; k < scans && at + 3 <= n; ++k) {
        const std::size_t xs = PU(rec, at);
        const std::int32_t top = P(rec, at + 1), bottom = P(rec, at + 2);
        // An odd count or a scan running past the record ends the region here. The scans read so
        // far are kept and, unlike with other records, the file is not refused.
        if (xs % 2 != 0 || at + 4 + xs > n) break;
        for (std::size_t i = 0; i < xs && op.Points.size() < kMaxRegionPoints; i += 2) {
          op.Points.push_back({P(rec, at + 3 + i), top});
          op.Points.push_back({P(rec, at + 4 + i), bottom});
        }
        // Four words besides the x values: the count, top, bottom and the repeated count.
        at += 4 + xs;
      }
      return true;
    }
    case 0x012C: {  // SelectClipRegion
      if (n < 1) return false;
      MetaOp& op = Add(MetaOpKind::SelectClipRegion);
      // 5 is the platform's copy mode, in the field where an enhanced record carries its own mode.
      // A[1] names the slot of the region, while an enhanced record puts -1 there and brings its
      // rectangles along.
      op.A[0] = 5;
      op.A[1] = static_cast<std::int32_t>(PU(rec, 0));
      return true;
    }
    case 0x012D:
      if (n < 1) return false;
      Add(MetaOpKind::SelectObject).A[0] = static_cast<std::int32_t>(PU(rec, 0));
      return true;
    case 0x01F0: {
      if (n < 1) return false;
      const std::uint32_t slot = PU(rec, 0);
      Add(MetaOpKind::DeleteObject).A[0] = static_cast<std::int32_t>(slot);
      // The freed slot is the first candidate for the next object that is created. A number
      // outside the table still yields an operation but changes nothing here.
      if (slot < slotUsed_.size()) slotUsed_[slot] = false;
      return true;
    }
    case 0x0416: return Rect4(MetaOpKind::IntersectClip, rec);
    case 0x0415: return Rect4(MetaOpKind::ExcludeClip, rec);
    case 0x0F43:
    case 0x0B41:
    case 0x0940:
      return Blt(function, rec);
    case 0x061D: {  // PatBlt: raster operation, height, width, y, x
      if (n < 6) return false;
      MetaOp& op = Add(MetaOpKind::PatBlt);
      op.A[8] = static_cast<std::int32_t>(P32(rec, 0));
      op.A[3] = P(rec, 2);
      op.A[2] = P(rec, 3);
      op.A[1] = P(rec, 4);
      op.A[0] = P(rec, 5);
      return true;
    }
    case 0x0817:    // Arc
    case 0x081A:    // Pie
    case 0x0830: {  // Chord: end y, end x, start y, start x, bottom, right, top, left
      out_.HasVector = true;
      if (n < 8) return false;
      // Gives the shape number of ArcOp. The values are stored last first, so words 7 to 4 hold
      // the box, 3 and 2 the start and 1 and 0 the end.
      const int shape = function == 0x0817 ? 0 : function == 0x0830 ? 1 : 2;
      out_.Ops.push_back(ArcOp(shape, P(rec, 7), P(rec, 6), P(rec, 5), P(rec, 4), P(rec, 3), P(rec, 2), P(rec, 1),
                               P(rec, 0)));
      Point({P(rec, 7), P(rec, 6)});
      Point({P(rec, 5), P(rec, 4)});
      return true;
    }
    // Unknown records are passed over, not refused; Read has already checked their size and steps
    // by it.
    default:
      return true;
  }
}

// ---- Enhanced metafiles ------------------------------------------------------------------

class EnhancedReader {
 public:
  explicit EnhancedReader(MetafileSource& out) : out_(out) {}
  // The records after the header record; false for a file that does not fit.
  bool Read(const Bytes& file, std::size_t headerSize);

 private:
  // As in WinReader, the reference must not be used after the next operation is added. Slots need
  // no bookkeeping here, because each enhanced record names its own.
  MetaOp& Add(MetaOpKind kind) {
    out_.Ops.push_back(MetaOp{kind});
    return out_.Ops.back();
  }
  bool Record(std::uint32_t type, const Bytes& rec);
  bool Poly(std::uint32_t type, const Bytes& rec);
  bool PolyPoly(std::uint32_t type, const Bytes& rec);
  bool Text(const Bytes& rec, bool wide);
  bool Blt(std::uint32_t type, const Bytes& rec);

  MetafileSource& out_;
};

bool EnhancedReader::Read(const Bytes& file, std::size_t headerSize) {
  std::size_t off = headerSize;
  while (off + 8 <= file.n) {
    const std::uint32_t type = file.U32(off);
    const std::uint32_t size = file.U32(off + 4);
    // Sizes are in bytes here and must be multiples of 4. The minimum of 8, type and size,
    // guarantees that the loop advances.
    if (size < 8 || size % 4 != 0 || size > file.n - off) return false;
    if (type == 14) return true;  // end of file
    if (!Record(type, file.Sub(off, size))) return false;
    off += size;
  }
  // Reached without an end record. The file is accepted only if its last record closed exactly at
  // the end.
  return off == file.n;
}

bool EnhancedReader::Poly(std::uint32_t type, const Bytes& rec) {
  // Bounds (16 bytes), a count and the points: 32-bit pairs, or 16-bit ones from type 85 on.
  if (rec.n < 28) return false;
  const bool small = type >= 85;
  const std::size_t pointSize = small ? 4 : 8;
  const std::uint32_t count = rec.U32(24);
  // Dividing the space left by the point size checks the count without a product that could wrap.
  if (count > (rec.n - 28) / pointSize) return false;
  static const MetaOpKind kKinds[] = {MetaOpKind::PolyBezier, MetaOpKind::Polygon, MetaOpKind::Polyline,
                                      MetaOpKind::PolyBezierTo, MetaOpKind::PolylineTo};
  // Both families list the shapes in the same order, so one table serves them: type 87 gives 2, a
  // polyline, just as type 4 does. Record passes only 2 to 6 and 85 to 89.
  const std::uint32_t base = small ? type - 85 : type - 2;
  MetaOp op{kKinds[base]};
  op.Points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 28 + i * pointSize;
    op.Points.push_back(small ? TPoint{rec.I16(at), rec.I16(at + 2)} : TPoint{rec.I32(at), rec.I32(at + 4)});
  }
  out_.Ops.push_back(std::move(op));
  return true;
}

bool EnhancedReader::PolyPoly(std::uint32_t type, const Bytes& rec) {
  // Bounds, the number of polygons, the number of points, the counts, the points.
  if (rec.n < 32) return false;
  const bool small = type >= 85;
  const std::size_t pointSize = small ? 4 : 8;
  const std::uint32_t polys = rec.U32(24);
  const std::uint32_t total = rec.U32(28);
  if (polys > (rec.n - 32) / 4) return false;
  // The points follow the counts, so their offset depends on polys, which must be checked first;
  // otherwise the subtraction in the next test could go below zero.
  const std::size_t pointsAt = 32 + std::size_t{polys} * 4;
  if (total > (rec.n - pointsAt) / pointSize) return false;
  MetaOp op{(type == 8 || type == 91) ? MetaOpKind::PolyPolygon : MetaOpKind::PolyPolyline};
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < polys; ++i) {
    const std::uint32_t count = rec.U32(32 + i * 4);
    sum += count;
    // The smaller value keeps the count inside 32 signed bits. It changes nothing in an accepted
    // file, since a count above total makes the sum differ and the record is refused.
    op.Counts.push_back(static_cast<std::int32_t>(std::min<std::uint32_t>(count, total)));
  }
  // The counts must use up exactly the points given, so whoever walks Points by Counts stays
  // inside. The sum is 64 bits wide so that large counts cannot wrap round to a match.
  if (sum != total) return false;
  op.Points.reserve(total);
  for (std::size_t i = 0; i < total; ++i) {
    const std::size_t at = pointsAt + i * pointSize;
    op.Points.push_back(small ? TPoint{rec.I16(at), rec.I16(at + 2)} : TPoint{rec.I32(at), rec.I32(at + 4)});
  }
  out_.Ops.push_back(std::move(op));
  return true;
}

bool EnhancedReader::Text(const Bytes& rec, bool wide) {
  // Bounds, graphics mode, two scales, then the text block: reference point, length, string
  // offset, options, rectangle, advances offset (all offsets from the record's start).
  if (rec.n < 76) return false;
  MetaOp op{MetaOpKind::Text};
  op.A[0] = rec.I32(36);
  op.A[1] = rec.I32(40);
  const std::uint32_t length = rec.U32(44);
  const std::uint32_t offString = rec.U32(48);
  op.A[2] = static_cast<std::int32_t>(rec.U32(52));
  op.A[3] = rec.I32(56);
  op.A[4] = rec.I32(60);
  op.A[5] = rec.I32(64);
  op.A[6] = rec.I32(68);
  const std::uint32_t offDx = rec.U32(72);
  const std::size_t unit = wide ? 2 : 1;
  // The length counts characters, so the room after the string offset is divided by the bytes each
  // one takes.
  if (offString > rec.n || length > (rec.n - offString) / unit) return false;
  op.Text.reserve(length);
  for (std::size_t i = 0; i < length; ++i)
    op.Text.push_back(wide ? static_cast<char16_t>(rec.U16(offString + 2 * i))
                           : static_cast<char16_t>(rec.p[offString + i]));
  // Marks 8-bit text in the same field as the Windows reader does.
  if (!wide) op.A[8] = 1;
  // A missing or unfitting advance array is left out rather than refused, and Dx stays empty.
  if (offDx != 0 && offDx <= rec.n && length <= (rec.n - offDx) / 4)
    for (std::size_t i = 0; i < length; ++i) op.Dx.push_back(rec.I32(offDx + 4 * i));
  out_.Ops.push_back(std::move(op));
  return true;
}

bool EnhancedReader::Blt(std::uint32_t type, const Bytes& rec) {
  MetaOp op{MetaOpKind::StretchDIB};
  std::uint32_t offBmi, cbBmi, offBits, cbBits;
  if (type == 81) {  // StretchDIBits
    if (rec.n < 80) return false;
    op.A[0] = rec.I32(24);
    op.A[1] = rec.I32(28);
    op.A[4] = rec.I32(32);
    op.A[5] = rec.I32(36);
    op.A[6] = rec.I32(40);
    op.A[7] = rec.I32(44);
    offBmi = rec.U32(48);
    cbBmi = rec.U32(52);
    offBits = rec.U32(56);
    cbBits = rec.U32(60);
    op.A[8] = static_cast<std::int32_t>(rec.U32(68));
    // In this record the destination size comes at the end, after the raster operation, and not
    // next to the destination position.
    op.A[2] = rec.I32(72);
    op.A[3] = rec.I32(76);
  } else {  // BitBlt (76), StretchBlt (77) and AlphaBlend (114, laid out as StretchBlt)
    const bool stretched = type != 76;
    // A plain BitBlt is 8 bytes shorter because it has no source size; the destination size stands
    // in for it below.
    if (rec.n < (stretched ? 108u : 100u)) return false;
    op.A[0] = rec.I32(24);
    op.A[1] = rec.I32(28);
    op.A[2] = rec.I32(32);
    op.A[3] = rec.I32(36);
    op.A[8] = static_cast<std::int32_t>(rec.U32(40));
    op.A[4] = rec.I32(44);
    op.A[5] = rec.I32(48);
    offBmi = rec.U32(84);
    cbBmi = rec.U32(88);
    offBits = rec.U32(92);
    cbBits = rec.U32(96);
    op.A[6] = stretched ? rec.I32(100) : op.A[2];
    op.A[7] = stretched ? rec.I32(104) : op.A[3];
    if (type == 114) {
      // For an alpha blend the missing bitmap means there is nothing to draw, whereas the other
      // two then fill the destination with the brush.
      if (cbBmi == 0) return true;  // nothing to lay over
      op.Kind = MetaOpKind::AlphaBlend;
    } else if (cbBmi == 0) {
      op.Kind = MetaOpKind::PatBlt;
      out_.Ops.push_back(std::move(op));
      return true;
    }
  }
  if (!TakeDib(rec, offBmi, cbBmi, offBits, cbBits, op.Dib)) return false;
  out_.Ops.push_back(std::move(op));
  return true;
}

bool EnhancedReader::Record(std::uint32_t type, const Bytes& rec) {
  const std::size_t n = rec.n;
  // Fields start at offset 8, behind type and size. These helpers check that the record is long
  // enough before they add an operation.
  auto u32 = [&](MetaOpKind kind) {
    if (n < 12) return false;
    Add(kind).A[0] = rec.I32(8);
    return true;
  };
  auto pair = [&](MetaOpKind kind) {
    if (n < 16) return false;
    MetaOp& op = Add(kind);
    op.A[0] = rec.I32(8);
    op.A[1] = rec.I32(12);
    return true;
  };
  auto rect = [&](MetaOpKind kind) {
    if (n < 24) return false;
    MetaOp& op = Add(kind);
    for (int i = 0; i < 4; ++i) op.A[i] = rec.I32(8 + 4 * i);
    return true;
  };
  // Reads six floats, bytes 8 to 31; the callers have checked at least 32 bytes.
  // ModifyWorldTransform has its mode behind them, at 32, and so needs 36.
  auto transform = [&](MetaOp& op) {
    for (int i = 0; i < 6; ++i) op.X[i] = rec.F32(8 + 4 * i);
  };
  switch (type) {
    case 2: case 3: case 4: case 5: case 6:
    case 85: case 86: case 87: case 88: case 89:
      out_.HasVector = true;
      return Poly(type, rec);
    case 7: case 8: case 90: case 91:
      out_.HasVector = true;
      return PolyPoly(type, rec);
    case 9: return pair(MetaOpKind::SetWindowExt);
    case 10: return pair(MetaOpKind::SetWindowOrg);
    case 11: return pair(MetaOpKind::SetViewportExt);
    case 12: return pair(MetaOpKind::SetViewportOrg);
    case 17: return u32(MetaOpKind::SetMapMode);
    case 18: return u32(MetaOpKind::SetBkMode);
    case 19: return u32(MetaOpKind::SetPolyFillMode);
    case 22: return u32(MetaOpKind::SetTextAlign);
    case 24:
      if (!u32(MetaOpKind::SetTextColor)) return false;
      // The top byte is cleared afterwards, in the operation that the helper has just added.
      out_.Ops.back().A[0] &= 0xFFFFFF;
      return true;
    case 25:
      if (!u32(MetaOpKind::SetBkColor)) return false;
      out_.Ops.back().A[0] &= 0xFFFFFF;
      return true;
    case 27: return pair(MetaOpKind::MoveTo);
    case 29: return rect(MetaOpKind::ExcludeClip);
    case 30: return rect(MetaOpKind::IntersectClip);
    case 33: Add(MetaOpKind::SaveDC); return true;
    case 34: return u32(MetaOpKind::RestoreDC);
    case 35: {
      if (n < 32) return false;
      transform(Add(MetaOpKind::SetWorldTransform));
      return true;
    }
    case 36: {
      if (n < 36) return false;
      MetaOp& op = Add(MetaOpKind::ModifyWorldTransform);
      transform(op);
      op.A[0] = rec.I32(32);
      return true;
    }
    case 37: return u32(MetaOpKind::SelectObject);
    case 40: return u32(MetaOpKind::DeleteObject);
    case 38: {  // CreatePen: slot, style, width (x, y), colour
      if (n < 28) return false;
      MetaOp& op = Add(MetaOpKind::CreatePen);
      op.A[0] = rec.I32(8);
      op.A[1] = static_cast<std::int32_t>(rec.U32(12));
      // The width is a pair of which x is used; the colour follows y, at 24.
      op.A[2] = rec.I32(16);
      op.A[3] = static_cast<std::int32_t>(rec.U32(24) & 0xFFFFFF);
      return true;
    }
    case 95: {  // ExtCreatePen: slot, bitmap offsets and sizes, style, width, brush style, colour
      if (n < 44) return false;
      MetaOp& op = Add(MetaOpKind::CreatePen);
      op.A[0] = rec.I32(8);
      op.A[1] = static_cast<std::int32_t>(rec.U32(28));
      op.A[2] = rec.I32(32);
      op.A[3] = static_cast<std::int32_t>(rec.U32(40) & 0xFFFFFF);
      // The pen style is replaced as a whole, so any dash or geometric bits read above are dropped
      // as well.
      if (rec.U32(36) == 1) op.A[1] = 5;  // a hollow brush draws no line
      return true;
    }
    case 39: {  // CreateBrushIndirect: slot, style, colour, hatch
      if (n < 24) return false;
      MetaOp& op = Add(MetaOpKind::CreateBrush);
      op.A[0] = rec.I32(8);
      op.A[1] = static_cast<std::int32_t>(rec.U32(12));
      op.A[2] = static_cast<std::int32_t>(rec.U32(16) & 0xFFFFFF);
      op.A[3] = static_cast<std::int32_t>(rec.U32(20));
      return true;
    }
    case 82: {  // ExtCreateFontIndirectW: slot, then the logical font
      // The fixed fields up to the face name end at 40. The name itself may be cut short or
      // missing, which the loop below allows for.
      if (n < 12 + 28) return false;
      MetaOp& op = Add(MetaOpKind::CreateFont);
      op.A[0] = rec.I32(8);
      op.A[1] = rec.I32(12);
      op.A[2] = rec.I32(16);
      op.A[3] = rec.I32(20);
      op.A[4] = rec.I32(28);
      op.A[5] = (rec.p[32] ? 1 : 0) | (rec.p[33] ? 2 : 0) | (rec.p[34] ? 4 : 0);
      // Up to 32 UTF-16 units, ended by a zero, by the size of the field or by the end of the
      // record.
      for (std::size_t at = 40; at + 2 <= n && at < 40 + 64 && rec.U16(at) != 0; at += 2)
        op.Text.push_back(static_cast<char16_t>(rec.U16(at)));
      return true;
    }
    case 75: {  // ExtSelectClipRgn: data size, mode, then the region's header and rectangles
      if (n < 16) return false;
      MetaOp& op = Add(MetaOpKind::SelectClipRegion);
      op.A[0] = rec.I32(12);
      // -1 says that no slot is meant: the region is in Points. With a data size of 0 there are no
      // points either, and the mode alone is passed on.
      op.A[1] = -1;
      const std::uint32_t size = rec.U32(8);
      if (size == 0) return true;
      // The region data begins at 16 with its own 32-byte header, so the count lies at 24 and the
      // first rectangle at 48.
      if (size < 32 || size > n - 16 || rec.U32(16) != 32) return false;
      const std::uint32_t count = rec.U32(24);
      if (count > (size - 32) / 16) return false;
      // The count was checked against the bytes present; the cap of 1024 rectangles limits what is
      // kept from a large but valid region.
      for (std::uint32_t i = 0; i < count && op.Points.size() < kMaxRegionPoints; ++i) {
        const std::size_t at = 48 + 16 * static_cast<std::size_t>(i);
        op.Points.push_back({rec.I32(at), rec.I32(at + 4)});
        op.Points.push_back({rec.I32(at + 8), rec.I32(at + 12)});
      }
      return true;
    }
    case 93:  // CreateMonoBrush
    case 94:  // CreateDIBPatternBrushPt
    case 49:  // CreatePalette
      if (n < 12) return false;
      // The slot number is kept so that a later select or delete of this object still refers to
      // something known.
      Add(MetaOpKind::CreateOther).A[0] = rec.I32(8);
      return true;
    case 42: out_.HasVector = true; return rect(MetaOpKind::Ellipse);
    case 43: out_.HasVector = true; return rect(MetaOpKind::Rectangle);
    case 44: {
      out_.HasVector = true;
      if (n < 32) return false;
      MetaOp& op = Add(MetaOpKind::RoundRect);
      for (int i = 0; i < 6; ++i) op.A[i] = rec.I32(8 + 4 * i);
      return true;
    }
    case 54: out_.HasVector = true; return pair(MetaOpKind::LineTo);
    case 83: case 84:
      out_.HasVector = true;
      return Text(rec, type == 84);
    case 76: case 77: case 81: case 114:
      return Blt(type, rec);
    case 59: Add(MetaOpKind::BeginPath); return true;
    case 60: Add(MetaOpKind::EndPath); return true;
    case 61: Add(MetaOpKind::CloseFigure); return true;
    case 62: out_.HasVector = true; Add(MetaOpKind::FillPath); return true;
    case 63: out_.HasVector = true; Add(MetaOpKind::StrokeAndFillPath); return true;
    case 64: out_.HasVector = true; Add(MetaOpKind::StrokePath); return true;
    case 67: case 68: Add(MetaOpKind::AbortPath); return true;
    case 45: case 46: case 47: case 55: {  // Arc, Chord, Pie, ArcTo: box, start, end
      out_.HasVector = true;
      if (n < 40) return false;
      // Gives the shape number of ArcOp, with ArcTo as 3, which becomes a line going on from the
      // current position. The fields are in natural order here: box, start, end.
      const int shape = type == 45 ? 0 : type == 46 ? 1 : type == 47 ? 2 : 3;
      out_.Ops.push_back(ArcOp(shape, rec.I32(8), rec.I32(12), rec.I32(16), rec.I32(20), rec.I32(24), rec.I32(28),
                               rec.I32(32), rec.I32(36)));
      return true;
    }
    case 41: {  // AngleArc: centre, radius, start and sweep in degrees; a line leads to it
      out_.HasVector = true;
      if (n < 28) return false;
      const double cx = rec.I32(8), cy = rec.I32(12), r = rec.U32(16);
      constexpr double kDegree = 0.017453292519943295;
      MetaOp op{MetaOpKind::PolylineTo};
      // The angles are floats in degrees and are turned into radians. A sweep beyond 360 degrees
      // is cut to one turn, and an angle that is not finite gives no points.
      op.Points = EllipseArcPoints(cx - r, cy - r, cx + r, cy + r, rec.F32(20) * kDegree, rec.F32(24) * kDegree);
      out_.Ops.push_back(std::move(op));
      return true;
    }
    case 56: case 96: case 97: case 108:
      // The rarer drawing records (points with drawing commands, lists of texts, small
      // texts): drawn shapes that this player does not draw.
      out_.HasVector = true;
      return true;
    default:
      return true;
  }
}

// The picture's pixel size at 96 pixels per inch from hundredths of a millimetre; false when
// it is empty or above the image caps.
bool PixelSize(std::int64_t widthHM, std::int64_t heightHM, int& width, int& height) {
  if (widthHM <= 0 || heightHM <= 0) return false;
  // Adding 1270, half of 2540, rounds to the nearest pixel: 2540 (one inch) gives 96, and 100 (one
  // millimetre) gives 10870 / 2540 = 4. A tiny picture is still one pixel wide.
  const std::int64_t w = std::max<std::int64_t>(1, (widthHM * 96 + 1270) / 2540);
  const std::int64_t h = std::max<std::int64_t>(1, (heightHM * 96 + 1270) / 2540);
  if (!ImageSizeAllowed(w, h)) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool LoadEnhanced(const Bytes& file, TMetafile& metafile) {
  if (file.n < kEnhancedHeaderMin || file.U32(0) != 1 || file.U32(40) != kEnhancedSignature) return false;
  const std::uint32_t headerSize = file.U32(4);
  const std::uint32_t total = file.U32(48);
  // total is the size the file gives for itself. Bytes after it are cut off by body and are not
  // kept for saving.
  if (total > file.n || total < kEnhancedHeaderMin) return false;
  if (headerSize < kEnhancedHeaderMin || headerSize % 4 != 0 || headerSize > total) return false;
  const Bytes body = file.Sub(0, total);
  // Held in 64 bits, so that the difference of two extreme 32-bit edges cannot overflow.
  const std::int64_t fl = body.I32(24), ft = body.I32(28), fr = body.I32(32), fb = body.I32(36);
  const std::int64_t devW = body.I32(72), devH = body.I32(76), mmW = body.I32(80), mmH = body.I32(84);
  int width = 0, height = 0;
  if (!PixelSize(fr - fl, fb - ft, width, height)) return false;
  auto source = std::make_shared<MetafileSource>();
  source->Enhanced = true;
  if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0 && devW <= 1000000 && devH <= 1000000 && mmW <= 1000000 &&
      mmH <= 1000000) {
    // Used only when the reference device looks plausible; otherwise the densities that
    // MetafileSource starts with stay in place.
    source->PixelsPerMMX = static_cast<double>(devW) / mmW;
    source->PixelsPerMMY = static_cast<double>(devH) / mmH;
  }
  // The frame is in hundredths of a millimetre, hence the division by 100: at 4 pixels per
  // millimetre, a frame 10000 wide becomes 400 device pixels.
  source->FrameLeft = fl * source->PixelsPerMMX / 100;
  source->FrameTop = ft * source->PixelsPerMMY / 100;
  source->FrameWidth = (fr - fl) * source->PixelsPerMMX / 100;
  source->FrameHeight = (fb - ft) * source->PixelsPerMMY / 100;
  EnhancedReader reader(*source);
  if (!reader.Read(body, headerSize)) return false;
  source->Bytes.assign(reinterpret_cast<const char*>(body.p), body.n);
  // The metafile is touched only after the whole file was read, so a refused file leaves it as it
  // was. Clear must come before SetMMSize because it resets that size, while SetSource replaces
  // just the records.
  metafile.Clear();
  metafile.SetSize(width, height);
  metafile.SetMMSize(static_cast<int>(fr - fl), static_cast<int>(fb - ft));
  metafile.SetEnhanced(true);
  metafile.SetSource(std::move(source));
  return true;
}

// A Windows metafile's records; the frame is the placeable header's box when given, else the
// first window records, else the extent of the points.
bool LoadWin(const Bytes& records, const TRect* box, int inch, std::int64_t widthHM, std::int64_t heightHM,
             TMetafile& metafile) {
  auto source = std::make_shared<MetafileSource>();
  WinReader reader(*source);
  if (!reader.Read(records)) return false;
  TRect window;
  if (box != nullptr) {
    window = *box;
  } else if (reader.HaveWindowExt) {
    window = Bounds(reader.WindowOrg.X, reader.WindowOrg.Y, reader.WindowExt.cx, reader.WindowExt.cy);
  } else if (reader.HavePoints) {
    window = reader.PointBounds;
  }
  // Tested against zero, not with IsEmpty, since a window may run backwards: a negative extent
  // flips the picture. The size below is therefore taken from absolute values.
  if (window.Width() == 0 || window.Height() == 0) return false;
  if (box != nullptr) {
    // The box is in units of which inch make one inch: 1440 units at 1440 per inch are 2540
    // hundredths of a millimetre, or 96 pixels. Without a box the caller's size is used as given.
    widthHM = std::int64_t{std::abs(window.Width())} * 2540 / inch;
    heightHM = std::int64_t{std::abs(window.Height())} * 2540 / inch;
  }
  int width = 0, height = 0;
  if (!PixelSize(widthHM, heightHM, width, height)) return false;
  source->Enhanced = false;
  source->Window = window;
  // 0 when there was no placeable header; SaveMetafile then works the value out from the window
  // and the size.
  source->Inch = inch;
  source->Bytes.assign(reinterpret_cast<const char*>(records.p), records.n);
  metafile.Clear();
  metafile.SetSize(width, height);
  metafile.SetMMSize(static_cast<int>(widthHM), static_cast<int>(heightHM));
  metafile.SetEnhanced(false);
  metafile.SetSource(std::move(source));
  return true;
}

void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace metafile_read

bool LoadMetafile(const std::string& bytes, TMetafile& metafile) {
  using namespace metafile_read;
  const Bytes file{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  // The length is tested first because the signature lies at offset 40. Any other file must have
  // the placeable header, since a bare Windows metafile does not tell its size.
  if (file.n >= kEnhancedHeaderMin && file.U32(0) == 1 && file.U32(40) == kEnhancedSignature)
    return LoadEnhanced(file, metafile);
  if (file.n < kPlaceableSize + kWinHeaderSize || file.U32(0) != kPlaceableKey) return false;
  const TRect box = Rect(file.I16(6), file.I16(8), file.I16(10), file.I16(12));
  const int inch = file.U16(14);
  // LoadWin divides by this value whenever a box is given, so zero has to be refused here.
  if (inch == 0) return false;
  return LoadWin(file.Sub(kPlaceableSize, file.n - kPlaceableSize), &box, inch, 0, 0, metafile);
}

bool LoadWinMetafileBits(const std::string& bits, int widthHM, int heightHM, TMetafile& metafile) {
  using namespace metafile_read;
  const Bytes file{reinterpret_cast<const std::uint8_t*>(bits.data()), bits.size()};
  // The records come without a placeable header, so the caller supplies the size; PixelSize
  // refuses one that is zero or negative.
  return LoadWin(file, nullptr, 0, widthHM, heightHM, metafile);
}

bool SaveMetafile(const TMetafile& metafile, std::string& out) {
  using namespace metafile_read;
  const auto& source = metafile.Source();
  // A recorded metafile has no source bytes and cannot be written, so it ends here.
  if (!source) return false;
  // A Windows metafile is always written as one: nothing converts it to the enhanced form.
  if (metafile.Enhanced() && source->Enhanced) {
    // The bytes go out exactly as they were read, including records that the reader stepped over.
    out = source->Bytes;
    return true;
  }
  std::string bits;
  if (!WinMetafileBits(metafile, bits)) return false;
  // The placeable header: key, no handle, the box in the records' units, their units per
  // inch (from the box and the size in 0.01 mm), no reserved bits, the checksum of the
  // ten words before it.
  TRect box = source->Window;
  int inch = source->Inch;
  // An enhanced source that is to be written as a Windows metafile has no window of its own, so
  // the box and the units per inch come from EnhancedWindow.
  if (source->Enhanced) {
    int width = 0, height = 0;
    if (!EnhancedWindow(metafile, width, height, inch)) return false;
    box = Rect(0, 0, width, height);
  }
  // A box 1440 wide in a picture of 2540 hundredths of a millimetre gives 1440 units per inch. The
  // clamp keeps the result within the 16-bit field and above zero, which LoadMetafile would
  // refuse.
  if (inch <= 0 && metafile.MMWidth() > 0)
    inch = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{std::abs(box.Width())} * 2540 / metafile.MMWidth(),
                                                     1, 65535));
  // Still zero when the metafile has no width to derive it from, so a fixed density is used.
  if (inch <= 0) inch = 1440;
  std::string header;
  Put32(header, kPlaceableKey);
  Put16(header, 0);
  Put16(header, static_cast<std::uint16_t>(box.Left));
  Put16(header, static_cast<std::uint16_t>(box.Top));
  Put16(header, static_cast<std::uint16_t>(box.Right));
  Put16(header, static_cast<std::uint16_t>(box.Bottom));
  Put16(header, static_cast<std::uint32_t>(inch));
  Put32(header, 0);
  std::uint16_t sum = 0;
  // The header is 20 bytes long at this point, ten little-endian words, which are combined by
  // exclusive or. The sum makes it 22 bytes, the kPlaceableSize that LoadMetafile skips.
  for (std::size_t i = 0; i < header.size(); i += 2)
    sum ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(header[i]) |
                                      static_cast<std::uint8_t>(header[i + 1]) << 8);
  Put16(header, sum);
  // out is assigned at the very end, so a failed conversion leaves it unchanged.
  out = header + bits;
  return true;
}

bool IsRasterOnlyMetafile(const TMetafile& metafile) {
  // HasVector is set by the readers for lines, shapes, texts and path drawing, and also for
  // drawing records the player passes over, but not for bitmaps and brush fills. A recorded
  // metafile has no source and gives false.
  return metafile.Source() != nullptr && !metafile.Source()->HasVector;
}

}  // namespace pw
