// Region arithmetic by a sweep over the distinct horizontal edges of both operands: inside
// each band every rectangle spans the band fully, so a band is a list of x intervals that
// the operation combines. Neighbouring bands with equal intervals are merged.
#include "platform/gfx/region.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pw {
namespace {

using Spans = std::vector<std::pair<int, int>>;

// The x intervals of the rectangles that cover the band starting at y, merged.
Spans SpansAt(const std::vector<TRect>& rects, int y0, int y1) {
  Spans spans;
  // Testing for full cover is enough: Combine cuts bands at every top and bottom edge, so no
  // rectangle covers a band only in part.
  for (const TRect& r : rects)
    if (r.Top <= y0 && r.Bottom >= y1) spans.emplace_back(r.Left, r.Right);
  std::sort(spans.begin(), spans.end());
  Spans merged;
  // After sorting by left edge, only the last merged span can meet the next one. Touching spans
  // join too: 0 to 5 and 5 to 9 become 0 to 9.
  for (const auto& s : spans) {
    if (!merged.empty() && s.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, s.second);
    else
      merged.push_back(s);
  }
  return merged;
}

// Spans are half-open: the left edge is inside, the right edge is not.
bool Inside(const Spans& spans, int x) {
  for (const auto& s : spans)
    if (x >= s.first && x < s.second) return true;
  return false;
}

}  // namespace

TRegion::TRegion(const TRect& r) {
  if (!r.IsEmpty()) rects_.push_back(r);
}

// Builds the shape from rows one pixel high, each shortened at both ends by the corner ellipse. w
// and h are the ellipse's full width and height, limited to the rectangle's own.
TRegion TRegion::RoundRect(int left, int top, int right, int bottom, int w, int h) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const int width = right - left, height = bottom - top;
  if (width <= 0 || height <= 0) return {};
  w = std::clamp(w, 0, width);
  h = std::clamp(h, 0, height);
  if (w < 2 || h < 2) return TRegion(Rect(left, top, right, bottom));
  const double a = w / 2.0, b = h / 2.0;
  std::vector<TRect> rows;
  for (int y = 0; y < height; ++y) {
    // Distance of the row's centre from the corner ellipses' centre line, when the row lies
    // in the top or bottom corner band.
    double dy = 0;
    if (y + 0.5 < b)
      dy = b - (y + 0.5);
    else if (height - (y + 0.5) < b)
      dy = b - (height - (y + 0.5));
    int inset = 0;
    if (dy > 0) {
      const double t = 1.0 - (dy * dy) / (b * b);
      // For a 10 by 10 rectangle with w and h of 4, row 0 has dy 1.5 and t 0.4375, so 0.68 rounds
      // to an inset of 1. Row 1 has dy 0.5 and its inset rounds to 0.
      inset = static_cast<int>(std::lround(a - a * std::sqrt(std::max(0.0, t))));
    }
    if (left + inset < right - inset) rows.push_back({left + inset, top + y, right - inset, top + y + 1});
  }
  return FromRows(rows);
}

// The far edges move in by one, so 0, 0, 10, 10 gives a shape 9 pixels wide and high. The swaps
// come first so that the larger coordinates are the ones reduced.
TRegion TRegion::CreateRoundRectRgn(int left, int top, int right, int bottom, int w, int h) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return RoundRect(left, top, right - 1, bottom - 1, w, h);
}

// The union with an empty region changes no area but sends the rows through Combine, which joins
// neighbouring rows of equal extent into one rectangle.
TRegion TRegion::FromRows(const std::vector<TRect>& rows) {
  TRegion r;
  r.rects_ = rows;
  return Combine(r, TRegion(), Op::Or);
}

bool TRegion::Contains(int x, int y) const {
  for (const TRect& r : rects_)
    if (r.Contains(x, y)) return true;
  return false;
}

TRect TRegion::Bounds() const {
  TRect b;
  for (const TRect& r : rects_) b = b.Union(r);
  return b;
}

TRegion TRegion::Intersect(const TRegion& other) const { return Combine(*this, other, Op::And); }
TRegion TRegion::Union(const TRegion& other) const { return Combine(*this, other, Op::Or); }
TRegion TRegion::Subtract(const TRegion& other) const { return Combine(*this, other, Op::Diff); }

// Moving every rectangle by the same amount keeps the bands and their order, so Combine is not
// needed.
TRegion TRegion::Offset(int dx, int dy) const {
  TRegion r;
  r.rects_.reserve(rects_.size());
  for (const TRect& x : rects_) r.rects_.push_back(x.Offset(dx, dy));
  return r;
}

// Or of 0, 0, 10, 10 and 5, 5, 15, 15 cuts at y 0, 5, 10 and 15 and yields three rectangles,
// spanning x 0 to 10, 0 to 15 and 5 to 15. Diff leaves two, 0 to 10 above 0 to 5, as its last band
// is empty.
TRegion TRegion::Combine(const TRegion& a, const TRegion& b, Op op) {
  std::vector<int> ys;
  for (const TRect& r : a.rects_) ys.insert(ys.end(), {r.Top, r.Bottom});
  for (const TRect& r : b.rects_) ys.insert(ys.end(), {r.Top, r.Bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  TRegion out;
  Spans previous;
  std::size_t previousStart = 0;
  int previousBottom = 0;
  for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
    const int y0 = ys[i], y1 = ys[i + 1];
    const Spans sa = SpansAt(a.rects_, y0, y1), sb = SpansAt(b.rects_, y0, y1);
    std::vector<int> xs;
    for (const auto& s : sa) xs.insert(xs.end(), {s.first, s.second});
    for (const auto& s : sb) xs.insert(xs.end(), {s.first, s.second});
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    Spans band;
    // No span starts or ends between neighbouring xs, so testing the left end decides the whole
    // piece.
    for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
      const bool ina = Inside(sa, xs[k]), inb = Inside(sb, xs[k]);
      const bool in = op == Op::And ? (ina && inb) : op == Op::Or ? (ina || inb) : (ina && !inb);
      if (!in) continue;
      // Adjoining pieces are joined so that bands covering the same x range compare equal below,
      // wherever the operands' edges cut them.
      if (!band.empty() && band.back().second == xs[k])
        band.back().second = xs[k + 1];
      else
        band.emplace_back(xs[k], xs[k + 1]);
    }
    if (band.empty()) {
      // With previous empty, the next filled band starts new rectangles instead of stretching
      // those above the gap.
      previous.clear();
      continue;
    }
    if (band == previous && previousBottom == y0) {
      // The rectangles from previousStart on are exactly those of the last filled band, so moving
      // their bottoms down takes in this one.
      for (std::size_t k = previousStart; k < out.rects_.size(); ++k) out.rects_[k].Bottom = y1;
    } else {
      previousStart = out.rects_.size();
      for (const auto& s : band) out.rects_.push_back({s.first, y0, s.second, y1});
      previous = band;
    }
    previousBottom = y1;
  }
  return out;
}

}  // namespace pw
