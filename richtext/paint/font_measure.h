// Font keys, the per-document font metrics cache and the measuring of characters in the
// engine's layout resolution. The cache keeps, per font of the default character set, the line
// height, the ascent and the widths of the first 256 characters, so that most characters cost
// no call into the font layer. Callers hold the paint lock around every call that touches the
// measuring canvas.
#ifndef RICHTEXT_PAINT_FONT_MEASURE_H
#define RICHTEXT_PAINT_FONT_MEASURE_H

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/core/ansi_string.h"
#include "richtext/model/property_store.h"

namespace pw {
class DeviceContext;
}

namespace qz::paint {

constexpr std::int32_t kDefaultCharset = 1;
constexpr std::int32_t kSymbolCharset = 2;

// Capitalisation of a key.
constexpr std::int32_t kCapsNone = 0;
constexpr std::int32_t kCapsAll = 1;
constexpr std::int32_t kCapsSmall = 2;
constexpr std::int32_t kCapsLower = 3;

struct FontCacheKey {
  std::int32_t LayoutResolution = 0;  // dpi, vertical
  std::int32_t FontNumber = -1;       // into the document's font table; -1 none
  std::int32_t Charset = 0;
  std::int32_t UnscaledFontSize = 0;  // points x 100, before small-capital reduction
  std::int32_t FontSize = 0;          // points x 100, in use
  std::int32_t FontHeight = 0;        // negative pixel height last given to the font
  bool Bold = false, Italic = false, SuperSub = false, Hidden = false;
  std::int32_t Capitalisation = kCapsNone;
  std::int32_t LetterSpacing = 0;  // twips
};

struct FontMetricsBlock {
  std::int32_t LineHeight = 0;  // layout units
  std::int32_t Ascent = 0;
  std::array<std::int32_t, 256> Widths{};  // 0 where unknown
};

class TQZFontCacheObject : public TQZCacheObject {
 public:
  // `key` is another TQZFontCacheObject. Size before small capitals, font height, hidden,
  // capitalisation and spacing do not change the metrics and so do not take part.
  bool Matches(const void* key) const override;

  FontCacheKey Key;
  FontMetricsBlock Metrics;
};

// What a key is built from: the values a character attribute record has set.
struct FontKeySource {
  bool HasFontSize = false;
  std::int32_t FontSize = 0;  // points x 100
  bool HasFont = false;
  std::int32_t Font = -1;
  bool HasSpacing = false;
  std::int32_t Spacing = 0;  // twips
  bool HasCharset = false;
  std::int32_t Charset = 0;
  std::uint32_t Styles = 0;  // the style bits that are on
};

// The style bits that the key reads.
constexpr std::uint32_t kStyleBold = 1u << 0;
constexpr std::uint32_t kStyleItalic = 1u << 1;
constexpr std::uint32_t kStyleSuper = 1u << 4;
constexpr std::uint32_t kStyleSub = 1u << 5;
constexpr std::uint32_t kStyleHidden = 1u << 6;
constexpr std::uint32_t kStyleAllCaps = 1u << 7;
constexpr std::uint32_t kStyleSmallCaps = 1u << 8;
constexpr std::uint32_t kStyleLowerCase = 1u << 9;

// Bits of a paragraph's inside-state word and of the engine's hide mask.
constexpr std::uint16_t kInsideHiddenStyle = 1u << 0;
constexpr std::uint16_t kInsideMergeMarker = 1u << 2;
constexpr std::uint16_t kInsideMergeField = 1u << 5;

// "MS Sans Serif" (any case) is measured and shown as "Arial".
AnsiString SubstituteFontName(std::string_view name);

// Measures text through one measuring canvas for one document.
class FontMeasurer {
 public:
  FontMeasurer(TQZRTFProps* props, pw::DeviceContext* canvas) : props_(props), canvas_(canvas) {}

  // Document settings that measuring reads.
  AnsiString DefaultFontName;          // of the default character attributes; may be empty
  std::int32_t DefaultFontSize = 0;    // points x 100 of the default attributes; 0 none
  double FontScale = 1.0;
  bool AbsoluteFontHeight = false;     // line height 1.2 x the point size
  bool DontAddExternalLeading = false;
  bool ShowMergeFieldNames = false;
  std::uint16_t HideMask = 0;
  std::int32_t LayoutResolution = 600;  // vertical, dpi

  // The working key and the metrics that answer it; the metrics live in the document's cache
  // list, so after the list is emptied (a new font scale) LoadFontMetrics must run again.
  TQZFontCacheObject WorkingKey;
  const TQZFontCacheObject* Current() const { return current_; }
  // True while the canvas holds the working key's font.
  bool CanvasHoldsKey() const { return canvasHoldsKey_; }
  // Someone else selected a font into the canvas.
  void ForgetCanvasFont() { canvasHoldsKey_ = false; }

  void BuildFontKey(const FontKeySource& source, std::uint16_t insideState);
  // Selects the key's font into the canvas and stores its pixel height in the key.
  void SelectMeasureFont(FontCacheKey& key);
  void LoadFontMetrics();

  // Width of one character in the current font, from the table when it knows it; never 0.
  std::int32_t CharWidth(char16_t c);
  // A small capital: the character in upper case at 85 % of the unscaled size.
  std::int32_t SmallCapitalWidth(char16_t upper);
  // Per-character widths of a run in one call, so that kerning between its characters shows
  // in them. Leading characters of code 32 or less and every such character keep the width
  // `widths` already holds for them.
  void MeasureRun(std::u16string_view run, std::int32_t* widths);
  // The height of "Ag", which hidden text and objects take.
  std::int32_t TextHeightAg();
  std::int32_t TextWidth(std::u16string_view text);

  // Drops every cached font, as a change of the font scale needs.
  void ClearCache() { props_->CacheList().Clear(); current_ = nullptr; canvasHoldsKey_ = false; }

 private:
  void SetHeightAndAscent(FontMetricsBlock& metrics, const FontCacheKey& key, bool defaultCharset);
  std::int32_t SingleExtent(char16_t c);

  TQZRTFProps* props_;
  pw::DeviceContext* canvas_;
  const TQZFontCacheObject* current_ = nullptr;
  bool canvasHoldsKey_ = false;
};

// Letter spacing in twips turned into whole layout units per character, carrying what rounding
// leaves over to the next character so that a long line does not drift.
class SpacingAccumulator {
 public:
  void Reset() { remainder_ = 0; }
  // The extra width of the next character.
  std::int32_t Next(std::int32_t spacingTwips, std::int32_t resolution);

 private:
  std::int64_t remainder_ = 0;  // twips x resolution
};

}  // namespace qz::paint

#endif  // RICHTEXT_PAINT_FONT_MEASURE_H
