#include "richtext/paint/paragraph_measure.h"

#include <algorithm>

#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/text_routines.h"

namespace qz::paint {
namespace {

constexpr std::size_t kRunCapacity = 199;

FontKeySource KeySourceOf(const TQZAttrRecord& record) {
  FontKeySource s;
  if ((s.HasFontSize = record.Has(attr::CharFontSize))) s.FontSize = record.Get(attr::CharFontSize);
  if ((s.HasFont = record.Has(attr::CharFont))) s.Font = record.Get(attr::CharFont);
  if ((s.HasCharset = record.Has(attr::CharCharset))) s.Charset = record.Get(attr::CharCharset);
  if (record.Has(attr::CharStyleON)) s.Styles = record.Get(attr::CharStyleON);
  if ((s.HasSpacing = record.Has(attr::CharSpacing))) {
    // Sign and magnitude: bit 15 is the sign.
    const std::uint16_t raw = record.Get(attr::CharSpacing);
    s.Spacing = (raw & 0x8000) ? -static_cast<std::int32_t>(raw & 0x7FFF) : raw;
  }
  return s;
}

}  // namespace

std::int32_t BandHeightTwips(std::uint8_t kind) {
  switch (kind) {
    case 8: return 250;
    case 9:
    case 10: return 200;
    case 11:
    case 12:
    case 13:
    case 14: return 300;
    default: return 0;
  }
}

void ParagraphMeasurer::LoadAttributes(TParagraph* par, std::uint32_t word) {
  TQZAttrRecord record;
  if (par->Props() != nullptr) par->Props()->AttrCache().GetCharAttr(word, record);
  const FontKeySource source = KeySourceOf(record);
  fonts_.BuildFontKey(source, 0);
  fonts_.LoadFontMetrics();
  spacing_ = source.HasSpacing ? source.Spacing : 0;
  if (!source.HasSpacing) spacingCarry_.Reset();
}

void ParagraphMeasurer::Flush(std::vector<std::int32_t>& widths) {
  if (!run_.empty()) fonts_.MeasureRun(run_, widths.data() + runStart_);
  run_.clear();
}

void ParagraphMeasurer::Measure(TParagraph* par, ParagraphMeasure& out) {
  const int count = par->CharCount;
  out = ParagraphMeasure();
  out.Chars.resize(static_cast<std::size_t>(count));
  run_.clear();
  run_.reserve(kRunCapacity);
  spacingCarry_.Reset();

  if (count == 0) {
    // An empty cell right under a table, or the continuation of a vertically merged cell,
    // takes no height of its own.
    if ((par->Parent != nullptr && par->Parent->IsTable()) || par->HasState(parstate::VertMerged)) {
      par->MinWidth = par->MaxWidth = 0;
      return;
    }
    if (FixedHeight > 0) {
      out.EmptyLineHeight = out.EmptyLineAscent = FixedHeight;
    } else {
      LoadAttributes(par, par->EndMarkAttr & kQZAttrIndexMask);
      out.EmptyLineHeight = fonts_.Current()->Metrics.LineHeight;
      out.EmptyLineAscent = fonts_.Current()->Metrics.Ascent;
    }
    par->MinWidth = par->MaxWidth = 0;
    return;
  }

  std::vector<std::int32_t> widths(static_cast<std::size_t>(count), 0);
  std::vector<std::int32_t> extra(static_cast<std::size_t>(count), 0);
  std::vector<bool> hidden(static_cast<std::size_t>(count), false);
  std::uint32_t current = ~0u;
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const std::uint32_t word = par->AttrWordAt(i) & kQZAttrIndexMask;
    if (word != current) {
      Flush(widths);
      LoadAttributes(par, word);
      current = word;
    }
    const FontMetricsBlock& metrics = fonts_.Current()->Metrics;
    const FontCacheKey& key = fonts_.WorkingKey.Key;
    CharMeasure& m = out.Chars[at];
    m.Height = FixedHeight > 0 ? FixedHeight : metrics.LineHeight;
    m.Ascent = FixedHeight > 0 ? FixedHeight : metrics.Ascent;
    if (out.EmptyLineHeight == 0) {
      out.EmptyLineHeight = m.Height;
      out.EmptyLineAscent = m.Ascent;
    }
    hidden[at] = key.Hidden;

    char16_t c = par->Text[at];
    if (const TQZTextObj* object = par->ObjectAt(i)) {
      Flush(widths);
      if (object->Mode & kQZObjModePositioned) {
        widths[at] = 0;
      } else {
        widths[at] = object->Width * HorizontalResolution / 1440;
        const std::int32_t height = object->Height * key.LayoutResolution / 1440;
        if (height > 0) m.Height = height;
        if (widths[at] < 0 || widths[at] > 65535 || m.Height > 65535) {
          widths[at] = HorizontalResolution;  // a one-inch box
          m.Height = key.LayoutResolution;
        }
      }
      current = ~0u;  // the text after an object takes its attributes afresh
      continue;
    }
    if (c <= 8) {
      if (Kerning && run_.size() >= kRunCapacity) Flush(widths);
      if (Kerning) {
        if (run_.empty()) runStart_ = i;
        run_ += c;
      }
      continue;
    }
    const char16_t original = c;
    if (key.Capitalisation == kCapsAll || key.Capitalisation == kCapsSmall)
      c = ChangeCharCase(c, true);
    else if (key.Capitalisation == kCapsLower)
      c = ChangeCharCase(c, false);
    if (Kerning) {
      if (run_.size() >= kRunCapacity || c == u' ') Flush(widths);
      if (run_.empty()) runStart_ = i;
      run_ += c;
    }
    if (key.Capitalisation == kCapsSmall && c != original)
      widths[at] = fonts_.SmallCapitalWidth(c);
    else
      widths[at] = fonts_.CharWidth(c);
    if (spacing_ != 0) extra[at] = spacingCarry_.Next(spacing_, HorizontalResolution);
  }
  Flush(widths);

  // Stored widths, and the widest word and line.
  std::int32_t line = 0, wordWidth = 0, widestWord = 0, widestLine = 0;
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const std::int32_t w = hidden[at] ? 0 : widths[at] + extra[at];
    out.Chars[at].Width = w;
    const char16_t c = par->Text[at];
    if (par->HasObjectAt(i)) {
      widestWord = std::max({widestWord, wordWidth, w});
      line += w;
      wordWidth = 0;
    } else if (c == 10) {
      widestWord = std::max(widestWord, wordWidth);
      widestLine = std::max(widestLine, line);
      line = wordWidth = 0;
    } else if (c > 32) {
      wordWidth += w;
      line += w;
    } else {
      widestWord = std::max(widestWord, wordWidth);
      wordWidth = 0;
      line += w;
    }
  }
  widestWord = std::max(widestWord, wordWidth);
  widestLine = std::max(widestLine, line);

  // Characters without width (controls, markers) are no taller than the shortest visible text.
  std::int32_t shortest = 65535;
  for (const CharMeasure& m : out.Chars)
    if (m.Width != 0 && m.Height != 0) shortest = std::min(shortest, m.Height);
  if (shortest < 65535)
    for (int i = 0; i < count; ++i) {
      CharMeasure& m = out.Chars[static_cast<std::size_t>(i)];
      if (m.Width == 0 && par->Text[static_cast<std::size_t>(i)] != 10 && m.Height > shortest) {
        m.Height = shortest;
        m.Ascent = shortest * 4 / 5;
      }
    }
  out.MinWidth = par->MinWidth = widestWord;
  out.MaxWidth = par->MaxWidth = widestLine;
}

}  // namespace qz::paint
