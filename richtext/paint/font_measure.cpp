/*
 * Turns character attributes into a font key and measures characters in that font through one
 * canvas. BuildFontKey fills the working key, LoadFontMetrics then points current_ at the metrics
 * that answer it, and CharWidth reads widths from there before it asks the canvas. Those metrics
 * are either an entry of the document's cache list or, for other character sets, the working
 * object itself. canvasHoldsKey_ is shared by the measuring calls: when it is false they select
 * the working font first, so a cache hit costs no selection. After a new key is built,
 * LoadFontMetrics has to run before CharWidth, or the old font's table answers.
 */
#include "richtext/paint/font_measure.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "platform/gfx/device_context.h"
#include "richtext/model/text_routines.h"

namespace qz::paint {
namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// 1.2 x the point size in layout units.
std::int32_t AbsoluteHeight(const FontCacheKey& key) {
  // FontSize is in hundredths of a point and 24 is 1.2 x 20 twips: 1100 at 600 dpi gives 11 x 24 =
  // 264 twips, 264 x 600 / 1440 = 110 units.
  return static_cast<std::int32_t>(std::lround(key.FontSize / 100.0 * 24 * key.LayoutResolution / 1440));
}

// Whether two keys measure their characters alike: spacing, capitals and hiding are applied
// to the measured widths, not part of them.
bool SameMeasure(const FontCacheKey& a, const FontCacheKey& b) {
  return a.LayoutResolution == b.LayoutResolution && a.FontNumber == b.FontNumber && a.Charset == b.Charset &&
         a.FontSize == b.FontSize && a.Bold == b.Bold && a.Italic == b.Italic && a.SuperSub == b.SuperSub;
}

}  // namespace

bool TQZFontCacheObject::Matches(const void* key) const {
  return SameMeasure(static_cast<const TQZFontCacheObject*>(key)->Key, Key);
}

AnsiString SubstituteFontName(std::string_view name) {
  if (SameNoCase(name, "MS Sans Serif")) return "Arial";
  return AnsiString(name);
}

void FontMeasurer::BuildFontKey(const FontKeySource& source, std::uint16_t insideState) {
  FontCacheKey k;
  if (source.HasFontSize)
    k.FontSize = source.FontSize;
  else if (DefaultFontSize > 0)
    k.FontSize = DefaultFontSize;
  else
    k.FontSize = 1100;
  k.UnscaledFontSize = k.FontSize;
  // With -1, SelectMeasureFont falls back to the default font name and then to "Arial".
  k.FontNumber = source.HasFont ? source.Font : -1;
  if (source.HasSpacing) k.LetterSpacing = source.Spacing;
  k.Charset = source.HasCharset ? source.Charset : kDefaultCharset;
  // A symbol font overrides even a character set given by the source, which also sends
  // LoadFontMetrics down the path without the shared cache.
  if (k.FontNumber >= 0 && props_->IsSymbolFont(k.FontNumber)) k.Charset = kSymbolCharset;
  k.Bold = source.Styles & kStyleBold;
  k.Italic = source.Styles & kStyleItalic;
  k.SuperSub = source.Styles & (kStyleSuper | kStyleSub);
  k.Capitalisation = (source.Styles & kStyleAllCaps)     ? kCapsAll
                     : (source.Styles & kStyleSmallCaps) ? kCapsSmall
                     : (source.Styles & kStyleLowerCase) ? kCapsLower
                                                         : kCapsNone;
  k.Hidden = (insideState & HideMask) != 0 || ((source.Styles & kStyleHidden) && (HideMask & kInsideHiddenStyle));
  if (ShowMergeFieldNames) {
    // The marker is tested after the field, so it stays visible when both bits are set.
    if (insideState & kInsideMergeField) k.Hidden = true;
    if (insideState & kInsideMergeMarker) k.Hidden = false;
  }
  k.LayoutResolution = LayoutResolution;
  // The working font's widths stay while the new key measures alike.
  if (current_ == &WorkingKey && !SameMeasure(WorkingKey.Key, k)) WorkingKey.Metrics.Widths.fill(0);
  // Stored after the comparison above, which needs the old key.
  WorkingKey.Key = k;
  canvasHoldsKey_ = false;
}

void FontMeasurer::SelectMeasureFont(FontCacheKey& key) {
  pw::FontData font;
  font.Bold = key.Bold;
  font.Italic = key.Italic;
  if (key.FontNumber >= 0 && key.FontNumber < props_->FontCount())
    font.Name = SubstituteFontName(props_->GetFontName(key.FontNumber));
  else if (!DefaultFontName.empty())
    font.Name = SubstituteFontName(DefaultFontName);
  else
    font.Name = "Arial";
  const double size = key.FontSize * FontScale * key.LayoutResolution;
  // Hundredths of a point x dpi / 7200 gives pixels, and superscript or subscript takes two thirds
  // of that: 1100 at 600 dpi and scale 1 gives -92, or -61 when raised or lowered.
  key.FontHeight = -static_cast<std::int32_t>(std::lround(key.SuperSub ? size * 2 / 21600 : size / 7200));
  font.Height = key.FontHeight;
  canvas_->SelectFont(font);
}

void FontMeasurer::SetHeightAndAscent(FontMetricsBlock& metrics, const FontCacheKey& key, bool defaultCharset) {
  const pw::TTextMetric tm = canvas_->GetTextMetrics();
  // Without usable metrics the line is 1.2 x the point size and the ascent four fifths of it, for
  // example 110 and 88.
  if (tm.Height <= 0) {
    metrics.LineHeight = AbsoluteHeight(key);
    metrics.Ascent = metrics.LineHeight * 4 / 5;
    return;
  }
  // The font layer folds the line gap into nothing: its external leading is always 0, so both
  // leading settings give the same height here.
  const std::int32_t externalLeading = 0;
  if (AbsoluteFontHeight)
    metrics.LineHeight = AbsoluteHeight(key);
  else if (defaultCharset && DontAddExternalLeading)
    metrics.LineHeight = tm.Height;
  else
    metrics.LineHeight = tm.Height + externalLeading;
  metrics.Ascent = tm.Ascent;
}

void FontMeasurer::LoadFontMetrics() {
  // Fonts of other character sets stay out of the shared list. Their widths start at 0 and
  // CharWidth fills them in one at a time as they are asked for.
  if (WorkingKey.Key.Charset != kDefaultCharset) {
    SelectMeasureFont(WorkingKey.Key);
    SetHeightAndAscent(WorkingKey.Metrics, WorkingKey.Key, false);
    // Still the working font: BuildFontKey cleared its widths if the key changed.
    if (current_ != &WorkingKey) WorkingKey.Metrics.Widths.fill(0);
    current_ = &WorkingKey;
    canvasHoldsKey_ = true;
    return;
  }
  TQZCacheList& list = props_->CacheList();
  if (auto* hit = static_cast<TQZFontCacheObject*>(list.Find(&WorkingKey))) {
    current_ = hit;
    // The hit answers from its table without touching the canvas, which may still hold another
    // font.
    canvasHoldsKey_ = false;
    return;
  }
  auto entry = std::make_unique<TQZFontCacheObject>();
  entry->Key = WorkingKey.Key;
  SelectMeasureFont(entry->Key);
  // The font was selected through the entry's key, so the pixel height is copied back to the
  // working key.
  WorkingKey.Key.FontHeight = entry->Key.FontHeight;
  SetHeightAndAscent(entry->Metrics, entry->Key, true);
  if (TQZRTFFont* font = props_->GetFont(entry->Key.FontNumber)) font->UseCount = std::max(font->UseCount, 1);
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    entry->Metrics.Widths[c] = canvas_->GetTextExtent(AnsiString(1, byte)).cx;
  }
  // A tab is given the width of a blank instead of whatever the font reports for code 9.
  entry->Metrics.Widths[9] = entry->Metrics.Widths[32];
  // The raw pointer is taken before the move below leaves entry empty.
  current_ = entry.get();
  canvasHoldsKey_ = true;
  list.Add(std::move(entry));
}

std::int32_t FontMeasurer::SingleExtent(char16_t c) {
  if (!canvasHoldsKey_) {
    SelectMeasureFont(WorkingKey.Key);
    canvasHoldsKey_ = true;
  }
  std::int32_t w = canvas_->GetTextExtentW(std::u16string_view(&c, 1)).cx;
  // A character without a positive extent borrows the width of "A".
  if (w <= 0) w = canvas_->GetTextExtentW(u"A").cx;
  return w;
}

std::int32_t FontMeasurer::CharWidth(char16_t c) {
  if (current_ && c <= 255 && current_->Metrics.Widths[c] != 0) return current_->Metrics.Widths[c];
  const char16_t asked = c;
  // The table is indexed by byte, so codes 127 to 255 are read as code page 1252 before they are
  // measured: 128 is measured as U+20AC.
  if (c >= 127 && c <= 255) {
    const char byte = static_cast<char>(c);
    const WideString w = AnsiToWideCP(1252, std::string_view(&byte, 1));
    if (w.size() == 1) c = w[0];
  }
  const std::int32_t width = std::max(1, SingleExtent(c));
  // A font outside the shared cache keeps the widths it measured while it stays the working one.
  if (current_ == &WorkingKey && asked <= 255) WorkingKey.Metrics.Widths[asked] = width;
  return width;
}

std::int32_t FontMeasurer::SmallCapitalWidth(char16_t upper) {
  FontCacheKey& k = WorkingKey.Key;
  const std::int32_t saved = k.FontSize;
  // The size is lowered just for this measurement: 1100 becomes 935. The flag is cleared before
  // it, so that the smaller font is selected, and after it, so that the next call selects the full
  // size again.
  k.FontSize = k.UnscaledFontSize * 85 / 100;
  canvasHoldsKey_ = false;
  const std::int32_t w = SingleExtent(upper);
  k.FontSize = saved;
  canvasHoldsKey_ = false;
  return w;
}

void FontMeasurer::MeasureRun(std::u16string_view run, std::int32_t* widths) {
  std::size_t first = 0;
  while (first < run.size() && run[first] <= 32) ++first;
  if (first == run.size()) return;
  if (!canvasHoldsKey_) {
    SelectMeasureFont(WorkingKey.Key);
    canvasHoldsKey_ = true;
  }
  // The ends are cumulative, so a width is the difference of two neighbours: ends 10, 15, 26 for
  // "a b" give a 10 and b 11, while the blank keeps its entry. `widths` must have room for the
  // whole run.
  const std::vector<int> ends = canvas_->GetCharEndsW(run.substr(first));
  for (std::size_t i = ends.size(); i-- > 0;) {
    if (run[first + i] <= 32) continue;
    widths[first + i] = ends[i] - (i > 0 ? ends[i - 1] : 0);
  }
}

std::int32_t FontMeasurer::TextHeightAg() {
  if (!canvasHoldsKey_) {
    SelectMeasureFont(WorkingKey.Key);
    canvasHoldsKey_ = true;
  }
  return canvas_->GetTextExtentW(u"Ag").cy;
}

std::int32_t FontMeasurer::TextWidth(std::u16string_view text) {
  if (!canvasHoldsKey_) {
    SelectMeasureFont(WorkingKey.Key);
    canvasHoldsKey_ = true;
  }
  return canvas_->GetTextExtentW(text).cx;
}

std::int32_t SpacingAccumulator::Next(std::int32_t spacingTwips, std::int32_t resolution) {
  // Kept in twips x resolution, so the carry is exact: a carry in whole twips is rounded at every
  // character, and over a long line the rounding adds up (20 twips at 600 dpi: 3000 characters
  // came out 499 units wider than their spacing).
  remainder_ += static_cast<std::int64_t>(spacingTwips) * resolution;
  // At 600 dpi, 20 twips add 12000 each time: the results are 8, 8 and 9 with remainders 480, 960
  // and 0, which is exactly 25 units for 60 twips. Division truncates towards zero, so negative
  // spacing carries a negative remainder in the same way.
  const std::int64_t extra = remainder_ / 1440;
  remainder_ -= extra * 1440;
  return static_cast<std::int32_t>(extra);
}

}  // namespace qz::paint
