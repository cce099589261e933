// Text measuring and drawing of a device context. Sizes come from the face's design units
// scaled to the logical em height, then to device pixels through the mapping mode, so the
// same text measures the same in twips on every screen. Glyphs are drawn by Cairo clipped to
// the context's clip, anti-aliased, unhinted.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/gfx/device_context.h"
#include "platform/gfx/font_cache.h"
#include "platform/gfx/recorded_call.h"

namespace pw {
namespace {

// Used by EmHeight when the font gives no height of its own. It is in logical units, so the
// mapping mode scales it like any other height.
constexpr double kDefaultEm = 13.0;
constexpr double kPi = 3.14159265358979323846;

// The em height of a logical font in logical units.
double EmHeight(const FontData& font, const FontFace& face) {
  // The sign picks the meaning: a negative height is the em itself, so -12 gives an em of 12.
  if (font.Height < 0) return -font.Height;
  // A positive height covers ascent plus descent, so the em is the matching share of it. With 1000
  // units per em, ascent 900 and descent 300, a height of 24 gives 24 * 1000 / 1200 = 20. The max
  // keeps a face without extents from dividing by zero.
  if (font.Height > 0)
    return font.Height * static_cast<double>(face.UnitsPerEm) / std::max(1, face.Ascent + face.Descent);
  return kDefaultEm;
}

}  // namespace

// Outlines collected between BeginPath and EndPath, in surface coordinates.
struct PathStore {
  PathStore() = default;
  // The destructor frees every path in the list, so a copy would free the same Cairo paths a
  // second time.
  PathStore(const PathStore&) = delete;
  PathStore& operator=(const PathStore&) = delete;
  ~PathStore() {
    for (cairo_path_t* path : paths) cairo_path_destroy(path);
  }
  std::vector<cairo_path_t*> paths;
};

// Shaped text of one font.
struct TextLayout {
  // Null when no face was found for the font; the other fields then stay zero or empty, and
  // callers test this one before using them.
  const FontFace* face = nullptr;
  double em = 0;      // logical units
  double scale = 0;   // logical units per design unit
  std::vector<ShapedGlyph> glyphs;
  double width = 0;   // logical units
};

namespace {

TextLayout LayOutCodePoints(const FontData& font, const std::u32string& text) {
  TextLayout l;
  l.face = FindFontFace(font);
  if (!l.face) return l;
  l.em = EmHeight(font, *l.face);
  l.scale = l.em / l.face->UnitsPerEm;
  l.glyphs = ShapeText(*l.face, text);
  // Advances are summed as whole design units and scaled once, so no rounding builds up over a
  // long text.
  long total = 0;
  for (const ShapedGlyph& g : l.glyphs) total += g.Advance;
  l.width = total * l.scale;
  return l;
}

TextLayout LayOut(const FontData& font, const AnsiString& text) { return LayOutCodePoints(font, AnsiToCodePoints(text)); }

// UTF-16 units as code points; a pair of surrogates is one code point, a lone one stays.
std::u32string WideToCodePoints(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Each half carries ten bits. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      out.push_back(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      // Steps over the low half, which would otherwise come out again as a lone surrogate.
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Where each glyph cluster ends, spread over the characters of the text (a character inside a
// cluster shares its end).
std::vector<int> ClusterEnds(const TextLayout& l, std::size_t count) {
  std::vector<int> ends(count, 0);
  if (!l.face) return ends;
  // Indexed by the character a cluster starts at; -1 marks characters where no cluster starts.
  std::vector<long> clusterEnd(count + 1, -1);
  long run = 0;
  for (const ShapedGlyph& g : l.glyphs) {
    run += g.Advance;
    // Glyphs of one cluster write the same slot in turn, so the slot ends up with the run after
    // the last of them.
    if (g.Cluster < clusterEnd.size()) clusterEnd[g.Cluster] = run;
  }
  long last = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t j = i;
    while (j < count && clusterEnd[j] < 0) ++j;
    if (j < count) last = std::max(last, clusterEnd[j]);
    // Rounds the running total rather than each advance, so an end is at most half a unit off
    // wherever it stands in the text.
    ends[i] = static_cast<int>(std::lround(last * l.scale));
  }
  return ends;
}

}  // namespace

TTextMetric DeviceContext::GetTextMetrics() const {
  TTextMetric tm;
  const FontFace* face = FindFontFace(s_.font);
  if (!face) return tm;
  const double em = EmHeight(s_.font, *face), scale = em / face->UnitsPerEm;
  tm.Ascent = static_cast<int>(std::lround(face->Ascent * scale));
  tm.Descent = static_cast<int>(std::lround(face->Descent * scale));
  // Summed from the rounded parts so that Ascent + Descent equals Height exactly; DrawTextLayout
  // relies on this when it places the cell around the baseline.
  tm.Height = tm.Ascent + tm.Descent;
  // The part of the cell beyond the em: a height of 24 with an em of 20 leaves 4. A face whose
  // cell is smaller than its em gives 0.
  tm.InternalLeading = std::max(0, tm.Height - static_cast<int>(std::lround(em)));
  tm.MaxCharWidth = static_cast<int>(std::lround(face->MaxAdvance * scale));
  // The width of a lower-case x stands for the average character width.
  const TextLayout x = LayOut(s_.font, "x");
  tm.AveCharWidth = static_cast<int>(std::lround(x.width));
  return tm;
}

TSize DeviceContext::GetTextExtent(const AnsiString& text) const {
  const TextLayout l = LayOut(s_.font, text);
  if (!l.face) return {};
  // The height comes from the font and not from the glyphs, so texts in one font share one height.
  return {static_cast<int>(std::lround(l.width)), GetTextMetrics().Height};
}

std::vector<int> DeviceContext::GetCharEnds(const AnsiString& text) const {
  return ClusterEnds(LayOut(s_.font, text), text.size());
}

TSize DeviceContext::GetTextExtentW(std::u16string_view text) const {
  const TextLayout l = LayOutCodePoints(s_.font, WideToCodePoints(text));
  if (!l.face) return {};
  return {static_cast<int>(std::lround(l.width)), GetTextMetrics().Height};
}

std::vector<int> DeviceContext::GetCharEndsW(std::u16string_view text) const {
  const std::u32string points = WideToCodePoints(text);
  const std::vector<int> pointEnds = ClusterEnds(LayOutCodePoints(s_.font, points), points.size());
  // Equal sizes mean that no pair was joined, so code point indexes are already unit indexes.
  if (points.size() == text.size()) return pointEnds;
  // Both halves of a surrogate pair end where their code point ends.
  std::vector<int> ends(text.size(), 0);
  // i walks the UTF-16 units and p the code points; i moves two places for a code point above
  // 0xFFFF and one for the rest.
  for (std::size_t i = 0, p = 0; i < text.size() && p < pointEnds.size(); ++p) {
    ends[i++] = pointEnds[p];
    if (points[p] > 0xFFFF && i < text.size()) ends[i++] = pointEnds[p];
  }
  return ends;
}

void DeviceContext::TextOut(int x, int y, const AnsiString& text) { ExtTextOut(x, y, 0, nullptr, text); }

void DeviceContext::ExtTextOut(int x, int y, unsigned options, const TRect* rect, const AnsiString& text) {
  const bool hasRect = rect != nullptr;
  // A copy of the rectangle, since the lambda below captures by value and must not hold on to the
  // caller's pointer.
  const TRect box = hasRect ? *rect : TRect{};
  // Gives the scope a callable that repeats this call, with the same arguments, on whatever
  // context it is handed.
  const CallScope scope(*this, [=](DeviceContext& dc) {
    dc.ExtTextOut(x, y, options, hasRect ? &box : nullptr, text);
  });
  // Empty text is passed on too, because an opaque rectangle must be filled even when there is
  // nothing to write.
  DrawTextLayout(x, y, options, rect, LayOut(s_.font, text), {}, text.empty());
}

void DeviceContext::ExtTextOutW(int x, int y, unsigned options, const TRect* rect, std::u16string_view text,
                                const std::vector<int>& advances) {
  const bool hasRect = rect != nullptr;
  const TRect box = hasRect ? *rect : TRect{};
  // The view does not own its characters, so the captured call needs a string of its own.
  const std::u16string copy(text);
  const std::vector<int> steps = advances;
  const CallScope scope(*this, [=](DeviceContext& dc) {
    dc.ExtTextOutW(x, y, options, hasRect ? &box : nullptr, copy, steps);
  });
  const std::u32string points = WideToCodePoints(text);
  const TextLayout l = LayOutCodePoints(s_.font, points);
  std::vector<double> penX;
  if (!advances.empty() && l.face) {
    // Where each code point starts: the sum of the advances of the units before it.
    std::vector<double> pointStart(points.size() + 1, 0);
    double run = 0;
    for (std::size_t unit = 0, p = 0; p < points.size(); ++p) {
      pointStart[p] = run;
      const std::size_t units = points[p] > 0xFFFF ? 2 : 1;
      // A pair uses up two advances. With advances 10, 6, 0, 8 for a letter, a pair and a letter,
      // the starts are 0, 10 and 16 and the text ends at 24. Units past the end of the advances
      // add nothing.
      for (std::size_t k = 0; k < units && unit < text.size(); ++k, ++unit)
        run += unit < advances.size() ? advances[unit] : 0;
    }
    pointStart[points.size()] = run;
    // A cluster of several glyphs keeps their shaped advances from the cluster's start.
    std::size_t cluster = SIZE_MAX;
    double inCluster = 0;
    for (const ShapedGlyph& g : l.glyphs) {
      if (g.Cluster != cluster) {
        cluster = g.Cluster;
        inCluster = 0;
      }
      // A cluster index beyond the known starts falls back to the end of the text.
      penX.push_back((cluster < pointStart.size() ? pointStart[cluster] : run) + inCluster);
      inCluster += g.Advance * l.scale;
    }
    TextLayout placed = l;
    // Alignment, background and underline take their width from the layout, so it must hold the
    // caller's total instead of the shaped one.
    placed.width = run;
    DrawTextLayout(x, y, options, rect, placed, penX, text.empty());
    return;
  }
  DrawTextLayout(x, y, options, rect, l, {}, text.empty());
}

// `penX`, when given, holds each glyph's start relative to the text's left edge; otherwise
// glyphs follow their shaped advances.
void DeviceContext::DrawTextLayout(int x, int y, unsigned options, const TRect* rect, const TextLayout& l,
                                   const std::vector<double>& penX, bool empty) {
  // While a path is open the glyphs are collected as outlines, and background, underline and
  // strike-out are left out.
  const bool outline = pathOpen_ && path_;
  // Comes before the exit below so that the rectangle is filled for empty text or a missing face
  // as well.
  if (rect && (options & ETO_OPAQUE) && !outline) FillRect(*rect, {TBrushStyle::bsSolid, s_.bkColor});
  if (!l.face || empty) return;
  const TTextMetric tm = GetTextMetrics();
  const double width = l.width;
  double left = x;
  // The bits of TA_CENTER include TA_RIGHT, so the whole mask has to be compared, and before the
  // single-bit test. The same holds for TA_BASELINE and TA_BOTTOM below.
  if ((s_.textAlign & TA_CENTER) == TA_CENTER)
    left = x - width / 2;
  else if (s_.textAlign & TA_RIGHT)
    left = x - width;
  // Without a vertical flag, y is the top of the cell, and the baseline lies one ascent below it.
  double baseline = y + tm.Ascent;
  if ((s_.textAlign & TA_BASELINE) == TA_BASELINE)
    baseline = y;
  else if (s_.textAlign & TA_BOTTOM)
    baseline = y - tm.Descent;
  const int top = static_cast<int>(std::lround(baseline)) - tm.Ascent;
  const int leftInt = static_cast<int>(std::floor(left));
  const TRect cell = Rect(leftInt, top, leftInt + static_cast<int>(std::lround(width)), top + tm.Height);

  // Turned text draws its background and lines in the turned frame, below.
  const double turn = -(s_.font.Escapement % 3600) * kPi / 1800.0;
  const bool turned = turn != 0;
  const int thick = std::max(1, static_cast<int>(std::lround(l.em / 14.0)));
  const int base = static_cast<int>(std::lround(baseline));
  const int underlineY = base + std::max(1, static_cast<int>(std::lround(l.em * 0.1)));
  const int strikeY = base - static_cast<int>(std::lround(tm.Ascent * 0.3));

  DeviceContext& self = *this;
  // Brackets the clip change below. Both ways out after this point must restore it.
  const int saved = self.SaveDC();
  // Has to precede EffectiveClip, which is read once for all the glyph drawing.
  if (rect && (options & ETO_CLIPPED)) self.IntersectClipRect(rect->Left, rect->Top, rect->Right, rect->Bottom);
  // The text's own background is skipped when the opaque rectangle has already been filled, so the
  // two are not both painted.
  const bool opaque = s_.bkMode == OPAQUE && !(rect && (options & ETO_OPAQUE)) && !outline;
  if (opaque && !turned) FillRect(cell, {TBrushStyle::bsSolid, s_.bkColor});

  const TRegion clip = EffectiveClip();
  if (!clip.IsEmpty()) {
    cairo_surface_flush(surface_);
    cairo_t* cr = cairo_create(textLayer_ != nullptr && !outline ? textLayer_ : surface_);
    // The clip is set while the matrix is still the identity, so it stays upright even when the
    // text is turned.
    for (const TRect& r : clip.Rects()) cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
    cairo_clip(cr);
    const double sx = DeviceScaleX(), sy = DeviceScaleY();
    // Logical to surface coordinates: subtract the window origin, scale, then add the viewport
    // origin and the context's own origin.
    auto devX = [&](double lx) { return (lx - s_.windowOrg.X) * sx + s_.viewportOrg.X + origin_.X; };
    auto devY = [&](double ly) { return (ly - s_.windowOrg.Y) * sy + s_.viewportOrg.Y + origin_.Y; };
    if (turned) {
      const double cx = devX(x), cy = devY(y);
      // Cairo applies these in reverse order, so the frame turns about the reference point (x, y),
      // which itself stays in place.
      cairo_translate(cr, cx, cy);
      cairo_rotate(cr, turn);
      cairo_translate(cr, -cx, -cy);
      // Fills a logical rectangle inside the turned frame. FillRect is used for the upright case
      // because it takes no part in this context's rotation.
      const auto band = [&](const TRect& r, TColor colour) {
        const TColor rgb = ColorToRGB(colour);
        cairo_set_source_rgb(cr, GetRValue(rgb) / 255.0, GetGValue(rgb) / 255.0, GetBValue(rgb) / 255.0);
        cairo_rectangle(cr, devX(r.Left), devY(r.Top), devX(r.Right) - devX(r.Left), devY(r.Bottom) - devY(r.Top));
        cairo_fill(cr);
      };
      if (opaque) band(cell, s_.bkColor);
      if (!outline && s_.font.Underline) band(Rect(cell.Left, underlineY, cell.Right, underlineY + thick), s_.textColor);
      if (!outline && s_.font.StrikeOut) band(Rect(cell.Left, strikeY, cell.Right, strikeY + thick), s_.textColor);
    }
    cairo_set_font_face(cr, l.face->CairoFace);
    // The absolute value keeps the size positive when the vertical scale is negative, as it is
    // when y grows upwards.
    cairo_set_font_size(cr, l.em * std::abs(sy));
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
    const TColor c = ColorToRGB(s_.textColor);
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(l.glyphs.size());
    double pen = left;
    for (std::size_t i = 0; i < l.glyphs.size(); ++i) {
      const ShapedGlyph& g = l.glyphs[i];
      const double gx = i < penX.size() ? left + penX[i] : pen;
      // A glyph's vertical offset counts upwards from the baseline, so it is subtracted.
      glyphs.push_back({g.Index, devX(gx + g.OffsetX * l.scale), devY(baseline - g.OffsetY * l.scale)});
      pen += g.Advance * l.scale;
    }
    if (outline) {
      cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
      // cairo_copy_path reports points in user space. With the identity matrix these are surface
      // coordinates, which StrokePath can append without knowing the turn.
      cairo_identity_matrix(cr);  // the path's points as drawn, turned or not
      path_->paths.push_back(cairo_copy_path(cr));
    } else {
      cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }

  if (outline) {
    self.RestoreDC(saved);
    return;
  }
  // Lines of unturned text go through FillRect in logical units, before RestoreDC so that the clip
  // rectangle still cuts them.
  const BrushData ink{TBrushStyle::bsSolid, s_.textColor};
  if (s_.font.Underline && !turned) FillRect(Rect(cell.Left, underlineY, cell.Right, underlineY + thick), ink);
  if (s_.font.StrikeOut && !turned) FillRect(Rect(cell.Left, strikeY, cell.Right, strikeY + thick), ink);
  self.RestoreDC(saved);
}

void DeviceContext::BeginPath() {
  const CallScope scope(*this, [](DeviceContext& dc) { dc.BeginPath(); });
  // A fresh store replaces any path that was collected but not stroked.
  path_ = std::make_shared<PathStore>();
  pathOpen_ = true;
}

void DeviceContext::EndPath() {
  const CallScope scope(*this, [](DeviceContext& dc) { dc.EndPath(); });
  // The store is kept; StrokePath takes it from here.
  pathOpen_ = false;
}

bool DeviceContext::StrokePath() {
  const CallScope scope(*this, [](DeviceContext& dc) { dc.StrokePath(); });
  // Takes the path out of the context whatever follows, so one path can be stroked once.
  std::shared_ptr<PathStore> store = std::move(path_);
  // Fails when there is no path or EndPath has not been called; the open path is dropped in that
  // case.
  if (!store || pathOpen_) {
    pathOpen_ = false;
    return false;
  }
  const TRegion clip = EffectiveClip();
  // A valid path with nothing to show still counts as success.
  if (clip.IsEmpty() || store->paths.empty() || s_.pen.Style == TPenStyle::psClear) return true;
  cairo_surface_flush(surface_);
  cairo_t* cr = cairo_create(surface_);
  for (const TRect& r : clip.Rects()) cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  cairo_clip(cr);
  for (cairo_path_t* path : store->paths) cairo_append_path(cr, path);
  const TColor c = ColorToRGB(s_.pen.Color);
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
  // Pen width follows the horizontal scale but does not fall below one pixel, so a width of 0
  // draws a line of 1.
  cairo_set_line_width(cr, std::max(1.0, s_.pen.Width * std::abs(DeviceScaleX())));
  cairo_stroke(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface_);
  return true;
}

}  // namespace pw
