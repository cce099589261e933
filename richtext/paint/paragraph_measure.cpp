/*
 * Works out the height, ascent and width of a paragraph's characters, together with its empty-line
 * metrics, widest word and widest line. Measure walks the text once, switching fonts through
 * LoadRecord and UseRecord when the attribute word or an object changes the style; a second walk
 * turns the widths into word and line extents. With kerning on, characters gather in run_ and
 * Flush measures them together, so pending text has to be flushed before the font changes. Measure
 * writes MinWidth, MaxWidth and some state to the paragraph itself, while the character metrics
 * reach it only through StoreMeasure.
 */
#include "richtext/paint/paragraph_measure.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/core/code_page.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/font_stack.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"
#include "richtext/paint/char_paint_attr.h"
#include "richtext/paint/field_texts.h"

namespace qz::paint {
namespace {

constexpr std::size_t kRunCapacity = 199;
constexpr std::uint32_t kNoRecord = ~0u;

std::uint16_t Clamp16(std::int32_t value) { return static_cast<std::uint16_t>(std::clamp(value, 0, 65535)); }

// twips * resolution / 1440 for sizes that pasted markup may give any value: worked out in 64
// bits and held inside the 32-bit range, where anything above 65535 is refused further on.
std::int32_t ScaledTwips(std::int64_t twips, std::int64_t resolution) {
  // The product of two 32-bit sizes fits in 64 bits. For example, 2880 twips at 96 per inch give
  // 2880 * 96 / 1440 = 192.
  const std::int64_t value = twips * resolution / 1440;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

bool IsOpening(const TQZTextObj* object) { return (object->Mode & kQZObjModeOpening) != 0; }
bool IsClosing(const TQZTextObj* object) { return (object->Mode & kQZObjModeClosing) != 0; }

// Objects that are not doc::TQZTextObj leave the flags alone. The flags go into the font key, so
// an opening or closing object can affect the font of what follows.
void UpdateInside(const TQZTextObj* object, std::uint16_t& inside, bool opening, bool closing) {
  if (const auto* own = dynamic_cast<const doc::TQZTextObj*>(object)) own->UpdateStateFlags(inside, opening, closing);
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

void StoreMeasure(TParagraph* par, const ParagraphMeasure& measure) {
  par->CharMetrics.resize(static_cast<std::size_t>(std::max(0, par->CharCount)));
  const std::size_t n = std::min(par->CharMetrics.size(), measure.Chars.size());
  for (std::size_t i = 0; i < n; ++i) {
    TQZCharMetric& m = par->CharMetrics[i];
    // Values outside 0 to 65535 are held at the nearer end, since the stored metrics have 16 bits.
    m.Height = Clamp16(measure.Chars[i].Height);
    m.Width = Clamp16(measure.Chars[i].Width);
    m.Ascent = Clamp16(measure.Chars[i].Ascent);
  }
  par->EndMarkHeight = Clamp16(measure.EmptyLineHeight);
  par->EndMarkAscent = Clamp16(measure.EmptyLineAscent);
  par->MinWidth = measure.MinWidth;
  par->MaxWidth = measure.MaxWidth;
}

void ParagraphMeasurer::LoadRecord(TParagraph* par, std::uint32_t word, TQZCharAttrStack* stack,
                                   TQZAttrRecord& record) {
  TQZRTFProps* props = par->Props();
  TQZRTFDataCollection* document = par->Document();
  record = TQZAttrRecord();
  // With an active stack the word is merged over the current level, and that level stands alone
  // when the word is 0 or the merge fails. Without one, word 0 means the document's default and
  // other words are looked up by themselves.
  if (stack != nullptr && stack->IsActive()) {
    if (word == 0 || props == nullptr || !props->AttrCache().MergeCharAttr(stack->Current, word, record))
      record = stack->Current;
  } else if (word == 0) {
    if (document != nullptr) record = document->DefaultCharAttr;
  } else if (props != nullptr) {
    props->AttrCache().GetCharAttr(word, record);
  }
  // The character style fills in what the record leaves open.
  if (record.Has(attr::CharStyleSheet) && props != nullptr)
    if (TQZTextStyle* sheet = props->Styles().StyleByID(record.Get(attr::CharStyleSheet)))
      sheet->FillCharAttr(record, true, false);
}

void ParagraphMeasurer::UseRecord(const TQZAttrRecord& record, bool first, ParagraphMeasure& out) {
  const FontKeySource source = FontKeySourceOf(record);
  if (first && FixedHeight <= 0 && (source.Styles & (kStyleSuper | kStyleSub)) != 0) {
    // An empty line is as high as the text would be on the baseline.
    FontKeySource plain = source;
    plain.Styles &= ~(kStyleSuper | kStyleSub);
    // The plain font is loaded only to read its metrics; the real key is built afterwards so that
    // it ends up current.
    fonts_.BuildFontKey(plain, inside_);
    fonts_.LoadFontMetrics();
    out.EmptyLineHeight = fonts_.Current()->Metrics.LineHeight;
    out.EmptyLineAscent = fonts_.Current()->Metrics.Ascent;
  }
  fonts_.BuildFontKey(source, inside_);
  fonts_.LoadFontMetrics();
  spacing_ = source.HasSpacing ? source.Spacing : 0;
  // A record without spacing ends the carry, so a later spaced stretch starts afresh.
  if (!source.HasSpacing) spacingCarry_.Reset();
  usedSpacing_ = usedSpacing_ || source.HasSpacing;
}

// The widths go in from runStart_ onwards, so the run must hold consecutive characters of one
// font. Without kerning it stays empty and this does nothing.
void ParagraphMeasurer::Flush(std::vector<std::int32_t>& widths) {
  if (!run_.empty()) fonts_.MeasureRun(run_, widths.data() + runStart_);
  run_.clear();
}

std::int32_t ParagraphMeasurer::MeasureObjectChar(TParagraph* par, int i, TQZTextObj* object, CharMeasure& m) {
  const FontMetricsBlock& metrics = fonts_.Current()->Metrics;
  const FontCacheKey& key = fonts_.WorkingKey.Key;
  // Placed on the page or beside the paragraph, not in the line.
  if (object->Mode & (doc::kQZObjModeRelativeToPar | doc::kQZObjModeRelativeToPage)) return 0;
  const bool mergeField = object->ObjType == doc::qzobjMergeField;
  if (mergeField && fonts_.ShowMergeFieldNames) {
    if (!IsOpening(object)) return 0;
    const std::u16string name = ShownMergeFieldName(pw::AnsiToWide(object->Name), LongestMergeFieldName);
    const std::int32_t width = fonts_.TextWidth(name) + HorizontalResolution / 25;
    // The width of the shown name is written back to the object in twips: 50 pixels at 96 per inch
    // become 50 * 1440 / 96 = 750. The test keeps a resolution of zero out of the division.
    if (HorizontalResolution > 0) {
      const std::int64_t twips = std::int64_t{width} * 1440 / HorizontalResolution;
      object->Width = static_cast<std::int32_t>(std::min<std::int64_t>(twips, INT32_MAX));
    } else {
      object->Width = 0;
    }
    return width;
  }
  const bool textHigh = mergeField || object->ObjType == qzobjBookmark;
  ObjectMeasure measure;
  measure.Width = ScaledTwips(object->Width, HorizontalResolution);
  measure.Height = textHigh ? metrics.LineHeight : ScaledTwips(object->Height, key.LayoutResolution);
  if (MeasureObject) {
    MeasureObject(par, i, measure);
    // The callback may have used the canvas with another font, so the remembered one is dropped
    // before the text is measured.
    fonts_.ForgetCanvasFont();
    if (!key.Hidden && !measure.Sized) measure.Width = fonts_.TextWidth(measure.Text);
  }
  if (key.Hidden) measure.Width = 0;
  if (textHigh) measure.Height = std::max(measure.Height, metrics.LineHeight);
  if (measure.Height > 0) m.Height = measure.Height;  // an object without a height stands as tall as the text
  // A size that does not fit the 16 bits of the stored metrics turns the object into a one-inch
  // box instead of being clamped.
  if (measure.Width < 0 || measure.Width > 65535 || measure.Height < 0 || measure.Height > 65535) {
    m.Height = key.LayoutResolution;  // a one-inch box
    return HorizontalResolution;
  }
  return measure.Width;
}

void ParagraphMeasurer::Measure(TParagraph* par, ParagraphMeasure& out) {
  const int count = par->CharCount;
  out = ParagraphMeasure();
  out.Chars.resize(static_cast<std::size_t>(count));
  run_.clear();
  run_.reserve(kRunCapacity);
  // The carry, spacing and inside flags belong to one paragraph; resetting them lets the same
  // measurer go on to the next.
  spacingCarry_.Reset();
  spacing_ = 0;
  inside_ = 0;
  usedSpacing_ = false;

  // The attribute stack starts with the paragraph's own character attributes; objects open and
  // close levels as the walk passes them (not when the paragraph is known to need none).
  std::unique_ptr<TQZCharAttrStack> stack;
  const bool noObjectAttrs = par->HasState(parstate::NoObjectAttrs);
  if (TQZRTFDataCollection* document = par->Document()) {
    stack = std::make_unique<TQZCharAttrStack>(document);
    par->InitCharAttrStack(*stack, 0);
    if (!noObjectAttrs) par->ExcludeState(parstate::NoObjectAttrs);
  }
  TQZAttrRecord record;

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
      LoadRecord(par, par->EndMarkAttr & kQZAttrIndexMask, stack.get(), record);
      UseRecord(record, false, out);
      out.EmptyLineHeight = fonts_.Current()->Metrics.LineHeight;
      out.EmptyLineAscent = fonts_.Current()->Metrics.Ascent;
    }
    par->MinWidth = par->MaxWidth = 0;
    return;
  }

  std::vector<std::int32_t> widths(static_cast<std::size_t>(count), 0);
  // Letter spacing is kept apart from the widths because Flush fills in a whole run later and
  // would overwrite it.
  std::vector<std::int32_t> extra(static_cast<std::size_t>(count), 0);
  std::vector<bool> hidden(static_cast<std::size_t>(count), false);
  const bool perCharacter = par->HasCharAttrs();
  std::uint32_t current = kNoRecord;
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    bool changed = false;
    const std::uint32_t word = perCharacter ? par->AttrWordAt(i) & kQZAttrIndexMask : 0;
    // kNoRecord makes the first character load a record. The pending run is flushed first, while
    // its own font is still current.
    if (word != current) {
      Flush(widths);
      LoadRecord(par, word, stack.get(), record);
      current = word;
      changed = true;
    }
    TQZTextObj* object = par->HasObjectAt(i) ? par->ObjectAt(i) : nullptr;
    if (object != nullptr) {
      Flush(widths);
      if (IsClosing(object)) UpdateInside(object, inside_, false, true);
      bool restyled = false;
      // A closing object leaves its level before it is measured, and an opening one enters its
      // level only after MeasureObjectChar, so both markers are measured with the attributes of
      // the surrounding text.
      if (!IsOpening(object) && stack != nullptr && !noObjectAttrs) restyled = stack->ApplyObject(object);
      const std::uint8_t type = object->ObjType;
      if (restyled || type == qzobjHyperlink || type == qzobjBookmark || type == qzobjSPANStyle ||
          (type != doc::qzobjMergeField && (object->OwnStyle != nullptr || !object->StyleName.empty()))) {
        LoadRecord(par, word, stack.get(), record);
        changed = true;
      }
    }
    if (changed) UseRecord(record, i == 0, out);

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
    if (object != nullptr) {
      widths[at] = MeasureObjectChar(par, i, object, m);
      if (IsOpening(object)) {
        UpdateInside(object, inside_, true, false);
        if (stack != nullptr && !noObjectAttrs) stack->ApplyObject(object);
      }
      // The text after an object takes its attributes afresh, hidden or not by the new state.
      current = kNoRecord;
      continue;
    }
    if (c <= 8) {
      // Control characters get no width here but join the run, so that run and widths stay aligned
      // by index.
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
      // A space starts a new run, and a run holds at most kRunCapacity characters.
      if (run_.size() >= kRunCapacity || c == u' ') Flush(widths);
      if (run_.empty()) runStart_ = i;
      run_ += c;
    }
    // Only characters that the case change altered are small capitals; real capitals and digits
    // keep their normal width.
    if (key.Capitalisation == kCapsSmall && c != original)
      widths[at] = fonts_.SmallCapitalWidth(c);
    else
      widths[at] = fonts_.CharWidth(c);
    if (spacing_ != 0) extra[at] = spacingCarry_.Next(spacing_, HorizontalResolution);
    if (count == 1 || (i == 0 && c == 10)) {
      out.EmptyLineHeight = m.Height;
      out.EmptyLineAscent = m.Ascent;
    }
  }
  Flush(widths);

  // Stored widths, and the widest word and line.
  std::int32_t line = 0, wordWidth = 0, widestWord = 0, widestLine = 0;
  // With letters 5 wide and a space 3 wide, "ab cd" gives a widest word of 10 and a line of 23.
  // Any character above 32 extends the word, a no-break space included. An object stands as a word
  // of its own, and trailing spaces count in the line.
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // Hidden characters, objects among them, lose their letter spacing along with their width.
    const std::int32_t w = hidden[at] ? 0 : widths[at] + extra[at];
    out.Chars[at].Width = w;
    const char16_t c = par->Text[at];
    if (par->HasObjectAt(i)) {
      widestWord = std::max({widestWord, wordWidth, w});
      line += w;
      wordWidth = 0;
    } else if (c == 10) {
      // A line feed closes both word and line; its own width counts for neither.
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
  // If the visible characters are 20 and 12 high, a marker 20 high drops to 12 with an ascent of
  // 12 * 4 / 5 = 9. Line feeds keep their height, and when nothing has a width nothing changes.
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
  if (usedSpacing_) par->IncludeState(kStateLetterSpacing);
}

}  // namespace qz::paint
