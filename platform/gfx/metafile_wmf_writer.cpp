// The Windows metafile form of a metafile read from a file. A Windows metafile gives its
// records back as read. An enhanced metafile is written anew: its coordinates are mapped
// (world transform, mapping mode, frame) onto a window of its size in hundredths of a
// millimetre, shrunk until it fits 16-bit coordinates; objects take the lowest free slot,
// stock objects are made as objects of their own, curves become lines and wide text goes
// into the ANSI code page; arcs, chords and pies go out as the lines and polygons they were
// read as. What the player leaves out (paths) is left out here too.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/gfx/metafile.h"
#include "platform/gfx/metafile_format.h"
#include "platform/gfx/metafile_source.h"

namespace pw {
namespace metafile_write {

// The largest window side that a signed 16-bit coordinate can still reach.
constexpr int kMaxWindow = 32767;

// Writes the low 16 bits, low byte first, whatever the platform. Negative values arrive converted
// to unsigned, so -2 goes out as the bytes FE FF.
void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Clamps before rounding, so the cast to 16 bits cannot wrap: 40000 becomes 32767, not a negative
// number. NaN and infinity become 0.
std::int16_t Clamp16(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// Turns the operations into Windows metafile records in one pass. Do either hands an operation to
// mapping_ or writes records, and every coordinate goes through Point, so the mapping must be
// current when a shape is reached. Records collect in records_ while slots_ and maxRecord_ gather
// what the header needs, which is why Run builds the header last. That state is not reset, so a
// Writer serves for a single Run.
class Writer {
 public:
  Writer(const MetafileSource& source, int width, int height)
      : src_(source), width_(width), height_(height), mapping_(source) {}

  std::string Run() {
    // These three records must come first, as all later coordinates are in the window they set.
    // Mapping operations of the source write nothing, so this window holds for the whole picture.
    // Parameters go last first, hence height before width.
    Record(0x0103, {8});  // anisotropic
    Record(0x020B, {0, 0});
    Record(0x020C, {height_, width_});
    for (const MetaOp& op : src_.Ops) Do(op);
    std::string end;
    Put32(end, 3);
    Put16(end, 0);
    const std::string body = records_ + end;
    std::string out;
    Put16(out, 1);
    Put16(out, 9);
    Put16(out, 0x300);
    // The size is counted in 16-bit words and includes the 18-byte header. Without any operations
    // the body is 4 + 5 + 5 + 3 = 17 words, and the header's 9 make 26.
    Put32(out, static_cast<std::uint32_t>((18 + body.size()) / 2));
    // slots_ never shrinks and grows only when no slot is free, so its size is the highest number
    // of objects held at once.
    Put16(out, static_cast<std::uint32_t>(std::max<std::size_t>(slots_.size(), 1)));
    Put32(out, maxRecord_);
    Put16(out, 0);
    return out + body;
  }

 private:
  // All records pass through here, so the largest one is known for the header. The length in words
  // counts itself (2) and the function number (1): a LineTo with two parameters has 5. An odd byte
  // count, possible with a bitmap, is padded because lengths are whole words.
  void Raw(std::uint16_t function, std::string params) {
    if (params.size() % 2) params += '\0';
    const auto words = static_cast<std::uint32_t>(3 + params.size() / 2);
    maxRecord_ = std::max(maxRecord_, words);
    Put32(records_, words);
    Put16(records_, function);
    records_ += params;
  }
  void Record(std::uint16_t function, std::initializer_list<int> words) {
    std::string p;
    for (int w : words) Put16(p, static_cast<std::uint32_t>(w));
    Raw(function, p);
  }

  // ToFrame gives a fraction of the frame, which is scaled to the window: 0.5 in a window 20000
  // wide becomes 10000. Points far outside the frame stop at the 16-bit limits.
  void Point(double x, double y, std::int16_t& ox, std::int16_t& oy) const {
    mapping_.ToFrame(x, y);
    ox = Clamp16(x * width_);
    oy = Clamp16(y * height_);
  }
  // The length in window units of one logical unit along an axis, for sizes that have no position,
  // such as pen widths. Taking the difference of two mapped points cancels the origins, and hypot
  // keeps the length right under rotation. The result is never negative, so a scaled value keeps
  // its sign.
  double Scale(bool alongX) const {
    double x0 = 0, y0 = 0, x1 = alongX ? 1 : 0, y1 = alongX ? 0 : 1;
    mapping_.ToFrame(x0, y0);
    mapping_.ToFrame(x1, y1);
    const double d = std::hypot((x1 - x0) * width_, (y1 - y0) * height_);
    return std::isfinite(d) ? d : 0;
  }
  std::string Points(const std::vector<TPoint>& pts, std::size_t from, std::size_t count) const {
    std::string p;
    for (std::size_t i = from; i < from + count; ++i) {
      std::int16_t x, y;
      Point(pts[i].X, pts[i].Y, x, y);
      Put16(p, static_cast<std::uint16_t>(x));
      Put16(p, static_cast<std::uint16_t>(y));
    }
    return p;
  }
  // An empty list writes no record.
  void Poly(std::uint16_t function, const std::vector<TPoint>& pts, std::size_t from, std::size_t count) {
    for (; count > 0;) {
      const std::size_t n = std::min<std::size_t>(count, 0x7FFF);
      std::string p;
      Put16(p, static_cast<std::uint32_t>(n));
      Raw(function, p + Points(pts, from, n));
      from += n;
      count -= n;
    }
  }

  // Rectangle records keep their parameters bottom first.
  void Box(std::uint16_t function, const MetaOp& op, std::initializer_list<int> before = {}) {
    std::int16_t l, t, r, b;
    Point(op.A[0], op.A[1], l, t);
    Point(op.A[2], op.A[3], r, b);
    std::string p;
    for (int w : before) Put16(p, static_cast<std::uint32_t>(w));
    for (int w : {static_cast<int>(b), static_cast<int>(r), static_cast<int>(t), static_cast<int>(l)})
      Put16(p, static_cast<std::uint32_t>(w));
    Raw(function, p);
  }

  // A Windows metafile's create records do not name a slot; the player takes the lowest free one.
  // The same choice has to be made here, or later select and delete records would name the wrong
  // object.
  int TakeSlot() {
    for (std::size_t i = 0; i < slots_.size(); ++i)
      if (!slots_[i]) {
        slots_[i] = true;
        return static_cast<int>(i);
      }
    slots_.push_back(true);
    return static_cast<int>(slots_.size() - 1);
  }
  // The delete record and the freed entry belong together: with just one of them, the slot numbers
  // here and in the player would drift apart.
  void FreeSlot(int slot) {
    Record(0x01F0, {slot});
    slots_[static_cast<std::size_t>(slot)] = false;
  }

  // Writes the object and answers its slot; -1 for kinds a Windows metafile does not draw with.
  int Create(MetaOpKind kind, const std::int32_t (&a)[9], const std::u16string& face) {
    std::string p;
    if (kind == MetaOpKind::CreatePen) {
      // Keeps the line style and drops the higher bits (pen type, caps, joins), for which this
      // 16-bit field has no use here.
      Put16(p, static_cast<std::uint32_t>(a[1] & 0xF));
      Put16(p, static_cast<std::uint32_t>(Clamp16(a[2] * Scale(true))));
      // The width is stored as a point, whose y is not used.
      Put16(p, 0);
      Put32(p, static_cast<std::uint32_t>(a[3]));
      Raw(0x02FA, p);
    } else if (kind == MetaOpKind::CreateBrush) {
      // A hatched brush (2) goes out as a solid one in its colour; other styles except solid
      // become hollow (1).
      Put16(p, static_cast<std::uint32_t>(a[1] == 2 ? 0 : (a[1] == 0 ? 0 : 1)));
      Put32(p, static_cast<std::uint32_t>(a[2]));
      Put16(p, 0);
      Raw(0x02FC, p);
    } else if (kind == MetaOpKind::CreateFont) {
      // The sign of the height survives the scaling; it tells character height from cell height.
      Put16(p, static_cast<std::uint32_t>(Clamp16(a[1] * Scale(false))));
      Put16(p, static_cast<std::uint32_t>(Clamp16(a[2] * Scale(true))));
      // The angle is written twice, as escapement and as orientation.
      Put16(p, static_cast<std::uint32_t>(a[3]));
      Put16(p, static_cast<std::uint32_t>(a[3]));
      Put16(p, static_cast<std::uint32_t>(a[4]));
      p += static_cast<char>(a[5] & 1 ? 1 : 0);
      p += static_cast<char>(a[5] & 2 ? 1 : 0);
      p += static_cast<char>(a[5] & 4 ? 1 : 0);
      p += std::string(5, '\0');
      // The face name field is 32 bytes; cutting at 31 leaves room for the closing zero.
      std::string name = WideToAnsi(face).substr(0, 31);
      name.resize(32, '\0');
      Raw(0x02FB, p + name);
    } else {
      return -1;
    }
    // Taken only after a create record was written, so that a kind answered with -1 uses up no
    // slot.
    return TakeSlot();
  }

  void Select(std::uint32_t emfSlot) {
    if ((emfSlot & 0x80000000u) != 0) {
      // A stock object becomes an object of its own, which replaces the last one of its kind.
      const std::uint32_t stock = emfSlot & 0x7FFFFFFF;
      std::int32_t a[9] = {};
      MetaOpKind kind;
      static const std::int32_t kGreys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0};
      // Stock 0 to 4 are the solid brushes from white to black, 5 is the hollow brush. 18 lies
      // outside kGreys and is made white. So 0x80000002 becomes a solid brush in 0x808080.
      if (stock <= 5 || stock == 18) {
        kind = MetaOpKind::CreateBrush;
        a[1] = stock == 5 ? 1 : 0;
        a[2] = stock < 5 ? kGreys[stock] : 0xFFFFFF;
      } else if ((stock >= 6 && stock <= 8) || stock == 19) {
        kind = MetaOpKind::CreatePen;
        a[1] = stock == 8 ? 5 : 0;
        a[3] = stock == 6 ? 0xFFFFFF : 0;
      } else {
        return;  // stock fonts and palettes: the player's defaults stand
      }
      const int slot = Create(kind, a, u"");
      // The new object is selected before the old one is deleted, so the object in use is never
      // the one deleted. The new one therefore takes a slot while the old still holds its own.
      Record(0x012D, {slot});
      int& last = kind == MetaOpKind::CreatePen ? stockPen_ : stockBrush_;
      if (last >= 0) FreeSlot(last);
      last = slot;
      return;
    }
    // A slot without an entry, such as that of a region, writes nothing and leaves the current
    // selection.
    const auto it = slotOf_.find(emfSlot);
    if (it != slotOf_.end()) Record(0x012D, {it->second});
  }

  void Text(const MetaOp& op) {
    std::int16_t x, y;
    Point(op.A[0], op.A[1], x, y);
    // With A[8] at 1 each unit goes out as its low byte, without the code page conversion.
    const std::string text = op.A[8] == 1 ? std::string(op.Text.begin(), op.Text.end()) : WideToAnsi(op.Text);
    const std::size_t length = std::min<std::size_t>(text.size(), 0x7FFF);
    // Keeps only the opaque (2) and clipped (4) bits. The rectangle is in the record only when one
    // of them is set, so the test below must use the masked value.
    const unsigned options = static_cast<unsigned>(op.A[2]) & 6;
    std::string p;
    Put16(p, static_cast<std::uint16_t>(y));
    Put16(p, static_cast<std::uint16_t>(x));
    Put16(p, static_cast<std::uint32_t>(length));
    Put16(p, options);
    if (options != 0) {
      std::int16_t l, t, r, b;
      Point(op.A[3], op.A[4], l, t);
      Point(op.A[5], op.A[6], r, b);
      for (std::int16_t v : {l, t, r, b}) Put16(p, static_cast<std::uint16_t>(v));
    }
    std::string chars = text.substr(0, length);
    if (chars.size() % 2) chars += '\0';
    p += chars;
    // Advances are written only if there is one for each byte. When the code page gives a
    // character several bytes, the counts differ and the player spaces the text itself.
    if (op.Dx.size() == op.Text.size() && text.size() == op.Text.size()) {
      double pen = 0;
      int last = 0;
      const double scale = Scale(true);
      for (std::size_t i = 0; i < length; ++i) {
        // Rounds the running position, not each advance, so errors do not add up. Advances 3, 3 at
        // scale 0.5 reach 1.5 and 3, rounded to 2 and 3, and go out as 2 and 1; rounded singly
        // they would make 4.
        pen += op.Dx[i];
        const int next = Clamp16(pen * scale);
        Put16(p, static_cast<std::uint32_t>(next - last));
        last = next;
      }
    }
    Raw(0x0A32, p);
  }

  void Picture(const MetaOp& op) {
    std::int16_t x0, y0, x1, y1;
    Point(op.A[0], op.A[1], x0, y0);
    // Maps the opposite corner instead of scaling the size, so a mirrored picture gets a negative
    // width or height. Adding as double avoids integer overflow.
    Point(static_cast<double>(op.A[0]) + op.A[2], static_cast<double>(op.A[1]) + op.A[3], x1, y1);
    std::string p;
    Put32(p, static_cast<std::uint32_t>(op.A[8]));
    std::string where;  // height, width, y, x
    for (int v : {y1 - y0, x1 - x0, static_cast<int>(y0), static_cast<int>(x0)})
      Put16(where, static_cast<std::uint32_t>(v));
    if (op.Kind == MetaOpKind::PatBlt) {
      Raw(0x061D, p + where);
      return;
    }
    // Colour usage 0: the bitmap's colour table holds RGB values. The source rectangle that
    // follows stays in bitmap pixels and is not mapped.
    Put16(p, 0);
    for (int v : {op.A[7], op.A[6], op.A[5], op.A[4]}) Put16(p, static_cast<std::uint32_t>(Clamp16(v)));
    Raw(0x0F43, p + where + op.Dib);
  }

  void Do(const MetaOp& op) {
    // Mapping operations end here; they only change how the following points are converted.
    if (mapping_.Apply(op)) return;
    switch (op.Kind) {
      case MetaOpKind::SaveDC:
        // Only the mapping needs saving here; the player keeps the rest through the record.
        saved_.push_back(mapping_);
        Record(0x001E, {});
        break;
      case MetaOpKind::RestoreDC: {
        const std::int64_t depth = static_cast<std::int64_t>(saved_.size());
        // Both forms become an index into saved_. With three saved levels, -1 gives 2 and absolute
        // level 1 gives 0, written as -1 and -3. A level that does not exist, 0 included, is
        // ignored.
        const std::int64_t target = op.A[0] < 0 ? depth + op.A[0] : static_cast<std::int64_t>(op.A[0]) - 1;
        if (target < 0 || target >= depth) break;
        Record(0x0127, {static_cast<int>(target - depth)});
        mapping_ = saved_[static_cast<std::size_t>(target)];
        // The restored level goes too, along with all those above it.
        saved_.erase(saved_.begin() + target, saved_.end());
        break;
      }
      case MetaOpKind::SetBkMode: Record(0x0102, {op.A[0]}); break;
      case MetaOpKind::SetPolyFillMode: Record(0x0106, {op.A[0]}); break;
      case MetaOpKind::SetTextAlign: Record(0x012E, {op.A[0] & 0xFFFF}); break;
      case MetaOpKind::SetBkColor:
      case MetaOpKind::SetTextColor: {
        std::string p;
        Put32(p, static_cast<std::uint32_t>(op.A[0]));
        Raw(op.Kind == MetaOpKind::SetBkColor ? 0x0201 : 0x0209, p);
        break;
      }
      case MetaOpKind::CreatePen:
      case MetaOpKind::CreateBrush:
      case MetaOpKind::CreateFont: {
        const auto emfSlot = static_cast<std::uint32_t>(op.A[0]);
        // An enhanced slot used again without a delete first gives up its old object, which would
        // otherwise hold its slot to the end.
        if (const auto it = slotOf_.find(emfSlot); it != slotOf_.end()) {
          FreeSlot(it->second);
          slotOf_.erase(it);
        }
        const int slot = Create(op.Kind, op.A, op.Text);
        if (slot >= 0) slotOf_[emfSlot] = slot;
        break;
      }
      case MetaOpKind::SelectObject: Select(static_cast<std::uint32_t>(op.A[0])); break;
      case MetaOpKind::DeleteObject:
        if (const auto it = slotOf_.find(static_cast<std::uint32_t>(op.A[0])); it != slotOf_.end()) {
          FreeSlot(it->second);
          slotOf_.erase(it);
        }
        break;
      case MetaOpKind::MoveTo:
      case MetaOpKind::LineTo: {
        std::int16_t x, y;
        Point(op.A[0], op.A[1], x, y);
        Record(op.Kind == MetaOpKind::MoveTo ? 0x0214 : 0x0213, {y, x});
        // Kept in logical units, because curves are computed from it before mapping.
        posX_ = op.A[0];
        posY_ = op.A[1];
        break;
      }
      case MetaOpKind::Polyline: Poly(0x0325, op.Points, 0, op.Points.size()); break;
      case MetaOpKind::Polygon: Poly(0x0324, op.Points, 0, op.Points.size()); break;
      case MetaOpKind::PolylineTo:
      case MetaOpKind::PolyBezier:
      case MetaOpKind::PolyBezierTo: {
        std::vector<TPoint> pts;
        const bool fromPosition = op.Kind != MetaOpKind::PolyBezier;
        // The Windows form has no record that draws from the current position on except LineTo, so
        // the position becomes the first point of a polyline.
        if (fromPosition) pts.push_back({static_cast<int>(posX_), static_cast<int>(posY_)});
        if (op.Kind == MetaOpKind::PolylineTo) {
          pts.insert(pts.end(), op.Points.begin(), op.Points.end());
        } else {
          std::size_t i = 0;
          if (!fromPosition && !op.Points.empty()) pts.push_back(op.Points[i++]);
          // Each group of three continues from the last point written; an incomplete group at the
          // end is dropped. Seven points of a PolyBezier make the start and two groups, so 1 + 2 *
          // 16 = 33 points. At k = 16, t is 1 and the end point is met exactly.
          for (; i + 2 < op.Points.size(); i += 3) {
            const TPoint p0 = pts.back(), p1 = op.Points[i], p2 = op.Points[i + 1], p3 = op.Points[i + 2];
            for (int k = 1; k <= 16; ++k) {
              const double t = k / 16.0, u = 1 - t;
              pts.push_back({static_cast<int>(std::lround(u * u * u * p0.X + 3 * u * u * t * p1.X +
                                                          3 * u * t * t * p2.X + t * t * t * p3.X)),
                             static_cast<int>(std::lround(u * u * u * p0.Y + 3 * u * u * t * p1.Y +
                                                          3 * u * t * t * p2.Y + t * t * t * p3.Y))});
            }
          }
        }
        Poly(0x0325, pts, 0, pts.size());
        // A polyline record does not move the player's position, so a MoveTo follows for the next
        // LineTo.
        if (fromPosition && pts.size() > 1) {
          posX_ = pts.back().X;
          posY_ = pts.back().Y;
          std::int16_t x, y;
          Point(posX_, posY_, x, y);
          Record(0x0214, {y, x});
        }
        break;
      }
      case MetaOpKind::PolyPolygon:
      case MetaOpKind::PolyPolyline: {
        std::size_t at = 0;
        // One record holds all the polygons if both totals fit; the counts stand before the
        // points. Otherwise, and for polylines, which have no such record, each part is written
        // singly.
        if (op.Kind == MetaOpKind::PolyPolygon && op.Counts.size() <= 0x7FFF && op.Points.size() <= 0x7FFF) {
          std::string p;
          Put16(p, static_cast<std::uint32_t>(op.Counts.size()));
          for (std::int32_t c : op.Counts) Put16(p, static_cast<std::uint32_t>(c));
          Raw(0x0538, p + Points(op.Points, 0, op.Points.size()));
          break;
        }
        for (std::int32_t c : op.Counts) {
          // The count is cut to the points left, so a count that is too large, or negative and
          // thus huge after the cast, cannot read past the end.
          const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(c), op.Points.size() - at);
          Poly(op.Kind == MetaOpKind::PolyPolygon ? 0x0324 : 0x0325, op.Points, at, n);
          at += n;
        }
        break;
      }
      case MetaOpKind::Rectangle: Box(0x041B, op); break;
      case MetaOpKind::Ellipse: Box(0x0418, op); break;
      case MetaOpKind::RoundRect:
        // Corner height before corner width, ahead of the rectangle.
        Box(0x061C, op, {Clamp16(op.A[5] * Scale(false)), Clamp16(op.A[4] * Scale(true))});
        break;
      case MetaOpKind::IntersectClip: Box(0x0416, op); break;
      case MetaOpKind::ExcludeClip: Box(0x0415, op); break;
      case MetaOpKind::Text: Text(op); break;
      case MetaOpKind::StretchDIB:
      case MetaOpKind::PatBlt:
        Picture(op);
        break;
      // Regions, alpha blends and path operations write no record.
      default:
        break;
    }
  }

  const MetafileSource& src_;
  int width_, height_;
  MetafileMapping mapping_;
  std::vector<MetafileMapping> saved_;
  std::vector<bool> slots_;
  std::unordered_map<std::uint32_t, int> slotOf_;  // enhanced slot -> our slot
  int stockPen_ = -1, stockBrush_ = -1;
  double posX_ = 0, posY_ = 0;
  std::string records_;
  std::uint32_t maxRecord_ = 3;
};

}  // namespace metafile_write

// The three results are set even when false is returned. If the longer side is too large, both
// sides and the units per inch are divided by the same whole number, rounded up: 40000 by 30000
// gives shrink 2, so 20000 by 15000 at 1270 per inch. The lower limit of 1 keeps a very narrow
// picture from losing a side.
bool EnhancedWindow(const TMetafile& metafile, int& width, int& height, int& inch) {
  width = metafile.MMWidth();
  height = metafile.MMHeight();
  inch = 2540;
  const int longest = std::max(width, height);
  if (width <= 0 || height <= 0) return false;
  if (longest > metafile_write::kMaxWindow) {
    const int shrink = (longest + metafile_write::kMaxWindow - 1) / metafile_write::kMaxWindow;
    width = std::max(1, width / shrink);
    height = std::max(1, height / shrink);
    inch = std::max(1, 2540 / shrink);
  }
  return true;
}

// Answers false without a source, for an empty Windows metafile or for an enhanced one of no size.
// The bytes have no placeable header in either case, so the units per inch must be had from
// EnhancedWindow.
bool WinMetafileBits(const TMetafile& metafile, std::string& out) {
  const auto& source = metafile.Source();
  if (!source) return false;
  if (!source->Enhanced) {
    out = source->Bytes;
    return !out.empty();
  }
  int width, height, inch;
  if (!EnhancedWindow(metafile, width, height, inch)) return false;
  out = metafile_write::Writer(*source, width, height).Run();
  return true;
}

}  // namespace pw
